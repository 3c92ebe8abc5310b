/*
 * Converts single characters between a table-driven code page and UTF-8. TableEncoding holds a
 * 256-entry table for one-byte characters and an optional 65536-entry table indexed by
 * lead*256+trail, plus a map from code point back to bytes built in the constructor.
 * characterLength measures the next character, codePointOf and toUtf8 read one, and fromUtf8
 * writes one back. When utf8_ is set, firstUtf8Character does the work instead of the tables.
 */
#include "table_encoding.h"

#include <algorithm>

#include "meldrix/utf8.h"

namespace meldrix::web {

namespace {

constexpr std::size_t PAIRS = 65536;
constexpr std::size_t SINGLES = 256;

std::span<const std::uint8_t> bytesOfText(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The code point of one whole, well-formed UTF-8 character; nothing for anything else.
std::optional<std::uint32_t> utf8CodePoint(std::span<const std::uint8_t> character) {
    const std::string_view text(reinterpret_cast<const char*>(character.data()), character.size());
    const Utf8Character read = firstUtf8Character(text);
    // A zero length means no valid character starts the bytes; a shorter length means bytes are
    // left over. Both are rejected.
    if (read.length == 0 || read.length != character.size()) return std::nullopt;
    return read.point;
}

}  // namespace

std::size_t utf8CharacterLength(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // At least 1, so a caller stepping through broken bytes always advances.
    return std::max<std::size_t>(firstUtf8Character(text).length, 1);
}

TableEncoding::TableEncoding(std::vector<std::uint32_t> singles, std::vector<std::uint32_t> pairs)
    : utf8_(false), singles_(std::move(singles)), pairs_(std::move(pairs)) {
    // Short tables are padded with NO_CHARACTER so any byte or pair can be indexed directly; an
    // empty pairs table stays empty, meaning no two-byte characters.
    singles_.resize(SINGLES, NO_CHARACTER);
    if (!pairs_.empty()) pairs_.resize(PAIRS, NO_CHARACTER);
    // A character that has several byte forms is written in the first, as the program's converter
    // does; in Shift-JIS the NEC-selected IBM extensions (lead bytes 0xED, 0xEE) come last.
    const auto keep = [this](std::uint32_t point, std::string bytes) {
        // try_emplace keeps the first bytes given for a code point, so the order of the loops
        // below decides which form fromUtf8 writes.
        if (point != NO_CHARACTER) bytesOf_.try_emplace(point, std::move(bytes));
    };
    // One-byte forms are registered first, so they win over any two-byte form of the same
    // character.
    for (std::size_t byte = 0; byte < SINGLES; ++byte) keep(singles_[byte], std::string(1, static_cast<char>(byte)));
    std::vector<std::size_t> later;
    for (std::size_t pair = 0; pair < pairs_.size(); ++pair) {
        // The index is lead*256+trail: pair 0x8140 has lead 0x81 and trail 0x40.
        const std::size_t lead = pair >> 8;
        if (lead == 0xED || lead == 0xEE) {
            later.push_back(pair);
            continue;
        }
        keep(pairs_[pair], {static_cast<char>(lead), static_cast<char>(pair & 0xFF)});
    }
    for (const std::size_t pair : later) keep(pairs_[pair], {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)});
}

std::size_t TableEncoding::characterLength(std::span<const std::uint8_t> bytes) const {
    if (utf8_) return utf8CharacterLength(bytes);
    // A first byte that is a character by itself is never a lead; fewer than two bytes or no pairs
    // table also give length 1.
    if (bytes.size() < 2 || pairs_.empty() || singles_[bytes[0]] != NO_CHARACTER) return 1;
    // An unknown pair falls back to one byte, which codePointOf then reports as missing.
    return pairs_[bytes[0] * 256u + bytes[1]] != NO_CHARACTER ? 2 : 1;
}

std::optional<std::uint32_t> TableEncoding::codePointOf(std::span<const std::uint8_t> character) const {
    if (utf8_) return utf8CodePoint(character);
    std::uint32_t point = NO_CHARACTER;
    if (character.size() == 1) point = singles_[character[0]];
    if (character.size() == 2 && !pairs_.empty()) point = pairs_[character[0] * 256u + character[1]];
    if (point == NO_CHARACTER) return std::nullopt;
    return point;
}

std::optional<std::string> TableEncoding::toUtf8(std::span<const std::uint8_t> character) const {
    const std::optional<std::uint32_t> point = codePointOf(character);
    if (!point) return std::nullopt;
    std::string utf8;
    appendUtf8(utf8, *point);
    return utf8;
}

std::optional<std::string> TableEncoding::fromUtf8(std::string_view character) const {
    const std::optional<std::uint32_t> point = utf8CodePoint(bytesOfText(character));
    if (!point) return std::nullopt;
    // In UTF-8 mode a valid character is already its own encoding.
    if (utf8_) return std::string(character);
    const auto found = bytesOf_.find(*point);
    if (found == bytesOf_.end()) return std::nullopt;
    return found->second;
}

}  // namespace meldrix::web
