#pragma once

#include <string>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"

// The UltraStar song: the words as notes of the melody, for singing games that score a voice.
namespace meldrix {

// Writes the song as an UltraStar text file (format version 1.1.0) into a sink, in UTF-8 (the
// words decoded by `encoding`), once the MIDI file is complete:
//   - the headers #VERSION, #TITLE, #ARTIST, #AUDIO and #MP3 (the same file, for older games),
//     #INSTRUMENTAL when named, #BPM and #GAP:0. A beat is a tick: #BPM counts quarter beats,
//     so 60 / (4 x 882.829939) s, the tick's length to within a few parts in a billion;
//   - a note for each visible syllable (see SungSyllableReader), at its tick, on the melody's
//     channel (findMelody): ": start length pitch text", the pitch in half steps from middle C
//     (MIDI note 60); each further note of a melisma ": start length pitch ~"; a syllable on no
//     note of the melody, or every syllable when no channel carries it, a freestyle note
//     "F start length 0 text";
//   - a phrase end "- beat" before a syllable that starts a line, at the end of the note before
//     (a note that runs into the next is shortened by a beat to leave room, where it can be);
//     an empty line adds none;
//   - "E" at the end.
// Nothing at all is written for a song without visible words. melody() tells what was found.
class UltraStarWriter final : public SongWriter {
public:
    UltraStarWriter(TextSink& sink, const WordsEncoding& encoding, UltraStarHeaders headers)
        : sink_(sink), encoding_(encoding), headers_(std::move(headers)) {}

    bool needsWordsWithMusic() const override { return true; }
    void music(const Song& song) override { song_ = song; }
    bool finish() override;

    // Once finished: the melody found, and how many syllables are sung on it.
    const Melody& melody() const { return melody_; }

private:
    TextSink& sink_;
    const WordsEncoding& encoding_;
    UltraStarHeaders headers_;
    Song song_;
    Melody melody_;
};

// The #BPM value: a beat of the file is a tick of the song.
inline constexpr std::string_view ULTRASTAR_BPM = "882.829939";

}  // namespace meldrix
