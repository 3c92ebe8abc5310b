// The Windows side of the operating-system interface, in-process: names in any script and
// spelling, the song refused under any of its names, devices, folders, long paths, and
// conversions from several threads at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "meldrix/meldrix.h"
#include "output_file.h"
#include "support/song_builder.h"
#include "support/song_generator.h"
#include "system.h"

namespace meldrix::cli {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}
fs::path pathOf(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

// The MIDI file the library makes of a song in memory.
std::vector<std::uint8_t> inMemory(const std::vector<std::uint8_t>& song) {
    std::vector<std::uint8_t> midi;
    convertSong(song, midi);
    return midi;
}

void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(pathOf(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::uint8_t> readBytes(const std::string& name) {
    std::ifstream file(pathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pathOf(folder))) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder in the user's temporary folder, removed with what it holds.
class Folder {
public:
    Folder() {
        static std::atomic<int> count{0};
        path_ = utf8(fs::temp_directory_path() /
                     ("meldrix-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++)));
        fs::create_directories(pathOf(path_));
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(pathOf(path_), ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    // With Windows' separator; the tests spell some names with "/" themselves.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Large enough that each track passes the writer's buffer: each chunk length is filled in after
// later bytes were written, so a rewrite that left the file position behind would show.
const std::vector<std::uint8_t>& largeSong() {
    static const std::vector<std::uint8_t> song = [] {
        const testing::SongRecords records = testing::realisticSong(5, 20000, 40000);
        return testing::songFile(records.lyrics, records.music);
    }();
    return song;
}

// What the program does with a song and an output name, without its console text.
bool convertFile(System& system, const std::string& songPath, const std::string& outputPath) {
    const std::unique_ptr<SongReader> song = system.openSong(songPath);
    const std::optional<OutputTarget> target = system.checkOutput(outputPath, songPath);
    if (!song || !target) return false;
    OutputFile output(system, *target);
    Observer quiet;
    return convertSong(*song, output, quiet).converted() && output.commit();
}

TEST(WindowsSystem, ConvertsToTheLibrarysBytesUnderAnyNameAndOverAnExistingFile) {
    const std::vector<std::uint8_t> expected = inMemory(largeSong());
    const struct {
        const char* song;
        const char* output;
    } cases[] = {
        {"song.zuno", "out.mid"},
        {"Песня.zuno", "Песня.mid"},
        {"きらきら星.zuno", "sub\\dir\\きらきら星.mid"},
        {"Chanson d'été.zuno", "sub/dir/Chanson d'été.mid"},
        {"song.zuno", "sub\\dir/mixed separators.mid"},
    };
    for (const auto& c : cases) {
        Folder folder;
        fs::create_directories(pathOf(folder / "sub\\dir"));
        writeBytes(folder / c.song, largeSong());
        const std::unique_ptr<System> system = makeSystem();
        for (int run = 0; run < 2; ++run) {  // the second replaces the first
            ASSERT_TRUE(convertFile(*system, folder / c.song, folder / c.output)) << c.output << ", run " << run;
            EXPECT_TRUE(readBytes(folder / c.output) == expected) << c.output << ", run " << run;
        }
        // No temporary file is left beside the output.
        const std::string outputFolder = utf8(pathOf(folder / c.output).parent_path());
        EXPECT_EQ(entriesOf(outputFolder).size(), outputFolder == folder.path() ? 3u : 1u) << c.output;
    }
}

TEST(WindowsSystem, TheSongIsRefusedAsItsOwnOutputUnderAnyName) {
    Folder folder;
    writeBytes(folder / "Song.zuno", largeSong());
    fs::create_directories(pathOf(folder / "sub"));
    ASSERT_TRUE(
        ::CreateHardLinkW(pathOf(folder / "linked.zuno").c_str(), pathOf(folder / "Song.zuno").c_str(), nullptr));
    const std::string song = folder / "Song.zuno";
    const std::string spellings[] = {
        song,
        folder.path() + "/Song.zuno",
        folder / "SONG.ZUNO",
        folder / ".\\Song.zuno",
        folder / "sub\\..\\Song.zuno",
        folder / "linked.zuno",  // a hard link: another name, the same file
    };
    const std::unique_ptr<System> system = makeSystem();
    for (const std::string& output : spellings) EXPECT_FALSE(system->checkOutput(output, song)) << output;
    // The control: another name in the same folder takes the file.
    const std::optional<OutputTarget> other = system->checkOutput(folder / "Song.mid", song);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->replaceable);
}

TEST(WindowsSystem, AnOutputThatCannotTakeTheFileIsRefusedBeforeAnythingIsWritten) {
    Folder folder;
    writeBytes(folder / "song.zuno", largeSong());
    writeBytes(folder / "read-only.mid", {1, 2, 3});
    ::SetFileAttributesW(pathOf(folder / "read-only.mid").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(pathOf(folder / "folder"));
    const std::string refused[] = {
        "", folder / "folder", folder / "folder\\", folder / "missing\\out.mid", folder / "read-only.mid",
    };
    const std::unique_ptr<System> system = makeSystem();
    for (const std::string& output : refused) EXPECT_FALSE(system->checkOutput(output, folder / "song.zuno")) << output;
    ::SetFileAttributesW(pathOf(folder / "read-only.mid").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"folder", "read-only.mid", "song.zuno"}));
}

TEST(WindowsSystem, TheNullDeviceTakesTheBytesAndNoFileIsMade) {
    Folder folder;
    writeBytes(folder / "song.zuno", largeSong());
    const std::unique_ptr<System> system = makeSystem();
    for (const std::string output : {"NUL", "nul", "NUL:"}) {
        const std::optional<OutputTarget> target = system->checkOutput(output, folder / "song.zuno");
        ASSERT_TRUE(target) << output;
        EXPECT_FALSE(target->replaceable) << output;
        EXPECT_FALSE(target->isStandardOutput) << output;
        EXPECT_TRUE(convertFile(*system, folder / "song.zuno", output)) << output;
        EXPECT_EQ(system->pathKind(output), PathKind::Other) << output;
    }
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"song.zuno"}));
}

TEST(WindowsSystem, ADiscardedTemporaryFileIsRemovedAndTheTargetKept) {
    Folder folder;
    writeBytes(folder / "out.mid", {'o', 'l', 'd'});
    const std::unique_ptr<System> system = makeSystem();
    const std::optional<OutputTarget> target = system->checkOutput(folder / "out.mid", folder / "song.zuno");
    ASSERT_TRUE(target);
    {
        OutputFile output(*system, *target);
        ASSERT_TRUE(output.write(largeSong()));  // the temporary file exists, with bytes in it
        EXPECT_EQ(entriesOf(folder.path()).size(), 2u);
    }  // dropped without a commit, as after an early stop
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"out.mid"}));
    EXPECT_EQ(readBytes(folder / "out.mid"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(WindowsSystem, SeveralThreadsConvertIntoOneFolderAtOnce) {
    Folder folder;
    constexpr int SONGS = 8;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int index = 0; index < SONGS; ++index) {
        const testing::SongRecords records = testing::realisticSong(static_cast<std::uint32_t>(index), 3000, 6000);
        const std::vector<std::uint8_t> song = testing::songFile(records.lyrics, records.music);
        writeBytes(folder / ("song" + std::to_string(index) + ".zuno"), song);
        if (index % 2 == 0) writeBytes(folder / ("song" + std::to_string(index) + ".mid"), {'o', 'l', 'd'});
        expected.push_back(inMemory(song));
    }
    const std::unique_ptr<System> system = makeSystem();
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < SONGS; ++index) {
        threads.emplace_back([&, index] {
            const std::string name = folder / ("song" + std::to_string(index));
            if (convertFile(*system, name + ".zuno", name + ".mid")) ++converted;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(converted, SONGS);
    for (int index = 0; index < SONGS; ++index) {
        EXPECT_TRUE(readBytes(folder / ("song" + std::to_string(index) + ".mid")) ==
                    expected[static_cast<std::size_t>(index)])
            << index;
    }
    EXPECT_EQ(entriesOf(folder.path()).size(), 2u * SONGS);
}

TEST(WindowsSystem, FoldersAreMadeAndListedWithEitherSeparator) {
    Folder folder;
    const std::unique_ptr<System> system = makeSystem();
    EXPECT_TRUE(system->makeFolders(folder / "a/b\\Ω"));
    EXPECT_TRUE(system->makeFolders(folder / "a\\b/Ω"));  // already there
    writeBytes(folder / "a\\Песня.zuno", {1});
    EXPECT_FALSE(system->makeFolders(folder / "a\\Песня.zuno\\c"));  // a file on the way
    const std::optional<std::vector<FolderEntry>> entries = system->listFolder(folder.path() + "/a");
    ASSERT_TRUE(entries);
    std::vector<std::pair<std::string, PathKind>> found;
    for (const FolderEntry& entry : *entries) found.emplace_back(entry.name, entry.kind);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, PathKind>>{{"b", PathKind::Folder}, {"Песня.zuno", PathKind::File}}));
    EXPECT_EQ(system->pathKind(folder / "a\\b\\Ω"), PathKind::Folder);
    EXPECT_EQ(system->pathKind(folder / "missing"), PathKind::Missing);
    EXPECT_EQ(system->pathKind(folder / "missing\\deeper"), PathKind::Missing);
    EXPECT_FALSE(system->listFolder(folder / "missing"));
    EXPECT_FALSE(system->listFolder(folder / "a\\Песня.zuno"));
}

TEST(WindowsSystem, ACollectionsNamesAreFilesWhateverTheyAreCalled) {
    Folder folder;
    const std::unique_ptr<System> system = makeSystem();
    ASSERT_TRUE(system->makeFolders(folder / "songs"));
    ASSERT_TRUE(entriesOf(folder / "songs").empty());
    // In its full \\?\ form, a name Windows would read as a device is a file like any other.
    const std::string songs = fullPath(folder / "songs");
    EXPECT_TRUE(songs.starts_with("\\\\?\\")) << songs;
    for (const char* name : {"aux.zuno", "con.zuno", "nul.zuno", "com1.zuno", "lpt1.zuno"}) {
        const std::string song = joinPath(songs, name);
        EXPECT_EQ(song, songs + "\\" + name);
        writeBytes(song, {1, 2, 3});
        EXPECT_EQ(system->pathKind(song), PathKind::File) << name;
        EXPECT_EQ(system->nameKind(song), PathKind::File) << name;
        EXPECT_TRUE(system->identityOf(song)) << name;
        EXPECT_TRUE(system->openSong(song)) << name;
    }
    EXPECT_EQ(entriesOf(folder / "songs"),
              (std::vector<std::string>{"aux.zuno", "com1.zuno", "con.zuno", "lpt1.zuno", "nul.zuno"}));
    // One folder under two spellings has one identity; two folders have two.
    ASSERT_TRUE(system->makeFolder(joinPath(songs, "Sub")));
    EXPECT_TRUE(system->makeFolder(joinPath(songs, "Sub")));  // there already
    EXPECT_EQ(system->identityOf(folder / "songs/sub"), system->identityOf(joinPath(songs, "Sub")));
    EXPECT_NE(system->identityOf(folder / "songs"), system->identityOf(folder / "songs/sub"));
    EXPECT_EQ(system->nameKind(joinPath(songs, "Sub")), PathKind::Folder);
    EXPECT_EQ(system->nameKind(joinPath(songs, "missing")), PathKind::Missing);
    EXPECT_FALSE(system->identityOf(joinPath(songs, "missing")));
    // Removed by their full names too: by their short ones Windows would try the devices.
    for (const char* name : {"aux.zuno", "con.zuno", "nul.zuno", "com1.zuno", "lpt1.zuno"}) {
        EXPECT_TRUE(fs::remove(pathOf(joinPath(songs, name)))) << name;
    }
}

TEST(WindowsSystem, NamesPastTheClassicPathLimitWork) {
    Folder folder;
    std::string deep = folder.path();
    for (int level = 0; level < 12; ++level) deep += "\\a folder name of thirty chars";
    ASSERT_GT(deep.size(), 300u);
    const std::unique_ptr<System> system = makeSystem();
    ASSERT_TRUE(system->makeFolders(deep));
    writeBytes(folder / "song.zuno", largeSong());
    ASSERT_TRUE(convertFile(*system, folder / "song.zuno", deep + "\\out.mid"));
    // Read back through the same calls.
    const std::unique_ptr<SongReader> written = system->openSong(deep + "\\out.mid");
    ASSERT_TRUE(written);
    std::vector<std::uint8_t> bytes(written->bytesLeft().value_or(0));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t got = written->read(std::span(bytes).subspan(at));
        ASSERT_GT(got, 0u);
        at += got;
    }
    EXPECT_TRUE(bytes == inMemory(largeSong()));
    const std::optional<std::vector<FolderEntry>> entries = system->listFolder(deep);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "out.mid");
    EXPECT_EQ(system->pathKind(deep + "\\out.mid"), PathKind::File);
}

}  // namespace
}  // namespace meldrix::cli
