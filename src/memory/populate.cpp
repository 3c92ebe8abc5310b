#include "memory/populate.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace meldrix {

void populateForWriting(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (data == nullptr || size < MIN_POPULATED_BYTES || size >= HUGE_PAGE_BLOCK) return;
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    // A refusal (an old kernel, memory that cannot be had now) only means the pages fault in
    // one by one as they are written, as they would have anyway.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace meldrix
