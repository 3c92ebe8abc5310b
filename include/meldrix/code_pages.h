// The code pages a song's words may be in, by the names people and detectors give them: one
// table, the program's and the browser page's alike (src/text/code_pages.tsv).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace meldrix {

// A code page as every side knows it. The iconv name and Windows' number map the same bytes to
// the same characters (Shift-JIS as Windows' 932, EUC-KR as its superset 949, and so on).
struct CodePage {
    std::string_view name;         // as the program and the page show it
    std::string_view iconvName;    // for iconv (the program on POSIX)
    unsigned windowsNumber = 0;    // for MultiByteToWideChar (the program on Windows)
    std::string_view browserName;  // the browser's TextDecoder label the page starts from; empty: none
    unsigned bytesPerCharacter = 1;  // at most: 1 or 2; 0 for UTF-8
    std::string_view label;        // the page's menu entry
};

// Every code page, in the order menus list them.
std::span<const CodePage> codePages();

// The code page a name or alias stands for, in any letter case ("cp1251", "Windows-1251",
// "shift_jis", "TIS-620", ...); nothing for a name it does not know.
std::optional<CodePage> codePageNamed(std::string_view name);

// The code page a detector's answer means (uchardet's "WINDOWS-1251", "ASCII", "GB18030";
// jschardet's "windows-1251", "ascii", "GB2312"), compared in lower case and without "-" and
// "_": plain ASCII is read as UTF-8 (its bytes are the same), ISO-8859-1 as Windows-1252 and
// GB18030 as GBK, the code pages old Windows songs were written in; any other alias is its own
// code page. Nothing for an answer no code page here reads.
std::optional<CodePage> codePageOfDetectorAnswer(std::string_view answer);

// The code page a detector's answer for these words means: as above, but for an ISO page's answer
// when the words hold a byte from 80 to 9F, a control character there that no song holds and a
// letter in its Windows twin, which the words are then read in (Polish words in Windows-1250 are
// often answered ISO-8859-2, whose reading would turn some of their letters into others).
std::optional<CodePage> codePageOfDetectorAnswer(std::string_view answer, std::span<const std::uint8_t> words);

// A guess that rests on fewer bytes beyond ASCII than this is too weak to be sure of: a few
// accented letters fit many code pages alike. The program and the page say so alike (the page's
// build reads this line).
inline constexpr std::uint64_t FIRM_GUESS_BYTES = 32;

// The names codePageNamed knows, for a message: "cp1250, ..., utf-8".
std::string knownCodePageNames();

}  // namespace meldrix
