// `--ultrastar`, `--audio` and `--soundfont`: songs for singing games in a folder beside the MIDI
// file, read back by the project's strict UltraStar reader; the soundfont checked before any song.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "e2e/e2e_support.h"
#include "support/sketched_song.h"
#include "support/ultrastar_reader.h"

namespace meldrix::testing {
namespace {

// This is the repository root, three levels above this file, so the Performous test can reach
// examples/ and tests/ultrastar/ from whatever folder the runs use.
const std::filesystem::path SOURCE_DIR = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// Each byte becomes one char, for the strict reader and the magic-number checks.
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

bool exists(const std::string& path) {
    std::error_code error;
    // symlink_status counts a link that points nowhere as present, and the error code keeps a bad
    // path from throwing; it then reads as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

UltraStarSong readSong(const std::string& path) {
    // The written song text goes through the project's strict reader.
    const auto read = readUltraStar(textOf(readFile(path)));
    if (const std::string* why = std::get_if<std::string>(&read)) {
        // A refusal records a non-fatal failure with the path and the reason, then returns an
        // empty song, so later checks fail on empty notes instead of stopping the test here.
        ADD_FAILURE() << path << ": " << *why;
        return {};
    }
    return std::get<UltraStarSong>(read);
}

// A song whose syllables have only drums under them: no channel carries a melody.
SketchedSong drumsOnly() {
    SketchedSong song;
    // Three syllables at 27, 54 and 81; the line feed on the second ends a line.
    song.syllables = {{27, "La "}, {54, "la\n"}, {81, "la"}};
    // Each syllable gets one note on channel 9 (pitch 38, length 10, velocity 100), the only
    // channel in the song.
    for (const auto& [tick, text] : song.syllables) song.notes.push_back({tick, 9, 38, 10, 100});
    return song;
}

TEST(UltraStar, ABandSongIsSungOnItsMelodyInAFolderBesideTheMidiFile) {
    TemporaryFolder folder;
    writeFile(folder / "band.zuno", bandSong().songFile());
    // The run takes place in the temporary folder, with the song file and the MIDI file's name as
    // relative paths.
    const ProgramResult result = runMeldrix(folder, {"--ultrastar", "band.zuno", "band.mid"});
    ASSERT_EQ(result.exitStatus, 0) << result.out;
    // The four lines are the end of the output. The 12 syllables are bandSong's, and channel 4 is
    // its channel 3 counted from 1.
    EXPECT_TRUE(result.out.ends_with("Writing the MIDI buffer to the file... Done\n"
                                     "Writing the UltraStar song to band/band.txt... Done\n"
                                     "Writing its audio to band/band.ogg and the instrumental... Done\n"
                                     "melody: channel 4, 12 of 12 syllables on its notes\n"))
        << result.out;
    // The folder holds the song's three files, and nothing is left beside them.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"band", "band.mid", "band.zuno"}));
    // The song folder takes the MIDI file's stem, and the instrumental takes the same stem with "
    // (instrumental)".
    EXPECT_EQ(folderEntries(folder / "band"),
              (std::vector<std::string>{"band (instrumental).ogg", "band.ogg", "band.txt"}));
    // "OggS" begins every Ogg page, so the mix is an Ogg stream.
    EXPECT_EQ(textOf(readFile(folder / "band/band.ogg")).substr(0, 4), "OggS");
    // The instrumental must differ from the mix here, because this song has a melody channel;
    // compare the drums-only case below, where the two are equal.
    EXPECT_NE(readFile(folder / "band/band.ogg"), readFile(folder / "band/band (instrumental).ogg"));

    const UltraStarSong song = readSong(folder / "band/band.txt");
    EXPECT_EQ(song.header("TITLE"), "band");
    // The artist is only required to be non-empty; the collection test below pins it to a folder
    // name.
    EXPECT_EQ(song.header("ARTIST").value_or("").empty(), false);
    EXPECT_EQ(song.header("AUDIO"), "band.ogg");
    EXPECT_EQ(song.header("INSTRUMENTAL"), "band (instrumental).ogg");
    // Each syllable on the melody's note (channel 4, not the louder chord, bass or drums on the
    // same beats), "lit" held over three notes; a phrase end after each line, one only for the
    // empty line between the stanzas.
    struct Expected {
        std::int64_t tick;
        int midiNote;
        std::string text;
    };
    // There are 14 notes for 12 syllables. "lit" holds over the melody notes at 108 and 135, which
    // become "~" notes. Texts keep their trailing spaces and lose their line feeds ("star\n" is
    // "star").
    const std::vector<Expected> expected = {
        {27, 67, "Twin"}, {54, 67, "kle "}, {81, 74, "lit"}, {108, 72, "~"}, {135, 71, "~"}, {162, 74, "tle "},
        {189, 67, "star"}, {243, 65, "How "}, {270, 65, "I "}, {297, 64, "won"}, {324, 64, "der"},
        {378, 62, "Up "}, {405, 62, "a"}, {432, 60, "bove"}};
    // A fatal check, so the indexing below never runs past the notes read.
    ASSERT_EQ(song.notes.size(), expected.size());
    // The time check divides each tick by 27 ticks per quarter note. For example, tick 81 is three
    // quarter notes, 3 × 0.458752 = 1.376256 s.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const UltraStarNote& note = song.notes[index];
        SCOPED_TRACE(expected[index].text);
        EXPECT_EQ(note.type, ':');
        // midiNoteOf turns the UltraStar pitch back into a MIDI note number to compare with the
        // melody's pitches.
        EXPECT_EQ(UltraStarSong::midiNoteOf(note.pitch), expected[index].midiNote);
        EXPECT_EQ(note.text, expected[index].text);
        // 27 ticks a quarter note of 458752 us: within a millisecond of the syllable's time.
        EXPECT_NEAR(song.secondsAt(static_cast<double>(note.start)), static_cast<double>(expected[index].tick) * 0.458752 / 27, 0.001);
    }
    // The phrase ends follow "star" (one line feed) and "der" (two line feeds, still one end).
    // "bove", the last syllable, has none.
    EXPECT_EQ(song.phraseEnds.size(), 2u);

    // The MIDI file is the one a run without --ultrastar writes.
    ASSERT_EQ(runMeldrix(folder, {"band.zuno", "plain.mid"}).exitStatus, 0);
    // The bytes must be equal, so --ultrastar leaves the MIDI file unchanged.
    EXPECT_EQ(readFile(folder / "band.mid"), readFile(folder / "plain.mid"));
}

TEST(UltraStar, ASongWithoutAMelodyIsSungFreeAndOneWithoutWordsHasNoFolder) {
    TemporaryFolder folder;
    writeFile(folder / "drums.zuno", drumsOnly().songFile());
    // bandSong with its syllables cleared keeps all its notes: music with no words.
    SketchedSong silent = bandSong();
    silent.syllables.clear();
    writeFile(folder / "silent.zuno", silent.songFile());

    const ProgramResult drums = runMeldrix(folder, {"--ultrastar", "drums.zuno", "drums.mid"});
    ASSERT_EQ(drums.exitStatus, 0) << drums.out;
    // With no melody channel, the run still succeeds and says so on its last line.
    EXPECT_TRUE(drums.out.ends_with("melody: not found; every syllable is a freestyle note\n")) << drums.out;
    const UltraStarSong song = readSong(folder / "drums/drums.txt");
    // One note per syllable, with no "~" continuation notes, since no melody note holds a
    // syllable.
    ASSERT_EQ(song.notes.size(), 3u);
    // Every note is freestyle, type 'F' instead of ':'.
    for (const UltraStarNote& note : song.notes) EXPECT_EQ(note.type, 'F') << note.text;
    // Nothing to leave out of the instrumental: the header names it all the same, and it is the mix.
    EXPECT_EQ(readFile(folder / "drums/drums (instrumental).ogg"), readFile(folder / "drums/drums.ogg"));

    const ProgramResult none = runMeldrix(folder, {"--ultrastar", "silent.zuno", "silent.mid"});
    ASSERT_EQ(none.exitStatus, 0) << none.out;
    // A song with no words is not an error; the exit status stays 0.
    EXPECT_TRUE(none.out.ends_with("The song has no words: no UltraStar song\n")) << none.out;
    // The check uses the link-aware exists above, so not even a link named silent may appear.
    EXPECT_FALSE(exists(folder / "silent"));
    // The MIDI file is still written.
    EXPECT_TRUE(exists(folder / "silent.mid"));
}

TEST(UltraStar, ASoundfontThatCannotBeUsedStopsTheRunBeforeAnySong) {
    TemporaryFolder folder;
    writeFile(folder / "band.zuno", bandSong().songFile());
    // These are a few bytes of plain text, with no soundfont structure.
    writeFile(folder / "words.sf2", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 's', 'f', '\n'});
    // The first 4096 bytes of the system's soundfont: a real soundfont start that stops short.
    std::vector<std::uint8_t> whole = readFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
    whole.resize(4096);
    writeFile(folder / "short.sf2", whole);
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--ultrastar", "--soundfont", "missing.sf2"}, "Cannot use the soundfont missing.sf2: missing\n"},
        {{"--ultrastar", "--soundfont", "words.sf2"}, "Cannot use the soundfont words.sf2: not a soundfont\n"},
        {{"--audio", "wav", "--soundfont", "short.sf2"}, "Cannot use the soundfont short.sf2: cut short\n"},
        {{"--audio", "aiff"}, "Unknown audio format aiff (known: ogg, flac, wav, mp3)\n"},
    };
    for (const Case& each : cases) {
        std::vector<std::string> arguments = each.options;
        // Every case converts the same song to the same MIDI name, after its own options.
        arguments.insert(arguments.end(), {"band.zuno", "band.mid"});
        const ProgramResult result = runMeldrix(folder, arguments);
        SCOPED_TRACE(each.message);
        // Status 2 sets these refusals apart from the output-path refusals below, which end with
        // 1.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.out.find(each.message), std::string::npos) << result.out;
        // Nothing was converted, and no library's own lines reached the console.
        EXPECT_EQ(result.out.find("Converting"), std::string::npos) << result.out;
        // No line from the synthesis library appears in the output.
        EXPECT_EQ(result.out.find("fluidsynth"), std::string::npos) << result.out;
        // The folder still holds only the three files written above: no band.mid, and no
        // missing.sf2 created by the lookup.
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"band.zuno", "short.sf2", "words.sf2"}));
    }
}

