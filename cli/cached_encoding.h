#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "meldrix/meldrix.h"

namespace meldrix::cli {

// The platform's converter for a code page, with its answers for characters of one and two bytes
// kept: a song's words are a few hundred different characters read millions of times, and each
// answer of the platform's converter costs as much as a whole character's conversion.
//
// Gives the answers of the converter it wraps, relying on its contract: a character is the
// fewest bytes that convert, so a byte that converts alone is a character of one byte, whatever
// follows it. Conversions that fail are asked again each time (they are few).
class CachedEncoding final : public WordsEncoding {
public:
    explicit CachedEncoding(std::unique_ptr<WordsEncoding> encoding) : owned_(std::move(encoding)), encoding_(*owned_) {}

    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override;
    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override;
    std::optional<std::string> fromUtf8(std::string_view character) const override { return encoding_.fromUtf8(character); }

private:
    // A byte's conversion alone, asked once: known, and its UTF-8 when it converts.
    const std::optional<std::string>& single(std::uint8_t byte) const;

    const std::unique_ptr<WordsEncoding> owned_;
    const WordsEncoding& encoding_;
    mutable std::array<bool, 256> singleKnown_{};
    mutable std::array<std::optional<std::string>, 256> singles_{};
    mutable std::unordered_map<std::uint16_t, std::string> pairs_;  // two-byte characters that convert
};

}  // namespace meldrix::cli
