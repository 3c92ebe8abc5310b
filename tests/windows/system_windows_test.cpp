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
    // Through u8string the name comes out as UTF-8, whatever the console's code page.
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}
// Building the path from a u8string makes std::filesystem read the bytes as UTF-8, not in the
// narrow code page, so Cyrillic and Japanese names survive the round trip.
fs::path pathOf(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

// The MIDI file the library makes of a song in memory.
std::vector<std::uint8_t> inMemory(const std::vector<std::uint8_t>& song) {
    std::vector<std::uint8_t> midi;
    // The reference bytes: every output written through the system must equal this in-memory
    // conversion.
    convertSong(song, midi);
    return midi;
}

void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Binary mode, so no byte is changed by newline translation.
    std::ofstream file(pathOf(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::uint8_t> readBytes(const std::string& name) {
    std::ifstream file(pathOf(name), std::ios::binary);
    // A file that cannot be opened reads as an empty vector, which then fails the test's
    // comparison.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pathOf(folder))) names.push_back(utf8(entry.path().filename()));
    // Sorted so that comparisons do not depend on the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder in the user's temporary folder, removed with what it holds. (Removed by its
// \\?\ name, in which a long name or one like a device's is removed like any other; and removed
// first too, should an earlier process of the same number have left it.)
class Scratch {
public:
    Scratch() {
        // Shared by every Scratch in the process and atomic, so Scratch objects made on different
        // threads still get different numbers.
        static std::atomic<int> count{0};
        path_ = utf8(fs::temp_directory_path() /
                     ("meldrix-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++)));
        removeAll();
        fs::create_directories(pathOf(path_));
    }
    ~Scratch() { removeAll(); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    // With Windows' separator; the tests spell some names with "/" themselves.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    void removeAll() const { removeTree(pathOf(fullPath(path_)).wstring()); }

    // What std::filesystem cannot remove past the classic path limit.
    static void removeTree(const std::wstring& path) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // "." and ".." are skipped; recursing into them would walk the folder itself or
                // its parent.
                if (name == L"." || name == L"..") continue;
                const std::wstring entry = path + L"\\" + name;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    // Children go first, since RemoveDirectoryW only removes an empty folder.
                    removeTree(entry);
                } else {
                    ::SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileW(entry.c_str());
                }
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(path.c_str());
    }

    // A UTF-8 path, with Windows separators, under the temporary folder.
    std::string path_;
};

// Large enough that each track passes the writer's buffer: each chunk length is filled in after
// later bytes were written, so a rewrite that left the file position behind would show.
const std::vector<std::uint8_t>& largeSong() {
    // Built once, on first use, and shared by every test; a function-local static is initialised
    // once even when several threads reach it.
    static const std::vector<std::uint8_t> song = [] {
        const testing::SongRecords records = testing::realisticSong(5, 20000, 40000);
        return testing::songFile(records.lyrics, records.music);
    }();
    return song;
}

// What the program does with a song and an output name, without its console text.
bool convertFile(Files& system, const std::string& songPath, const std::string& outputPath) {
    // The song is opened and the output checked before either result is tested, so checkOutput
    // runs even when the song cannot be opened.
    const std::unique_ptr<SongReader> song = system.openSong(songPath);
    const std::optional<OutputTarget> target = system.checkOutput(outputPath, songPath);
    if (!song || !target) return false;
    OutputFile output(system, *target);
    Observer quiet;
    if (!convertSong(*song, output, quiet).converted()) return false;
    // A target that is not replaceable, such as the null device, takes the held bytes directly; no
    // temporary file is made and nothing is placed.
    if (!target->replaceable) return output.writeHeld();
    // A file: finished, then put in place, as the program puts a song's outputs in place.
    if (!output.finish(Flush::Now)) return false;
    const Placement step = output.placement();
    // A single placement: the finished temporary file put at the target's name.
    return system.place({&step, 1}, Flush::Now);
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A target in a held folder, as a collection makes one.
OutputTarget targetIn(Files& system, const FolderHandle& folder, const std::string& name) {
    OutputTarget target;
    target.folder = folder;
    target.name = name;
    target.path = joinPath(folder->path, name);
    // Empty when nothing of that name exists yet. The placement tests rely on this to tell a new
    // output from one that replaces an older file.
    target.identity = system.entryIdentity(*folder, name);
    return target;
}

// A temporary file for the target, written and closed: ready to be put in place.
std::optional<OpenFile> finished(Files& system, const OutputTarget& target, std::string_view text,
                                 Flush flush = Flush::Now) {
    std::optional<OpenFile> file = system.createTemporary(target);
    if (!file) return std::nullopt;
    // On a failed write or close the temporary file is discarded, so a failure leaves nothing in
    // the folder.
    if (!system.write(*file, bytesOf(text)) || !system.close(*file, flush)) {
        system.discard(*file);
        return std::nullopt;
    }
    return file;
}

// A file's bytes read through the system's own calls, which take any length of name.
std::vector<std::uint8_t> readThrough(Files& system, const std::string& path) {
    const std::unique_ptr<SongReader> reader = system.openSong(path);
    if (!reader) return {};
    // An unknown size counts as 0, which gives an empty result.
    std::vector<std::uint8_t> bytes(reader->bytesLeft().value_or(0));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t got = reader->read(std::span(bytes).subspan(at));
        // A read that returns 0 before the buffer is full means the file was shorter than
        // announced. The empty result then fails the comparison instead of comparing a partly
        // zeroed buffer.
        if (got == 0) return {};
        at += got;
    }
    return bytes;
}

// Cyrillic, Japanese and accented names, with both separators and a mix of them, all give the
// library's exact bytes.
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
        Scratch folder;
        // Created first, since an output whose folder is missing is refused.
        fs::create_directories(pathOf(folder / "sub\\dir"));
        writeBytes(folder / c.song, largeSong());
        const std::unique_ptr<PlatformSystem> system = makeSystem();
        // The second run finds the first run's output already there and must replace it.
        for (int run = 0; run < 2; ++run) {  // the second replaces the first
            ASSERT_TRUE(convertFile(*system, folder / c.song, folder / c.output)) << c.output << ", run " << run;
            EXPECT_TRUE(readBytes(folder / c.output) == expected) << c.output << ", run " << run;
        }
        // No temporary file is left beside the output.
        const std::string outputFolder = utf8(pathOf(folder / c.output).parent_path());
        // In the scratch folder itself the song, the output and "sub" make 3 entries. In sub\dir
        // only the output is there.
        EXPECT_EQ(entriesOf(outputFolder).size(), outputFolder == folder.path() ? 3u : 1u) << c.output;
    }
}

TEST(WindowsSystem, TheSongIsRefusedAsItsOwnOutputUnderAnyName) {
    Scratch folder;
    writeBytes(folder / "Song.zuno", largeSong());
    fs::create_directories(pathOf(folder / "sub"));
    ASSERT_TRUE(
        ::CreateHardLinkW(pathOf(folder / "linked.zuno").c_str(), pathOf(folder / "Song.zuno").c_str(), nullptr));
    const std::string song = folder / "Song.zuno";
    // The same file by a forward slash, other letter case, a "." step, a ".." step and a hard
    // link: each is refused as the song's own output.
    const std::string spellings[] = {
        song,
        folder.path() + "/Song.zuno",
        folder / "SONG.ZUNO",
        folder / ".\\Song.zuno",
        folder / "sub\\..\\Song.zuno",
        folder / "linked.zuno",  // a hard link: another name, the same file
    };
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    for (const std::string& output : spellings) EXPECT_FALSE(system->checkOutput(output, song)) << output;
    // The control: another name in the same folder takes the file.
    const std::optional<OutputTarget> other = system->checkOutput(folder / "Song.mid", song);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->replaceable);
}

TEST(WindowsSystem, AnOutputThatCannotTakeTheFileIsRefusedBeforeAnythingIsWritten) {
    Scratch folder;
    writeBytes(folder / "song.zuno", largeSong());
    // A file that exists but is read-only: it cannot be replaced, so it is refused.
    writeBytes(folder / "read-only.mid", {1, 2, 3});
    ::SetFileAttributesW(pathOf(folder / "read-only.mid").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(pathOf(folder / "folder"));
    const std::string refused[] = {
        "", folder / "folder", folder / "folder\\", folder / "missing\\out.mid", folder / "read-only.mid",
    };
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    for (const std::string& output : refused) EXPECT_FALSE(system->checkOutput(output, folder / "song.zuno")) << output;
    ::SetFileAttributesW(pathOf(folder / "read-only.mid").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"folder", "read-only.mid", "song.zuno"}));
}

TEST(WindowsSystem, TheNullDeviceTakesTheBytesAndNoFileIsMade) {
    Scratch folder;
    writeBytes(folder / "song.zuno", largeSong());
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    // Each spelling of the null device, with and without colon and in either case, is accepted but
    // not replaceable, so convertFile writes the held bytes to it.
    for (const std::string output : {"NUL", "nul", "NUL:"}) {
        const std::optional<OutputTarget> target = system->checkOutput(output, folder / "song.zuno");
        ASSERT_TRUE(target) << output;
        EXPECT_FALSE(target->replaceable) << output;
        EXPECT_FALSE(target->isStandardOutput) << output;
        EXPECT_TRUE(convertFile(*system, folder / "song.zuno", output)) << output;
        // The device is neither a file nor a folder.
        EXPECT_EQ(system->pathKind(output), PathKind::Other) << output;
    }
    // Only the song is left: writing to the device made no file named NUL.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"song.zuno"}));
}

TEST(WindowsSystem, ADiscardedTemporaryFileIsRemovedAndTheTargetKept) {
    Scratch folder;
    writeBytes(folder / "out.mid", {'o', 'l', 'd'});
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    const std::optional<OutputTarget> target = system->checkOutput(folder / "out.mid", folder / "song.zuno");
    ASSERT_TRUE(target);
    {
        OutputFile output(*system, *target);
        // The write goes to a temporary file beside out.mid, hence 2 entries while the output is
        // alive.
        ASSERT_TRUE(output.write(largeSong()));  // the temporary file exists, with bytes in it
        EXPECT_EQ(entriesOf(folder.path()).size(), 2u);
    }  // dropped before being placed, as after an early stop
    // The temporary file is gone and the older file's bytes are untouched.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"out.mid"}));
    EXPECT_EQ(readBytes(folder / "out.mid"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(WindowsSystem, SeveralThreadsConvertIntoOneFolderAtOnce) {
    Scratch folder;
    // Even-numbered songs already have an older .mid, so threads replacing files and threads
    // making new ones run together.
    constexpr int SONGS = 8;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int index = 0; index < SONGS; ++index) {
        const testing::SongRecords records = testing::realisticSong(static_cast<std::uint32_t>(index), 3000, 6000);
        const std::vector<std::uint8_t> song = testing::songFile(records.lyrics, records.music);
        writeBytes(folder / ("song" + std::to_string(index) + ".zuno"), song);
        if (index % 2 == 0) writeBytes(folder / ("song" + std::to_string(index) + ".mid"), {'o', 'l', 'd'});
        expected.push_back(inMemory(song));
    }
    // One system object, shared by all threads.
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < SONGS; ++index) {
        // index is captured by value. folder and system are captured by reference, and both
        // outlive the threads, which are joined before the test ends.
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
    // Each song leaves just its .zuno and its .mid, 16 entries in all; no temporary file is left
    // over from any thread.
    EXPECT_EQ(entriesOf(folder.path()).size(), 2u * SONGS);
}

TEST(WindowsSystem, FoldersAreMadeAndListedWithEitherSeparator) {
    Scratch folder;
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    // Either separator, and a non-ASCII last name; made twice, the second call succeeds on what is
    // already there.
    EXPECT_TRUE(system->makeFolders(folder / "a/b\\Ω"));
    EXPECT_TRUE(system->makeFolders(folder / "a\\b/Ω"));  // already there
    writeBytes(folder / "a\\Песня.zuno", {1});
    // A file part-way down the path makes the call fail.
    EXPECT_FALSE(system->makeFolders(folder / "a\\Песня.zuno\\c"));  // a file on the way
    const std::optional<std::vector<FolderEntry>> entries = system->listFolder(folder.path() + "/a");
    ASSERT_TRUE(entries);
    std::vector<std::pair<std::string, PathKind>> found;
    for (const FolderEntry& entry : *entries) found.emplace_back(entry.name, entry.kind);
    std::sort(found.begin(), found.end());
    // Only the folder's own entries are listed: "b" but not "Ω" inside it.
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, PathKind>>{{"b", PathKind::Folder}, {"Песня.zuno", PathKind::File}}));
    EXPECT_EQ(system->pathKind(folder / "a\\b\\Ω"), PathKind::Folder);
    EXPECT_EQ(system->pathKind(folder / "missing"), PathKind::Missing);
    // Below a missing folder the answer is still Missing, not an error.
    EXPECT_EQ(system->pathKind(folder / "missing\\deeper"), PathKind::Missing);
    EXPECT_FALSE(system->listFolder(folder / "missing"));
    // A file cannot be listed as a folder.
    EXPECT_FALSE(system->listFolder(folder / "a\\Песня.zuno"));
}

TEST(WindowsSystem, ACollectionsNamesAreFilesWhateverTheyAreCalled) {
    Scratch folder;
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    ASSERT_TRUE(system->makeFolders(folder / "songs"));
    ASSERT_TRUE(entriesOf(folder / "songs").empty());
    // In its full \\?\ form, a name Windows would read as a device is a file like any other.
    const std::string songs = fullPath(folder / "songs");
    EXPECT_TRUE(songs.starts_with("\\\\?\\")) << songs;
    const FolderHandle held = system->openFolder(songs);
    ASSERT_TRUE(held);
    for (const char* name : {"aux.zuno", "con.zuno", "nul.zuno", "com1.zuno", "lpt1.zuno"}) {
        const std::string song = joinPath(songs, name);
        EXPECT_EQ(song, songs + "\\" + name);
        // Written by its full name; by the short one Windows would try the device.
        writeBytes(song, {1, 2, 3});
        EXPECT_EQ(system->pathKind(song), PathKind::File) << name;
        EXPECT_EQ(system->entryKind(*held, name), PathKind::File) << name;
        EXPECT_TRUE(system->identityOf(song)) << name;
        // The identity found through the held folder matches the one found through the path, for
        // each device-like name.
        EXPECT_EQ(system->entryIdentity(*held, name), system->identityOf(song)) << name;
        EXPECT_TRUE(system->openSong(song)) << name;
    }
    EXPECT_EQ(entriesOf(folder / "songs"),
              (std::vector<std::string>{"aux.zuno", "com1.zuno", "con.zuno", "lpt1.zuno", "nul.zuno"}));
    // One folder under two spellings has one identity; two folders have two.
    const Files::Entered sub = system->enterFolder(*held, "Sub");
    ASSERT_TRUE(sub.folder);
    EXPECT_TRUE(system->enterFolder(*held, "Sub").folder);  // there already
    // "songs/sub" in lower case and with a forward slash is the same folder as "Sub": the
    // identity, not the spelling, decides.
    EXPECT_EQ(system->identityOf(folder / "songs/sub"), system->identityOf(joinPath(songs, "Sub")));
    EXPECT_EQ(system->entryIdentity(*sub.folder, "."), system->identityOf(folder / "songs/sub"));
    EXPECT_NE(system->identityOf(folder / "songs"), system->identityOf(folder / "songs/sub"));
    EXPECT_EQ(system->entryKind(*held, "Sub"), PathKind::Folder);
    EXPECT_EQ(system->entryKind(*held, "missing"), PathKind::Missing);
    EXPECT_FALSE(system->identityOf(joinPath(songs, "missing")));
    EXPECT_FALSE(system->entryIdentity(*held, "missing"));
    // Removed by their full names too: by their short ones Windows would try the devices.
    for (const char* name : {"aux.zuno", "con.zuno", "nul.zuno", "com1.zuno", "lpt1.zuno"}) {
        EXPECT_TRUE(fs::remove(pathOf(joinPath(songs, name)))) << name;
    }
}

TEST(WindowsSystem, NamesPastTheClassicPathLimitWork) {
    Scratch folder;
    std::string deep = folder.path();
    // Each level adds a separator and a 29-letter name, 30 characters, so twelve levels add 360
    // characters past the scratch path: well past the classic limit.
    for (int level = 0; level < 12; ++level) deep += "\\a folder name of thirty chars";
    ASSERT_GT(deep.size(), 300u);
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    ASSERT_TRUE(system->makeFolders(deep));
    writeBytes(folder / "song.zuno", largeSong());
    // Converted into the deep folder, then read back through the system's own calls.
    ASSERT_TRUE(convertFile(*system, folder / "song.zuno", deep + "\\out.mid"));
    // Read back through the same calls.
    EXPECT_TRUE(readThrough(*system, deep + "\\out.mid") == inMemory(largeSong()));
    // The deep folder holds only out.mid: no temporary file is left behind.
    const std::optional<std::vector<FolderEntry>> entries = system->listFolder(deep);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "out.mid");
    EXPECT_EQ(system->pathKind(deep + "\\out.mid"), PathKind::File);

    // As deep again, entered from a held folder name by name, as a collection's output goes.
    FolderHandle held = system->openFolder(folder.path());
    ASSERT_TRUE(held);
    std::string entered = folder.path();
    for (int level = 0; level < 12; ++level) {
        // Entered one name at a time from the folder held. Each new handle replaces the last, so
        // only the deepest folder stays held.
        Files::Entered next = system->enterFolder(*held, "another folder name, thirty");
        ASSERT_TRUE(next.folder) << level;
        held = std::move(next.folder);
        entered += "\\another folder name, thirty";
    }
    // The handle's path is the spelled-out chain, over 300 characters long.
    EXPECT_EQ(held->path, entered);
    const OutputTarget target = targetIn(*system, held, "held.mid");
    std::optional<OpenFile> file = finished(*system, target, "deep down");
    ASSERT_TRUE(file);
    // A single placement, writing in the deepest folder through the handle, not through its long
    // path.
    const Placement step{&*file, &target};
    ASSERT_TRUE(system->place({&step, 1}, Flush::Now));
    EXPECT_EQ(readThrough(*system, entered + "\\held.mid"), bytesOf("deep down"));
}

