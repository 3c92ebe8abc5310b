#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "song_conversion.h"
#include "system.h"

namespace meldrix::cli {

// The options for dropped songs, read from the options file beside the program (MELDRIX.ini):
// a line each, "name = value", blank lines and lines starting with "#" or ";" left out.
//   kar = yes|no        .kar files for karaoke players
//   lrc = yes|no|words  .lrc files of the timed words (words: each syllable timed)
//   encoding = NAME     the words' code page, or auto
//   utf8 = yes|no       the words written as UTF-8 (with encoding)
//   ultrastar = yes|no  UltraStar songs for singing games (their text: this build makes no audio)
// A line that is none of these is told by its number, and the run goes on without it.
struct DropOptions {
    SongPlan plan;
    std::vector<std::string> problems;  // "line 3: ...", one a line that was not taken
};
DropOptions readDropOptions(std::string_view text);

// The name of the folder a dropped folder's songs go to, beside it: "Songs" gives
// "Songs (MIDI)" ("Songs (KAR)" for .kar files).
std::string outputFolderFor(const std::string& folder, const SongPlan& plan);

// The program started by Explorer (its console its own), with songs and folders dropped on it:
// each song converted beside itself, each folder's songs into a folder beside it
// (outputFolderFor), with the report, the progress bar and the summary; then a last line of where
// the files went and whether anything failed, and the window kept until a key is pressed. With
// nothing dropped (a double-click), a few lines on how to use it, and the same wait. Returns the
// exit status.
int runDropped(const std::vector<std::string>& names, const System& system, ProgramWindow& window, Console& console);

}  // namespace meldrix::cli
