#pragma once

#include <optional>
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

// The names codePageNamed knows, for a message: "cp1250, ..., utf-8".
std::string knownCodePageNames();

}  // namespace meldrix::cli