TEST(UltraStar, AFolderThatIsALinkOrAFileIsNeverWrittenThrough) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    writeFile(folder / "band.zuno", bandSong().songFile());
    // The song folder's name, band, is a directory link to another temporary folder.
    std::filesystem::create_directory_symlink(elsewhere.path(), folder / "band");
    // A plain file sits where taken.mid's song folder would go.
    writeFile(folder / "taken", std::vector<std::uint8_t>{'x'});
    const ProgramResult linked = runMeldrix(folder, {"--ultrastar", "band.zuno", "band.mid"});
    // Both output refusals end with status 1.
    EXPECT_EQ(linked.exitStatus, 1);
    EXPECT_TRUE(linked.out.ends_with("not converted: the output's folder band is a link\n")) << linked.out;
    // Nothing was written into the link's target.
    EXPECT_TRUE(folderEntries(elsewhere.path()).empty());
    // The MIDI file is not written either, so the folder check comes before any output.
    EXPECT_FALSE(exists(folder / "band.mid"));

    const ProgramResult file = runMeldrix(folder, {"--ultrastar", "band.zuno", "taken.mid"});
    EXPECT_EQ(file.exitStatus, 1);
    // The same refusal as the link above, with its own message and status 1.
    EXPECT_TRUE(file.out.ends_with("not converted: the output taken is not a file\n")) << file.out;
    // The file in the folder's place keeps its one byte.
    EXPECT_EQ(readFile(folder / "taken"), (std::vector<std::uint8_t>{'x'}));
    // No taken.mid was written, and the link from the first run is still there.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"band", "band.zuno", "taken"}));
}

