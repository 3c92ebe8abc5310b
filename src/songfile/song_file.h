#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix {

// Allocates bytes left as they are: a stream's buffer is filled by reading, and zeroing it
// first would go over every byte (and page) of it once more.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    // resize() constructs new elements with no arguments: default-initialised, left as they are.
    template <typename U>
    void construct(U* at) noexcept {
        std::uninitialized_default_construct_n(at, 1);
    }
};

// A compressed stream as read.
using StreamBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Reads a song file's fields and streams in file order, telling what the file really holds.
//
// Invariant: position() bytes have been taken from the reader (fewer only once it has ended).
class SongFile {
public:
    explicit SongFile(SongReader& reader) : reader_(reader) {}

    // The next 4 bytes as a signed big-endian number, or nothing if the file ends first.
    std::optional<std::int32_t> readLengthField();

    // Passes over up to `count` bytes.
    void skip(std::uint64_t count);

    // The next `length` bytes, fewer (possibly none) where the file ends first. Memory grows with
    // the bytes that are there, not with `length`: a header may claim 2 GiB in a 40-byte file.
    StreamBytes readStream(std::uint64_t length);

private:
    // Reads until `into` is full or the file ends; returns the bytes read.
    std::size_t readFully(std::span<std::uint8_t> into);

    SongReader& reader_;
};

}  // namespace meldrix