TEST(WindowsSystem, ANameInAHeldFolderIsSeenItselfAndNothingBeyondTheFolder) {
    Scratch folder;
    const std::string full = fullPath(folder.path());
    writeBytes(folder / "a.mid", {1});
    fs::create_directories(pathOf(folder / "sub"));
    writeBytes(folder / "sub\\x.mid", {2});
    writeBytes(folder / "Песня.mid", {3});
    // Made by its full name, since a short aux.mid would reach the device.
    writeBytes(joinPath(full, "aux.mid"), {4});
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    {
        const FolderHandle held = system->openFolder(folder.path());
        ASSERT_TRUE(held);
        EXPECT_EQ(held->path, folder.path());
        const struct {
            const char* name;
            PathKind kind;
            const char* sameFileAs;  // nullptr: no identity
        } cases[] = {
            {"a.mid", PathKind::File, "a.mid"},
            {"A.MID", PathKind::File, "a.mid"},  // letter case as Windows sees it
            {"sub", PathKind::Folder, "sub"},
            {"Песня.mid", PathKind::File, "Песня.mid"},
            {"aux.mid", PathKind::File, "aux.mid"},  // named like a device: the file
            {"none", PathKind::Missing, nullptr},
            // No further than the folder: a name with a separator or a stream, "..", nothing.
            {"sub\\x.mid", PathKind::Other, nullptr},
            {"sub/x.mid", PathKind::Other, nullptr},
            {"..", PathKind::Other, nullptr},
            {"a.mid:stream", PathKind::Other, nullptr},
            {"", PathKind::Other, nullptr},
        };
        for (const auto& c : cases) {
            // Names with a separator, a stream colon, ".." or nothing at all are Other and have no
            // identity. Only a plain entry name is looked up in the folder.
            EXPECT_EQ(system->entryKind(*held, c.name), c.kind) << c.name;
            const std::optional<FileIdentity> identity = system->entryIdentity(*held, c.name);
            if (c.sameFileAs == nullptr) {
                EXPECT_FALSE(identity) << c.name;
            } else {
                EXPECT_TRUE(identity) << c.name;
                // Each lookup through the held folder gives the same identity as the full path to
                // the file it names.
                EXPECT_EQ(identity, system->identityOf(joinPath(full, c.sameFileAs))) << c.name;
            }
        }
        // "." is the folder itself.
        EXPECT_EQ(system->entryKind(*held, "."), PathKind::Folder);
        ASSERT_TRUE(system->entryIdentity(*held, "."));
        EXPECT_EQ(system->entryIdentity(*held, "."), system->identityOf(folder.path()));
        // "." is the held folder, not one of its subfolders.
        EXPECT_NE(system->entryIdentity(*held, "."), system->entryIdentity(*held, "sub"));
    }
    // A folder is opened by a path to a folder only.
    for (const std::string& path : {folder / "a.mid", folder / "none", folder / "none\\deeper", std::string("NUL"),
                                    std::string()}) {
        // A file, a missing name, a path below a missing name, the null device and an empty path
        // are each refused.
        EXPECT_FALSE(system->openFolder(path)) << path;
    }
    // Removed by its full name; the scratch removal uses the same form.
    EXPECT_TRUE(fs::remove(pathOf(joinPath(full, "aux.mid"))));
}

