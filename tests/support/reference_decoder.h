#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix::testing {

// The section decoder as the stream format defines it, written plainly to hold the library's
// decoder to: 12-bit codes taken from a 32-bit bit buffer filled a byte at a time, every string
// found by walking its chain back to front into a stack under the chain limit, entries never
// assigned reading prefix 0 and byte 0. It is slow on purpose: no copy of a string is ever
// trusted.
struct ReferenceDecode {
    std::vector<std::uint8_t> bytes;
    std::optional<DecoderFinding> finding;
};

// Decodes `stream` into at most `capacity` bytes (capacity >= 1); reads no code once they are
// stored. The finding's offset counts the bytes the bit buffer has taken in.
ReferenceDecode referenceDecode(std::span<const std::uint8_t> stream, std::uint64_t capacity);

// Whether two decodes ended for the same reason, with the same numbers.
bool sameFinding(const std::optional<DecoderFinding>& left, const std::optional<DecoderFinding>& right);

}  // namespace meldrix::testing
