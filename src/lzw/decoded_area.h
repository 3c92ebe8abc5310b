#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lzw/decoded_section.h"

namespace meldrix {

// The memory the decoder writes a section into, grown as bytes arrive.
//
// The capacity may come from a header claim of up to 2 GiB while the real data is tiny, so the
// area is first sized by what the compressed stream can decode to, which for an honest header
// is the capacity itself: one allocation, no copy. Should the stream decode to more than that
// first guess, the area grows by a constant factor as bytes arrive, never beyond the capacity.
// Memory follows the bytes produced, and the bytes are left uninitialised until written. Past
// the current write position it always has room for one whole string (stringRoom bytes) and the
// padding a DecodedSection adds, so the decoder writes a string with plain copies and no check
// per byte, even when the string runs past the capacity: release() keeps only what fits.
class DecodedArea {
public:
    // capacity: the most bytes kept. stringRoom: the longest string written in one go, which is
    // also the longest string one code can stand for. compressedBytes: the stream's length.
    DecodedArea(std::uint64_t capacity, std::size_t stringRoom, std::uint64_t compressedBytes);

    std::size_t capacity() const { return capacity_; }

    // A string of stringRoom bytes may be written from any position up to this one.
    std::size_t roomyUpTo() const { return writable_ - stringRoom_; }

    // Makes sure stringRoom bytes can be written from `position`, keeping the bytes before it.
    // Requires position <= capacity(). Pointers into the area are invalid afterwards.
    void makeRoomAt(std::size_t position) {
        if (position > roomyUpTo()) grow(position);
    }

    // The area's memory; valid up to the position given to the last makeRoomAt + stringRoom.
    std::uint8_t* data() { return bytes_.get(); }

    // Hands the first min(written, capacity()) bytes over as a section; the area is empty then.
    DecodedSection release(std::size_t written);

private:
    void grow(std::size_t position);

    std::size_t capacity_;
    std::size_t stringRoom_;
    std::size_t writable_;  // bytes that may be written; the padding lies beyond them
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace meldrix
