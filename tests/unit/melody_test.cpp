// The sung melody: which channel the words follow, and the notes each syllable is sung on, on
// songs sketched for it (a band around the voice, melismas, syllables on no note).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meldrix/song.h"
#include "support/sketched_song.h"

namespace meldrix {
namespace {

using testing::SketchedNote;
using testing::SketchedSong;

// The song's model over its sections, padded as decoded sections are.
struct ModelOf {
    // The sizes are taken before the resize, so the song is given the sketch's own lengths and the
    // eight extra zero bytes lie past them; data() is read only after both resizes, since a resize
    // may move a vector's storage.
    explicit ModelOf(const SketchedSong& sketch) : lyrics(sketch.lyricSection()), music(sketch.musicSection()) {
        const std::size_t lyricBytes = lyrics.size(), musicBytes = music.size();
        lyrics.resize(lyricBytes + 8);
        music.resize(musicBytes + 8);
        song = Song{SongWords(lyrics.data(), lyricBytes), SongMusic(music.data(), musicBytes)};
    }
    // Declared before song, so both vectors exist before the constructor body builds the song over
    // them.
    std::vector<std::uint8_t> lyrics, music;
    Song song;
};

// Each syllable's notes as "text@start-end:pitch ..." (pitch "F" for none).
std::vector<std::string> sungOf(const Song& song, int channel) {
    std::vector<std::string> sung;
    SungSyllableReader reader(song, {}, channel);
    for (SungSyllable syllable; reader.next(syllable);) {
        // A "/" after the text marks a syllable that starts a line, and every note ends in a
        // space: one note from 54 to 59 at pitch 62 under "three" gives "three/@54-59:62 ".
        std::string text = syllable.syllable.text + (syllable.syllable.startsLine() ? "/" : "") + "@";
        for (const SungNote& note : syllable.notes) {
            text += std::to_string(note.start) + "-" + std::to_string(note.end) + ":" +
                    (note.pitch < 0 ? "F" : std::to_string(note.pitch)) + " ";
        }
        sung.push_back(text);
    }
    return sung;
}

TEST(Melody, TheVoiceWinsOverAChordABassAndDrumsOnTheSameBeats) {
    const ModelOf model(testing::bandSong());
    const Melody melody = findMelody(model.song);
    EXPECT_EQ(melody.channel, 3);  // channel 4 as users number them
    EXPECT_EQ(melody.syllables, 12u);
    EXPECT_EQ(melody.syllablesOnNotes, 12u);
}

TEST(Melody, WhichChannelIsTheVoice) {
    // Six syllables 27 ticks apart; a case's notes sit on a chosen subset of these ticks.
    const std::vector<std::pair<std::int64_t, std::string>> syllables = {{27, "a"}, {54, "b"}, {81, "c"}, {108, "d"}, {135, "e"}, {162, "f"}};
    const auto on = [&](int channel, int pitch, std::vector<std::size_t> which) {
        std::vector<SketchedNote> notes;
        // Each note lasts 20 ticks at velocity 90, so a case sets only its channel, pitch and
        // which syllables it falls on.
        for (const std::size_t index : which) notes.push_back({syllables[index].first, channel, pitch, 20, 90});
        return notes;
    };
    const auto join = [](std::vector<std::vector<SketchedNote>> parts) {
        std::vector<SketchedNote> notes;
        for (auto& part : parts) notes.insert(notes.end(), part.begin(), part.end());
        return notes;
    };
    struct Case {
        const char* why;
        std::vector<SketchedNote> notes;
        int channel;
    };
    // A channel of -1 means no melody was found; channels are numbered from 0, as findMelody
    // reports them.
    const std::vector<Case> cases = {
        {"drums alone follow every syllable: not a voice", on(9, 60, {0, 1, 2, 3, 4, 5}), -1},
        {"a chord on every syllable: not a voice",
         join({on(0, 60, {0, 1, 2, 3, 4, 5}), on(0, 64, {0, 1, 2, 3, 4, 5}), on(0, 67, {0, 1, 2, 3, 4, 5})}), -1},
        {"a bass alone on every syllable: not a voice", on(1, 40, {0, 1, 2, 3, 4, 5}), -1},
        {"a melody on channel 12, not the first", join({on(11, 70, {0, 1, 2, 3, 4, 5}), on(0, 50, {0, 2, 4})}), 11},
        {"the voice on most syllables beats a line on half of them", join({on(5, 60, {0, 1, 2, 3, 4}), on(6, 80, {0, 2, 4})}), 5},
        {"a line as good as the voice but lower loses", join({on(2, 55, {0, 1, 2, 3, 4, 5}), on(4, 72, {0, 1, 2, 3, 4, 5})}), 4},
        {"a channel on a third of the syllables is enough", on(7, 65, {0, 3}), 7},
        {"on fewer than a third: no melody", on(7, 65, {0}), -1},
        {"notes of no velocity sound nothing", {{27, 2, 60, 20, 0}, {54, 2, 60, 20, 0}, {81, 2, 60, 20, 0}}, -1},
        {"a note one tick late still starts with its syllable", join({on(3, 62, {}), {{28, 3, 62, 20, 90}, {55, 3, 62, 20, 90}, {81, 3, 62, 20, 90}}}), 3},
    };
    // Each case builds a fresh sketch and model, so no notes or syllables carry over from the case
    // before.
    for (const Case& test : cases) {
        SketchedSong sketch;
        sketch.syllables = syllables;
        sketch.notes = test.notes;
        const ModelOf model(sketch);
        EXPECT_EQ(findMelody(model.song).channel, test.channel) << test.why;
    }
}

TEST(Melody, EachSyllableIsSungOnTheNotesUnderIt) {
    struct Case {
        const char* why;
        SketchedSong song;
        std::vector<std::string> sung;
    };
    // In the no-note case, "b" at 40 would be free up to "c" at 200 but stops at 94, 54 ticks on:
    // a half note at the 27 ticks per quarter these songs use.
    const std::vector<Case> cases = {
        {"a melisma continues the syllable; the last syllable lasts as its note",
         {{{27, "Ah"}, {108, "oh"}}, {{27, 0, 60, 27}, {54, 0, 62, 27}, {81, 0, 64, 20}, {108, 0, 65, 40}}},
         {"Ah@27-54:60 54-81:62 81-101:64 ", "oh@108-148:65 "}},
        {"a note longer than its syllable ends at the next one",
         {{{27, "la"}, {40, "la"}}, {{27, 0, 60, 100}, {40, 0, 62, 10}}},
         {"la@27-40:60 ", "la@40-50:62 "}},
        {"a syllable on no note is free up to the next one, a half note at most",
         {{{27, "a"}, {40, "b"}, {200, "c"}, {300, "d"}}, {{200, 0, 60, 10}}},
         {"a@27-40:F ", "b@40-94:F ", "c@200-210:60 ", "d@300-327:F "}},
        {"the same pitch again under one syllable is held, not repeated",
         {{{27, "oh"}, {108, "x"}}, {{27, 0, 60, 27}, {54, 0, 60, 27}, {81, 0, 62, 27}, {108, 0, 60, 5}}},
         {"oh@27-81:60 81-108:62 ", "x@108-113:60 "}},
        {"of a chord under a syllable, the highest note",
         {{{27, "a"}, {54, "b"}}, {{27, 0, 60, 27}, {27, 0, 67, 27}, {27, 0, 64, 27}, {54, 0, 60, 9}}},
         {"a@27-54:67 ", "b@54-63:60 "}},
        {"of a chord starting under a syllable, the highest note",
         {{{27, "a"}, {81, "b"}}, {{27, 0, 60, 27}, {54, 0, 64, 27}, {54, 0, 69, 27}, {81, 0, 60, 5}}},
         {"a@27-54:60 54-81:69 ", "b@81-86:60 "}},
        {"a line break between two syllables of one tick joins them; control characters are no syllable",
         {{{27, "one\n"}, {0, "two"}, {40, "\x01\x02\n"}, {54, "three"}}, {{27, 0, 60, 13}, {54, 0, 62, 5}}},
         {"one two@27-40:60 ", "three/@54-59:62 "}},
    };
    // All these sketches put their notes on channel 0, so the reader is told to follow that
    // channel.
    for (const Case& test : cases) {
        const ModelOf model(test.song);
        EXPECT_EQ(sungOf(model.song, 0), test.sung) << test.why;
    }
}

TEST(Melody, ARunTooLongToSingIsHeldOnItsLastNote) {
    SketchedSong sketch;
    sketch.syllables = {{1, "aaah"}, {2000, "x"}};
    // Pitches alternate between 60 and 61, so no note repeats the one before it and none is merged
    // as held; the run fills ticks 1 to 1001.
    for (int note = 0; note < 200; ++note) sketch.notes.push_back({1 + note * 5, 0, 60 + note % 2, 5, 90});
    const ModelOf model(sketch);
    SungSyllableReader reader(model.song, {}, 0);
    SungSyllable sung;
    ASSERT_TRUE(reader.next(sung));
    // Only MAX_NOTES_PER_SYLLABLE notes are kept out of the 200.
    ASSERT_EQ(sung.notes.size(), MAX_NOTES_PER_SYLLABLE);
    // The last kept note is stretched to the run's end at 1 + 200 * 5 = 1001, so it holds through
    // every note that was dropped.
    EXPECT_EQ(sung.notes.back().end, 1 + 200 * 5);
    // The kept notes follow one another with no gaps.
    for (std::size_t index = 1; index < sung.notes.size(); ++index) EXPECT_EQ(sung.notes[index].start, sung.notes[index - 1].end);
}

}  // namespace
}  // namespace meldrix
