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

// Every call the program makes of the operating system goes through these interfaces: one side
// for POSIX (system_posix.cpp), one for each other platform, and test doubles that fail on cue.

enum class ConsoleStream { Output, Error };

// A folder held open. What is made, replaced or removed in it, and the folders entered from it,
// are in this folder whatever becomes of the names that led to it, and never reached through a
// link: a link swapped in for a name is replaced or refused, never followed.
class Folder {
public:
    virtual ~Folder() = default;
    std::string path;  // by which it was opened: for a side that works with names, and for tests
};
using FolderHandle = std::shared_ptr<const Folder>;

// A file or folder whatever the names that lead to it: the device and inode on POSIX, the volume
// serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Where an output goes, decided before anything is read.
struct OutputTarget {
    // The name it is written by: for a target that is not replaceable, the device or pipe itself.
    std::string path;
    // A regular file, or a name with nothing behind it yet: replaced whole through a temporary
    // file beside it. Otherwise (a pipe, a terminal, a device) written directly at the end.
    bool replaceable = true;
    // The same file as the program's standard output: the console text goes to the error stream.
    bool isStandardOutput = false;
    // For a replaceable target: the folder it is replaced in, its name there, and the identity of
    // the file the name holds now (nothing for a new name).
    FolderHandle folder;
    std::string name;
    std::optional<FileIdentity> identity;
};

// A file open for writing, as the system knows it.
struct OpenFile {
    std::intptr_t handle = -1;
    FolderHandle folder;             // for a temporary file: the folder it is in
    std::string temporaryName;       // and its name there; removed unless it replaces a target
    std::intptr_t signalGuard = -1;  // the system's own note of a temporary file to remove on a signal
};

// One step of putting a song's outputs in place: a finished temporary file renamed over its
// target (in the target's folder, from the temporary file's own, on the same disk), or (without a temporary file) the target removed, as an .lrc file left from an earlier
// conversion of a song that now has no words.
struct Placement {
    OpenFile* temporary = nullptr;
    const OutputTarget* target = nullptr;
};

// What a name stands for. `Link` only from entryKind(), which does not follow links.
enum class PathKind { Missing, File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Other;  // symbolic links followed
};

// When a file's bytes, or a rename, are made durable: at once (a single run), or later, together
// with a batch of others (a collection), by System::makeDurable.
enum class Flush { Now, Later };

// How many temporary files may be in being at once: a collection never converts more songs at a
// time.
inline constexpr unsigned MAX_TEMPORARY_FILES = 4096;

// Where the console text goes.
class ConsoleWriter {
public:
    virtual ~ConsoleWriter() = default;
    virtual void writeConsole(ConsoleStream stream, std::string_view text) = 0;
    // The stream's width in columns if it is a terminal (which a progress bar may redraw);
    // nothing if it is not one.
    virtual std::optional<unsigned> terminalWidth(ConsoleStream stream) = 0;
};

// The files and folders: songs read, outputs checked, written and put in place.
class Files {
public:
    virtual ~Files() = default;

    // The song file for reading; nullptr when it cannot be read (missing, a folder, no permission).
    virtual std::unique_ptr<SongReader> openSong(const std::string& path) = 0;

    // Checks that `path` can take an output and says how; nothing when it cannot: an empty name, a
    // folder, a missing folder, no permission, a link that loops, or the song file itself (under
    // any name or link). Symbolic links are followed to their final target, whose folder is held
    // open in the target.
    virtual std::optional<OutputTarget> checkOutput(const std::string& path, const std::string& songPath) = 0;

    // A new, empty temporary file in the target's folder, with the target's permissions (or
    // those of a new file), removed should the program be ended by a signal while it exists.
    virtual std::optional<OpenFile> createTemporary(const OutputTarget& target) = 0;
    // Opens a target that is not replaceable, for writing.
    virtual std::optional<OpenFile> openDirect(const OutputTarget& target) = 0;

    virtual bool write(OpenFile& file, std::span<const std::uint8_t> bytes) = 0;
    virtual bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Closes a file; a temporary file's bytes are made durable first with Flush::Now. False if
    // either failed.
    virtual bool close(OpenFile& file, Flush flush) = 0;
    // Makes durable at once what the placements' files and folders hold so far: before they are
    // placed, the temporary files' bytes; after, the renames. One step for a whole batch of songs
    // (POSIX: one syncfs for each file system; Windows: each temporary file still in being
    // flushed, its rename being written through when made). False if it failed.
    virtual bool makeDurable(std::span<const Placement> placements) = 0;
    // Puts a song's outputs in place, in order, as one step that no signal splits: each closed
    // temporary file renamed over its target's name in its folder (a link there is replaced, not
    // followed), each target without one removed. With Flush::Now, then makes the renames
    // durable. False, at the first step that failed, with the steps before it done.
    virtual bool place(std::span<const Placement> placements, Flush flush) = 0;
    // Closes the file if it is open and removes it if it is a temporary file.
    virtual void discard(OpenFile& file) = 0;

