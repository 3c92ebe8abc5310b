#pragma once

namespace meldrix::cli::testing {

// Called, when set, by the POSIX side after a temporary file's name is known to the signal
// handler and before the file is made: a test delivers a signal there.
extern void (*betweenNamingAndCreatingTemporary)();

}  // namespace meldrix::cli::testing
