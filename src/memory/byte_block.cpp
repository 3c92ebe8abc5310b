#include "memory/byte_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace meldrix {

ByteBlock::ByteBlock(std::size_t size) : size_(size) {
    if (!HEAP_ONLY && size >= HUGE_PAGE_BLOCK) {
        const std::size_t length = roundUp(size, HUGE_PAGE);
        bytes_ = mapHugePages(length);
        if (bytes_ != nullptr) {
            mappedLength_ = length;
            size_ = length;
            return;
        }
    }
    heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    bytes_ = heap_.get();
}

void ByteBlock::grow(std::size_t size, std::size_t keep) {
    if (size <= size_) return;
    if (mappedLength_ != 0) {
        // The old pages move to the start of a new, larger mapping: no byte is copied and no
        // page is cleared twice.
        const std::size_t length = roundUp(size, HUGE_PAGE);
        std::uint8_t* const grown = mapHugePages(length);
        if (grown != nullptr) {
            if (movePagesTo(grown, length)) {
                bytes_ = grown;
                mappedLength_ = length;
                size_ = length;
                return;
            }
            discardHugePages(grown, length);  // a failed move may have unmapped part of it
        }
    }
    ByteBlock larger(size);
    if (size_ != 0) std::memcpy(larger.data(), bytes_, std::min(keep, size_));
    *this = std::move(larger);
}

bool ByteBlock::movePagesTo(std::uint8_t* grown, std::size_t length) {
    // One huge page at a time: a block grown before lies in several kernel mappings, always split
    // at huge-page boundaries, and a move within one mapping either happens whole or not at all,
    // so every byte is known to be either moved or in place. (Older kernels refuse to move
    // several mappings in one call; newer ones may stop part-way.) MREMAP_FIXED replaces the
    // part of `grown` each page moves to.
    std::size_t moved = 0;
    while (moved < mappedLength_ && ::mremap(bytes_ + moved, HUGE_PAGE, HUGE_PAGE, MREMAP_MAYMOVE | MREMAP_FIXED,
                                             grown + moved) != MAP_FAILED) {
        moved += HUGE_PAGE;
    }
    if (moved == mappedLength_) return true;
    if (moved == 0) return false;
    // Stopped part-way: the pages left are copied after the moved ones, into fresh memory mapped
    // over whatever the failed move left there.
    const std::size_t rest = mappedLength_ - moved;
    if (::mmap(grown + moved, length - moved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
        std::memcpy(grown + moved, bytes_ + moved, rest);
        ::munmap(bytes_ + moved, rest);
        return true;
    }
    // Not even that: the moved pages go back where they were, and the block is as it was.
    for (std::size_t back = 0; back < moved; back += HUGE_PAGE) {
        if (::mremap(grown + back, HUGE_PAGE, HUGE_PAGE, MREMAP_MAYMOVE | MREMAP_FIXED, bytes_ + back) == MAP_FAILED) {
            // The block's bytes now lie in two places and no memory can be had to join them.
            std::abort();
        }
    }
    return false;
}

ByteBlock::~ByteBlock() { unmap(); }

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)),
      heap_(std::move(other.heap_)), mappedLength_(std::exchange(other.mappedLength_, 0)) {}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
    if (this != &other) {
        unmap();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        heap_ = std::move(other.heap_);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
    }
    return *this;
}

void ByteBlock::unmap() {
    if (mappedLength_ != 0) unmapHugePages(bytes_, mappedLength_);
    mappedLength_ = 0;
}

}  // namespace meldrix
