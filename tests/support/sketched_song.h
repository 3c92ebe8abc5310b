#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Songs sketched as syllables and notes at ticks, made into the records a song file holds: for
// tests of what is sung on which note.
namespace meldrix::testing {

struct SketchedNote {
    std::int64_t tick = 0;
    int channel = 0;  // 0-15 (9 is the drums' channel 10)
    int pitch = 60;
    int length = 27;  // 1-255 ticks
    int velocity = 100;
};

struct SketchedSong {
    // Each syllable's characters at its tick; "\n" in a text is a line break record at that tick.
    std::vector<std::pair<std::int64_t, std::string>> syllables;
    std::vector<SketchedNote> notes;  // any order

    std::vector<std::uint8_t> lyricSection() const;
    std::vector<std::uint8_t> musicSection() const;  // in tick order, gaps over 255 ticks filled
    std::vector<std::uint8_t> songFile() const;
};

// A band: the sung melody on channel 4, a chord (three notes) on channel 1 and a bass on
// channel 2 on the same beats as every syllable, drums on channel 10 with each; the third
// syllable a melisma over three notes; two lines, then a paragraph.
SketchedSong bandSong();

}  // namespace meldrix::testing
