#pragma once

#include <cstddef>

#include "memory/huge_pages.h"

namespace meldrix {

// Buffers at least this long are worth populating before they are written in full. Buffers from
// HUGE_PAGE_BLOCK on are left alone: they are mapped in huge pages, where one fault brings in
// 2 MiB, and populating them measured slower than letting them fault.
inline constexpr std::size_t MIN_POPULATED_BYTES = std::size_t{16} << 10;

// Makes the memory of [data, data + size) resident and writable in one request to the kernel,
// for a buffer about to be written in full. On a virtual machine each page fault is a costly
// round trip (some 10 us a page here); populating many pages at once costs less than half as
// much per page. Only the whole pages inside the range are populated, and only for a range of
// MIN_POPULATED_BYTES up to HUGE_PAGE_BLOCK; the rest faults in as usual when written. Changes
// no byte, and does nothing where the kernel cannot do it.
void populateForWriting(void* data, std::size_t size);

}  // namespace meldrix
