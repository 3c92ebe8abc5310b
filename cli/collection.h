#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "meldrix/meldrix.h"
#include "code_pages.h"
#include "system.h"

namespace meldrix::cli {

struct CollectionRequest {
    std::string outputFolder;        // empty: each song converted beside itself
    std::vector<std::string> paths;  // song files, or folders searched for .zuno files
    LyricStyle lyrics = LyricStyle::CharacterLyrics;
    std::optional<CodePage> codePage;  // the words' code page, when named
    bool guessCodePage = false;        // each song's code page guessed from its words
    bool utf8 = false;                 // the words written as UTF-8
    bool lrc = false;                  // an .lrc file beside each output
    unsigned jobs = 1;               // songs converted at a time
};

// Converts every song the paths name into the output folder, the folders below a path mirrored
// there (or, without an output folder, each song beside itself), each song to <name>.mid (.kar
// for karaoke), `jobs` songs at a time. Prints one line per
// song that needs attention, a progress bar on a terminal, and a summary. Returns the exit
// status: 0 when every song converted, 1 when any failed.
int convertCollection(const CollectionRequest& request, System& system, Console& console);

}  // namespace meldrix::cli