TEST(WindowsSystem, AFolderIsEnteredMadeWhereMissingAndNeverThroughAFile) {
    Scratch folder;
    const std::string full = fullPath(folder.path());
    writeBytes(folder / "file", {'k', 'e', 'p', 't'});
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    // "lpt1.d" has an extension, and is still named like a device.
    const char* const deviceNames[] = {"aux", "con", "nul", "com1", "lpt1.d"};
    {
        const FolderHandle held = system->openFolder(folder.path());
        ASSERT_TRUE(held);
        const Files::Entered made = system->enterFolder(*held, "new");
        ASSERT_TRUE(made.folder);
        EXPECT_EQ(made.kind, PathKind::Folder);
        // The handle's path is the held folder's path joined with the new name.
        EXPECT_EQ(made.folder->path, folder / "new");
        EXPECT_TRUE(fs::is_directory(pathOf(folder / "new")));
        // There already: the same folder, under any letter case.
        const Files::Entered again = system->enterFolder(*held, "NEW");
        ASSERT_TRUE(again.folder);
        ASSERT_TRUE(system->entryIdentity(*made.folder, "."));
        // "NEW" finds the folder made as "new": both handles give one identity.
        EXPECT_EQ(system->entryIdentity(*again.folder, "."), system->entryIdentity(*made.folder, "."));
        EXPECT_EQ(system->entryIdentity(*made.folder, "."), system->identityOf(folder / "new"));
        // From a folder entered, further down.
        EXPECT_TRUE(system->enterFolder(*made.folder, "deeper").folder);
        EXPECT_TRUE(fs::is_directory(pathOf(folder / "new\\deeper")));
        // Named like devices: folders like any other.
        for (const char* name : deviceNames) {
            const Files::Entered device = system->enterFolder(*held, name);
            EXPECT_TRUE(device.folder) << name;
            EXPECT_EQ(system->entryKind(*held, name), PathKind::Folder) << name;
            // Checked by the full path too: each is a real folder, not a device.
            EXPECT_EQ(system->pathKind(joinPath(full, name)), PathKind::Folder) << name;
        }
        // A file is not entered, and a name that would reach past the folder makes nothing.
        for (const char* name : {"file", "x\\y", "x/y", "..", "", "a:b"}) {
            // A file is not entered, and names with separators, "..", nothing or a colon reach
            // past the folder. Each is refused as Other and creates nothing.
            const Files::Entered refused = system->enterFolder(*held, name);
            EXPECT_FALSE(refused.folder) << name;
            EXPECT_EQ(refused.kind, PathKind::Other) << name;
        }
        EXPECT_EQ(readBytes(folder / "file"), bytesOf("kept"));
        // Only the folders made and the untouched file are there: no stray folder from a refused
        // name.
        EXPECT_EQ(entriesOf(folder.path()),
                  (std::vector<std::string>{"aux", "com1", "con", "file", "lpt1.d", "new", "nul"}));
    }
    // By their full names: by their short ones Windows would try the devices.
    for (const char* name : deviceNames) EXPECT_TRUE(fs::remove(pathOf(joinPath(full, name)))) << name;
}

