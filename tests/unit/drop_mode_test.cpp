// Songs and folders dropped on the program, through a console window the program owns (a test
// double for the window, the real system underneath): what is made where, what is said, and that
// the window waits for a key then and only then. The options file's lines as a table.
#include "drop_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "forwarding_system.h"
#include "messages.h"
#include "support/run_program.h"
#include "support/song_builder.h"
#include "support/song_generator.h"

namespace meldrix::cli {
namespace {

using testing::TemporaryFolder;

// Stands in for the program's own console window. ownsConsole picks between drop mode and the
// plain command line. waits counts each waitForKey, so a test can require exactly one pause or
// none. optionsFile hands back the given text as the options file, or nothing when none is given.
class FakeWindow final : public ProgramWindow {
public:
    explicit FakeWindow(bool owns, std::optional<std::string> options = std::nullopt) : owns_(owns), options_(std::move(options)) {}
    bool ownsConsole() override { return owns_; }
    void waitForKey() override { ++waits; }
    std::optional<std::string> optionsFile() override { return options_; }
    int waits = 0;

private:
    bool owns_;
    std::optional<std::string> options_;
};

// The seed is passed to the song generator; the tests give each file in a folder its own seed.
std::vector<std::uint8_t> aSong(std::uint32_t seed) {
    const testing::SongRecords records = testing::realisticSong(seed, 40, 80);
    return testing::songFile(records.lyrics, records.music);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Filenames only, sorted, so an expected list can be written in one fixed order.
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DropMode, SongsBesideThemselvesAndAFoldersSongsIntoAFolderBesideItThenTheWindowWaits) {
    TemporaryFolder place;
    testing::writeFile(place / "a.zuno", aSong(1));
    testing::writeFile(place / "b.zuno", aSong(2));
    std::filesystem::create_directories(place / "Songs/pop");
    testing::writeFile(place / "Songs/c.zuno", aSong(3));
    testing::writeFile(place / "Songs/pop/d.zuno", aSong(4));
    TestSystem system;
    FakeWindow window(true);
    // Two songs and one folder in one run. The songs get their .mid beside them. The folder's
    // songs, subfolders included, go into a new sibling folder named after it, with pop mirrored
    // inside.
    const int status = runCommandLine({place / "a.zuno", place / "b.zuno", place / "Songs"}, system, window);
    EXPECT_EQ(status, EXIT_DONE) << system.text;
    for (const char* made : {"a.mid", "b.mid", "Songs (MIDI)/c.mid", "Songs (MIDI)/pop/d.mid"}) EXPECT_TRUE(exists(place / made)) << made;
    // The dropped folder itself must stay untouched: nothing is written among its songs.
    EXPECT_FALSE(exists(place / "Songs/c.mid"));
    // One pause for the whole run, not one per song.
    EXPECT_EQ(window.waits, 1);
    EXPECT_NE(system.text.find("The .mid files of the songs dropped are beside them.\n"), std::string::npos) << system.text;
    EXPECT_NE(system.text.find("are in \"" + (place / "Songs (MIDI)") + "\"."), std::string::npos) << system.text;
    // The prompt comes last, after the summary and a blank line, ahead of the single wait.
    EXPECT_TRUE(system.text.ends_with("Every song was converted.\n\nPress any key to close this window.\n")) << system.text;
}

// The Windows program, which renders no audio: UltraStar songs get their text alone, and the run
// says so once.
TEST(DropMode, UltraStarSongsWithoutAudioAreTheirTextAndTheRunSaysSo) {
    TemporaryFolder place;
    testing::writeFile(place / "a.zuno", aSong(1));
    TestSystem system;
    // The options file's text arrives through the window, so a test sets it here rather than on
    // disk.
    FakeWindow window(true, "ultrastar = yes\n");
    const int status = runCommandLine({place / "a.zuno"}, system, window);
    EXPECT_EQ(status, EXIT_DONE) << system.text;
    EXPECT_TRUE(exists(place / "a.mid"));
    // The UltraStar output is a folder named after the song, holding the text file alone.
    EXPECT_EQ(folderEntries(place / "a"), std::vector<std::string>{"a.txt"});
    EXPECT_NE(system.text.find(std::string(NO_AUDIO_IN_THIS_BUILD) + "\n"), std::string::npos) << system.text;
}

TEST(DropMode, ASongThatFailsIsToldInTheLastLinesAndTheStatus) {
    TemporaryFolder place;
    testing::writeFile(place / "good.zuno", aSong(1));
    testing::writeFile(place / "cut.zuno", std::vector<std::uint8_t>{0, 0, 0});  // ends inside its first header
    TestSystem system;
    FakeWindow window(true);
    // One bad song makes the whole run's status not-converted, but the good song is still written
    // and the window still waits once.
    EXPECT_EQ(runCommandLine({place / "good.zuno", place / "cut.zuno"}, system, window), EXIT_NOT_CONVERTED);
    EXPECT_TRUE(exists(place / "good.mid"));
    EXPECT_FALSE(exists(place / "cut.mid"));
    EXPECT_NE(system.text.find("Some songs could not be converted: see above.\n"), std::string::npos) << system.text;
    EXPECT_EQ(window.waits, 1);
}

TEST(DropMode, NothingDroppedTellsHowToUseItAndWaits) {
    TestSystem system;
    FakeWindow window(true);
    // With nothing dropped, the run still succeeds, prints how to drop files, and pauses once.
    EXPECT_EQ(runCommandLine({}, system, window), EXIT_DONE);
    EXPECT_NE(system.text.find("Drop songs, or folders of songs, on MELDRIX.exe"), std::string::npos) << system.text;
    EXPECT_EQ(window.waits, 1);
}

// Without a console of its own (a shell, a script, input from a file or a pipe), nothing waits
// and one name is still the usage text.
TEST(DropMode, AProgramThatSharesItsConsoleNeverWaitsAndKeepsTheCommandLinesMeaning) {
    TemporaryFolder place;
    testing::writeFile(place / "a.zuno", aSong(1));
    TestSystem system;
    // kar = yes is in the options file but plays no part. Without an owned console, a single name
    // is a wrong command line and nothing is converted.
    FakeWindow window(false, "kar = yes\n");
    EXPECT_EQ(runCommandLine({place / "a.zuno"}, system, window), EXIT_WRONG_COMMAND_LINE);
    EXPECT_EQ(window.waits, 0);
    EXPECT_FALSE(exists(place / "a.mid"));
    EXPECT_NE(system.text.find("Usage: MELDRIX inputfilename outputfilename"), std::string::npos);
}

TEST(DropMode, TheOptionsFileSetsWhatIsMadeAndABadLineIsToldByItsNumber) {
    TemporaryFolder place;
    testing::writeFile(place / "a.zuno", aSong(1));
    TestSystem system;
    FakeWindow window(true, "# for the karaoke night\nkar = yes\nlrc = yes\nvolume = 11\n");
    EXPECT_EQ(runCommandLine({place / "a.zuno"}, system, window), EXIT_DONE) << system.text;
    EXPECT_TRUE(exists(place / "a.kar"));
    EXPECT_TRUE(exists(place / "a.lrc"));
    EXPECT_NE(system.text.find("MELDRIX.ini, line 4: unknown option \"volume\"\n"), std::string::npos) << system.text;
}

// Each row is read from text alone, without a run; codePage is compared by name, with "" for none.
// The rows show several rules: names and values ignore case, and CR LF and surrounding spaces are
// dropped. '#' and ';' start comments, blank lines still count toward line numbers, and "lrc =
// words" also sets word times. cp1251 is named windows-1251, and control bytes in a reported value
// are shown escaped.
TEST(DropMode, OptionsFileLines) {
    const struct {
        const char* text;
        LyricStyle lyrics;
        bool lrc;
        bool lrcWordTimes;
        bool guess;
        const char* codePage;  // "" for none
        std::vector<std::string> problems;
    } cases[] = {
        {"", LyricStyle::CharacterLyrics, false, false, false, "", {}},
        {"KAR = Yes\r\nlrc=words\r\n", LyricStyle::Karaoke, true, true, false, "", {}},
        {"  encoding = cp1251  \n; a comment\n\nutf8 = on\n", LyricStyle::CharacterLyrics, false, false, false, "windows-1251", {}},
        {"encoding = AUTO\nlrc = no\n", LyricStyle::CharacterLyrics, false, false, true, "", {}},
        {"kar = maybe\n", LyricStyle::CharacterLyrics, false, false, false, "", {"MELDRIX.ini, line 1: \"maybe\" is no value for kar"}},
        {"encoding = klingon\n", LyricStyle::CharacterLyrics, false, false, false, "",
         {"MELDRIX.ini, line 1: \"klingon\" is no value for encoding"}},
        {"\nkar\n", LyricStyle::CharacterLyrics, false, false, false, "", {"MELDRIX.ini, line 2: not \"name = value\""}},
        {"audio = ogg\n", LyricStyle::CharacterLyrics, false, false, false, "", {"MELDRIX.ini, line 1: \"audio\" is not in this build"}},
        {"ultrastar = often\n", LyricStyle::CharacterLyrics, false, false, false, "", {"MELDRIX.ini, line 1: \"often\" is no value for ultrastar"}},
        {"utf8 = yes\n", LyricStyle::CharacterLyrics, false, false, false, "", {"MELDRIX.ini: utf8 needs encoding; the words keep their bytes"}},
        {"kar = yes\x1b[31m\n", LyricStyle::CharacterLyrics, false, false, false, "",
         {"MELDRIX.ini, line 1: \"yes\\x1B[31m\" is no value for kar"}},
    };
    for (const auto& c : cases) {
        const DropOptions options = readDropOptions(c.text);
        EXPECT_EQ(options.plan.lyrics, c.lyrics) << c.text;
        EXPECT_EQ(options.plan.lrc, c.lrc) << c.text;
        EXPECT_EQ(options.plan.lrcWordTimes, c.lrcWordTimes) << c.text;
        EXPECT_EQ(options.plan.guessCodePage, c.guess) << c.text;
        EXPECT_EQ(options.plan.codePage ? std::string(options.plan.codePage->name) : "", c.codePage) << c.text;
        EXPECT_EQ(options.problems, c.problems) << c.text;
        // No row turns UltraStar on. The two checks after the loop show that yes, in any case,
        // does, and reports no problem.
        EXPECT_FALSE(options.plan.ultrastar) << c.text;
    }
    // UltraStar songs: their text (the program that reads this file renders no audio).
    EXPECT_TRUE(readDropOptions("UltraStar = yes\n").plan.ultrastar);
    EXPECT_TRUE(readDropOptions("ultrastar = yes\n").problems.empty());
}

TEST(DropMode, AFoldersOutputFolderIsNamedAfterIt) {
    SongPlan midi;
    SongPlan kar;
    kar.lyrics = LyricStyle::Karaoke;
    // The output folder is the input's sibling with the plan's kind in brackets. Trailing slashes
    // are dropped before the name is taken, a karaoke plan gives (KAR), and the root, having no
    // name, falls back to Songs.
    EXPECT_EQ(outputFolderFor("/music/Songs", midi), "/music/Songs (MIDI)");
    EXPECT_EQ(outputFolderFor("/music/Songs//", midi), "/music/Songs (MIDI)");
    EXPECT_EQ(outputFolderFor("Songs", kar), "Songs (KAR)");
    EXPECT_EQ(outputFolderFor("/", midi), "/Songs (MIDI)");
}

}  // namespace
}  // namespace meldrix::cli
