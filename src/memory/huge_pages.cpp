#include "memory/huge_pages.h"

#include <sys/mman.h>

#include <array>
#include <mutex>

namespace meldrix {

namespace {

// Mappings released by this run's buffers, kept for its next buffers of the same length. On a
// virtual machine most of what filling a fresh buffer costs is the kernel (and the host beneath
// it) providing and clearing its pages, up to milliseconds for one huge page; a mapping used
// before has its pages already. A run of a few hundred thousand records releases its lyric
// section and its compressed music stream just before its music track and its pieces' tracks
// need room. Only a few mappings of moderate length are kept, and only until a request for
// another length comes, so a run that never takes them back holds little more than it needs.
constexpr std::size_t KEPT_MAPPINGS = 2;
constexpr std::size_t MAX_KEPT_LENGTH = 2 * HUGE_PAGE;

struct KeptMapping {
    void* address = nullptr;
    std::size_t length = 0;
};

class KeptMappings {
public:
    constexpr KeptMappings() = default;

    // A kept mapping of exactly `length` bytes, taken out of the list; nullptr if there is none.
    void* take(std::size_t length) {
        const std::lock_guard<std::mutex> guard(lock_);
        for (KeptMapping& mapping : mappings_) {
            if (mapping.address != nullptr && mapping.length == length) {
                void* const address = mapping.address;
                mapping = {};
                return address;
            }
        }
        return nullptr;
    }
    // Unmaps every kept mapping.
    void releaseAll() {
        const std::lock_guard<std::mutex> guard(lock_);
        for (KeptMapping& mapping : mappings_) {
            if (mapping.address != nullptr) ::munmap(mapping.address, mapping.length);
            mapping = {};
        }
    }
    // Keeps the mapping if it is short enough and there is room; false if it is not kept.
    bool keep(void* address, std::size_t length) {
        if (length > MAX_KEPT_LENGTH) return false;
        const std::lock_guard<std::mutex> guard(lock_);
        for (KeptMapping& mapping : mappings_) {
            if (mapping.address == nullptr) {
                mapping = {address, length};
                return true;
            }
        }
        return false;
    }

private:
    std::mutex lock_;
    std::array<KeptMapping, KEPT_MAPPINGS> mappings_{};
};

// Constant-initialised and trivially destroyed: usable by any thread at any time of the run.
constinit KeptMappings keptMappings;

void* mapAnonymous(std::size_t length) {
    void* const mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

// Maps one huge page more than `length` and trims the mapping to `length` bytes at a HUGE_PAGE
// boundary; nullptr if it fails.
void* mapTrimmed(std::size_t length) {
    void* const mapped = mapAnonymous(length + HUGE_PAGE);
    if (mapped == nullptr) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(address, HUGE_PAGE);
    const std::size_t head = aligned - address;
    if (head != 0) ::munmap(mapped, head);
    const std::size_t tail = HUGE_PAGE - head;
    if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    return reinterpret_cast<void*>(aligned);
}

// Maps `length` fresh bytes at a HUGE_PAGE boundary, asking for huge pages; nullptr if it fails.
std::uint8_t* mapFresh(std::size_t length) {
    // Recent kernels align such a mapping by themselves; otherwise it is mapped again with room
    // to align it, as the kernel only promises page alignment.
    void* mapped = mapAnonymous(length);
    if (mapped != nullptr && reinterpret_cast<std::uintptr_t>(mapped) % HUGE_PAGE != 0) {
        ::munmap(mapped, length);
        mapped = mapTrimmed(length);
    }
    if (mapped == nullptr) return nullptr;
    // Only a hint: without huge pages the memory works the same, page by page.
    ::madvise(mapped, length, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(mapped);
}

}  // namespace

std::uint8_t* mapHugePages(std::size_t length) {
    if (void* const kept = keptMappings.take(length)) return static_cast<std::uint8_t*>(kept);
    // The next request is not for the length kept: the run has moved on to buffers of other
    // sizes, and what is kept is given back before fresh memory is taken.
    keptMappings.releaseAll();
    return mapFresh(length);
}

void unmapHugePages(void* address, std::size_t length) {
    if (!keptMappings.keep(address, length)) ::munmap(address, length);
}

void discardHugePages(void* address, std::size_t length) { ::munmap(address, length); }

}  // namespace meldrix
