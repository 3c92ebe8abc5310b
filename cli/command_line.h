#pragma once

#include <string>
#include <vector>

#include "system.h"

namespace meldrix::cli {

// The program:
//   MELDRIX inputfilename outputfilename      one song into one MIDI file (names after the
//                                             second are ignored when no option is given)
//   MELDRIX [options] inputfilename outputfilename
//   MELDRIX [options] SONG SONG...            songs named together (a shell's *.zuno): each
//                                             converted beside itself
//   MELDRIX [options] [-j N] --out-dir DIR PATH...
//   MELDRIX --help | -h | --version
// Options (--kar, --lrc, --lrc-words, --encoding NAME|auto, --utf8, --ultrastar, --audio FORMAT,
// --soundfont FILE, -j N) may stand anywhere among the names; "--" ends them. A song file is
// never replaced by an output; a soundfont that cannot be used stops the run before any song.
// Prints the console text and returns the exit status (messages.h).
int runCommandLine(const std::vector<std::string>& arguments, const System& system);
// The same, for a program that may own its console window: started by Explorer (songs or folders
// dropped on it, or a double-click), it converts what was dropped and keeps the window until a
// key is pressed (drop_mode.h); otherwise, as above.
int runCommandLine(const std::vector<std::string>& arguments, const System& system, ProgramWindow& window);

}  // namespace meldrix::cli
