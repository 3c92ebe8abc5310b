// The lyric records written for karaoke players: syllables, lines and paragraphs, as a reader
// written from the .kar convention and RP-017 sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meldrix/meldrix.h"
#include "support/kar_reader.h"
#include "support/smf_reader.h"
#include "support/song_builder.h"

namespace meldrix::testing {
namespace {

struct Record {
    char character;
    std::uint16_t time;
};

// Converts a song of these lyric records (and one note) for karaoke players; the text events
// of the file, as the strict reader finds them.
std::vector<TextEvent> karaokeEvents(const std::vector<Record>& records, const std::string& title) {
    std::vector<std::uint8_t> lyrics;
    for (const Record& record : records) addLyricRecord(lyrics, static_cast<std::uint8_t>(record.character), record.time);
    std::vector<std::uint8_t> music;
    addMusicRecord(music, 0, 10, 0x00, 60, 100);
    Options options;
    options.lyrics = LyricStyle::Karaoke;
    options.title = title;
    Observer quiet;
    std::vector<std::uint8_t> midi;
    EXPECT_TRUE(convertSong(songFile(lyrics, music), midi, quiet, options).converted());
    const MidiReadResult read = readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    if (!read.file) return {};
    EXPECT_EQ(read.file->tracks.size(), 3u);
    return textEventsOf(*read.file);
}

struct KaraokeCase {
    const char* why;
    std::vector<Record> records;
    std::string textView;   // syllables "|", lines "\n", paragraphs "\n\n"
    std::string lyricView;  // the same, from the Lyric events
    std::vector<std::int64_t> ticks;
};

TEST(KaraokeLyrics, CharactersOfOneTickAreOneSyllableAndLineBreaksBecomeMarks) {
    const KaraokeCase cases[] = {
        {"the characters of one tick form a syllable",
         {{'T', 10}, {'w', 0}, {'i', 10}, {'n', 10}, {'k', 20}, {'l', 20}, {'e', 20}, {' ', 20}},
         "Twin|kle ", "Twin|kle ", {10, 20}},
        {"LF ends a line: the next syllable starts one",
         {{'a', 5}, {'\n', 5}, {'b', 9}},
         "a\nb", "a\nb", {5, 9}},
        {"CR LF is one line break, a CR alone is one too",
         {{'a', 5}, {'\r', 5}, {'\n', 6}, {'b', 7}, {'\r', 7}, {'c', 8}},
         "a\nb\nc", "a\nb\nc", {5, 7, 8}},
        {"an empty line ends a paragraph",
         {{'a', 5}, {'\n', 5}, {'\n', 5}, {'b', 9}, {'\r', 9}, {'\n', 9}, {'\r', 9}, {'\n', 9}, {'c', 12}},
         "a\n\nb\n\nc", "a\n\nb\n\nc", {5, 9, 12}},
        {"a line break inside one tick splits it in two syllables at that tick",
         {{'u', 3}, {'p', 3}, {'\n', 3}, {'o', 3}, {'n', 3}},
         "up\non", "up\non", {3, 3}},
        {"line breaks before the first syllable and after the last leave no mark",
         {{'\n', 1}, {'\n', 1}, {'h', 2}, {'i', 2}, {'\n', 4}},
         "hi", "hi", {2}},
        {"a time that goes back, or 0, is the time already reached",
         {{'a', 30}, {'b', 10}, {'c', 0}, {'d', 40}},
         "abc|d", "abc|d", {30, 40}},
        {"bytes above 0x7F pass as they are",
         {{'\xC3', 7}, {'\xA9', 7}, {'t', 8}},
         "\xC3\xA9|t", "\xC3\xA9|t", {7, 8}},
        {"no records: no syllable", {}, "", "", {}},
    };
    for (const KaraokeCase& c : cases) {
        const KaraokeView view = readKaraoke(karaokeEvents(c.records, "Song"));
        EXPECT_TRUE(view.marked) << c.why;
        EXPECT_EQ(view.titles, std::vector<std::string>{"Song"}) << c.why;
        EXPECT_EQ(view.textView, c.textView) << c.why;
        EXPECT_EQ(view.lyricView, c.lyricView) << c.why;
        EXPECT_EQ(view.syllableTicks, c.ticks) << c.why;
    }
}

// Readers of the .kar convention look at a Text event's first byte: "/" breaks the line, "\" the
// paragraph, "@" makes it a header line ("@T" a title) whose words are not shown. A syllable's own
// "@", "/" or "\" must reach them as words: in a Text event without a mark it follows a space.
// The Lyric events carry no marks, so they keep the syllables as they are.
TEST(KaraokeLyrics, SyllablesThatStartWithAMarkCharacterAreShownAsWords) {
    const KaraokeCase cases[] = {
        {"@T in the middle of a line is no second title",
         {{'x', 5}, {'@', 6}, {'T', 6}, {'e', 6}, {'v', 6}, {'i', 6}, {'l', 6}},
         "x| @Tevil", "x|@Tevil", {5, 6}},
        {"@ in the middle of a line is no header line: its words are shown",
         {{'a', 5}, {'t', 5}, {' ', 5}, {'@', 6}, {'h', 6}, {'o', 6}, {'m', 6}, {'e', 6}},
         "at | @home", "at |@home", {5, 6}},
        {"the song's first syllable has no mark either",
         {{'@', 5}, {'T', 5}, {'x', 5}, {'\n', 5}, {'b', 6}},
         " @Tx\nb", "@Tx\nb", {5, 6}},
        {"/ and \\ in the middle of a line break nothing",
         {{'a', 5}, {'n', 5}, {'d', 5}, {'/', 6}, {'o', 6}, {'r', 6}, {'g', 7}, {'o', 7}, {'\\', 8}, {'b', 8}, {'a', 8},
          {'c', 8}, {'k', 8}},
         "and| /or|go| \\back", "and|/or|go|\\back", {5, 6, 7, 8}},
        {"after the mark of a new line or paragraph, the character is the syllable's",
         {{'a', 5}, {'\n', 5}, {'/', 6}, {'o', 6}, {'r', 6}, {'\n', 6}, {'\n', 6}, {'\\', 7}, {'b', 7}, {'\n', 7},
          {'@', 8}, {'T', 8}, {'h', 8}, {'o', 8}, {'m', 8}, {'e', 8}},
         "a\n/or\n\n\\b\n@Thome", "a\n/or\n\n\\b\n@Thome", {5, 6, 7, 8}},
        {"one-character syllables",
         {{'x', 5}, {'@', 6}, {'/', 7}, {'\\', 8}, {'\n', 8}, {'@', 9}},
         "x| @| /| \\\n@", "x|@|/|\\\n@", {5, 6, 7, 8, 9}},
        {"only the first byte can be taken for a mark: the others stay as they are",
         {{'a', 5}, {'/', 5}, {'b', 5}, {'c', 6}, {'@', 6}, {'d', 7}, {'\\', 7}, {'\\', 7}},
         "a/b|c@|d\\\\", "a/b|c@|d\\\\", {5, 6, 7}},
        {"a song of one syllable, \"@\"", {{'@', 5}}, " @", "@", {5}},
    };
    for (const KaraokeCase& c : cases) {
        const KaraokeView view = readKaraoke(karaokeEvents(c.records, "Song"));
        EXPECT_TRUE(view.marked) << c.why;
        EXPECT_EQ(view.titles, std::vector<std::string>{"Song"}) << c.why;
        EXPECT_EQ(view.textView, c.textView) << c.why;
        EXPECT_EQ(view.lyricView, c.lyricView) << c.why;
        EXPECT_EQ(view.syllableTicks, c.ticks) << c.why;
    }
}

TEST(KaraokeLyrics, TheHeaderLinesOpenTheFileAndTheWordsTrack) {
    const std::vector<TextEvent> events = karaokeEvents({{'a', 5}}, "Twinkle");
    std::vector<std::string> headerLines;
    for (const TextEvent& event : events) {
        if (!event.text.starts_with("@")) continue;
        headerLines.push_back(std::to_string(event.track) + " " + event.text);
        EXPECT_EQ(event.tick, 0) << event.text;
    }
    EXPECT_EQ(headerLines, (std::vector<std::string>{"0 @KMIDI KARAOKE FILE", "0 @V0100", "0 @IConverted by MELDRIX",
                                                     "1 @TTwinkle"}));
    // Without a title there is no @T line.
    EXPECT_TRUE(readKaraoke(karaokeEvents({{'a', 5}}, "")).titles.empty());
}

}  // namespace
}  // namespace meldrix::testing