TEST(WindowsSystem, AnOutputGoesIntoAFolderNamedLikeADevice) {
    Scratch folder;
    const std::string full = fullPath(folder.path());
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    {
        const FolderHandle held = system->openFolder(folder.path());
        ASSERT_TRUE(held);
        const Files::Entered aux = system->enterFolder(*held, "aux");
        ASSERT_TRUE(aux.folder);
        const OutputTarget target = targetIn(*system, aux.folder, "nul.mid");
        // No identity: nul.mid does not exist yet in the new folder.
        EXPECT_FALSE(target.identity);
        std::optional<OpenFile> file = system->createTemporary(target);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->folder, aux.folder);
        // The temporary file is named after the target: a dot, the target name, a dot, then
        // something more.
        EXPECT_TRUE(file->temporaryName.starts_with(".nul.mid.")) << file->temporaryName;
        EXPECT_EQ(system->entryKind(*aux.folder, file->temporaryName), PathKind::File);
        ASSERT_TRUE(system->write(*file, bytesOf("in aux")) && system->close(*file, Flush::Now));
        const Placement step{&*file, &target};
        ASSERT_TRUE(system->place({&step, 1}, Flush::Now));
        // Once placed, the temporary name is cleared, so a later discard has nothing to remove.
        EXPECT_TRUE(file->temporaryName.empty());
        EXPECT_EQ(readThrough(*system, joinPath(joinPath(full, "aux"), "nul.mid")), bytesOf("in aux"));
        // The only entry is the output itself, written into a folder named aux and not to the
        // device.
        EXPECT_EQ(entriesOf(joinPath(full, "aux")), (std::vector<std::string>{"nul.mid"}));
    }
    // Both are removed by their full names, the file first, because the folder must be empty to be
    // removed.
    EXPECT_TRUE(fs::remove(pathOf(joinPath(joinPath(full, "aux"), "nul.mid"))));
    EXPECT_TRUE(fs::remove(pathOf(joinPath(full, "aux"))));
}

