#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meldrix/song.h"

namespace meldrix::web {

// The words as a code page reads them, for the karaoke view and the words list.
struct ReadWords {
    std::string text;            // UTF-8; a character the code page lacks is U+FFFD
    std::vector<double> ticks;   // each character's tick (doubles: the script reads them exactly)
    std::uint64_t notInCodePage = 0;
};

// Reads the words in `encoding` as the converter reads them for its text files, each character
// once (a character of several bytes whole, at its first record's tick). With keepText false only
// the count of characters the code page lacks is kept.
void readWords(const SongWords& words, const WordsEncoding& encoding, ReadWords& read, bool keepText = true);

}  // namespace meldrix::web
