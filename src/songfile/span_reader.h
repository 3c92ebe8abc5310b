/*
 * A SongReader over bytes in memory: each read copies what fits and drops it from the front of the
 * span, so bytesLeft() is always known and a read at the end returns 0.
 */
#pragma once

#include <algorithm>
#include <span>

#include "meldrix/meldrix.h"

namespace meldrix {

// Reads a song held in memory.
class SpanReader final : public SongReader {
public:
    explicit SpanReader(std::span<const std::uint8_t> song) : rest_(song) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), rest_.size());
        std::copy_n(rest_.begin(), count, into.begin());
        rest_ = rest_.subspan(count);
        return count;
    }
    std::optional<std::uint64_t> bytesLeft() const override { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace meldrix
