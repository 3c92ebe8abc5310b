// The program run in-process over an operating-system interface that fails on cue: whatever
// call fails, and whenever, an existing output keeps its bytes and no file is left behind.
#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forwarding_system.h"
#include "messages.h"
#include "support/run_program.h"
#include "support/song_builder.h"
#include "support/song_generator.h"
#include "system.h"

namespace meldrix::cli {
namespace {

using testing::TemporaryFolder;

// The kinds of file call FaultyFiles counts; each value indexes counts_, so the five entries there
// must keep this list's order and size.
enum class Call { CreateTemporary, Write, WriteAt, Close, Replace };

// The real files, but the nth call of one kind fails (counted from 0).
class FaultyFiles final : public ForwardingFiles {
public:
    // nth is the zero-based index, among calls of the failing kind, of the one that fails. With -1
    // no count ever matches, so the double then only counts calls and passes every one on.
    FaultyFiles(Call failing, int nth) : failing_(failing), nth_(nth) {}
    // Counts every call of a kind made so far, including the failing one. A test that checks
    // calls(c.call) > c.nth knows the planned failure was reached: nth 2 needs at least three
    // calls of that kind.
    int calls(Call call) const { return counts_[static_cast<int>(call)]; }

    std::optional<OpenFile> createTemporary(const OutputTarget& target) override {
        if (fails(Call::CreateTemporary)) return std::nullopt;
        return ForwardingFiles::createTemporary(target);
    }
    bool write(OpenFile& file, std::span<const std::uint8_t> bytes) override {
        // The failing write still passes on half the block, rounded down (a 4097-byte block leaves
        // 2048 bytes). The temporary file then holds stray bytes that the run has to get rid of,
        // not just an empty file.
        if (fails(Call::Write)) {
            // Part of the block gets through, as on a disk that fills up.
            ForwardingFiles::write(file, bytes.first(bytes.size() / 2));
            return false;
        }
        return ForwardingFiles::write(file, bytes);
    }
    bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (fails(Call::WriteAt)) return false;
        return ForwardingFiles::writeAt(file, offset, bytes);
    }
    bool close(OpenFile& file, Flush flush) override {
        const bool closed = ForwardingFiles::close(file, flush);  // a failed flush still closes the file
        // The reported result joins the planned failure with any real one, so a real close error
        // still shows through.
        return !fails(Call::Close) && closed;
    }
    bool place(std::span<const Placement> placements, Flush flush) override {
        // The whole span of placements goes through one place call. Failing here returns before
        // anything is forwarded, so no output has been renamed.
        if (fails(Call::Replace)) return false;
        return ForwardingFiles::place(placements, flush);
    }

private:
    // Counts the call whatever its kind, so every count stays exact. The post-increment compares
    // the count from before this call, which is why nth counts from 0.
    bool fails(Call call) { return counts_[static_cast<int>(call)]++ == nth_ && call == failing_; }

    Call failing_;
    int nth_;
    int counts_[5] = {};
};

// Sorted names of the folder's entries, so a comparison with an expected list does not depend on
// listing order. A temporary file left behind shows up as an extra name.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Large enough that each track passes the writer's buffer, so each chunk's length is filled in
// with a rewrite.
std::vector<std::uint8_t> largeSong() {
    const testing::SongRecords records = testing::realisticSong(9, 20000, 40000);
    return testing::songFile(records.lyrics, records.music);
}

TEST(CommandLine, AFailingFileCallLeavesTheOutputAsItWasAndNoFileBehind) {
    const std::vector<std::uint8_t> song = largeSong();
    const struct {
        const char* why;
        Call call;
        int nth;
    } cases[] = {
        {"the temporary file cannot be made", Call::CreateTemporary, 0},
        {"the first block is refused", Call::Write, 0},
        {"a later block is refused", Call::Write, 2},
        {"filling in a chunk length fails", Call::WriteAt, 0},
        {"flushing to the disk or closing fails", Call::Close, 0},
        {"the rename fails", Call::Replace, 0},
    };
    // Each case starts in a fresh folder with an existing out.mid. The checks after the run can
    // then tell an untouched file from one that was replaced or truncated.
    for (const auto& c : cases) {
        TemporaryFolder folder;
        testing::writeFile(folder / "song.zuno", song);
        testing::writeFile(folder / "out.mid", bytesOf("an older conversion"));
        FaultyFiles files(c.call, c.nth);
        TestSystem system(files);
        const int status = runCommandLine({folder / "song.zuno", folder / "out.mid"}, system);
        EXPECT_EQ(status, EXIT_NOT_CONVERTED) << c.why;
        EXPECT_GT(files.calls(c.call), c.nth) << c.why << ": the failing call was never made";
        // The failure message must end the console text, right after the writing step was
        // announced.
        EXPECT_TRUE(system.text.ends_with("Writing the MIDI buffer to the file... Cannot write output file " +
                                          folder / "out.mid" + "\n"))
            << c.why;
        EXPECT_EQ(testing::readFile(folder / "out.mid"), bytesOf("an older conversion")) << c.why;
        // Only the two files that were there before the run. The temporary file, made in every
        // case but the first, must be gone.
        EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"out.mid", "song.zuno"})) << c.why;
    }
}