TEST(WindowsSystem, ASingleOutputsTargetHoldsItsFolder) {
    Scratch folder;
    fs::create_directories(pathOf(folder / "sub\\dir"));
    writeBytes(folder / "sub\\dir\\old.mid", bytesOf("old"));
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    const struct {
        const char* output;
        const char* name;
        bool exists;
    } cases[] = {
        {"sub\\dir\\old.mid", "old.mid", true},
        {"sub/dir/new.mid", "new.mid", false},
        {"sub\\.\\dir\\..\\dir\\new.mid", "new.mid", false},
        {"sub\\dir\\trailing.mid.", "trailing.mid", false},  // as Windows itself names it
    };
    for (const auto& c : cases) {
        const std::optional<OutputTarget> target = system->checkOutput(folder / c.output, folder / "song.zuno");
        ASSERT_TRUE(target) << c.output;
        EXPECT_TRUE(target->replaceable) << c.output;
        ASSERT_TRUE(target->folder) << c.output;
        EXPECT_EQ(target->name, c.name) << c.output;
        // Every spelling, whether it uses "/", "." or "..", holds sub\dir itself.
        EXPECT_EQ(system->entryIdentity(*target->folder, "."), system->identityOf(folder / "sub\\dir")) << c.output;
        if (c.exists) {
            ASSERT_TRUE(target->identity) << c.output;
            // Only the existing old.mid has an identity. The new names have none, so placing them
            // makes a new file rather than replacing one.
            EXPECT_EQ(target->identity, system->identityOf(folder / "sub\\dir\\old.mid")) << c.output;
        } else {
            EXPECT_FALSE(target->identity) << c.output;
        }
        // The temporary file is made in the folder held, and removed from it.
        std::optional<OpenFile> file = system->createTemporary(*target);
        ASSERT_TRUE(file) << c.output;
        EXPECT_EQ(file->folder, target->folder) << c.output;
        EXPECT_TRUE(file->temporaryName.starts_with("." + target->name + ".")) << file->temporaryName;
        // The temporary file really is in sub\dir, under the name the system gives.
        EXPECT_TRUE(fs::is_regular_file(pathOf(folder / "sub\\dir\\" + file->temporaryName))) << c.output;
        const std::string temporary = file->temporaryName;
        system->discard(*file);
        // Discard clears the name and removes the file; the check after shows the name is missing
        // from the folder.
        EXPECT_TRUE(file->temporaryName.empty()) << c.output;
        EXPECT_EQ(system->entryKind(*target->folder, temporary), PathKind::Missing) << c.output;
    }
    EXPECT_EQ(entriesOf(folder / "sub\\dir"), (std::vector<std::string>{"old.mid"}));
}

