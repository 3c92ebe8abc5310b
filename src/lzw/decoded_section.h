#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "meldrix/song.h"

namespace meldrix {

// A block of bytes left as they are until written, so that a page the decoder never reaches is
// never touched. (make_unique_for_overwrite is C++20; a standard library without it, such as
// the one WebAssembly builds use here, gives zeroed bytes instead.)
inline std::unique_ptr<std::uint8_t[]> uninitialisedBytes(std::size_t count) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<std::uint8_t[]>(count);
#else
    return std::make_unique<std::uint8_t[]>(count);
#endif
}

// Zero bytes kept after the produced bytes, so that a record that starts at any offset below
// the produced count can be read whole, straight from memory. At least the largest record (5).
inline constexpr std::size_t RECORD_PADDING = 8;

// One decompressed section: the bytes the decoder produced and nothing it did not.
//
// Guarantees: bytes().size() == produced(); the storage holds RECORD_PADDING zero bytes after
// them, so data()[i] for i < produced() + RECORD_PADDING is readable, and reads 0 past the
// produced bytes. Move-only: a section may be megabytes long and is never copied by accident.
class DecodedSection {
public:
    DecodedSection() : DecodedSection(std::make_unique<std::uint8_t[]>(RECORD_PADDING), 0, 0) {}

    // Copies the produced bytes; adds the zero padding.
    explicit DecodedSection(std::span<const std::uint8_t> produced)
        : DecodedSection(uninitialisedBytes(produced.size() + RECORD_PADDING), 0, produced.size()) {
        std::copy(produced.begin(), produced.end(), storage_.get());
    }

    // Takes storage whose `produced` bytes from `start` on are the section. Requires the storage
    // to hold at least start + produced + RECORD_PADDING bytes; the padding is zeroed here.
    DecodedSection(std::unique_ptr<std::uint8_t[]> storage, std::size_t start, std::size_t produced)
        : storage_(std::move(storage)), start_(start), produced_(produced) {
        std::fill_n(storage_.get() + start_ + produced_, RECORD_PADDING, std::uint8_t{0});
    }

    std::uint64_t produced() const { return produced_; }
    std::span<const std::uint8_t> bytes() const { return {data(), produced_}; }
    const std::uint8_t* data() const { return storage_.get() + start_; }

    // The section's first `covered` bytes (at most the produced ones) as the song's words or
    // music: a view, valid while the section lives.
    SongWords words(std::uint64_t covered) const { return {data(), std::min(covered, produced())}; }
    SongMusic music(std::uint64_t covered) const { return {data(), std::min(covered, produced())}; }

private:
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t start_ = 0;
    std::size_t produced_ = 0;
};

}  // namespace meldrix