TEST(UltraStar, ACollectionGetsASongFolderForEachSongWithItsMelodyInAColumn) {
    TemporaryFolder folder;
    // The songs sit at two depths, one under a folder named Abba.
    std::filesystem::create_directories(folder / "songs/Abba");
    writeFile(folder / "songs/Abba/band.zuno", bandSong().songFile());
    writeFile(folder / "songs/drums.zuno", drumsOnly().songFile());
    SketchedSong silent = bandSong();
    silent.syllables.clear();
    writeFile(folder / "songs/silent.zuno", silent.songFile());
    // flac replaces the default Ogg audio, and every output goes under out.
    const ProgramResult result = runMeldrix(folder, {"--ultrastar", "--audio", "flac", "-j", "2", "--out-dir", "out", "songs"});
    ASSERT_EQ(result.exitStatus, 0) << result.out;
    // The collection report gives each song one row, with its melody's channel and syllables in a
    // column.
    EXPECT_NE(result.out.find("ascii          ch 4 12/12       songs/Abba/band.zuno\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no melody        songs/drums.zuno: converted; no melody found: every syllable a freestyle note\n"),
              std::string::npos)
        << result.out;
    // A song without words is still converted, and its row says why it has no UltraStar song.
    EXPECT_NE(result.out.find("no words         songs/silent.zuno: converted; no words, so no UltraStar song\n"),
              std::string::npos)
        << result.out;
    // out mirrors the songs tree. Every song gets a MIDI file and FLAC audio, but only songs with
    // words get a song folder, so silent has none.
    EXPECT_EQ(folderEntries(folder / "out"),
              (std::vector<std::string>{"Abba", "drums", "drums.flac", "drums.mid", "silent.flac", "silent.mid"}));
    EXPECT_EQ(folderEntries(folder / "out/Abba"), (std::vector<std::string>{"band", "band.flac", "band.mid"}));
    // "fLaC" starts every FLAC stream.
    EXPECT_EQ(textOf(readFile(folder / "out/Abba/band.flac")).substr(0, 4), "fLaC");
    // The artist is the folder the song is in.
    EXPECT_EQ(readSong(folder / "out/Abba/band/band.txt").header("ARTIST"), "Abba");
}

