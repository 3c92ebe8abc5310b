// What happens to the files around a run: links, standard streams, signals, size limits, long and
// odd names. Each case is run by a shell, as a user would run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/song_generator.h"

namespace meldrix::testing {
namespace {

// A small song that converts in full; its MIDI file is the reference for the cases below.
std::vector<std::uint8_t> smallSong() { return songFile(hiLyrics(), oneNote()); }

// Runs a shell script in the folder, with $MELDRIX naming the program.
ProgramResult runScript(const TemporaryFolder& folder, const std::string& script) {
    return runProgram("/bin/bash", {"-c", "MELDRIX='" MELDRIX_EXECUTABLE "'\n" + script}, folder.path());
}

// The reference conversion of a song, made in another folder.
std::vector<std::uint8_t> referenceMidi(const std::vector<std::uint8_t>& song) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", song);
    EXPECT_EQ(runMeldrix(folder, {"song.zuno", "song.mid"}).exitStatus, 0);
    return readFile(folder / "song.mid");
}

bool hasHiddenFile(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.path().filename().string().starts_with(".")) return true;
    }
    return false;
}

TEST(OutputSafety, ALinkIsFollowedToItsTargetWhichIsReplacedWhileTheLinkStays) {
    const std::vector<std::uint8_t> song = smallSong();
    const std::vector<std::uint8_t> midi = referenceMidi(song);
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", song);
    std::filesystem::create_directory(folder / "real");
    writeFile(folder / "real/old.mid", bytesOf("an older conversion"));
    ASSERT_EQ(::symlink("real/old.mid", (folder / "first.mid").c_str()), 0);
    ASSERT_EQ(::symlink("first.mid", (folder / "chained.mid").c_str()), 0);   // a link to a link
    ASSERT_EQ(::symlink("real/new.mid", (folder / "dangling.mid").c_str()), 0);  // its target is yet to be made
    for (const std::string output : {"first.mid", "chained.mid", "dangling.mid"}) {
        const ProgramResult result = runMeldrix(folder, {"song.zuno", output});
        EXPECT_EQ(result.exitStatus, 0) << output << result.out;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / output)) << output;
        EXPECT_FALSE(hasHiddenFile(folder.path()) || hasHiddenFile(folder / "real")) << output;
    }
    EXPECT_EQ(readFile(folder / "real/old.mid"), midi);
    EXPECT_EQ(readFile(folder / "real/new.mid"), midi);
}

TEST(OutputSafety, ALinkIntoAMissingFolderOrALoopIsRefusedAtTheStart) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", smallSong());
    ASSERT_EQ(::symlink("missing/new.mid", (folder / "nowhere.mid").c_str()), 0);
    ASSERT_EQ(::symlink("loop.mid", (folder / "loop.mid").c_str()), 0);
    for (const std::string output : {"nowhere.mid", "loop.mid"}) {
        const ProgramResult result = runMeldrix(folder, {"song.zuno", output});
        EXPECT_EQ(result.exitStatus, 1) << output;
        EXPECT_EQ(result.out, BANNER + "Cannot open output file " + output + "\n");
    }
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"loop.mid", "nowhere.mid", "song.zuno"}));
}

TEST(OutputSafety, StandardOutputRedirectedToTheOutputFileHoldsOnlyTheMidiBytes) {
    const std::vector<std::uint8_t> song = smallSong();
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", song);
    const ProgramResult result = runScript(folder, "\"$MELDRIX\" song.zuno /dev/stdout > out.mid 2> text; echo $?");
    EXPECT_EQ(result.out, "0\n");
    EXPECT_EQ(readFile(folder / "out.mid"), referenceMidi(song));
    const std::vector<std::uint8_t> text = readFile(folder / "text");
    EXPECT_TRUE(std::string(text.begin(), text.end()).ends_with("Writing the MIDI buffer to the file... Done\n"));
}

TEST(OutputSafety, ClosedStandardStreamsNeverLetTheTextIntoTheMidiFile) {
    const std::vector<std::uint8_t> song = smallSong();
    const std::vector<std::uint8_t> midi = referenceMidi(song);
    const char* scripts[] = {
        "\"$MELDRIX\" song.zuno out.mid <&- >&-; echo $? >&2",
        "\"$MELDRIX\" song.zuno out.mid <&- >&- 2>&-; echo $? >&2",
        "\"$MELDRIX\" song.zuno out.mid >&-; echo $? >&2",
    };
    for (const char* script : scripts) {
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", song);
        const ProgramResult result = runScript(folder, script);
        EXPECT_EQ(result.err, "0\n") << script;
        EXPECT_EQ(readFile(folder / "out.mid"), midi) << script;
    }
}

