/*
 * Wraps an encoding with remembered answers. Single-byte results are stored by byte value,
 * failures included, and two-byte characters that convert are kept in a map keyed by both bytes.
 */
#include "cached_encoding.h"

namespace meldrix::cli {

namespace {

// The first byte goes in the high half, so bytes 0x81 and 0x40 give key 0x8140.
std::uint16_t keyOf(std::span<const std::uint8_t> pair) { return static_cast<std::uint16_t>(pair[0] << 8 | pair[1]); }

}  // namespace

const std::optional<std::string>& CachedEncoding::single(std::uint8_t byte) const {
    if (!singleKnown_[byte]) {
        singles_[byte] = encoding_.toUtf8(std::span<const std::uint8_t>(&byte, 1));
        singleKnown_[byte] = true;
    }
    return singles_[byte];
}

std::size_t CachedEncoding::characterLength(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return encoding_.characterLength(bytes);
    // A first byte that converts on its own is a one-byte character, with no call to the encoding.
    if (single(bytes[0])) return 1;
    if (bytes.size() >= 2 && pairs_.contains(keyOf(bytes))) return 2;
    const std::size_t length = encoding_.characterLength(bytes);
    // Filling the pair map here lets a later toUtf8 of these two bytes skip the encoding.
    if (length == 2) toUtf8(bytes.first(2));  // kept, if it converts
    return length;
}

std::optional<std::string> CachedEncoding::toUtf8(std::span<const std::uint8_t> character) const {
    if (character.size() == 1) {
        const std::optional<std::string>& kept = single(character[0]);
        // A byte whose stored result is a failure is asked of the encoding again.
        return kept ? kept : encoding_.toUtf8(character);
    }
    if (character.size() == 2) {
        if (const auto kept = pairs_.find(keyOf(character)); kept != pairs_.end()) return kept->second;
        std::optional<std::string> converted = encoding_.toUtf8(character);
        if (converted) pairs_.emplace(keyOf(character), *converted);
        return converted;
    }
    return encoding_.toUtf8(character);
}

}  // namespace meldrix::cli
