// A collection's outputs are made relative to folders held open: a link swapped in for an
// output's name or for a folder at the last moment before the rename never redirects a write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "command_line.h"
#include "forwarding_system.h"
#include "messages.h"
#include "support/run_program.h"
#include "support/song_builder.h"
#include "system.h"

namespace meldrix::cli {
namespace {

using testing::TemporaryFolder;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> hiSong() {
    std::vector<std::uint8_t> lyrics;
    testing::addLyricRecord(lyrics, 'H', 0);
    testing::addLyricRecord(lyrics, 'i', 27);
    std::vector<std::uint8_t> music;
    testing::addMusicRecord(music, 0, 60, 0x00, 0x3C, 0x64);
    return testing::songFile(lyrics, music);
}

// The swap the hook makes, once, just before the output of that name is put in place.
std::string swapBefore;
std::function<void()> swap;
void swapBeforeRenaming(const OutputTarget& target) {
    if (swap && target.name == swapBefore) std::exchange(swap, nullptr)();
}

TEST(OutputPlacement, ALinkSwappedInAtTheLastMomentIsReplacedNeverFollowed) {
    struct Case {
        const char* why;
        const char* swappedName;  // the output whose rename the swap comes just before
        // What the attacker does then, in the folder `root`.
        std::function<void(const std::filesystem::path& root)> swap;
        std::vector<const char*> outputs;  // where the song's outputs end up, below root
    };
    const Case cases[] = {
        {"the MIDI file's name becomes a link to a file outside", "a.mid",
         [](const std::filesystem::path& root) { std::filesystem::create_symlink("../../outside/victim", root / "out/sub/a.mid"); },
         {"out/sub/a.lrc", "out/sub/a.mid"}},
        {"the .lrc's name becomes a link to a file outside", "a.lrc",
         [](const std::filesystem::path& root) { std::filesystem::create_symlink(root / "outside/victim", root / "out/sub/a.lrc"); },
         {"out/sub/a.lrc", "out/sub/a.mid"}},
        {"the folder is moved away and a link to a folder outside takes its name", "a.mid",
         [](const std::filesystem::path& root) {
             std::filesystem::rename(root / "out/sub", root / "out/moved");
             std::filesystem::create_directory_symlink(root / "outside", root / "out/sub");
         },
         {"out/moved/a.lrc", "out/moved/a.mid"}},
    };
    test_hooks::beforeRenaming = swapBeforeRenaming;
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const std::filesystem::path root = folder.path();
        std::filesystem::create_directories(root / "songs/sub");
        std::filesystem::create_directories(root / "outside");
        testing::writeFile(root / "songs/sub/a.zuno", hiSong());
        testing::writeFile(root / "outside/victim", bytesOf("not the runner's to write"));
        swapBefore = c.swappedName;
        swap = [&] { c.swap(root); };
        TestSystem system;
        const int status = runCommandLine({"--lrc", "-j", "1", "--out-dir", root / "out", root / "songs"}, system);
        EXPECT_EQ(status, EXIT_DONE) << c.why << "\n" << system.text;
        EXPECT_FALSE(swap) << c.why << ": the hook never came";
        EXPECT_EQ(testing::readFile(root / "outside/victim"), bytesOf("not the runner's to write")) << c.why;
        EXPECT_EQ(std::vector<std::string>(1, "victim"), [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(root / "outside")) names.push_back(entry.path().filename());
            return names;
        }()) << c.why << ": nothing was made outside";
        for (const char* output : c.outputs) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(root / output))) << c.why << ": " << output;
        }
    }
    test_hooks::beforeRenaming = nullptr;
}

// Watches durability: which temporary files were made durable, by a flush of their own or with
// a batch, before each was renamed into place.
class DurabilityWatch final : public ForwardingFiles {
public:
    int ownFlushes = 0;    // temporary files flushed one by one
    int batchFlushes = 0;  // makeDurable calls
    int placed = 0;        // temporary files renamed into place
    std::vector<std::string> placedBeforeDurable;

    bool close(OpenFile& file, Flush flush) override {
        if (!file.temporaryName.empty() && flush == Flush::Now) {
            ++ownFlushes;
            durable_.insert(file.temporaryName);
        }
        return ForwardingFiles::close(file, flush);
    }
    bool makeDurable(std::span<const Placement> placements) override {
        ++batchFlushes;
        for (const Placement& placement : placements) {
            if (placement.temporary != nullptr && !placement.temporary->temporaryName.empty()) {
                durable_.insert(placement.temporary->temporaryName);
            }
        }
        return ForwardingFiles::makeDurable(placements);
    }
    bool place(std::span<const Placement> placements, Flush flush) override {
        for (const Placement& placement : placements) {
            if (placement.temporary == nullptr) continue;
            ++placed;
            if (!durable_.contains(placement.temporary->temporaryName)) placedBeforeDurable.push_back(placement.target->name);
        }
        return ForwardingFiles::place(placements, flush);
    }

private:
    std::set<std::string> durable_;
};

TEST(OutputPlacement, EveryOutputIsDurableBeforeItsRenameAndACollectionFlushesOnceABatch) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "songs");
    constexpr int SONGS = 300;
    for (int index = 0; index < SONGS; ++index) testing::writeFile(folder / ("songs/" + std::to_string(index) + ".zuno"), hiSong());
    DurabilityWatch collection;
    TestSystem collectionSystem(collection);
    ASSERT_EQ(runCommandLine({"--kar", "--lrc", "-j", "2", "--out-dir", folder / "out", folder / "songs"}, collectionSystem), EXIT_DONE)
        << collectionSystem.text;
    EXPECT_EQ(collection.placed, 2 * SONGS);
    EXPECT_EQ(collection.placedBeforeDurable, std::vector<std::string>{});
    EXPECT_EQ(collection.ownFlushes, 0) << "no file of a collection is flushed on its own";
    EXPECT_GE(collection.batchFlushes, 2);
    EXPECT_LE(collection.batchFlushes, 10) << "a flush for each batch of songs, not for each of their 600 files";

    // A single run makes its own files durable, each before its rename.
    DurabilityWatch single;
    TestSystem singleSystem(single);
    ASSERT_EQ(runCommandLine({"--lrc", folder / "songs/0.zuno", folder / "one.mid"}, singleSystem), EXIT_DONE) << singleSystem.text;
    EXPECT_EQ(single.placed, 2);
    EXPECT_EQ(single.placedBeforeDurable, std::vector<std::string>{});
    EXPECT_EQ(single.ownFlushes, 2);
    EXPECT_EQ(single.batchFlushes, 0);
}

}  // namespace
}  // namespace meldrix::cli
