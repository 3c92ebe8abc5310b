// A collection's outputs are made relative to folders held open: a link swapped in for an
// output's name or for a folder at the last moment before the rename never redirects a write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "command_line.h"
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

// The real system, the console text kept.
class Recorder final : public System {
public:
    std::string text;
    void writeConsole(ConsoleStream, std::string_view more) override { text.append(more); }
    std::unique_ptr<SongReader> openSong(const std::string& path) override { return real_->openSong(path); }
    std::optional<OutputTarget> checkOutput(const std::string& path, const std::string& song) override {
        return real_->checkOutput(path, song);
    }
    std::optional<OpenFile> createTemporary(const OutputTarget& target) override { return real_->createTemporary(target); }
    std::optional<OpenFile> openDirect(const OutputTarget& target) override { return real_->openDirect(target); }
    bool write(OpenFile& file, std::span<const std::uint8_t> bytes) override { return real_->write(file, bytes); }
    bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return real_->writeAt(file, offset, bytes);
    }
    bool close(OpenFile& file) override { return real_->close(file); }
    bool place(std::span<const Placement> placements) override { return real_->place(placements); }
    void discard(OpenFile& file) override { real_->discard(file); }
    PathKind pathKind(const std::string& path) override { return real_->pathKind(path); }
    std::optional<FileIdentity> identityOf(const std::string& path) override { return real_->identityOf(path); }
    std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override { return real_->listFolder(path); }
    bool makeFolders(const std::string& path) override { return real_->makeFolders(path); }
    FolderHandle openFolder(const std::string& path) override { return real_->openFolder(path); }
    Entered enterFolder(const Folder& folder, const std::string& name) override { return real_->enterFolder(folder, name); }
    PathKind entryKind(const Folder& folder, const std::string& name) override { return real_->entryKind(folder, name); }
    std::optional<FileIdentity> entryIdentity(const Folder& folder, const std::string& name) override {
        return real_->entryIdentity(folder, name);
    }
    std::optional<unsigned> terminalWidth(ConsoleStream) override { return std::nullopt; }
    std::unique_ptr<WordsEncoding> wordsEncoding(const CodePage& page) override { return real_->wordsEncoding(page); }
    std::string detectCodePage(std::span<const std::uint8_t> words) override { return real_->detectCodePage(words); }

private:
    std::unique_ptr<System> real_ = makeSystem();
};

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
        Recorder system;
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

}  // namespace
}  // namespace meldrix::cli