TEST(OutputSafety, NewFilesAndFoldersGetThePermissionsTheUmaskLeaves) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", smallSong());
    // A collection makes its folders and files from two threads at once.
    const ProgramResult result = runScript(folder,
                                           "umask 027\n"
                                           "\"$MELDRIX\" song.zuno new.mid > /dev/null\n"
                                           "\"$MELDRIX\" -j 2 --out-dir out/deeper song.zuno ./song.zuno > /dev/null\n"
                                           "stat -c '%a %n' new.mid out out/deeper out/deeper/song.mid");
    EXPECT_EQ(result.out, "640 new.mid\n750 out\n750 out/deeper\n640 out/deeper/song.mid\n");
}

TEST(OutputSafety, OutputNamesUpToTheFileNameLimitAreWritten) {
    const std::vector<std::uint8_t> song = smallSong();
    const std::vector<std::uint8_t> midi = referenceMidi(song);
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", song);
    for (const std::size_t length : {240u, 248u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".mid";
        const ProgramResult result = runMeldrix(folder, {"song.zuno", name});
        EXPECT_EQ(result.exitStatus, 0) << length << result.out;
        EXPECT_EQ(readFile(folder / name), midi) << length;
        std::filesystem::remove(folder / name);
    }
    EXPECT_FALSE(hasHiddenFile(folder.path()));
}

TEST(OutputSafety, ControlBytesOfNamesArePrintedEscaped) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", smallSong());
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    const Case cases[] = {
        {{"\x1b[2Jgone.zuno", "out.mid"}, "Cannot open input file \\x1B[2Jgone.zuno\n"},
        {{"song.zuno", "missing/\x07\x7F\n.mid"}, "Cannot open output file missing/\\x07\\x7F\\x0A.mid\n"},
        {{"song.zuno", "missing/caf\xC3\xA9 \\.mid"}, "Cannot open output file missing/caf\xC3\xA9 \\.mid\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = runMeldrix(folder, c.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, BANNER + c.text);
    }
}

// A song whose lyric track fills the writer's buffer (so the temporary file is made) and whose
// music stream is still to come: read from a named pipe that the script keeps open, the run
// waits there.
std::vector<std::uint8_t> songWithoutItsMusicStream() {
    const SongRecords records = realisticSong(3, 20000, 100);
    std::vector<std::uint8_t> song = songFile(records.lyrics, records.music);
    std::uint32_t lyricCompressed = 0;
    for (int index = 0; index < 4; ++index) lyricCompressed = lyricCompressed << 8 | song[static_cast<std::size_t>(index)];
    song.resize(12 + lyricCompressed + 12 + 5);  // the music header and 5 bytes of its stream
    return song;
}

TEST(OutputSafety, ASignalRemovesTheTemporaryFileAndEndsTheRunByThatSignal) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"INT", 2}, {"TERM", 15}, {"HUP", 1}, {"PIPE", 13}};
    for (const auto& signal : signals) {
        TemporaryFolder folder;
        writeFile(folder / "part", songWithoutItsMusicStream());
        writeFile(folder / "out.mid", bytesOf("an older conversion"));
        // Job control, so that the background run does not start with SIGINT ignored; a run that
        // outlives its signal is killed after 20 s, failing the test rather than hanging it.
        const std::string script = std::string(
            "set -m\n"
            "mkfifo song.zuno\n"
            "\"$MELDRIX\" song.zuno out.mid > /dev/null 2>&1 &\n"
            "pid=$!\n"
            "(sleep 20; kill -KILL $pid) > /dev/null 2>&1 &\n"
            "exec 3> song.zuno\n"
            "cat part >&3\n"
            "for i in $(seq 500); do ls -A | grep -q '^\\.out\\.mid\\.' && break; sleep 0.01; done\n"
            "ls -A | grep -q '^\\.out\\.mid\\.' && echo made\n"
            "kill -") + signal.name + " $pid\n"
            "wait $pid; echo $?\n"
            "kill %2 2> /dev/null\n";
        const ProgramResult result = runScript(folder, script);
        EXPECT_EQ(result.out, "made\n" + std::to_string(128 + signal.number) + "\n") << signal.name;
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"out.mid", "part", "song.zuno"})) << signal.name;
        EXPECT_EQ(readFile(folder / "out.mid"), bytesOf("an older conversion")) << signal.name;
    }
}

TEST(OutputSafety, AFileSizeLimitIsAFailedWriteThatLeavesTheOutputAlone) {
    const SongRecords records = realisticSong(4, 20000, 20000);
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songFile(records.lyrics, records.music));
    writeFile(folder / "out.mid", bytesOf("an older conversion"));
    // ulimit -f counts blocks of 1024 bytes: the MIDI file is far larger.
    const ProgramResult result = runScript(folder, "ulimit -f 64; \"$MELDRIX\" song.zuno out.mid; echo \"status $?\"");
    EXPECT_TRUE(result.out.ends_with("Writing the MIDI buffer to the file... Cannot write output file out.mid\nstatus 1\n"))
        << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"out.mid", "song.zuno"}));
    EXPECT_EQ(readFile(folder / "out.mid"), bytesOf("an older conversion"));
}

}  // namespace
}  // namespace meldrix::testing
