#pragma once

#include <cstdint>
#include <string>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"

// The .lrc file: the words as timed lines of text.
namespace meldrix {

// Writes the words as an .lrc file into a sink, in UTF-8 (decoded by `encoding`), as they are
// made, once the MIDI file is complete:
//   - "[ti:<title>]", "[length:mm:ss]" (the song's length to the nearest second) and
//     "[re:MELDRIX ...]", a line each; the title made UTF-8 (a name that is not, read in the
//     words' code page), its controls spaces and its square brackets round ones;
//   - each line of the song "[mm:ss.xx]" at its first syllable and its words; with wordTimes,
//     each syllable (as the .kar file's) after its own time "<mm:ss.xx>". Times are rounded to
//     the nearest hundredth of a second;
//   - an empty line of the song (between stanzas) is an empty timed line of its own time, between
//     the lines around it; the file ends with an empty timed line at the song's end, at least two
//     seconds after the last line starts, so that the last line is shown for a time.
// A "[" or "<" of the words is written between two invisible WORD JOINERs, so that no reader
// takes it for markup; control characters are left out (a tab is a space). Nothing at all is
// written for a song without words.
class LrcWriter final : public SongWriter {
public:
    LrcWriter(TextSink& sink, const WordsEncoding& encoding, std::string title, bool wordTimes)
        : sink_(sink), encoding_(encoding), title_(std::move(title)), wordTimes_(wordTimes) {}

    bool needsWordsWithMusic() const override { return true; }
    void music(const Song& song) override { song_ = song; }
    bool finish() override;

private:
    TextSink& sink_;
    const WordsEncoding& encoding_;
    std::string title_;
    bool wordTimes_;
    Song song_;
};

}  // namespace meldrix
