#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "song_conversion.h"
#include "system.h"

namespace meldrix::cli {

struct CollectionRequest {
    std::string outputFolder;        // empty: each song converted beside itself
    std::vector<std::string> paths;  // song files, or folders searched for .zuno files
    SongPlan plan;                   // what is made of each song
    unsigned jobs = 1;               // songs converted at a time
};

// Converts every song the paths name into the output folder, the folders below a path mirrored
// there (or, without an output folder, each song beside itself), each song to <name>.mid (.kar
// for karaoke), `jobs` songs at a time. Prints one line per
// song that needs attention, a progress bar on a terminal, and a summary. Returns the exit
// status: 0 when every song converted, 1 when any failed.
int convertCollection(const CollectionRequest& request, const System& system, Console& console);

}  // namespace meldrix::cli
