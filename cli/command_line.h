#pragma once

#include <string>
#include <vector>

#include "system.h"

namespace meldrix::cli {

// The program:
//   MELDRIX inputfilename outputfilename      one song into one MIDI file (names after the
//                                             second are ignored when no option is given)
//   MELDRIX [--kar] inputfilename outputfilename
//   MELDRIX [--kar] [-j N] --out-dir DIR PATH...
//   MELDRIX --help | -h | --version
// Options may stand anywhere among the names; "--" ends them. Prints the console text and
// returns the exit status (messages.h).
int runCommandLine(const std::vector<std::string>& arguments, System& system);

}  // namespace meldrix::cli
