#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix::web {

// One thing the page tells about a song: a problem the conversion worked around, or why it
// stopped (then no MIDI file was made).
struct Notice {
    enum class Level { Problem, Stop };
    // What it is about: the song file, or the words as the chosen code page reads them (a notice
    // that changes with the code page).
    enum class About { Song, Words };
    Level level;
    std::string text;
    About about = About::Song;
};

// What a conversion found, in sentences for people who have never seen a song file's insides:
// what was wrong with a damaged song and what was salvaged, lyric section first, then the music
// section, then why the conversion stopped.
std::vector<Notice> noticesOf(const SongFacts& facts, const std::optional<Stop>& stop);

}  // namespace meldrix::web