    // For collections. Every call above and below may be made from several threads at once.
    // What a path leads to, symbolic links followed; File and Folder only for a disk's own.
    virtual PathKind pathKind(const std::string& path) = 0;
    // The identity of what a path leads to, links followed; nothing if it cannot be known.
    virtual std::optional<FileIdentity> identityOf(const std::string& path) = 0;
    // The entries of a folder (not "." and ".."), in no particular order; nothing if it cannot
    // be read.
    virtual std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) = 0;
    // Makes a folder and any missing folders above it; true if it exists afterwards.
    virtual bool makeFolders(const std::string& path) = 0;
    // Opens a folder to make outputs in, links followed; nothing if it is no folder.
    virtual FolderHandle openFolder(const std::string& path) = 0;
    // Opens the folder `name` in `folder`, made if missing, never through a link. `kind` says what
    // the name was when no folder could be opened: Link for a symbolic link (on Windows, any
    // reparse point), Other for anything else.
    struct Entered {
        FolderHandle folder;
        PathKind kind = PathKind::Other;
    };
    virtual Entered enterFolder(const Folder& folder, const std::string& name) = 0;
    // What `name` in `folder` is itself (Link for a link, not followed), and its identity.
    virtual PathKind entryKind(const Folder& folder, const std::string& name) = 0;
    virtual std::optional<FileIdentity> entryIdentity(const Folder& folder, const std::string& name) = 0;
};

// The code pages the platform converts and detects.
class CodePageSupport {
public:
    virtual ~CodePageSupport() = default;
    // The platform's converter for a code page, for one conversion at a time; nothing if the
    // platform lacks it.
    virtual std::unique_ptr<WordsEncoding> wordsEncoding(const CodePage& codePage) = 0;
    // A well-kept detector's guess of the code page of a song's words: its name for it
    // ("WINDOWS-1251", "SHIFT_JIS", "ASCII"); empty when it cannot tell, as always on a platform
    // without a detector.
    virtual std::string detectCodePage(std::span<const std::uint8_t> words) = 0;
};

// The operating system as the program uses it, in three parts, so that a test double stands in
// for one part and keeps the others.
struct System {
    Files& files;
    ConsoleWriter& console;
    CodePageSupport& codePages;
};

// This platform's system: one object that is every part.
class PlatformSystem : public Files, public ConsoleWriter, public CodePageSupport {
public:
    System parts() { return {*this, *this, *this}; }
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

// This platform's system, for the program.
std::unique_ptr<PlatformSystem> makeSystem();

// What only a program with a console window of its own does: one that Explorer, a shortcut or
// "Send to" started, for songs dropped on it. A small interface of its own.
class ProgramWindow {
public:
    virtual ~ProgramWindow() = default;
    // Whether the program owns its console: no other program (a shell) shares it, and standard
    // input is that console (not a file or a pipe). Never on POSIX.
    virtual bool ownsConsole() = 0;
    // Waits until a key is pressed on the console.
    virtual void waitForKey() = 0;
    // The text of the options file beside the program (MELDRIX.ini); nothing when there is none.
    virtual std::optional<std::string> optionsFile() = 0;
};

// This platform's ProgramWindow, for the program.
std::unique_ptr<ProgramWindow> makeProgramWindow();

// Before anything else: makes sure descriptors 0-2 (or the platform's standard streams) are open,
// so that no file the program opens takes their place, and sets up the handling of signals.
void prepareProcess();

// The program's arguments after its own name, in UTF-8 whatever the platform's code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

namespace test_hooks {
// Called, when set, by the POSIX side after a temporary file's name is known to the signal
// handler and before the file is made: a test delivers a signal there.
extern void (*betweenNamingAndCreatingTemporary)();
// Called, when set, by the POSIX side as it puts an output in place, after every check and just
// before the rename: the last moment a link could be swapped in for the target's name.
extern void (*beforeRenaming)(const OutputTarget& target);
}  // namespace test_hooks

}  // namespace meldrix::cli
