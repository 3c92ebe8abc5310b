// The browser page's reading of a converted song (web/midi_facts.cpp, web/crc32.cpp): checked
// against the strict MIDI reader of the tests on songs the library converts, and on every cut of
// one, since the page shows these facts on each song's card and in its karaoke view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meldrix/meldrix.h"
#include "support/smf_reader.h"
#include "support/song_builder.h"
#include "support/song_generator.h"
#include "web/crc32.h"
#include "web/midi_facts.h"

namespace meldrix {
namespace {

// Views the string's own bytes without copying them, so the string must outlive the span; each use
// here reads it within the same expression.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The same facts, read with the strict reader: the plain reference.
web::MidiFacts referenceFacts(std::span<const std::uint8_t> midi) {
    // A converted file that the strict reader refuses fails the test here, and empty facts come
    // back so the comparisons that follow still run.
    const testing::MidiReadResult read = testing::readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    web::MidiFacts facts;
    if (!read.file) return facts;
    for (const testing::MidiTrack& track : read.file->tracks) {
        // The song's end is the largest tick of any track's last event: tracks ending at 480 and
        // at 960 give 960, and a track with no events adds nothing.
        if (!track.events.empty()) facts.endTick = std::max(facts.endTick, static_cast<std::uint64_t>(track.events.back().tick));
        for (const testing::MidiEvent& event : track.events) {
            // A note-on on any channel (the low nibble is masked off) counts only with a velocity
            // above zero, since a note-on of velocity 0 ends a note.
            if ((event.status & 0xF0) == 0x90 && event.data.at(1) > 0) ++facts.notes;
            // Lyric meta events: their bytes are joined in track order, and each byte gets its
            // event's tick, so an event of 3 bytes at tick 27 adds 27 three times and words and
            // wordTicks stay the same length.
            if (event.status == 0xFF && event.metaType == 0x05) {
                facts.words.insert(facts.words.end(), event.data.begin(), event.data.end());
                facts.wordTicks.insert(facts.wordTicks.end(), event.data.size(), static_cast<double>(event.tick));
            }
        }
    }
    // Lines come from the page's own lineCount, so this reference does not check that count; the
    // line test below checks it on its own.
    facts.lines = web::lineCount(facts.words);
    return facts;
}

// All five facts must match, which covers the ticks of each word byte as well as the counts.
void expectSameFacts(const web::MidiFacts& read, const web::MidiFacts& expected) {
    EXPECT_EQ(read.endTick, expected.endTick);
    EXPECT_EQ(read.notes, expected.notes);
    EXPECT_EQ(read.words, expected.words);
    EXPECT_EQ(read.wordTicks, expected.wordTicks);
    EXPECT_EQ(read.lines, expected.lines);
}

// Generates a song from the seed and converts it with the given lyric style and the title "Song";
// a failed conversion is reported, but whatever bytes were written are still returned.
std::vector<std::uint8_t> converted(std::uint32_t seed, std::size_t lyricRecords, std::size_t musicRecords, LyricStyle style) {
    const testing::SongRecords records = testing::realisticSong(seed, lyricRecords, musicRecords);
    std::vector<std::uint8_t> midi;
    Observer quiet;
    Options options;
    options.lyrics = style;
    options.title = "Song";
    EXPECT_TRUE(convertSong(testing::songFile(records.lyrics, records.music), midi, quiet, options).converted());
    return midi;
}

TEST(PageMidiFacts, AConvertedSongsFactsAreTheStrictReaders) {
    struct Case {
        const char* why;
        std::uint32_t seed;
        std::size_t lyricRecords;
        std::size_t musicRecords;
        LyricStyle style;
    };
    const Case cases[] = {
        {"words and music", 3, 2000, 5000, LyricStyle::CharacterLyrics},
        {"for karaoke players, with a title", 3, 2000, 5000, LyricStyle::Karaoke},
        {"no words: the music's end is the song's", 5, 0, 3000, LyricStyle::CharacterLyrics},
        {"no music: the words' end is the song's", 7, 500, 0, LyricStyle::CharacterLyrics},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<std::uint8_t> midi = converted(c.seed, c.lyricRecords, c.musicRecords, c.style);
        const web::MidiFacts expected = referenceFacts(midi);
        expectSameFacts(web::readMidiFacts(midi), expected);
        // These two checks keep each case honest: notes appear only when the song has music
        // records, and lines only when it has lyric records.
        EXPECT_EQ(expected.notes > 0, c.musicRecords > 0);
        EXPECT_EQ(expected.lines > 0, c.lyricRecords > 0);
    }
}

TEST(PageMidiFacts, ANoteOfVelocityZeroSoundsNoNote) {
    std::vector<std::uint8_t> music;
    testing::addMusicRecord(music, 0, 10, 0x00, 60, 100);
    // Of the three records, the middle one has velocity 0, so 2 notes are expected.
    testing::addMusicRecord(music, 5, 10, 0x01, 62, 0);  // velocity 0: silent
    testing::addMusicRecord(music, 5, 10, 0x09, 36, 90);
    std::vector<std::uint8_t> midi;
    Observer quiet;
    ASSERT_TRUE(convertSong(testing::songFile({}, music), midi, quiet).converted());
    const web::MidiFacts facts = web::readMidiFacts(midi);
    EXPECT_EQ(facts.notes, 2u);
    expectSameFacts(facts, referenceFacts(midi));
}

TEST(PageMidiFacts, EveryCutOfAFileGivesWhatCameBeforeTheCut) {
    const std::vector<std::uint8_t> midi = converted(11, 60, 120, LyricStyle::CharacterLyrics);
    const web::MidiFacts whole = web::readMidiFacts(midi);
    std::uint64_t notesBefore = 0;
    std::size_t wordsBefore = 0;
    // Every length from 0 up to the whole file is read, so a cut lands inside each chunk header,
    // event and length field at least once.
    for (std::size_t size = 0; size <= midi.size(); ++size) {
        const web::MidiFacts cut = web::readMidiFacts(std::span(midi).first(size));
        // As the cut grows, the counts never fall and never pass the whole file's.
        EXPECT_GE(cut.notes, notesBefore) << size;
        EXPECT_GE(cut.words.size(), wordsBefore) << size;
        EXPECT_LE(cut.notes, whole.notes) << size;
        EXPECT_EQ(cut.words.size(), cut.wordTicks.size()) << size;
        // The cut's words must be a start of the whole file's words; this relies on the cut having
        // no more words than the whole.
        EXPECT_TRUE(std::equal(cut.words.begin(), cut.words.end(), whole.words.begin())) << size;
        notesBefore = cut.notes;
        wordsBefore = cut.words.size();
    }
    // Reading the whole file again gives the same facts, so reading keeps no state between calls.
    expectSameFacts(web::readMidiFacts(midi), whole);
    // The last cut is the whole file, so its note count must equal the whole file's.
    EXPECT_EQ(notesBefore, whole.notes);
}

TEST(PageMidiFacts, WhatIsNoMidiFileHasNoFacts) {
    // Four inputs that are not MIDI files, the empty one among them; none may report an end, a
    // note or a word.
    const std::string notMidi[] = {"", "MThd", "RIFF\0\0\0\x06\0\x01\0\x02\0\x1b", std::string(64, '\xff')};
    for (const std::string& bytes : notMidi) {
        const web::MidiFacts facts = web::readMidiFacts(bytesOf(bytes));
        EXPECT_EQ(facts.endTick, 0u);
        EXPECT_EQ(facts.notes, 0u);
        EXPECT_TRUE(facts.words.empty());
    }
}

TEST(PageMidiFacts, LinesEndAtCrLfOrCrLfAndAFinalBreakLeavesNoEmptyLine) {
    const struct {
        std::string_view words;
        std::uint64_t lines;
    } cases[] = {
        {"", 0}, {"la", 1}, {"la\r\nla", 2}, {"la\rla\nla", 3}, {"la\n", 1}, {"\n\n", 2}, {"\r\n\r\n", 2}, {"\n\r", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(web::lineCount(bytesOf(c.words)), c.lines) << c.words;
}

TEST(PageCrc32, TheZipFormatsCheckValues) {
    const struct {
        std::string_view bytes;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},  // the check value of CRC-32
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    // The CRC of no bytes is 0, and each case is compared as a full 32-bit value.
    for (const auto& c : cases) EXPECT_EQ(web::crc32(bytesOf(c.bytes)), c.crc) << c.bytes;
}

}  // namespace
}  // namespace meldrix