TEST(CommandLine, AFailureOfEitherOutputLeavesBothAsTheyWere) {
    // With --lrc a song has two outputs: whichever fails, and wherever, neither is replaced.
    const std::vector<std::uint8_t> song = largeSong();
    // With nth -1 nothing fails: this run only counts how many write calls a successful --lrc
    // conversion makes, so the cases below can aim at the last one.
    FaultyFiles counting(Call::Write, -1);
    {
        TemporaryFolder folder;
        testing::writeFile(folder / "song.zuno", song);
        // The TestSystem here is a temporary; it lives to the end of this statement, which covers
        // the whole run.
        ASSERT_EQ(runCommandLine({"--lrc", folder / "song.zuno", folder / "out.mid"}, TestSystem(counting)), EXIT_DONE);
    }
    // writes - 1 is the index of the run's final write call. The table below names it the .lrc's
    // last block, which depends on the .lrc being written last.
    const int writes = counting.calls(Call::Write);
    const struct {
        const char* why;
        Call call;
        int nth;
        const char* failing;  // the output named
    } cases[] = {
        {"the .lrc's temporary file cannot be made", Call::CreateTemporary, 1, "out.lrc"},
        {"the .lrc's last block is refused", Call::Write, writes - 1, "out.lrc"},
        {"the MIDI file's first block is refused", Call::Write, 0, "out.mid"},
        {"flushing the .lrc fails", Call::Close, 1, "out.lrc"},
        {"putting them in place fails", Call::Replace, 0, "out.mid"},
    };
    // CreateTemporary and Close at index 1 hit the second output's file, the .lrc in the table.
    // Replace at index 0 is the one place call that would put both outputs in place. Every case
    // must leave both older files and no third name.
    for (const auto& c : cases) {
        TemporaryFolder folder;
        testing::writeFile(folder / "song.zuno", song);
        testing::writeFile(folder / "out.mid", bytesOf("an older conversion"));
        testing::writeFile(folder / "out.lrc", bytesOf("older words"));
        FaultyFiles files(c.call, c.nth);
        TestSystem system(files);
        EXPECT_EQ(runCommandLine({"--lrc", folder / "song.zuno", folder / "out.mid"}, system), EXIT_NOT_CONVERTED) << c.why;
        EXPECT_GT(files.calls(c.call), c.nth) << c.why << ": the failing call was never made";
        // Only the output named in the table ends the text, so this checks which of the two
        // outputs the failure was charged to.
        EXPECT_TRUE(system.text.ends_with("Cannot write output file " + folder / c.failing + "\n")) << c.why << system.text;
        EXPECT_EQ(testing::readFile(folder / "out.mid"), bytesOf("an older conversion")) << c.why;
        EXPECT_EQ(testing::readFile(folder / "out.lrc"), bytesOf("older words")) << c.why;
        EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"out.lrc", "out.mid", "song.zuno"})) << c.why;
    }
}

TEST(CommandLine, WithNothingFailingTheSameRunWritesTheFile) {
    // The control for the test above: the same song and calls convert.
    TemporaryFolder folder;
    testing::writeFile(folder / "song.zuno", largeSong());
    // The same FaultyFiles with nothing failing, so the cases above fail only through the call
    // they plan.
    FaultyFiles files(Call::Write, -1);
        TestSystem system(files);
    EXPECT_EQ(runCommandLine({folder / "song.zuno", folder / "out.mid"}, system), EXIT_DONE);
    // More than two writes shows that the Write case with nth 2 in the first test was reachable.
    EXPECT_GT(files.calls(Call::Write), 2);
    EXPECT_EQ(files.calls(Call::WriteAt), 2);  // both tracks passed the buffer: each length is filled in later
    std::vector<std::uint8_t> inMemory;
    // The file on disk must match a conversion done wholly in memory, byte for byte. That shows
    // each chunk length rewritten later landed at the right offset.
    EXPECT_TRUE(convertSong(testing::readFile(folder / "song.zuno"), inMemory).converted());
    EXPECT_TRUE(testing::readFile(folder / "out.mid") == inMemory);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"out.mid", "song.zuno"}));
}

TEST(CommandLine, ARunThatStopsEarlyLeavesNoTemporaryFile) {
    // A delta time no MIDI file can hold, after the lyric track has reached the file: the
    // temporary file exists when the run stops.
    const testing::SongRecords records = testing::realisticSong(9, 20000, 10);
    std::vector<std::uint8_t> music;
    for (std::size_t i = 0; i < 0x0FFFFFFF / 255 + 1; ++i) testing::addMusicRecord(music, 255, 0, 0x10, 0, 0);
    testing::addMusicRecord(music, 0, 0, 0xB0, 7, 100);
    TemporaryFolder folder;
    testing::writeFile(folder / "song.zuno", testing::songFile(records.lyrics, music));
    FaultyFiles files(Call::Write, -1);
        TestSystem system(files);
    // This run stops after the temporary file has been written, so it checks that a stop on this
    // path removes it too, not only the failing calls above.
    EXPECT_EQ(runCommandLine({folder / "song.zuno", folder / "out.mid"}, system), EXIT_NOT_CONVERTED);
    EXPECT_GT(files.calls(Call::Write), 0) << "the temporary file was never written";
    EXPECT_TRUE(system.text.ends_with("Track too long for a MIDI file\n"));
    // Neither out.mid nor a temporary file: with no older output, a failed run leaves the folder
    // as it found it.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"song.zuno"}));
}

}  // namespace
}  // namespace meldrix::cli
