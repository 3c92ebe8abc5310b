#pragma once

#include "support/run_program.h"

namespace meldrix::testing {

// AddressSanitizer reserves terabytes of address space for its shadow memory, and stops the
// program at a request for more memory than it supports instead of refusing it: under it, a
// limit on the address space says nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SHADOW_MEMORY_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SHADOW_MEMORY_BUILD = true;
#else
inline constexpr bool SHADOW_MEMORY_BUILD = false;
#endif
#else
inline constexpr bool SHADOW_MEMORY_BUILD = false;
#endif

}  // namespace meldrix::testing
