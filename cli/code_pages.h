#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace meldrix::cli {

// A code page the words of a song may be in, as both sides of the OS interface know it: the
// name iconv gives it and Windows' number for it, which map the same bytes to the same
// characters (Shift-JIS as Windows' 932, EUC-KR as its superset 949, and so on).
struct CodePage {
    std::string_view name;       // as the program shows it
    std::string_view iconvName;  // for iconv
    unsigned windowsNumber;      // for MultiByteToWideChar
};

// The code page a name or alias stands for, in any letter case ("cp1251", "Windows-1251",
// "shift_jis", "TIS-620", ...); nothing for a name it does not know.
std::optional<CodePage> codePageNamed(std::string_view name);

// The text in lower case (ASCII letters only), as names are compared.
std::string lowerCase(std::string_view text);

// What a detector's guess of a song's code page comes to.
struct CodePageGuess {
    std::string detected;          // the detector's name for it ("WINDOWS-1251", "ASCII"); empty: no guess
    std::optional<CodePage> page;  // the code page the words are read in, when the program has one for it
    std::uint64_t wordBytes = 0;         // the words' bytes it was guessed from
    std::uint64_t bytesBeyondAscii = 0;  // of them, the ones the guess rests on
    bool weak() const { return bytesBeyondAscii < FIRM_GUESS_BYTES; }
    // Fewer bytes beyond ASCII than this make a weak guess: a few accented letters fit many
    // code pages alike.
    static constexpr std::uint64_t FIRM_GUESS_BYTES = 32;
};

// The code page a detector's name stands for. Plain ASCII is read as UTF-8 (its bytes are the
// same); ISO-8859-1 as Windows-1252 and GB18030 as GBK, the code pages that old Windows songs were
// written in and that read those guesses' characters alike.
CodePageGuess codePageOfGuess(std::string detected, std::span<const std::uint8_t> words);

// The names codePageNamed knows, for a message: "cp1250, ..., utf-8".
std::string knownCodePageNames();

}  // namespace meldrix::cli
