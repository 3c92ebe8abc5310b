#include "lzw/decoded_area.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace meldrix {

namespace {

// The smallest first reservation.
constexpr std::size_t FIRST_RESERVE = std::size_t{64} << 10;

// A song's sections decode to about twice their compressed length; a first reservation of up to
// this many times the compressed length is sure to be mostly used by an honest stream.
constexpr std::uint64_t LIKELY_EXPANSION = 8;

// About the most bytes a stream of that many bytes decodes to: the n-th code stands for at most
// n + 1 bytes (each table entry is one byte longer than an earlier string, and an entry never
// assigned, which only the first code can name, stands for 2), and no code for more than
// longestString bytes. Only a first size: the area grows should a stream decode to more.
std::uint64_t mostDecodedBytes(std::uint64_t compressedBytes, std::uint64_t longestString) {
    const std::uint64_t codes = compressedBytes * 8 / 12;
    if (codes < longestString) return codes * (codes + 3) / 2;
    return longestString * longestString + (codes - longestString + 1) * longestString;
}

// Each growth makes the area this many times larger: few growths, and copies that add up to
// less than the bytes finally produced.
constexpr std::size_t GROWTH_FACTOR = 4;

// A capacity beyond any allocation keeps the size arithmetic below from overflowing; such a
// section fails to allocate long before it gets near it.
constexpr std::size_t LARGEST_CAPACITY = std::numeric_limits<std::size_t>::max() / 8;

}  // namespace

DecodedArea::DecodedArea(std::uint64_t capacity, std::size_t stringRoom, std::uint64_t compressedBytes)
    : capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, LARGEST_CAPACITY))),
      stringRoom_(stringRoom) {
    // The first code always gives one byte, even from an empty stream.
    const std::uint64_t possible = std::max<std::uint64_t>(1, mostDecodedBytes(compressedBytes, stringRoom));
    const std::uint64_t likely = std::max<std::uint64_t>(FIRST_RESERVE, LIKELY_EXPANSION * compressedBytes);
    writable_ = static_cast<std::size_t>(std::min({std::uint64_t{capacity_}, possible, likely})) + stringRoom_;
    bytes_ = uninitialisedBytes(writable_ + RECORD_PADDING);
}

void DecodedArea::grow(std::size_t position) {
    const std::size_t wanted = std::max(GROWTH_FACTOR * (writable_ - stringRoom_), position);
    const std::size_t writable = std::min(wanted, capacity_) + stringRoom_;
    auto grown = uninitialisedBytes(writable + RECORD_PADDING);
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
