#pragma once

#include <string>

#include "meldrix/meldrix.h"
#include "song_conversion.h"

namespace meldrix::cli {

// How the program ends.
inline constexpr int EXIT_DONE = 0;               // every song asked for converted (or the help shown)
inline constexpr int EXIT_NOT_CONVERTED = 1;      // a song not converted, or a folder not searched
inline constexpr int EXIT_WRONG_COMMAND_LINE = 2;  // nothing was done

// How far a song's failure goes: here alone every failure is worded and given its exit status.
int exitStatusOf(const SongResult& result);

// A single run's last line, after the conversion's own stage texts (empty when the stop printed
// its own).
std::string singleRunEnding(const SongResult& result, const SongTask& task);

// A collection's line for a song, without the song's name; empty for a song converted cleanly.
std::string collectionLine(const SongResult& result, const SongFacts& facts, const SongTask& task);

}  // namespace meldrix::cli
