/*
 * Turns a SketchedSong into a song file. lyricSection writes one lyric record per character of
 * each syllable, and musicSection writes one music record per note, timed by 8-bit deltas.
 * songFile joins the two sections through the builder's own songFile. bandSong is the shared
 * fixture: a melody channel under the words, masked on every sung beat by louder chord, bass and
 * drum notes.
 */
#include "support/sketched_song.h"

#include <algorithm>

#include "support/song_builder.h"

namespace meldrix::testing {

namespace {
// This value is written where a record's channel goes.
constexpr std::uint8_t NO_EVENT_KIND = 0x70;  // a record of no event: it only moves the clock
}

std::vector<std::uint8_t> SketchedSong::lyricSection() const {
    std::vector<std::uint8_t> section;
    for (const auto& [tick, text] : syllables) {
        // Only a syllable's first character carries its tick, narrowed to 16 bits; the characters
        // after it carry 0.
        bool first = true;
        for (const char character : text) {
            addLyricRecord(section, static_cast<std::uint8_t>(character), first ? static_cast<std::uint16_t>(tick) : 0);
            first = false;
        }
    }
    return section;
}

std::vector<std::uint8_t> SketchedSong::musicSection() const {
    std::vector<SketchedNote> sorted = notes;
    // A stable sort keeps the notes that share a tick in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    std::vector<std::uint8_t> section;
    std::int64_t clock = 0;
    for (const SketchedNote& note : sorted) {
        // Gaps over 255 ticks are bridged by filler records of 255. For example, a note at 600
        // from clock 0 takes two fillers (clock 510) and then a delta of 90.
        for (; note.tick - clock > 255; clock += 255) addMusicRecord(section, 255, 0, NO_EVENT_KIND, 0, 0);
        // The length, channel, pitch and velocity are each narrowed to one byte.
        addMusicRecord(section, static_cast<std::uint8_t>(note.tick - clock), static_cast<std::uint8_t>(note.length),
                       static_cast<std::uint8_t>(note.channel), static_cast<std::uint8_t>(note.pitch),
                       static_cast<std::uint8_t>(note.velocity));
        // The clock moves to the note's tick, so the next delta counts from here.
        clock = note.tick;
    }
    return section;
}

std::vector<std::uint8_t> SketchedSong::songFile() const {
    return testing::songFile(lyricSection(), musicSection());
}

SketchedSong bandSong() {
    SketchedSong song;
    // Channels count from 0 here, so the melody's 3 is printed as "channel 4".
    constexpr int MELODY = 3, CHORD = 0, BASS = 1, DRUMS = 9;
    // "\n" ends a line and "\n\n" ends a stanza; 12 syllables in all.
    song.syllables = {{27, "Twin"}, {54, "kle "}, {81, "lit"}, {162, "tle "}, {189, "star\n"},
                      {243, "How "}, {270, "I "}, {297, "won"}, {324, "der\n\n"}, {378, "Up "}, {405, "a"}, {432, "bove"}};
    // The melody: one note a syllable, but three under "lit" (81, 108, 135).
    const std::vector<std::pair<std::int64_t, int>> melody = {{27, 67}, {54, 67}, {81, 74}, {108, 72}, {135, 71}, {162, 74},
                                                              {189, 67}, {243, 65}, {270, 65}, {297, 64}, {324, 64},
                                                              {378, 62}, {405, 62}, {432, 60}};
    // Each melody note is 27 ticks long at velocity 100. Ticks 108 and 135 hold only melody notes,
    // because no syllable falls on them.
    for (const auto& [tick, pitch] : melody) song.notes.push_back({tick, MELODY, pitch, 27, 100});
    for (const auto& [tick, text] : song.syllables) {
        // Louder and longer than the melody, on every sung beat.
        for (const int pitch : {55, 59, 62}) song.notes.push_back({tick, CHORD, pitch, 27, 110});
        song.notes.push_back({tick, BASS, 43, 27, 120});
        song.notes.push_back({tick, DRUMS, 36, 5, 127});
    }
    return song;
}

}  // namespace meldrix::testing
