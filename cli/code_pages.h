#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meldrix/code_pages.h"

namespace meldrix::cli {

// What a detector's guess of a song's code page comes to.
struct CodePageGuess {
    std::string detected;          // the detector's name for it ("WINDOWS-1251", "ASCII"); empty: no guess
    std::optional<CodePage> page;  // the code page the words are read in, when the program has one for it
    std::uint64_t wordBytes = 0;         // the words' bytes it was guessed from
    std::uint64_t bytesBeyondAscii = 0;  // of them, the ones the guess rests on
    bool weak() const { return bytesBeyondAscii < FIRM_GUESS_BYTES; }
};

// Whether an encoding's value asks for a guess: "auto", in any letter case (--encoding, and the
// options file of dropped songs).
bool asksForGuess(std::string_view value);

// The guess a detector's answer comes to (codePageOfDetectorAnswer), with what it rests on.
CodePageGuess codePageOfGuess(std::string detected, std::span<const std::uint8_t> words);

}  // namespace meldrix::cli
