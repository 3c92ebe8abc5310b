#pragma once

#include "memory/huge_pages.h"
#include "support/run_program.h"

namespace meldrix::testing {

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space for their shadow
// memory, and stop the program at a request for more memory than they support instead of
// refusing it: under them, a limit on the address space says nothing about the program.
using meldrix::ADDRESS_SANITIZER_BUILD;

#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREAD_SANITIZER_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool THREAD_SANITIZER_BUILD = true;
#else
inline constexpr bool THREAD_SANITIZER_BUILD = false;
#endif
#else
inline constexpr bool THREAD_SANITIZER_BUILD = false;
#endif

inline constexpr bool SHADOW_MEMORY_BUILD = ADDRESS_SANITIZER_BUILD || THREAD_SANITIZER_BUILD;

}  // namespace meldrix::testing