TEST(WindowsSystem, PlacingPutsEveryOutputOfASongInPlace) {
    const struct {
        const char* what;
        bool olderMidi;
        bool olderLrc;
        // When false, the .lrc placement has no file, so the step removes that name instead of
        // writing it.
        bool newLrc;  // or else the .lrc name removed
        std::vector<std::string> left;
    } cases[] = {
        {"both new", false, false, true, {"song.lrc", "song.mid"}},
        {"both over older ones", true, true, true, {"song.lrc", "song.mid"}},
        {"an older .lrc removed", true, true, false, {"song.mid"}},
        {"no .lrc to remove", false, false, false, {"song.mid"}},
    };
    for (const auto& c : cases) {
        Scratch folder;
        if (c.olderMidi) writeBytes(folder / "song.mid", bytesOf("older midi"));
        if (c.olderLrc) writeBytes(folder / "song.lrc", bytesOf("older lrc"));
        const std::unique_ptr<PlatformSystem> system = makeSystem();
        const FolderHandle held = system->openFolder(folder.path());
        ASSERT_TRUE(held) << c.what;
        const OutputTarget midi = targetIn(*system, held, "song.mid");
        const OutputTarget lrc = targetIn(*system, held, "song.lrc");
        EXPECT_EQ(midi.identity.has_value(), c.olderMidi) << c.what;
        std::optional<OpenFile> midiFile = finished(*system, midi, "new midi");
        ASSERT_TRUE(midiFile) << c.what;
        std::optional<OpenFile> lrcFile;
        if (c.newLrc) {
            lrcFile = finished(*system, lrc, "new lrc");
            ASSERT_TRUE(lrcFile) << c.what;
        }
        // A placement with no file removes the target's name. With no older .lrc there it still
        // succeeds, as the "no .lrc to remove" case shows.
        const Placement placements[] = {{&*midiFile, &midi}, {lrcFile ? &*lrcFile : nullptr, &lrc}};
        EXPECT_TRUE(system->place(placements, Flush::Now)) << c.what;
        EXPECT_EQ(entriesOf(folder.path()), c.left) << c.what;
        EXPECT_EQ(readBytes(folder / "song.mid"), bytesOf("new midi")) << c.what;
        if (c.newLrc) {
            EXPECT_EQ(readBytes(folder / "song.lrc"), bytesOf("new lrc")) << c.what;
        }
        // Put in place: nothing left for a discard to remove.
        EXPECT_TRUE(midiFile->temporaryName.empty()) << c.what;
        if (lrcFile) {
            EXPECT_TRUE(lrcFile->temporaryName.empty()) << c.what;
        }
    }
}

