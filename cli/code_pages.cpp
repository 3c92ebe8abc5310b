// What a detector's guess of the words' code page comes to.
#include "code_pages.h"

#include <algorithm>

namespace meldrix::cli {

// Each character is lowered by setting bit 0x20, so "AUTO" and "Auto" match "auto"; the sizes are
// compared first because this form of std::equal reads only as many wanted characters as there are
// given ones.
bool asksForGuess(std::string_view value) {
    constexpr std::string_view AUTO = "auto";
    return value.size() == AUTO.size() &&
           std::equal(value.begin(), value.end(), AUTO.begin(), [](char given, char wanted) { return (given | 0x20) == wanted; });
}

CodePageGuess codePageOfGuess(std::string detected, std::span<const std::uint8_t> words) {
    // Only bytes of 0x80 and above are counted: a guess resting on fewer than FIRM_GUESS_BYTES of
    // them is weak.
    const auto beyondAscii = std::count_if(words.begin(), words.end(), [](std::uint8_t byte) { return byte >= 0x80; });
    std::optional<CodePage> page = codePageOfDetectorAnswer(detected, words);
    return {std::move(detected), page, words.size(), static_cast<std::uint64_t>(beyondAscii)};
}

}  // namespace meldrix::cli
