// `MELDRIX --out-dir DIR PATH...`: a tree of songs converted into DIR, its folders mirrored, with
// one line for each song that needs attention and a summary.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/song_generator.h"

namespace meldrix::testing {
namespace {

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The tree of songs: good ones under names with spaces and non-ASCII letters, a damaged one, a
// file that is not a song, a file that is no .zuno file.
struct SongTree {
    TemporaryFolder folder;
    std::vector<std::uint8_t> good = songFile(hiLyrics(), oneNote());
    std::vector<std::uint8_t> damaged;

    SongTree() {
        const SongRecords records = realisticSong(12, 400, 400);
        damaged = songFile(records.lyrics, records.music);
        damaged.resize(damaged.size() - 300);  // the music stream is cut short
        std::filesystem::create_directories(folder / "songs/with space/Ünïcødé");
        writeFile(folder / "songs/a.zuno", good);
        writeFile(folder / "songs/with space/B song.ZUNO", good);
        writeFile(folder / "songs/with space/Ünïcødé/çà.Zuno", good);
        writeFile(folder / "songs/damaged.zuno", damaged);
        writeFile(folder / "songs/not a song.zuno", bytesOf("hello"));
        writeFile(folder / "songs/notes.txt", bytesOf("not looked at"));
    }
};

TEST(Collection, ConvertsATreeIntoTheOutputFolderAndReportsWhatNeedsAttention) {
    SongTree tree;
    const std::vector<std::string> songsBefore = filesBelow(tree.folder / "songs");
    for (const char* jobs : {"1", "2"}) {
        const std::string out = std::string("out") + jobs;
        const ProgramResult result = runMeldrix(tree.folder, {"--out-dir", out, "-j", jobs, "songs"});
        EXPECT_EQ(result.exitStatus, 1) << "a song failed\n" << result.out;
        EXPECT_EQ(filesBelow(tree.folder / out),
                  (std::vector<std::string>{"a.mid", "damaged.mid", "with space/B song.mid", "with space/Ünïcødé/çà.mid"}));
        EXPECT_EQ(readFile(tree.folder / (out + "/with space/Ünïcødé/çà.mid")), readFile(tree.folder / (out + "/a.mid")));
        EXPECT_NE(result.out.find("songs/damaged.zuno: damaged, converted what it holds: the file ends inside the music "
                                  "section"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("songs/not a song.zuno: not converted: the file ends in the lyric section's header"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("a.zuno:"), std::string::npos) << "a song that converted cleanly gets no line";
        EXPECT_TRUE(result.out.ends_with("5 songs: 3 converted, 1 converted with warnings, 1 failed\n")) << result.out;
        EXPECT_EQ(filesBelow(tree.folder / "songs"), songsBefore) << "nothing is written beside the songs";
    }

    // Each file is what a single run writes.
    const ProgramResult single = runMeldrix(tree.folder, {"songs/damaged.zuno", "single.mid"});
    EXPECT_EQ(single.exitStatus, 0);
    EXPECT_EQ(readFile(tree.folder / "out2/damaged.mid"), readFile(tree.folder / "single.mid"));
}

TEST(Collection, KaraokeFilesOfSongsNamedDirectlyAllConvertedGiveStatus0) {
    SongTree tree;
    const ProgramResult result =
        runMeldrix(tree.folder, {"--kar", "--out-dir", "out", "songs/a.zuno", "songs/with space/B song.ZUNO"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(filesBelow(tree.folder / "out"), (std::vector<std::string>{"B song.kar", "a.kar"}));
    EXPECT_TRUE(result.out.ends_with("2 songs: 2 converted, 0 converted with warnings, 0 failed\n")) << result.out;
    const ProgramResult single = runMeldrix(tree.folder, {"--kar", "songs/a.zuno", "a.kar"});
    EXPECT_EQ(readFile(tree.folder / "out/a.kar"), readFile(tree.folder / "a.kar"));
}

TEST(Collection, OnATerminalAProgressBarMakesWayForEachLineAndTheSummary) {
    SongTree tree;
    // script(1) runs the program with a terminal as its standard output.
    const ProgramResult result = runProgram(
        "/usr/bin/script", {"-qec", std::string("'") + MELDRIX_EXECUTABLE + "' --out-dir out -j 1 songs", "/dev/null"},
        tree.folder.path());
    const std::string clear = "\r\x1b[K";
    EXPECT_NE(result.out.find(clear + "[########................................] 1/5"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("5/5" + clear + "5 songs: 3 converted, 1 converted with warnings, 1 failed"),
              std::string::npos)
        << result.out;
    // Each song's line starts on a cleared line, not after the bar.
    EXPECT_NE(result.out.find(clear + "songs/damaged.zuno: damaged"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("] 1/5songs"), std::string::npos) << result.out;
}

TEST(Collection, AWrongCommandLineIsStatus2AndTouchesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--out-dir"}, "--out-dir needs a value"},
        {{"--out-dir", "out"}, "--out-dir needs at least one song or folder"},
        {{"-j", "0", "--out-dir", "out", "songs"}, "-j needs a number of songs from 1 to 9999"},
        {{"-j", "x", "--out-dir", "out", "songs"}, "-j needs a number of songs from 1 to 9999"},
        {{"--frobnicate", "a", "b"}, "Unknown option --frobnicate"},
        {{"--kar", "only-one.zuno"}, "Two file names are needed"},
        {{"-j", "2", "a.zuno", "b.mid"}, "-j goes with --out-dir"},
    };
    for (const Case& c : cases) {
        SongTree tree;
        const ProgramResult result = runMeldrix(tree.folder, c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_TRUE(result.out.starts_with(BANNER + c.message + "\nUsage: MELDRIX inputfilename outputfilename\n"))
            << result.out;
        EXPECT_FALSE(std::filesystem::exists(tree.folder / "out")) << c.message;
    }
}

}  // namespace
}  // namespace meldrix::testing
