#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "meldrix/song.h"

namespace meldrix::web {

// A line of words: where it starts and where it ends, its line break in neither (an empty line
// starts and ends at its line break).
struct Line {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The lines of words, one after the other, from one unit for each character (or byte): lines end
// at CR, LF or CR LF, and the empty line a final line break leaves is not one. Only the units CR
// and LF mean anything here: the rest may be any other byte. The page counts a song's lines with
// it (page_summary.h) and gives the words' text their lines with it (readWords), the one rule both
// keep.
class LineReader {
public:
    explicit LineReader(std::span<const std::uint8_t> units) : units_(units) {}

    // The next line; false when none is left.
    bool next(Line& line);

private:
    std::span<const std::uint8_t> units_;
    std::size_t at_ = 0;
};

// How many lines LineReader finds.
std::uint64_t lineCount(std::span<const std::uint8_t> units);

// The words as a code page reads them, for the karaoke view and the words list.
struct ReadWords {
    std::string text;            // UTF-8; a character the code page lacks is U+FFFD
    std::vector<double> ticks;   // each character's tick (doubles: the script reads them exactly)
    // Each line's start and end (Line) as indices of the text's characters, as ticks counts them
    // (doubles, as ticks).
    std::vector<double> lineStarts;
    std::vector<double> lineEnds;
    std::uint64_t notInCodePage = 0;
};

// Reads the words in `encoding` as the converter reads them for its text files, each character
// once (a character of several bytes whole, at its first record's tick), and their lines. With
// keepText false only the count of characters the code page lacks is kept.
void readWords(const SongWords& words, const WordsEncoding& encoding, ReadWords& read, bool keepText = true);

}  // namespace meldrix::web
