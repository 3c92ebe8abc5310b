#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix {

// A song file is two sections back to back, the lyric section first. Each starts with a 12-byte
// header: compressedLength and decodedLength, each a signed 32-bit big-endian number that must
// not be negative, then 4 bytes that are never read. The compressed stream follows, exactly
// compressedLength bytes, so the music section starts 12 + lyric compressedLength bytes in.
inline constexpr std::uint64_t LENGTH_FIELD_SIZE = 4;
inline constexpr std::uint64_t SECTION_HEADER_SIZE = 12;
inline constexpr std::uint64_t UNREAD_HEADER_BYTES = SECTION_HEADER_SIZE - 2 * LENGTH_FIELD_SIZE;

// The signed 32-bit value of 4 bytes in file order, most significant first, on any host.
// 00 00 01 00 gives 256; FF FF FF FF gives -1.
inline constexpr std::int32_t readBigEndian32(const std::uint8_t bytes[4]) {
    const std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return static_cast<std::int32_t>(value);
}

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
