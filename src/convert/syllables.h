#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "convert/lyric_track.h"
#include "convert/progress.h"
#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"

// The words of a song, read from its lyric records: character by character, and syllable by
// syllable, as the lyric track, the .kar file and the .lrc file write them.
namespace meldrix {

// The words' characters, record after record, each counted as converted. With the code page
// known, the bytes of one character of several (one a record) are taken together, at the tick
// of the first; the records they come from still move the clock.
class LyricCharacters {
public:
    // Never reads a record that starts past the produced bytes, whatever the caller passes.
    LyricCharacters(const DecodedSection& section, std::uint64_t coveredLength, const Options& options, Observer& observer)
        : bytes_(section.data()), covered_(std::min(coveredLength, section.produced())), encoding_(options.wordsEncoding),
          utf8_(options.utf8Words && options.wordsEncoding != nullptr), progress_(observer, Section::Lyrics) {}

    // The next character's tick and text (its bytes, or UTF-8); false when none is left.
    bool next(std::int64_t& tick, std::string& text);

    // Records converted so far, and characters written as U+FFFD for not being of the code page.
    std::uint64_t records() const { return progress_.records(); }
    std::uint64_t replaced() const { return replaced_; }
    std::int64_t lastTick() const { return lastTick_; }
    std::uint64_t timesWentBack() const { return clock_.wentBack(); }

private:
    const std::uint8_t* bytes_;
    std::uint64_t covered_;
    const WordsEncoding* encoding_;
    bool utf8_;
    Progress progress_;
    LyricClock clock_;
    std::uint64_t offset_ = 0;
    std::uint64_t replaced_ = 0;
    std::int64_t lastTick_ = 0;
};

// A syllable: the characters that share a tick, a line break among them (CR, LF or CR LF)
// ending one and part of none.
struct Syllable {
    std::int64_t tick = 0;
    std::string text;
    int lineBreaksBefore = 0;  // since the syllable before: 1 starts a line, 2 or more a paragraph
};

// The syllables of the words, one after the other.
class SyllableReader {
public:
    SyllableReader(const DecodedSection& section, std::uint64_t coveredLength, const Options& options, Observer& observer)
        : characters_(section, coveredLength, options, observer) {}

    // The next syllable; false when none is left.
    bool next(Syllable& syllable);

    // What reading the words made: the records read, the characters not in the code page, the
    // last character's tick.
    LyricTrack made() const {
        return {characters_.records(), characters_.replaced(), characters_.lastTick(), characters_.timesWentBack()};
    }

private:
    LyricCharacters characters_;
    // The character read past the syllable before, which starts the next one.
    bool held_ = false;
    std::int64_t heldTick_ = 0;
    std::int64_t tick_ = 0;  // of the syllable being gathered
    std::string heldCharacter_;
    int lineBreaks_ = 0;  // before the syllable being gathered
    bool afterCarriageReturn_ = false;
};

}  // namespace meldrix
