#pragma once

#include <cstdint>
#include <vector>

#include "midi/track_table.h"

namespace meldrix::test {

// Every event byte of a table's slot, in order, whatever blocks they lie in; none for an empty
// slot.
inline std::vector<std::uint8_t> trackBytes(const TrackTable& table, int slot) {
    std::vector<std::uint8_t> bytes;
    if (const TrackBuffer* buffer = table.buffer(slot)) {
        for (const auto segment : buffer->segments()) bytes.insert(bytes.end(), segment.begin(), segment.end());
    }
    return bytes;
}

}  // namespace meldrix::test
