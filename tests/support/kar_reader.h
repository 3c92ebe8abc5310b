#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/smf_reader.h"

namespace meldrix::testing {

// A text meta event as a reader saw it: which track, when, Text (0x01) or Lyric (0x05).
struct TextEvent {
    std::size_t track = 0;
    std::int64_t tick = 0;
    std::uint8_t type = 0;
    std::string text;
};

// What a karaoke player makes of a file, written from the .kar convention and RP-017 alone.
struct KaraokeView {
    bool marked = false;               // the first track holds "@KMIDI KARAOKE FILE"
    std::vector<std::string> titles;   // the "@T" lines
    // The words as the Text events show them: syllables joined by "|", lines by "\n",
    // paragraphs by "\n\n" ("\" starts a paragraph, "/" a line).
    std::string textView;
    // The words as the Lyric events show them: one syllable an event, LF ending a line, an
    // empty line ending a paragraph; written the same way.
    std::string lyricView;
    std::vector<std::int64_t> syllableTicks;  // of the Text syllables, in order
};

KaraokeView readKaraoke(const std::vector<TextEvent>& events);

// The Text and Lyric events of a file as the strict reader read it, track after track.
std::vector<TextEvent> textEventsOf(const MidiFile& file);

}  // namespace meldrix::testing