TEST(WindowsSystem, PlacingStopsAtAStepThatFailsWithTheStepsBeforeItDone) {
    Scratch folder;
    writeBytes(folder / "a.mid", bytesOf("older a"));
    // A folder at b.mid's name: the second placement step cannot replace it.
    fs::create_directories(pathOf(folder / "b.mid"));  // a folder: neither replaced nor removed
    writeBytes(folder / "b.mid\\inside", {1});
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    const FolderHandle held = system->openFolder(folder.path());
    ASSERT_TRUE(held);
    const OutputTarget a = targetIn(*system, held, "a.mid");
    const OutputTarget b = targetIn(*system, held, "b.mid");
    std::optional<OpenFile> aFile = finished(*system, a, "new a");
    std::optional<OpenFile> bFile = finished(*system, b, "new b");
    ASSERT_TRUE(aFile && bFile);
    const Placement placements[] = {{&*aFile, &a}, {&*bFile, &b}};
    // The first step put a.mid in place; the second failed, and place stops there, returning
    // false.
    EXPECT_FALSE(system->place(placements, Flush::Now));
    EXPECT_EQ(readBytes(folder / "a.mid"), bytesOf("new a"));
    EXPECT_TRUE(fs::is_directory(pathOf(folder / "b.mid")));
    EXPECT_TRUE(aFile->temporaryName.empty());
    // A failed step leaves its temporary file for the caller to discard.
    ASSERT_FALSE(bFile->temporaryName.empty());  // still there, for the discard
    EXPECT_EQ(system->entryKind(*held, bFile->temporaryName), PathKind::File);
    system->discard(*bFile);
    const Placement removal{nullptr, &b};
    // A removal step fails on a folder too, and leaves it alone.
    EXPECT_FALSE(system->place({&removal, 1}, Flush::Now));
    // After the discard, only a.mid and the untouched b.mid folder are left.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(entriesOf(folder / "b.mid"), (std::vector<std::string>{"inside"}));
}

