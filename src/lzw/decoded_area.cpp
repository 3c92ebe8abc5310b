#include "lzw/decoded_area.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace meldrix {

namespace {

// The first reservation: enough for a typical song's section. The area then grows as bytes
// arrive; it never starts from the header's claim, nor from a guess based on the compressed
// size: a stream may stop at its first codes whatever either says.
constexpr std::size_t FIRST_RESERVE = std::size_t{64} << 10;

// Each growth makes the area this many times larger: few growths, and copies that add up to
// less than the bytes finally produced.
constexpr std::size_t GROWTH_FACTOR = 4;

// A capacity beyond any allocation keeps the size arithmetic below from overflowing; such a
// section fails to allocate long before it gets near it.
constexpr std::size_t LARGEST_CAPACITY = std::numeric_limits<std::size_t>::max() / 8;

}  // namespace

DecodedArea::DecodedArea(std::uint64_t capacity, std::size_t stringRoom)
    : capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, LARGEST_CAPACITY))),
      stringRoom_(stringRoom),
      writable_(std::min(FIRST_RESERVE, capacity_) + stringRoom_),
      bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(writable_ + RECORD_PADDING)) {}

void DecodedArea::grow(std::size_t position) {
    const std::size_t wanted = std::max(GROWTH_FACTOR * (writable_ - stringRoom_), position);
    const std::size_t writable = std::min(wanted, capacity_) + stringRoom_;
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(writable + RECORD_PADDING);
    std::memcpy(grown.get(), bytes_.get(), position);
    bytes_ = std::move(grown);
    writable_ = writable;
}

DecodedSection DecodedArea::release(std::size_t written) {
    // Whatever was written past the capacity stays in the room beyond it and is dropped.
    writable_ = stringRoom_;
    return DecodedSection(std::move(bytes_), std::min(written, capacity_));
}

}  // namespace meldrix
