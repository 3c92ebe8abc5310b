#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix::web {

// A code page the page's script hands over as tables (code_pages.js), read as the program reads
// it: a character is the fewest bytes that make one (one byte, or a lead byte and a trail byte),
// and a byte that starts none is one byte that is no character. UTF-8 has no table.
class TableEncoding final : public WordsEncoding {
public:
    static constexpr std::uint32_t NO_CHARACTER = 0xFFFFFFFF;

    // UTF-8.
    TableEncoding() = default;
    // singles: the code point of each byte alone (256); pairs: of each lead * 256 + trail (65536),
    // empty for a code page of one byte a character. NO_CHARACTER where none.
    TableEncoding(std::vector<std::uint32_t> singles, std::vector<std::uint32_t> pairs);

    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override;
    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override;
    std::optional<std::string> fromUtf8(std::string_view character) const override;

private:
    std::optional<std::uint32_t> codePointOf(std::span<const std::uint8_t> character) const;

    bool utf8_ = true;
    std::vector<std::uint32_t> singles_;
    std::vector<std::uint32_t> pairs_;
    std::unordered_map<std::uint32_t, std::string> bytesOf_;  // each code point's bytes
};

// A character's UTF-8 length when it is whole and well formed (no overlong form, surrogate, or
// code point past U+10FFFF); 1 otherwise.
std::size_t utf8CharacterLength(std::span<const std::uint8_t> bytes);

}  // namespace meldrix::web