TEST(WindowsSystem, ABatchOfSongsIsMadeDurableBeforeAndAfterItIsPlaced) {
    Scratch folder;
    writeBytes(folder / "b.mid", bytesOf("older b"));
    writeBytes(folder / "b.lrc", bytesOf("older lrc"));
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    const FolderHandle held = system->openFolder(folder.path());
    ASSERT_TRUE(held);
    const Files::Entered sub = system->enterFolder(*held, "sub");
    ASSERT_TRUE(sub.folder);
    // Two songs' outputs, in two folders, closed unflushed; one song's older .lrc removed.
    const OutputTarget a = targetIn(*system, sub.folder, "a.mid");
    const OutputTarget b = targetIn(*system, held, "b.mid");
    const OutputTarget bLrc = targetIn(*system, held, "b.lrc");
    // Flush::Later closes the file without making its bytes durable; makeDurable does that for the
    // whole batch.
    std::optional<OpenFile> aFile = finished(*system, a, "new a", Flush::Later);
    std::optional<OpenFile> bFile = finished(*system, b, "new b", Flush::Later);
    ASSERT_TRUE(aFile && bFile);
    const Placement all[] = {{&*aFile, &a}, {&*bFile, &b}, {nullptr, &bLrc}};
    // Durable before placing: the temporary files' bytes, in both folders.
    EXPECT_TRUE(system->makeDurable(all));  // the temporary files' bytes
    // The batch is placed in two calls, one for each folder's part.
    EXPECT_TRUE(system->place(std::span(all).first(1), Flush::Later));
    EXPECT_TRUE(system->place(std::span(all).subspan(1), Flush::Later));
    // Durable after placing: the renames and the removal, in each folder touched.
    EXPECT_TRUE(system->makeDurable(all));  // the renames
    // b.lrc is gone, removed by the step with no file.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"b.mid", "sub"}));
    EXPECT_EQ(entriesOf(folder / "sub"), (std::vector<std::string>{"a.mid"}));
    EXPECT_EQ(readBytes(folder / "sub\\a.mid"), bytesOf("new a"));
    EXPECT_EQ(readBytes(folder / "b.mid"), bytesOf("new b"));

    // A temporary file gone before its bytes were made durable: the batch is not durable.
    const OutputTarget c = targetIn(*system, held, "c.mid");
    std::optional<OpenFile> cFile = finished(*system, c, "new c", Flush::Later);
    ASSERT_TRUE(cFile);
    // Removed behind the system's back, before its bytes are made durable.
    ASSERT_TRUE(fs::remove(pathOf(folder / cFile->temporaryName)));
    const Placement gone{&*cFile, &c};
    EXPECT_FALSE(system->makeDurable({&gone, 1}));
    // Discard still runs without failing, even though its file is already gone.
    system->discard(*cFile);
}

TEST(WindowsSystem, AHeldFolderCannotBeRenamedOrRemovedWhileHeld) {
    Scratch folder;
    fs::create_directories(pathOf(folder / "held"));
    const std::wstring held = pathOf(folder / "held").wstring();
    const std::wstring moved = pathOf(folder / "moved").wstring();
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    {
        // The handle keeps the folder from being renamed or removed while it is open. Both
        // attempts fail, and the folder stays where it was.
        const FolderHandle handle = system->openFolder(folder / "held");
        ASSERT_TRUE(handle);
        EXPECT_FALSE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
        EXPECT_FALSE(::RemoveDirectoryW(held.c_str()));
        EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"held"}));
    }
    // Let go: the folder is anyone's again.
    EXPECT_TRUE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
    EXPECT_TRUE(::RemoveDirectoryW(moved.c_str()));
}

TEST(WindowsSystem, AHeldFolderIsWrittenInWhereverItIsNeverAtANameSwappedInForIt) {
    Scratch folder;
    fs::create_directories(pathOf(folder / "outer\\top"));
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    const FolderHandle held = system->openFolder(folder / "outer\\top");
    ASSERT_TRUE(held);
    const OutputTarget first = targetIn(*system, held, "first.mid");
    std::optional<OpenFile> firstFile = finished(*system, first, "first");
    ASSERT_TRUE(firstFile);
    // The folder above moved away and another put in its place, between the checks and the
    // writes. (Windows may refuse to move a folder with a folder held below it: then nothing
    // has moved.)
    const bool movedAway = ::MoveFileExW(pathOf(folder / "outer").c_str(), pathOf(folder / "elsewhere").c_str(), 0);
    // A new outer\top is made at the old name, so a write that went by name would land there.
    if (movedAway) fs::create_directories(pathOf(folder / "outer\\top"));
    // The held folder is now wherever the moved folder went.
    const std::string heldNow = folder / (movedAway ? "elsewhere\\top" : "outer\\top");
    const OutputTarget second = targetIn(*system, held, "second.mid");
    std::optional<OpenFile> secondFile = finished(*system, second, "second");
    ASSERT_TRUE(secondFile);
    // The second temporary file is made in the held folder at its current location.
    EXPECT_TRUE(fs::is_regular_file(pathOf(heldNow + "\\" + secondFile->temporaryName)));
    const Placement placements[] = {{&*firstFile, &first}, {&*secondFile, &second}};
    // Windows renames in the folder held. (Wine renames by the name the folder had, which is
    // no longer the folder: it refuses, and the outputs stay in the temporary files.)
    if (system->place(placements, Flush::Now)) {
        EXPECT_EQ(entriesOf(heldNow), (std::vector<std::string>{"first.mid", "second.mid"}));
        EXPECT_EQ(readBytes(heldNow + "\\first.mid"), bytesOf("first"));
        EXPECT_EQ(readBytes(heldNow + "\\second.mid"), bytesOf("second"));
    } else {
        // A refused placement can only happen when the folder was moved away.
        EXPECT_TRUE(movedAway);
        std::vector<std::string> temporaries = {firstFile->temporaryName, secondFile->temporaryName};
        std::sort(temporaries.begin(), temporaries.end());
        // The outputs stay in their temporary files, in the held folder.
        EXPECT_EQ(entriesOf(heldNow), temporaries);
        system->discard(*firstFile);
        system->discard(*secondFile);
    }
    // Never at the name swapped in.
    if (movedAway) {
        // The folder now at the old name gets nothing.
        EXPECT_TRUE(entriesOf(folder / "outer\\top").empty());
    }
}

}  // namespace
}  // namespace meldrix::cli
