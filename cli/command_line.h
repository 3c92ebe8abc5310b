#pragma once

#include <string>
#include <vector>

#include "system.h"

namespace meldrix::cli {

// Exit statuses.
inline constexpr int EXIT_CONVERTED = 0;  // the MIDI file was written (warnings may have been printed)
inline constexpr int EXIT_STOPPED = 1;    // the run stopped early; the output is untouched
inline constexpr int EXIT_USAGE = 2;      // too few arguments

// The program: `MELDRIX inputfilename outputfilename` (arguments after the second are ignored),
// `--help`/`-h`, `--version`. Prints the console text and returns the exit status.
int runCommandLine(const std::vector<std::string>& arguments, System& system);

}  // namespace meldrix::cli
