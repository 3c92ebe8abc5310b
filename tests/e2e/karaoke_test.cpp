// `MELDRIX --kar`: the .kar file read back by the project's reader of the .kar convention and by
// mido, which must agree on its lines and syllables; its music is the plain conversion's.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "e2e/mido_text.h"
#include "support/kar_reader.h"
#include "support/smf_reader.h"

namespace meldrix::testing {
namespace {

const std::filesystem::path SOURCE_DIR = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
const std::string EXAMPLE_SONG = SOURCE_DIR / "examples/twinkle.zuno";

// Converts a song with and without --kar; both runs must convert.
struct TwoFiles {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> karaoke;
    KaraokeView strictView;
    KaraokeView midoView;
};

TwoFiles convertBothWays(const TemporaryFolder& folder, const std::string& song) {
    TwoFiles files;
    const ProgramResult plain = runMeldrix(folder, {song, "plain.mid"});
    const ProgramResult karaoke = runMeldrix(folder, {"--kar", song, "song.kar"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.out;
    EXPECT_EQ(karaoke.exitStatus, 0) << karaoke.out;
    EXPECT_EQ(karaoke.out, plain.out) << "the same stages and texts";
    files.plain = readFile(folder / "plain.mid");
    files.karaoke = readFile(folder / "song.kar");
    const MidiReadResult read = readMidiStrictly(files.karaoke);
    EXPECT_TRUE(read.file) << read.error;
    if (read.file) files.strictView = readKaraoke(textEventsOf(*read.file));
    files.midoView = readKaraoke(textEventsByMido(folder / "song.kar"));
    return files;
}

// A plain file's track as a .kar file holds it: without the time signature and tempo that open
// it (15 bytes), which a .kar file states once, in its first track.
std::vector<std::uint8_t> withoutTiming(std::vector<std::uint8_t> chunk) {
    constexpr std::size_t TIMING_BYTES = 15;
    if (chunk.size() < 8 + TIMING_BYTES) return {};
    chunk.erase(chunk.begin() + 8, chunk.begin() + 8 + TIMING_BYTES);
    const std::size_t length = chunk.size() - 8;
    for (std::size_t index = 0; index < 4; ++index) chunk[4 + index] = static_cast<std::uint8_t>(length >> (24 - 8 * index));
    return chunk;
}

// A track chunk's bytes: the nth "MTrk" chunk, header included.
std::vector<std::uint8_t> trackChunk(const std::vector<std::uint8_t>& file, int index) {
    std::size_t at = 14;
    for (int chunk = 0; at + 8 <= file.size(); ++chunk) {
        const std::size_t length = std::size_t{file[at + 4]} << 24 | std::size_t{file[at + 5]} << 16 |
                                   std::size_t{file[at + 6]} << 8 | file[at + 7];
        if (chunk == index) return {file.begin() + static_cast<std::ptrdiff_t>(at),
                                    file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 8 + length))};
        at += 8 + length;
    }
    return {};
}

TEST(Karaoke, AFixtureSongsLinesAndParagraphsReachBothKindsOfPlayer) {
    // "Hel-lo world" / "sec-ond" (ended by CR LF), an empty line, "third".
    std::vector<std::uint8_t> lyrics;
    const std::pair<char, std::uint16_t> records[] = {
        {'H', 27}, {'e', 27}, {'l', 27}, {'l', 54}, {'o', 54}, {' ', 54}, {'w', 81}, {'o', 81}, {'r', 81}, {'l', 81},
        {'d', 81}, {'\n', 81}, {'s', 108}, {'e', 108}, {'c', 108}, {'o', 135}, {'n', 135}, {'d', 135}, {'\r', 135},
        {'\n', 135}, {'\n', 140}, {'t', 162}, {'h', 162}, {'i', 162}, {'r', 162}, {'d', 162}};
    for (const auto& [character, time] : records) addLyricRecord(lyrics, static_cast<std::uint8_t>(character), time);
    TemporaryFolder folder;
    writeFile(folder / "My Song.zuno", songFile(lyrics, oneNote()));
    const TwoFiles files = convertBothWays(folder, "My Song.zuno");

    for (const KaraokeView& view : {files.strictView, files.midoView}) {
        EXPECT_TRUE(view.marked);
        EXPECT_EQ(view.titles, std::vector<std::string>{"My Song"});
        EXPECT_EQ(view.textView, "Hel|lo |world\nsec|ond\n\nthird");
        EXPECT_EQ(view.lyricView, "Hel|lo |world\nsec|ond\n\nthird");
        EXPECT_EQ(view.syllableTicks, (std::vector<std::int64_t>{27, 54, 81, 108, 135, 162}));
    }
    EXPECT_EQ(trackChunk(files.karaoke, 2), withoutTiming(trackChunk(files.plain, 1))) << "the music track is unchanged";
}

TEST(Karaoke, SyllablesThatStartWithAMarkCharacterReachBothKindsOfPlayerAsWords) {
    // "@home" opens the song, "@Tevil" and "/or" stand inside its line, "\\back" opens the next.
    std::vector<std::uint8_t> lyrics;
    const std::pair<char, std::uint16_t> records[] = {
        {'@', 10}, {'h', 10}, {'o', 10}, {'m', 10}, {'e', 10}, {'@', 20}, {'T', 20}, {'e', 20}, {'v', 20},
        {'i', 20}, {'l', 20}, {'/', 30}, {'o', 30}, {'r', 30}, {'\n', 30}, {'\\', 40}, {'b', 40}, {'a', 40},
        {'c', 40}, {'k', 40}};
    for (const auto& [character, time] : records) addLyricRecord(lyrics, static_cast<std::uint8_t>(character), time);
    TemporaryFolder folder;
    writeFile(folder / "Marks.zuno", songFile(lyrics, oneNote()));
    const TwoFiles files = convertBothWays(folder, "Marks.zuno");

    for (const KaraokeView& view : {files.strictView, files.midoView}) {
        EXPECT_EQ(view.titles, std::vector<std::string>{"Marks"});
        EXPECT_EQ(view.textView, " @home| @Tevil| /or\n\\back");
        EXPECT_EQ(view.lyricView, "@home|@Tevil|/or\n\\back");
        EXPECT_EQ(view.syllableTicks, (std::vector<std::int64_t>{10, 20, 30, 40}));
    }
}

TEST(Karaoke, TheExampleSongShowsTheLinesItsCharactersSpell) {
    TemporaryFolder folder;
    const TwoFiles files = convertBothWays(folder, EXAMPLE_SONG);
    // The plain file's Lyric events, one character each, spell the text with its line breaks.
    const MidiReadResult plain = readMidiStrictly(files.plain);
    ASSERT_TRUE(plain.file) << plain.error;
    std::string text;
    for (const TextEvent& event : textEventsOf(*plain.file)) text += event.text;
    std::string lines = text;  // the views, less their syllable marks, must show these lines
    while (lines.ends_with("\n")) lines.pop_back();
    for (const KaraokeView& view : {files.strictView, files.midoView}) {
        std::string shown = view.textView;
        std::erase(shown, '|');
        EXPECT_EQ(shown, lines);
        std::string sung = view.lyricView;
        std::erase(sung, '|');
        EXPECT_EQ(sung, lines);
        EXPECT_EQ(view.titles, std::vector<std::string>{"twinkle"});
    }
    EXPECT_TRUE(lines.starts_with("Twinkle, twinkle, little star,\nHow I wonder what you are!\n")) << lines;
    EXPECT_EQ(trackChunk(files.karaoke, 2), withoutTiming(trackChunk(files.plain, 1)));
}

}  // namespace
}  // namespace meldrix::testing
