// The model of a song: its syllables, its music's events, its length and the time of a tick, read
// from the decoded records. The notes are checked against the MIDI file the conversion writes
// (two readings of one song that must agree), the syllables against tables of records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "support/smf_reader.h"
#include "support/song_builder.h"
#include "support/song_generator.h"

namespace meldrix {
namespace {

using testing::addLyricRecord;
using testing::addMusicRecord;
using testing::songFile;

struct LyricRecord {
    char character;
    std::uint16_t time;
};

std::vector<std::uint8_t> lyricRecords(const std::vector<LyricRecord>& records) {
    std::vector<std::uint8_t> bytes;
    for (const LyricRecord& record : records) addLyricRecord(bytes, static_cast<std::uint8_t>(record.character), record.time);
    return bytes;
}

// The syllables as "tick:text/breaks" strings, read from these records.
std::vector<std::string> syllablesOf(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> padded = records;
    padded.resize(records.size() + 8);  // as a decoded section is, for a last partial record
    std::vector<std::string> syllables;
    SyllableReader reader(SongWords(padded.data(), records.size()));
    for (Syllable syllable; reader.next(syllable);) {
        syllables.push_back(std::to_string(syllable.tick) + ":" + syllable.text + "/" + std::to_string(syllable.lineBreaksBefore));
    }
    return syllables;
}

TEST(SongModel, SyllablesAreTheCharactersThatShareATickWithTheLineBreaksBeforeThem) {
    const struct {
        const char* why;
        std::vector<LyricRecord> records;
        std::vector<std::string> syllables;
    } cases[] = {
        {"characters of one tick are one syllable", {{'T', 1}, {'w', 1}, {'i', 10}, {'n', 10}}, {"1:Tw/0", "10:in/0"}},
        {"time 0 is the time before", {{'a', 5}, {'b', 0}, {'c', 9}}, {"5:ab/0", "9:c/0"}},
        {"a time that goes back is the time reached", {{'a', 9}, {'b', 3}, {'c', 12}}, {"9:ab/0", "12:c/0"}},
        {"CR starts a line", {{'a', 1}, {'\r', 1}, {'b', 2}}, {"1:a/0", "2:b/1"}},
        {"CR LF is one line break", {{'a', 1}, {'\r', 2}, {'\n', 2}, {'b', 3}}, {"1:a/0", "3:b/1"}},
        {"an empty line starts a paragraph", {{'a', 1}, {'\n', 1}, {'\n', 2}, {'b', 3}}, {"1:a/0", "3:b/2"}},
        {"a line break in a tick's characters ends a syllable", {{'a', 4}, {'\r', 4}, {'b', 4}}, {"4:a/0", "4:b/1"}},
        {"line breaks alone make no syllable", {{'\r', 1}, {'\n', 2}}, {}},
        {"no records, no syllables", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(syllablesOf(lyricRecords(c.records)), c.syllables) << c.why;
}

TEST(SongModel, ACharacterOfSeveralBytesIsTakenWholeAtItsFirstBytesTick) {
    // Bytes 0x81-0x9F start a character of two bytes in this code page.
    class TwoByteLeads final : public WordsEncoding {
    public:
        std::size_t characterLength(std::span<const std::uint8_t> bytes) const override {
            return bytes[0] >= 0x81 && bytes[0] <= 0x9F && bytes.size() >= 2 ? 2 : 1;
        }
        std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
            if (character.size() == 2) return "<" + std::to_string(character[0]) + "," + std::to_string(character[1]) + ">";
            return std::string(1, static_cast<char>(character[0]));
        }
        std::optional<std::string> fromUtf8(std::string_view) const override { return std::nullopt; }
    } codePage;
    std::vector<std::uint8_t> records;
    addLyricRecord(records, 'a', 1);
    addLyricRecord(records, 0x82, 5);
    addLyricRecord(records, 0x41, 7);  // the second byte, later: still the character of tick 5
    addLyricRecord(records, 0x90, 9);  // a lead byte with nothing after it: one byte alone
    records.resize(records.size() + 8);
    SyllableReader reader(SongWords(records.data(), 16), {&codePage, true});
    std::vector<std::string> syllables;
    for (Syllable syllable; reader.next(syllable);) syllables.push_back(std::to_string(syllable.tick) + ":" + syllable.text);
    EXPECT_EQ(syllables, (std::vector<std::string>{"1:a", "5:<130,65>", "9:\x90"}));
    EXPECT_EQ(reader.characters().records(), 4u);
}

TEST(SongModel, MusicEventsCarryTheirTicksChannelsAndNoteLengths) {
    std::vector<std::uint8_t> music;
    addMusicRecord(music, 10, 20, 0x03, 60, 100);   // a note on channel 4 (3 counted from 0)
    addMusicRecord(music, 5, 0, 0xB3, 7, 0xFF);     // a control change, its value clamped
    addMusicRecord(music, 0, 9, 0xC1, 5, 77);       // a program change: no second data byte
    addMusicRecord(music, 1, 0, 0x55, 1, 2);        // no known kind
    addMusicRecord(music, 2, 0, 0xE0, 0, 64);       // a pitch bend
    music.resize(music.size() + 8);
    MusicReader reader(SongMusic(music.data(), 25));
    std::vector<std::tuple<MusicEvent::Kind, std::int64_t, int, int, int, std::int64_t>> events;
    for (MusicEvent event; reader.next(event);) events.emplace_back(event.kind, event.tick, event.channel, event.data1, event.data2, event.length);
    using Kind = MusicEvent::Kind;
    EXPECT_EQ(events, (decltype(events){{Kind::Note, 10, 3, 60, 100, 20},
                                        {Kind::Control, 15, 3, 7, 0x7F, 0},
                                        {Kind::Program, 15, 1, 5, 0, 0},
                                        {Kind::Unrecognised, 16, 5, 1, 2, 0},
                                        {Kind::PitchBend, 18, 0, 0, 64, 0}}));
}

TEST(SongModel, TheSongLastsToItsLastSyllableOrToTheEndOfItsLastNote) {
    const struct {
        const char* why;
        std::uint16_t lastLyricTime;
        std::uint8_t noteLength;
        std::int64_t length;
    } cases[] = {
        {"a note that sounds past the words", 5, 200, 10 + 200},
        {"words after the music", 900, 3, 900},
        {"no lyric records", 0, 7, 17},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> lyrics;
        if (c.lastLyricTime != 0) addLyricRecord(lyrics, 'x', c.lastLyricTime);
        std::vector<std::uint8_t> music;
        addMusicRecord(music, 10, c.noteLength, 0x00, 60, 90);
        addMusicRecord(music, 0, 0, 0xB0, 7, 100);
        Observer quiet;
        const std::optional<DecodedSong> song = readSong(songFile(lyrics, music), quiet);
        ASSERT_TRUE(song) << c.why;
        EXPECT_EQ(song->song().lengthTicks(), c.length) << c.why;
    }
}

TEST(SongModel, ATicksTimeIsExactInMicroseconds) {
    static_assert(microsecondsAt(0) == 0);
    static_assert(microsecondsAt(27) == 458752);
    static_assert(microsecondsAt(1) == 16991);                       // 16990.8 rounded
    static_assert(microsecondsAt(27LL << 36) == 458752LL << 36);    // far past any song, no overflow
}

TEST(SongModel, ASongThatStopsGivesNoModelAndSaysWhy) {
    class StopSeen final : public Observer {
    public:
        void stopped(const Stop& stop) override { reason = stop.reason; }
        std::optional<StopReason> reason;
    } observer;
    const std::vector<std::uint8_t> cut = {0, 0, 0, 4, 0, 0};  // ends inside the first header
    EXPECT_FALSE(readSong(cut, observer));
    EXPECT_EQ(observer.reason, StopReason::EndOfFileInHeader);
}

// The notes the model reads and the notes a reader of the MIDI file hears: the same note-ons
// and note-offs, for songs as songs are. (Compared as starts and ends: a note that starts while
// another of its pitch sounds pairs with either end in a MIDI file.)
TEST(SongModel, TheNotesAreTheOnesTheMidiFileSounds) {
    using Edge = std::tuple<int, int, std::int64_t>;  // channel, pitch, tick
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        const testing::SongRecords records = testing::realisticSong(seed, 300, 2000);
        const std::vector<std::uint8_t> file = songFile(records.lyrics, records.music);
        Observer quiet;
        const std::optional<DecodedSong> decoded = readSong(file, quiet);
        ASSERT_TRUE(decoded);
        std::vector<Edge> modelStarts;
        std::vector<Edge> modelEnds;
        std::int64_t lastRecordTick = 0;
        MusicReader reader(decoded->song().music);
        for (MusicEvent event; reader.next(event);) {
            lastRecordTick = event.tick;
            if (event.kind == MusicEvent::Kind::Note && event.data2 != 0) {
                modelStarts.emplace_back(event.channel, event.data1, event.tick);
                modelEnds.emplace_back(event.channel, event.data1, event.tick + event.length);
            }
        }
        std::vector<std::uint8_t> midi;
        ASSERT_TRUE(convertSong(file, midi).converted());
        const testing::MidiReadResult read = testing::readMidiStrictly(midi);
        ASSERT_TRUE(read.file) << read.error;
        std::vector<Edge> starts;
        std::vector<Edge> ends;
        std::int64_t lastOff = 0;
        for (const testing::HeardNote& note : testing::notesOf(read.file->tracks.at(1))) {
            starts.emplace_back(note.channel, note.note, note.onTick);
            ends.emplace_back(note.channel, note.note, note.offTick);
            lastOff = std::max(lastOff, note.offTick);
        }
        for (auto* edges : {&modelStarts, &modelEnds, &starts, &ends}) std::sort(edges->begin(), edges->end());
        EXPECT_FALSE(modelStarts.empty());
        EXPECT_EQ(modelStarts, starts) << "seed " << seed;
        EXPECT_EQ(modelEnds, ends) << "seed " << seed;
        // The music ends with its last record, or with a note that sounds past it.
        EXPECT_EQ(decoded->song().music.endTick(), std::max(lastRecordTick, lastOff)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace meldrix
