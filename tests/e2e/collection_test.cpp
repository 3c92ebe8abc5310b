// `MELDRIX --out-dir DIR PATH...`: a tree of songs converted into DIR, its folders mirrored, with
// one line for each song that needs attention and a summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/address_space_limit.h"
#include "support/song_generator.h"

namespace meldrix::testing {
namespace {

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    // The iterator does not enter linked folders, but is_regular_file follows a link, so a link to
    // a file is listed like the file itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    // The iteration order is unspecified, so the names are sorted into byte order, which puts
    // upper case first: "B song.kar" comes before "a.kar".
    std::sort(files.begin(), files.end());
    return files;
}

// The tree of songs: good ones under names with spaces and non-ASCII letters, a damaged one, a
// file that is not a song, a file that is no .zuno file.
struct SongTree {
    TemporaryFolder folder;
    // The same bytes go under three names, so their three outputs must be byte for byte equal.
    std::vector<std::uint8_t> good = songFile(hiLyrics(), oneNote());
    std::vector<std::uint8_t> damaged;

    SongTree() {
        const SongRecords records = realisticSong(12, 400, 400);
        damaged = songFile(records.lyrics, records.music);
        // With 300 bytes cut off its end, the file still has its lyrics and part of its music, so
        // it is converted with warnings instead of failing.
        damaged.resize(damaged.size() - 300);  // the music stream is cut short
        std::filesystem::create_directories(folder / "songs/with space/Ünïcødé");
        writeFile(folder / "songs/a.zuno", good);
        // The extensions ".ZUNO" and ".Zuno" are still found as songs, while notes.txt is not
        // counted: the tree holds five songs, one of them no song at all.
        writeFile(folder / "songs/with space/B song.ZUNO", good);
        writeFile(folder / "songs/with space/Ünïcødé/çà.Zuno", good);
        writeFile(folder / "songs/damaged.zuno", damaged);
        writeFile(folder / "songs/not a song.zuno", bytesOf("hello"));
        writeFile(folder / "songs/notes.txt", bytesOf("not looked at"));
    }
};

// Each job count writes into a folder of its own (out1, out2), so both runs start from an empty
// output and their reports must agree.
TEST(Collection, ConvertsATreeIntoTheOutputFolderAndReportsWhatNeedsAttention) {
    SongTree tree;
    const std::vector<std::string> songsBefore = filesBelow(tree.folder / "songs");
    for (const char* jobs : {"1", "2"}) {
        const std::string out = std::string("out") + jobs;
        const ProgramResult result = runMeldrix(tree.folder, {"--out-dir", out, "-j", jobs, "songs"});
        // Status 1 comes from "not a song.zuno", the only song that fails; the damaged one counts
        // as converted with warnings.
        EXPECT_EQ(result.exitStatus, 1) << "a song failed\n" << result.out;
        // The mirror keeps the folders and their non-ASCII names; "not a song" leaves no output,
        // and the damaged song leaves one.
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
        // Worked count: a, B song and çà convert (3), damaged converts with warnings (1), "not a
        // song" fails (1), 5 in all.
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
    // Songs named directly, not found in a folder, are written flat into the output folder, with
    // no "with space" folder mirrored.
    const ProgramResult result =
        runMeldrix(tree.folder, {"--kar", "--out-dir", "out", "songs/a.zuno", "songs/with space/B song.ZUNO"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(filesBelow(tree.folder / "out"), (std::vector<std::string>{"B song.kar", "a.kar"}));
    EXPECT_TRUE(result.out.ends_with("2 songs: 2 converted, 0 converted with warnings, 0 failed\n")) << result.out;
    const ProgramResult single = runMeldrix(tree.folder, {"--kar", "songs/a.zuno", "a.kar"});
    EXPECT_EQ(readFile(tree.folder / "out/a.kar"), readFile(tree.folder / "a.kar"));
}

TEST(Collection, AnOptionAfterTheTwoNamesIsHonoured) {
    SongTree tree;
    // The option given last must change the output just as it does when given first: both .kar
    // files are compared byte for byte.
    const ProgramResult after = runMeldrix(tree.folder, {"songs/a.zuno", "after.kar", "--kar"});
    const ProgramResult before = runMeldrix(tree.folder, {"--kar", "songs/a.zuno", "before.kar"});
    EXPECT_EQ(after.exitStatus, 0) << after.out;
    EXPECT_EQ(readFile(tree.folder / "after.kar"), readFile(tree.folder / "before.kar"));
    // Without an option, names after the second are ignored, as they always were.
    const ProgramResult extra = runMeldrix(tree.folder, {"songs/a.zuno", "plain.mid", "ignored"});
    EXPECT_EQ(extra.exitStatus, 0) << extra.out;
    EXPECT_FALSE(std::filesystem::exists(tree.folder / "ignored"));
}

TEST(Collection, OnATerminalAProgressBarMakesWayForEachLineAndTheSummary) {
    SongTree tree;
    // script(1) runs the program with a terminal as its standard output.
    const ProgramResult result = runProgram(
        "/usr/bin/script", {"-qec", std::string("'") + MELDRIX_EXECUTABLE + "' --out-dir out -j 1 songs", "/dev/null"},
        tree.folder.path());
    // A carriage return, then the escape sequence that erases to the end of the line: each redraw
    // starts on a blank line.
    const std::string clear = "\r\x1b[K";
    // Worked width: a bar of 40 cells with 1 of 5 songs done shows 40 × 1 / 5 = 8 '#' and 32 '.'.
    EXPECT_NE(result.out.find(clear + "[########................................] 1/5"), std::string::npos) << result.out;
    // After 5/5, the bar is erased before the summary is printed, so the summary never follows the
    // bar on the same line.
    EXPECT_NE(result.out.find("5/5" + clear + "5 songs: 3 converted, 1 converted with warnings, 1 failed"),
              std::string::npos)
        << result.out;
    // Each song's line starts on a cleared line, not after the bar.
    EXPECT_NE(result.out.find(clear + "songs/damaged.zuno: damaged"), std::string::npos) << result.out;
    // If a song's line were printed without erasing first, it would follow the count directly, as
    // in "] 1/5songs".
    EXPECT_EQ(result.out.find("] 1/5songs"), std::string::npos) << result.out;
}

TEST(Collection, AWrongCommandLineIsStatus2AndTouchesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each case must fail before anything is written: status 2, the message, then the usage line.
    const Case cases[] = {
        {{"--out-dir"}, "--out-dir needs a value"},
        {{"--out-dir", "out"}, "--out-dir needs at least one song or folder"},
        {{"-j", "0", "--out-dir", "out", "songs"}, "-j needs a number of songs from 1 to 9999"},
        {{"-j", "x", "--out-dir", "out", "songs"}, "-j needs a number of songs from 1 to 9999"},
        {{"--frobnicate", "a", "b"}, "Unknown option --frobnicate"},
        {{"--kar", "only-one.zuno"}, "Two file names are needed"},
        {{"-j", "2", "a.zuno", "b.mid"}, "-j goes with --out-dir"},
        // An option after the two names is read like one before them, never ignored.
        {{"songs/a.zuno", "b.mid", "--frobnicate"}, "Unknown option --frobnicate"},
        {{"songs/a.zuno", "b.mid", "-j", "2"}, "-j goes with --out-dir"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh tree, so an "out" folder left by an earlier case cannot hide one
        // made by this case.
        SongTree tree;
        const ProgramResult result = runMeldrix(tree.folder, c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_TRUE(result.out.starts_with(BANNER + c.message + "\nUsage: MELDRIX inputfilename outputfilename\n"))
            << result.out;
        EXPECT_FALSE(std::filesystem::exists(tree.folder / "out")) << c.message;
    }
}

// Everything below a folder but `skipped`: each file's bytes, each link's target, each folder.
// Equal before and after a run, it shows that the run wrote nothing there.
std::map<std::string, std::string> treeBelow(const std::string& folder, const std::string& skipped = "") {
    std::map<std::string, std::string> tree;
    // The explicit iterator is needed for disable_recursion_pending; links to folders are recorded
    // with their targets and are not entered.
    for (auto entry = std::filesystem::recursive_directory_iterator(folder); entry != std::filesystem::end(entry); ++entry) {
        const std::string name = entry->path().lexically_relative(folder).string();
        // The name is relative to the folder, so only a top-level entry called `skipped` is left
        // out, together with everything below it.
        if (!skipped.empty() && name == skipped) {
            entry.disable_recursion_pending();
            continue;
        }
        // The symlink test comes first because is_regular_file and is_directory follow links;
        // otherwise a link would be recorded as its target's content.
        if (entry->is_symlink()) {
            tree[name] = "-> " + std::filesystem::read_symlink(entry->path()).string();
        } else if (entry->is_regular_file()) {
            const std::vector<std::uint8_t> bytes = readFile(entry->path());
            tree[name] = std::string(bytes.begin(), bytes.end());
        } else {
            // Anything that is neither a file, a folder nor a link, such as a named pipe, is
            // marked "other".
            tree[name] = entry->is_directory() ? "folder" : "other";
        }
    }
    return tree;
}

// What a run left in the output folder: files, and links as "name -> target".
std::vector<std::string> outputsIn(const std::string& folder) {
    std::vector<std::string> outputs;
    // The map is ordered, so the list comes out sorted by relative path; folders are left out,
    // since only what the run wrote matters.
    for (const auto& [name, content] : treeBelow(folder)) {
        if (content.starts_with("-> ")) outputs.push_back(name + " " + content);
        else if (content == "other") outputs.push_back(name + " (not a file)");
        else if (content != "folder") outputs.push_back(name);
    }
    return outputs;
}

bool anyHiddenBelow(const std::string& folder) {
    // A run that fails before making the output folder has left nothing behind, so a missing
    // folder counts as clean.
    if (!std::filesystem::exists(folder)) return false;
    for (const auto& [name, content] : treeBelow(folder)) {
        // The run's temporary files are recognised by a leading dot in their own file name, at any
        // depth.
        if (std::filesystem::path(name).filename().string().starts_with(".")) return true;
    }
    return false;
}

// Two good songs, songs/a.zuno and songs/sub/b.zuno, and an empty folder beside them.
void plantTwoSongs(const TemporaryFolder& folder) {
    std::filesystem::create_directories(folder / "songs/sub");
    // "elsewhere" stays empty; a link planted inside the output folder points to it.
    std::filesystem::create_directories(folder / "elsewhere");
    writeFile(folder / "songs/a.zuno", songFile(hiLyrics(), oneNote()));
    std::vector<std::uint8_t> music = oneNote();
    // The extra music record makes b.zuno's bytes differ from a.zuno's.
    addMusicRecord(music, 10, 30, 0x00, 0x40, 0x50);
    writeFile(folder / "songs/sub/b.zuno", songFile(hiLyrics(), music));
}

void link(const TemporaryFolder& folder, const std::string& target, const std::string& name) {
    // A relative target is resolved from the link's own folder: "." in songs means songs itself.
    std::filesystem::create_directory_symlink(target, folder / name);
}

TEST(Collection, SongFilesNamedTogetherAreEachConvertedBesideThemselvesNeverOneOverAnother) {
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string report;  // after the banner; for a single run, its last line
        std::vector<std::string> written;  // the files the run added, below the folder
    };
    // Several song names given together are each converted beside their own file; with three
    // names, of which one is no song, the old two-name reading applies, and b.ZUNO would be the
    // output.
    const Case cases[] = {
        {"a shell's *.zuno", {"a.zuno", "b.ZUNO", "sub/c.zuno"}, 0,
         "3 songs: 3 converted, 0 converted with warnings, 0 failed\n", {"a.mid", "b.mid", "sub/c.mid"}},
        {"two songs, with an option", {"--kar", "a.zuno", "b.ZUNO"}, 0,
         "2 songs: 2 converted, 0 converted with warnings, 0 failed\n", {"a.kar", "b.kar"}},
        {"two songs, with an .lrc each", {"a.zuno", "sub/c.zuno", "--lrc", "-j", "1"}, 0,
         "ascii          a.zuno\nascii          sub/c.zuno\n2 songs: 2 converted, 0 converted with warnings, 0 failed\n",
         {"a.lrc", "a.mid", "sub/c.lrc", "sub/c.mid"}},
        {"a song as the output of another, with a name that is no song after it", {"a.zuno", "b.ZUNO", "notes.txt"}, 1,
         "Cannot open output file b.ZUNO: a song file is never replaced\n", {}},
        {"with an option, three names that are not all songs", {"--kar", "a.zuno", "b.ZUNO", "notes.txt"}, 2,
         "Two file names are needed\n" + HELP, {}},
        {"a .zuno name that is no file yet is the output, as ever", {"a.zuno", "new.zuno"}, 0,
         "Writing the MIDI buffer to the file... Done\n", {"new.zuno"}},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        std::filesystem::create_directory(folder / "sub");
        for (const char* song : {"a.zuno", "b.ZUNO", "sub/c.zuno"}) writeFile(folder / song, songFile(hiLyrics(), oneNote()));
        writeFile(folder / "notes.txt", bytesOf("not a song"));
        // Every file's bytes are taken before the run, so any change to an existing file is
        // caught, not only new files.
        const std::map<std::string, std::string> before = treeBelow(folder.path());
        const ProgramResult result = runMeldrix(folder, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.why << "\n" << result.out;
        EXPECT_TRUE(result.out.ends_with(c.report)) << c.why << "\n" << result.out;
        std::map<std::string, std::string> after = treeBelow(folder.path());
        std::vector<std::string> written;
        // New names come out of the ordered map already sorted, in the same order as each case's
        // `written` list.
        for (const auto& [name, content] : after) {
            const auto old = before.find(name);
            if (old == before.end()) {
                written.push_back(name);
            } else {
                EXPECT_EQ(old->second, content) << c.why << ": " << name << " changed";
            }
        }
        EXPECT_EQ(written, c.written) << c.why;
    }
}

TEST(Collection, NothingBelowTheOutputFolderOrInTheSongTreeTricksARun) {
    const std::string twoConverted = "2 songs: 2 converted, 0 converted with warnings, 0 failed\n";
    const std::string oneFailed = "2 songs: 1 converted, 0 converted with warnings, 1 failed\n";
    // 65 folders below songs: the last is one too deep to search.
    std::string deep = "songs";
    // Worked count: levels 0 to 64 make 65 folders below songs, so the 65th is one more than the
    // 64 that are searched.
    for (int level = 0; level <= 64; ++level) deep += "/" + std::to_string(level);
    struct Case {
        const char* why;
        std::function<void(const TemporaryFolder&)> plant;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string report;  // after the banner
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"links back up the tree: each folder is entered once",
         [](const TemporaryFolder& f) {
             // Both links point at songs itself, and "up" in songs/sub points back to songs, so
             // every one of them is reported as the same folder as songs.
             link(f, ".", "songs/l1");
             link(f, ".", "songs/l2");
             link(f, "..", "songs/sub/up");
         },
         {"songs"}, 0,
         "songs/l1: skipped: the same folder as songs\n"
         "songs/l2: skipped: the same folder as songs\n"
         "songs/sub/up: skipped: the same folder as songs\n" + twoConverted,
         {"a.mid", "sub/b.mid"}},
        {"a link in the output folder to a folder elsewhere is not followed",
         [](const TemporaryFolder& f) {
             std::filesystem::create_directory(f / "out");
             // The target is resolved from out, so out/sub leads to the folder's "elsewhere";
             // b.zuno's output would land there, and it is refused.
             link(f, "../elsewhere", "out/sub");
         },
         {"songs"}, 1, "songs/sub/b.zuno: not converted: the output's folder out/sub is a link\n" + oneFailed,
         {"a.mid", "sub -> ../elsewhere"}},
        {"a link in the output folder to a song is not written through",
         [](const TemporaryFolder& f) {
             std::filesystem::create_directory(f / "out");
             std::filesystem::create_symlink("../songs/sub/b.zuno", f / "out/a.mid");
         },
         {"songs"}, 1, "songs/a.zuno: not converted: the output out/a.mid is a link\n" + oneFailed,
         {"a.mid -> ../songs/sub/b.zuno", "sub/b.mid"}},
        {"a hard link in the output folder to a song is not replaced",
         [](const TemporaryFolder& f) {
             std::filesystem::create_directory(f / "out");
             // A hard link shares the song's file, so replacing out/a.mid would change
             // songs/sub/b.zuno; the run recognises it as one of the songs.
             std::filesystem::create_hard_link(f / "songs/sub/b.zuno", f / "out/a.mid");
         },
         {"songs"}, 1, "songs/a.zuno: not converted: the output out/a.mid is one of the songs\n" + oneFailed,
         {"a.mid", "sub/b.mid"}},
        {"a named pipe as an output is not opened (which would wait for ever)",
         [](const TemporaryFolder& f) {
             std::filesystem::create_directory(f / "out");
             // ASSERT_EQ inside the lambda only returns from the lambda, but a failure is still
             // recorded for the test.
             ASSERT_EQ(::mkfifo((f / "out/a.mid").c_str(), 0644), 0);
         },
         {"songs"}, 1, "songs/a.zuno: not converted: the output out/a.mid is not a file\n" + oneFailed,
         {"a.mid (not a file)", "sub/b.mid"}},
        {"the same folder named twice is searched once", [](const TemporaryFolder&) {}, {"songs", "./songs/"}, 0,
         "./songs/: skipped: the same folder as songs\n" + twoConverted, {"a.mid", "sub/b.mid"}},
        {"a song named and found in its folder is converted once", [](const TemporaryFolder&) {},
         {"songs/a.zuno", "./songs/"}, 0, twoConverted, {"a.mid", "sub/b.mid"}},
        {"a link to a song of the tree is that song, converted once",
         [](const TemporaryFolder& f) { std::filesystem::create_symlink("a.zuno", f / "songs/fav.zuno"); }, {"songs"},
         0, twoConverted, {"a.mid", "sub/b.mid"}},
        {"a folder too deep to search is a failure of the run",
         [deep](const TemporaryFolder& f) {
             std::filesystem::create_directories(f / deep);
             // This song is the only one below the too-deep folder, so the summary still counts 2
             // songs while the run's status is 1.
             writeFile(f / (deep + "/c.zuno"), songFile(hiLyrics(), oneNote()));
         },
         {"songs"}, 1,
         deep + ": not searched: more than 64 folders deep\n" +
             "2 songs: 2 converted, 0 converted with warnings, 0 failed; 1 folder not searched\n",
         {"a.mid", "sub/b.mid"}},
        {"names with C1 controls, direction marks and bytes that are not UTF-8 are escaped",
         [](const TemporaryFolder& f) {
             // The first name holds a C1 control and a direction mark, both valid UTF-8, and a
             // byte 0xFF that is not; each is shown as \x escapes, while caf\xC3\xA9 is valid
             // UTF-8 with no controls and is printed as it is.
             writeFile(f / "songs/bad\xC2\x85\xE2\x80\xAE\xFF.zuno", bytesOf("hello"));
             writeFile(f / "songs/caf\xC3\xA9.zuno", bytesOf("hello"));
         },
         {"songs"}, 1,
         "songs/bad\\xC2\\x85\\xE2\\x80\\xAE\\xFF.zuno: not converted: the file ends in the lyric section's header: cut short, or not a song file\n"
         "songs/caf\xC3\xA9.zuno: not converted: the file ends in the lyric section's header: cut short, or not a "
         "song file\n"
         "4 songs: 2 converted, 0 converted with warnings, 2 failed\n",
         {"a.mid", "sub/b.mid"}},
        {"one song", [](const TemporaryFolder&) {}, {"songs/a.zuno"}, 0,
         "1 song: 1 converted, 0 converted with warnings, 0 failed\n", {"a.mid"}},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        plantTwoSongs(folder);
        c.plant(folder);
        // The output folder is left out of the snapshot because the run is expected to write
        // there; everything else must stay unchanged.
        const std::map<std::string, std::string> before = treeBelow(folder.path(), "out");
        // One job keeps the report lines in a fixed order, so the whole output can be compared
        // exactly.
        std::vector<std::string> arguments = {"--out-dir", "out", "-j", "1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = runMeldrix(folder, arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.why;
        EXPECT_EQ(result.out, BANNER + c.report) << c.why;
        EXPECT_EQ(outputsIn(folder / "out"), c.outputs) << c.why;
        EXPECT_FALSE(anyHiddenBelow(folder / "out")) << c.why << ": a temporary file was left";
        EXPECT_TRUE(treeBelow(folder.path(), "out") == before) << c.why << ": something outside out was written";
    }
}

// Runs the program as an ordinary user, whom permissions bind (the tests may run as root), under
// the process limit given: setpriv and prlimit come with util-linux.
ProgramResult runAsOrdinaryUser(const TemporaryFolder& folder, std::vector<std::string> arguments,
                                const std::string& processLimit = "") {
    // The temporary folder is opened to every user, so the unprivileged user can enter it and
    // write the outputs.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::vector<std::string> command;
    // prlimit takes the limit, then "--", then the command it runs; the program's path follows
    // later in the same list.
    if (!processLimit.empty()) command = {"--nproc=" + processLimit, "--"};
    if (::geteuid() == 0) {
        // Only root can switch users; setpriv takes user and group 65534 and clears the
        // supplementary groups, so root's permission checks no longer apply.
        command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    command.push_back(MELDRIX_EXECUTABLE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Without a limit no prlimit is used: the first word is the program and the rest are its
    // arguments.
    if (processLimit.empty()) {
        const std::string program = command.front();
        command.erase(command.begin());
        return runProgram(program, command, folder.path());
    }
    return runProgram("/usr/bin/prlimit", command, folder.path());
}

TEST(Collection, AFolderThatCannotBeSearchedIsReportedAndFailsTheRun) {
    TemporaryFolder folder;
    plantTwoSongs(folder);
    std::filesystem::create_directory(folder / "songs/locked");
    writeFile(folder / "songs/locked/c.zuno", songFile(hiLyrics(), oneNote()));
    std::filesystem::create_directory(folder / "out");
    // The songs, the output and their contents are opened to all, so only songs/locked stands in
    // the unprivileged user's way.
    for (const char* path : {"songs", "songs/sub", "out"}) std::filesystem::permissions(folder / path, std::filesystem::perms::all);
    for (const char* path : {"songs/a.zuno", "songs/sub/b.zuno"}) {
        std::filesystem::permissions(folder / path, std::filesystem::perms::all);
    }
    // With no permissions, the folder cannot be listed by the user the run switches to, even
    // though it is found in the tree.
    std::filesystem::permissions(folder / "songs/locked", std::filesystem::perms::none);
    const ProgramResult result = runAsOrdinaryUser(folder, {"--out-dir", "out", "-j", "1", "songs"});
    std::filesystem::permissions(folder / "songs/locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    // c.zuno is never seen, so it is not counted among the songs; the folder alone is reported and
    // gives status 1.
    EXPECT_EQ(result.out, BANNER + "songs/locked: cannot be searched\n"
                                   "2 songs: 2 converted, 0 converted with warnings, 0 failed; 1 folder not searched\n");
    EXPECT_EQ(outputsIn(folder / "out"), (std::vector<std::string>{"a.mid", "sub/b.mid"}));
}

TEST(Collection, ThreadsThatCannotBeMadeLeaveTheSongsToThoseThatCould) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "songs");
    std::filesystem::create_directory(folder / "out");
    std::filesystem::permissions(folder / "songs", std::filesystem::perms::all);
    std::filesystem::permissions(folder / "out", std::filesystem::perms::all);
    std::vector<std::string> expected;
    for (int song = 0; song < 40; ++song) {
        const std::string name = "song" + std::to_string(song);
        writeFile(folder / ("songs/" + name + ".zuno"), songFile(hiLyrics(), oneNote()));
        expected.push_back(name + ".mid");
    }
    std::sort(expected.begin(), expected.end());
    // A process limit of 3: the program's own thread and at most two more.
    const ProgramResult limited = runAsOrdinaryUser(folder, {"--out-dir", "out", "-j", "64", "songs"}, "3");
    EXPECT_EQ(limited.exitStatus, 0) << limited.out << limited.err;
    EXPECT_TRUE(limited.out.ends_with("40 songs: 40 converted, 0 converted with warnings, 0 failed\n")) << limited.out;
    EXPECT_EQ(outputsIn(folder / "out"), expected);
    if (SHADOW_MEMORY_BUILD) return;  // an address-space limit means nothing under a sanitizer's shadow memory
    // 64 MiB of address space: room for a few threads' stacks, and for few songs' memory beside
    // them. A song that runs out of memory among others is converted again alone, at the end.
    std::filesystem::remove_all(folder / "out");
    // This run starts from an empty output folder again, so every file listed afterwards was
    // written under the memory limit.
    const ProgramResult small =
        runProgramWithin(MELDRIX_EXECUTABLE, {"--out-dir", "out", "-j", "64", "songs"}, folder.path(), 64 * 1024 * 1024);
    EXPECT_EQ(small.exitStatus, 0) << small.out << small.err;
    EXPECT_TRUE(small.out.ends_with("40 songs: 40 converted, 0 converted with warnings, 0 failed\n")) << small.out;
    EXPECT_EQ(outputsIn(folder / "out"), expected);
}

TEST(Collection, AnyNumberOfJobsWorksBeyondTheTemporaryFilesThatMayBeInBeing) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "songs");
    const std::vector<std::uint8_t> song = songFile(hiLyrics(), oneNote());
    // Each song is converted with status 0 and gives no line of its own, so the output is just the
    // banner and the summary.
    for (int index = 0; index < 400; ++index) writeFile(folder / ("songs/" + std::to_string(index) + ".zuno"), song);
    // 9999 is the largest job count accepted, far more than there are songs.
    const ProgramResult result = runMeldrix(folder, {"--out-dir", "out", "-j", "9999", "songs"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, BANNER + "400 songs: 400 converted, 0 converted with warnings, 0 failed\n");
    EXPECT_EQ(outputsIn(folder / "out").size(), 400u);
    // With this many jobs running at once, no temporary file may be left behind.
    EXPECT_FALSE(anyHiddenBelow(folder / "out"));
}

TEST(Collection, ASignalAtAnyMomentLeavesNoTemporaryFileAndEachSongsOutputsAllOldOrAllNew) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "songs");
    const SongRecords records = realisticSong(5, 2000, 6000);
    const std::vector<std::uint8_t> song = songFile(records.lyrics, records.music);
    // 150 larger songs make each run last long enough for the signal to arrive in the middle of
    // it.
    constexpr int SONGS = 150;
    for (int index = 0; index < SONGS; ++index) writeFile(folder / ("songs/" + std::to_string(index) + ".zuno"), song);
    const std::map<std::string, std::string> songsBefore = treeBelow(folder / "songs");
    const std::string older = "an older conversion";
    // Each run is ended at another moment, by SIGTERM and by SIGINT: half of them after a delay
    // from 0 to 110 ms, the others as soon as the first new output is in place, while a batch
    // of songs is being put in place, whatever the machine's speed.
    int mixed = 0;
    for (int run = 0; run < 24; ++run) {
        std::filesystem::create_directory(folder / "out");
        for (int index = 0; index < SONGS; ++index) {
            // Both outputs of each song hold the same old text beforehand, so a song half replaced
            // shows up as one old file and one new one.
            for (const char* extension : {".kar", ".lrc"}) writeFile(folder / ("out/" + std::to_string(index) + extension), bytesOf(older));
        }
        // Written just before the run, this file's time is the mark that `find -newer` compares
        // the new outputs with.
        writeFile(folder / "older", bytesOf(older));
        // Worked order: runs 0 and 1 use TERM, runs 2 and 3 INT, then the pair alternates.
        const std::string signal = run / 2 % 2 == 0 ? "TERM" : "INT";
        char delay[16];
        // Worked delay: run 6 formats "0.060" and sleeps 60 ms; only even runs sleep.
        std::snprintf(delay, sizeof delay, "0.%03d", run * 10);
        const std::string wait = run % 2 == 0 ? "sleep " + std::string(delay)
                                              : "for i in $(seq 20000); do [ -n \"$(find out -newer older -name '*.kar' -print -quit)\" ] && break; done";
        const ProgramResult result = runProgram(
            "/bin/bash",
            {"-c", "set -m; '" MELDRIX_EXECUTABLE "' --kar --lrc --out-dir out -j 4 songs > /dev/null & " + wait + "; kill -" +
                       signal + " $!; wait $!; echo $?"},
            folder.path());
        // The echoed status of `wait $!` is the only output of the shell; the program's own output
        // goes to /dev/null.
        const int status = std::stoi(result.out);
        // 0 means the run ended before the signal; otherwise the shell reports 128 plus the
        // signal's number, 15 for TERM and 2 for INT.
        EXPECT_TRUE(status == 0 || status == 128 + (signal == "TERM" ? 15 : 2)) << result.out;
        EXPECT_FALSE(anyHiddenBelow(folder / "out")) << "run " << run << " ended by SIG" << signal << " after " << wait;
        int newSongs = 0;
        for (int index = 0; index < SONGS; ++index) {
            const bool karIsOld = readFile(folder / ("out/" + std::to_string(index) + ".kar")) == bytesOf(older);
            const bool lrcIsOld = readFile(folder / ("out/" + std::to_string(index) + ".lrc")) == bytesOf(older);
            EXPECT_EQ(karIsOld, lrcIsOld) << "song " << index << " of run " << run << ": one output old, the other new";
            newSongs += karIsOld ? 0 : 1;
        }
        // A run counts as mixed only when some songs, but not all of them, were replaced.
        mixed += newSongs != 0 && newSongs != SONGS ? 1 : 0;
        std::filesystem::remove_all(folder / "out");
    }
    EXPECT_GT(mixed, 0) << "no run was ended between songs: the test shows nothing";
    // However the runs ended, the songs themselves must keep their bytes.
    EXPECT_TRUE(treeBelow(folder / "songs") == songsBefore);
}

TEST(Collection, AProgramSwappingLinksIntoTheOutputFolderNeverRedirectsAWrite) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "songs");
    std::filesystem::create_directories(folder / "out");
    writeFile(folder / "songs/a.zuno", songFile(hiLyrics(), oneNote()));
    const std::vector<std::uint8_t> victim = bytesOf("not the runner's to write");
    // Each victim file lies outside the output folder, and the swapping links point to it.
    writeFile(folder / "victim.mid", victim);
    writeFile(folder / "victim.lrc", victim);
    // Flips each output's name between a link to a file outside and nothing, as fast as it can.
    std::atomic<bool> running{true};
    // The thread keeps creating each output's name as a link to a victim and removing it again, so
    // the run may meet the link at any moment.
    std::thread swapper([&] {
        const std::string outputs[] = {folder / "out/a.mid", folder / "out/a.lrc"};
        const std::string victims[] = {folder / "victim.mid", folder / "victim.lrc"};
        while (running) {
            for (int index = 0; index < 2; ++index) {
                ::symlink(victims[index].c_str(), outputs[index].c_str());
                ::unlink(outputs[index].c_str());
            }
        }
    });
    int converted = 0;
    for (int run = 0; run < 500; ++run) {
        // A run may fail when it meets a link; only the runs that succeed are counted.
        const ProgramResult result = runMeldrix(folder, {"--lrc", "-j", "1", "--out-dir", "out", "songs"});
        converted += result.exitStatus == 0 ? 1 : 0;
        // The first run that changes a victim is reported, and the loop stops there.
        if (readFile(folder / "victim.mid") != victim || readFile(folder / "victim.lrc") != victim) {
            ADD_FAILURE() << "run " << run << " wrote through a link:\n" << result.out;
            break;
        }
    }
    // The flag is atomic, so the thread sees it and stops; it must be joined before the folder
    // goes away.
    running = false;
    swapper.join();
    EXPECT_FALSE(anyHiddenBelow(folder / "out"));
    std::cout << converted << " of 500 runs converted the song, the others refused a link they met\n";
}

TEST(Collection, TheProgressBarFitsANarrowTerminal) {
    SongTree tree;
    const ProgramResult result = runProgram(
        "/usr/bin/script",
        {"-qec", std::string("stty cols 24; '") + MELDRIX_EXECUTABLE + "' --out-dir out -j 1 songs", "/dev/null"},
        tree.folder.path());
    const std::string clear = "\r\x1b[K";
    // Worked width: 17 cells with 3 of 5 songs done shows 17 × 3 / 5 = 10.2, so 10 '#' and 7 '.';
    // with the count, the line is exactly 23 columns.
    EXPECT_NE(result.out.find(clear + "[##########.......] 3/5"), std::string::npos) << result.out;
    // Every redraw of the bar stays within 23 columns: it never wraps.
    for (std::size_t at = result.out.find(clear + "["); at != std::string::npos; at = result.out.find(clear + "[", at + 1)) {
        const std::size_t end = result.out.find_first_of("\r\n", at + clear.size());
        // The erase sequence takes no columns, so only the text after it is measured: 23, one less
        // than the width.
        EXPECT_LE(end - at - clear.size(), 23u) << result.out.substr(at, end - at);
    }
}

}  // namespace
}  // namespace meldrix::testing
