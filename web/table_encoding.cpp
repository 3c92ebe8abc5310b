#include "table_encoding.h"

namespace meldrix::web {

namespace {

constexpr std::size_t PAIRS = 65536;
constexpr std::size_t SINGLES = 256;

void appendUtf8(std::uint32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::span<const std::uint8_t> bytesOfText(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The code point of one whole, well-formed UTF-8 character; nothing for anything else.
std::optional<std::uint32_t> utf8CodePoint(std::span<const std::uint8_t> character) {
    if (character.empty() || utf8CharacterLength(character) != character.size()) return std::nullopt;
    if (character.size() == 1) return character[0] < 0x80 ? std::optional<std::uint32_t>(character[0]) : std::nullopt;
    std::uint32_t point = character[0] & (0xFFu >> (character.size() + 1));
    for (std::size_t next = 1; next < character.size(); ++next) point = point * 64 + (character[next] & 0x3Fu);
    return point;
}

}  // namespace

std::size_t utf8CharacterLength(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 1;
    const std::uint8_t lead = bytes[0];
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
    if (length == 1 || bytes.size() < length) return 1;
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (bytes[1] < low || bytes[1] > high) return 1;
    for (std::size_t next = 2; next < length; ++next) {
        if ((bytes[next] & 0xC0) != 0x80) return 1;
    }
    return length;
}

TableEncoding::TableEncoding(std::vector<std::uint32_t> singles, std::vector<std::uint32_t> pairs)
    : utf8_(false), singles_(std::move(singles)), pairs_(std::move(pairs)) {
    singles_.resize(SINGLES, NO_CHARACTER);
    if (!pairs_.empty()) pairs_.resize(PAIRS, NO_CHARACTER);
    // A character that has several byte forms is written in the first, as the program's converter
    // does; in Shift-JIS the NEC-selected IBM extensions (lead bytes 0xED, 0xEE) come last.
    const auto keep = [this](std::uint32_t point, std::string bytes) {
        if (point != NO_CHARACTER) bytesOf_.try_emplace(point, std::move(bytes));
    };
    for (std::size_t byte = 0; byte < SINGLES; ++byte) keep(singles_[byte], std::string(1, static_cast<char>(byte)));
    std::vector<std::size_t> later;
    for (std::size_t pair = 0; pair < pairs_.size(); ++pair) {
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
    if (bytes.size() < 2 || pairs_.empty() || singles_[bytes[0]] != NO_CHARACTER) return 1;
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
    appendUtf8(*point, utf8);
    return utf8;
}

std::optional<std::string> TableEncoding::fromUtf8(std::string_view character) const {
    const std::optional<std::uint32_t> point = utf8CodePoint(bytesOfText(character));
    if (!point) return std::nullopt;
    if (utf8_) return std::string(character);
    const auto found = bytesOf_.find(*point);
    if (found == bytesOf_.end()) return std::nullopt;
    return found->second;
}

}  // namespace meldrix::web