// A second reader, independent of this project: Debian's Performous lists every song converted
// (run by tests/ultrastar/performous_songlist.sh on an X server of its own). Skipped where the game
// is not installed: `make test` installs it.
TEST(UltraStar, PerformousListsEverySongConverted) {
    // The test needs both the game and a virtual X server; without them it is skipped, not failed.
    if (!std::filesystem::exists("/usr/games/performous") || !std::filesystem::exists("/usr/bin/xvfb-run")) {
        GTEST_SKIP() << "Performous or xvfb-run is not installed";
    }
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "songs/Band");
    writeFile(folder / "songs/Band/band.zuno", bandSong().songFile());
    writeFile(folder / "songs/drums.zuno", drumsOnly().songFile());
    // A name with angle brackets, non-ASCII letters and an ampersand, to check that the title
    // survives as written.
    writeFile(folder / "songs/<i>Ünïcødé & Co.zuno", bandSong().songFile());
    // The repository's own example song, read through SOURCE_DIR.
    writeFile(folder / "songs/twinkle.zuno", readFile(SOURCE_DIR / "examples/twinkle.zuno"));
    // The default audio format is used here, with the songs written under sing.
    const ProgramResult converted = runMeldrix(folder, {"--ultrastar", "--out-dir", "sing", "songs"});
    ASSERT_EQ(converted.exitStatus, 0) << converted.out;
    // The script takes the song folder, the titles file to write and the number 120, and runs in
    // the temporary folder.
    const ProgramResult listed = runProgram("/bin/bash", {(SOURCE_DIR / "tests/ultrastar/performous_songlist.sh").string(), "sing", "titles.txt", "120"}, folder.path());
    ASSERT_EQ(listed.exitStatus, 0) << listed.out;
    std::vector<std::string> titles;
    std::istringstream lines(textOf(readFile(folder / "titles.txt")));
    // One title per line.
    for (std::string title; std::getline(lines, title);) titles.push_back(title);
    // The titles are sorted, so the order the game lists them in does not matter.
    std::sort(titles.begin(), titles.end());
    // Each title is the song file's name without its extension, whatever folder the song is in.
    EXPECT_EQ(titles, (std::vector<std::string>{"<i>Ünïcødé & Co", "band", "drums", "twinkle"}));
}

}  // namespace
}  // namespace meldrix::testing
