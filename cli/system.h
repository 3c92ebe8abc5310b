#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code_pages.h"
#include "meldrix/meldrix.h"

namespace meldrix::cli {

// Every call the program makes of the operating system goes through this interface: one side
// for POSIX (system_posix.cpp), one for each other platform, and test doubles that fail on cue.

enum class ConsoleStream { Output, Error };

// Where the MIDI file goes, decided before anything is read.
struct OutputTarget {
    // The file to replace (symbolic links followed to their final target), or the device or
    // pipe to write.
    std::string path;
    // A regular file, or a name with nothing behind it yet: replaced whole through a temporary
    // file beside it. Otherwise (a pipe, a terminal, a device) written directly at the end.
    bool replaceable = true;
    // The same file as the program's standard output: the console text goes to the error stream.
    bool isStandardOutput = false;
};

// A file open for writing, as the system knows it.
struct OpenFile {
    std::intptr_t handle = -1;
    std::string temporaryPath;  // for a temporary file: its name, removed unless it replaces a target
    std::intptr_t signalGuard = -1;  // the system's own note of a temporary file to remove on a signal
};

// What a name stands for. `Link` only from nameKind(), which does not follow links.
enum class PathKind { Missing, File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Other;  // symbolic links followed
};

// A file or folder whatever the names that lead to it: the device and inode on POSIX, the volume
// serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// How many temporary files may be in being at once: a collection never converts more songs at a
// time.
inline constexpr unsigned MAX_TEMPORARY_FILES = 256;

// Where the console text goes.
class ConsoleWriter {
public:
    virtual ~ConsoleWriter() = default;
    virtual void writeConsole(ConsoleStream stream, std::string_view text) = 0;
};

class System : public ConsoleWriter {
public:

    // The song file for reading; nullptr when it cannot be read (missing, a folder, no permission).
    virtual std::unique_ptr<SongReader> openSong(const std::string& path) = 0;

    // Checks that `path` can take the MIDI file and says how; nothing when it cannot: an empty
    // name, a folder, a missing folder, no permission, a link that loops, or the song file itself
    // (under any name or link).
    virtual std::optional<OutputTarget> checkOutput(const std::string& path, const std::string& songPath) = 0;

    // A new, empty temporary file in the target's folder, with the target's permissions (or
    // those of a new file), removed should the program be ended by a signal while it exists.
    virtual std::optional<OpenFile> createTemporary(const OutputTarget& target) = 0;
    // Opens a target that is not replaceable, for writing.
    virtual std::optional<OpenFile> openDirect(const OutputTarget& target) = 0;

    virtual bool write(OpenFile& file, std::span<const std::uint8_t> bytes) = 0;
    virtual bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Makes a temporary file's bytes durable (flushed to the disk) and closes it; closes a direct
    // target. False if either failed.
    virtual bool close(OpenFile& file) = 0;
    // Renames a closed temporary file over the target, atomically, and makes the rename durable.
    virtual bool replace(OpenFile& temporary, const std::string& targetPath) = 0;
    // Closes the file if it is open and removes it if it is a temporary file.
    virtual void discard(OpenFile& file) = 0;

    // For collections. Every call above and below may be made from several threads at once.
    // What a path leads to, symbolic links followed; File and Folder only for a disk's own.
    virtual PathKind pathKind(const std::string& path) = 0;
    // What the last name of a path is itself: Link for a symbolic link (on Windows, any
    // reparse point), which is not followed.
    virtual PathKind nameKind(const std::string& path) = 0;
    // The identity of what a path leads to, links followed; nothing if it cannot be known.
    virtual std::optional<FileIdentity> identityOf(const std::string& path) = 0;
    // The entries of a folder (not "." and ".."), in no particular order; nothing if it cannot
    // be read.
    virtual std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) = 0;
    // Makes a folder and any missing folders above it; true if it exists afterwards.
    virtual bool makeFolders(const std::string& path) = 0;
    // Makes one folder in an existing one; true if it was made or a folder, not a link to one,
    // is there already.
    virtual bool makeFolder(const std::string& path) = 0;
    // The stream's width in columns if it is a terminal (which a progress bar may redraw);
    // nothing if it is not one.
    virtual std::optional<unsigned> terminalWidth(ConsoleStream stream) = 0;

    // The platform's converter for a code page, for one conversion at a time; nothing if the
    // platform lacks it.
    virtual std::unique_ptr<WordsEncoding> wordsEncoding(const CodePage& codePage) = 0;
    // A well-kept detector's guess of the code page of a song's words: its name for it
    // ("WINDOWS-1251", "SHIFT_JIS", "ASCII"); empty when it cannot tell, as always on a platform
    // without a detector.
    virtual std::string detectCodePage(std::span<const std::uint8_t> words) = 0;
};

// The last name of a path, after its folders ("songs/pop/a.zuno" gives "a.zuno"), as this
// platform separates them.
std::string_view fileNameOf(std::string_view path);

// A name in a folder: the folder, this platform's separator unless the folder ends with one,
// and the name.
std::string joinPath(std::string_view folder, std::string_view name);

// The name by which a collection opens what lies below a path: on Windows its \\?\ full form,
// in which a file named like a device (aux.zuno, com1.zuno) is that file and a name may be long;
// elsewhere the path itself.
std::string fullPath(const std::string& path);

// This platform's System, for the program.
std::unique_ptr<System> makeSystem();

// Before anything else: makes sure descriptors 0-2 (or the platform's standard streams) are open,
// so that no file the program opens takes their place, and sets up the handling of signals.
void prepareProcess();

// The program's arguments after its own name, in UTF-8 whatever the platform's code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

namespace test_hooks {
// Called, when set, by the POSIX side after a temporary file's name is known to the signal
// handler and before the file is made: a test delivers a signal there.
extern void (*betweenNamingAndCreatingTemporary)();
}  // namespace test_hooks

}  // namespace meldrix::cli
