// The POSIX side of the program's operating-system interface.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "system.h"

namespace meldrix::cli {

void (*test_hooks::betweenNamingAndCreatingTemporary)() = nullptr;
void (*test_hooks::beforeRenaming)(const OutputTarget&) = nullptr;

namespace {

// ---- Signals: the temporary files in being are removed before the program ends by a signal.

// A temporary file's folder and name, for the signal handler. Several conversions may run at
// once, each with its temporary files, so there are slots: a slot is claimed by one thread, its
// name written, and only then armed; the handler removes the files of the armed slots.
struct TemporarySlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    int folder = -1;  // the folder's descriptor, open while the slot is armed
    char name[NAME_MAX + 1] = {};
};
TemporarySlot temporarySlots[MAX_TEMPORARY_FILES];
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler reads the slots");
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A file is made, and a song's outputs are put in place, in a section that the handler waits
// for: `inSection` counts the threads in it, and once `ending` is set no thread enters it. A
// thread in the section has the signals blocked, so the handler never runs on a thread it waits
// for. Whichever of the two comes first, the handler finds every file that will ever be made and
// removes it, and a song's outputs are all put in place or none.
std::atomic<bool> ending{false};
std::atomic<int> inSection{0};

extern "C" void removeTemporariesAndEnd(int signalNumber) {
    ending.store(true);
    while (inSection.load() != 0) {
    }
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.armed.load(std::memory_order_acquire)) ::unlinkat(slot.folder, slot.name, 0);
    }
    // End by the same signal, as the shell expects of a program it interrupted.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

sigset_t handledSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : HANDLED_SIGNALS) sigaddset(&signals, signalNumber);
    return signals;
}

// The section in which a temporary file is named and made, or outputs put in place; open() is
// false if the program is ending.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t signals = handledSignals();
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
        inSection.fetch_add(1);
        open_ = !ending.load();
    }
    ~SignalsHeld() {
        inSection.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    bool open() const { return open_; }

private:
    sigset_t previous_{};
    bool open_ = false;
};

// Claims a slot for a temporary file in a folder and arms it; nothing when all are taken. The
// name is written into the slot (slot.name) by whoever makes the file, inside the section.
std::optional<std::size_t> armSlot(int folder) {
    for (std::size_t index = 0; index < MAX_TEMPORARY_FILES; ++index) {
        TemporarySlot& slot = temporarySlots[index];
        if (slot.claimed.exchange(true, std::memory_order_acquire)) continue;
        slot.folder = folder;
        slot.name[0] = '\0';
        slot.armed.store(true, std::memory_order_release);
        return index;
    }
    return std::nullopt;
}

void releaseSlot(std::intptr_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= MAX_TEMPORARY_FILES) return;
    TemporarySlot& slot = temporarySlots[index];
    slot.armed.store(false, std::memory_order_release);
    slot.claimed.store(false, std::memory_order_release);
}

// ---- Names

constexpr int MAX_LINKS_FOLLOWED = 40;
constexpr std::size_t MAX_NAME_BYTES = NAME_MAX;
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr int TEMPORARY_NAME_TRIES = 100;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` until a name that is not one (it may not exist).
std::optional<std::string> finalTarget(std::string path) {
    for (int links = 0; links < MAX_LINKS_FOLLOWED; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    return std::nullopt;  // a loop, or a chain too long to be meant
}

bool sameFile(const struct stat& left, const struct stat& right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// A temporary file's name: hidden, beside the target, ending in random letters, and within the
// file-name limit however long the target's name is.
std::string temporaryName(const std::string& target) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = "." + target.substr(0, MAX_NAME_BYTES - 2 - RANDOM_LETTERS) + ".";
    for (std::size_t letter = 0; letter < RANDOM_LETTERS; ++letter) name += LETTERS[random() % (sizeof LETTERS - 1)];
    return name;
}

// A folder held by its descriptor.
class PosixFolder final : public Folder {
public:
    PosixFolder(int opened, std::string name) : descriptor(opened) { path = std::move(name); }
    ~PosixFolder() override { ::close(descriptor); }
    PosixFolder(const PosixFolder&) = delete;
    PosixFolder& operator=(const PosixFolder&) = delete;
    const int descriptor;
};

int descriptorOf(const Folder& folder) { return static_cast<const PosixFolder&>(folder).descriptor; }

// ---- Reading the song

class FileSongReader final : public SongReader {
public:
    FileSongReader(int descriptor, std::optional<std::uint64_t> size) : descriptor_(descriptor), left_(size) {}
    ~FileSongReader() override { ::close(descriptor_); }
    FileSongReader(const FileSongReader&) = delete;
    FileSongReader& operator=(const FileSongReader&) = delete;

    std::size_t read(std::span<std::uint8_t> into) override {
        while (true) {
            const ssize_t got = ::read(descriptor_, into.data(), into.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 0;  // the end, or a read error: the song ends here
            const auto count = static_cast<std::size_t>(got);
            if (left_) *left_ -= std::min<std::uint64_t>(*left_, count);
            return count;
        }
    }
    std::optional<std::uint64_t> bytesLeft() const override { return left_; }

private:
    int descriptor_;
    std::optional<std::uint64_t> left_;  // for a regular file
};

bool writeAll(int descriptor, std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset) {
    while (!bytes.empty()) {
        const ssize_t done = offset ? ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                                    : ::write(descriptor, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        const auto count = static_cast<std::size_t>(done);
        bytes = bytes.subspan(count);
        if (offset) *offset += count;
    }
    return true;
}

// The process's umask. Reading it means setting it for a moment, which must not happen while
// another thread makes a file or a folder: it is read once, when the system is made.
mode_t readUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// ---- The words' code page, through iconv

class IconvEncoding final : public WordsEncoding {
public:
    IconvEncoding(iconv_t toUtf8, iconv_t fromUtf8) : toUtf8_(toUtf8), fromUtf8_(fromUtf8) {}
    ~IconvEncoding() override {
        ::iconv_close(toUtf8_);
        ::iconv_close(fromUtf8_);
    }
    IconvEncoding(const IconvEncoding&) = delete;
    IconvEncoding& operator=(const IconvEncoding&) = delete;

    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override {
        // The fewest bytes that make one whole character; a byte that starts none is one.
        for (std::size_t length = 1; length <= bytes.size(); ++length) {
            std::string converted;
            if (convert(toUtf8_, bytes.first(length), converted) == 0) return length;
            if (errno != EINVAL) return 1;  // not a character's start (EINVAL: cut short)
        }
        return 1;
    }

    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
        std::string converted;
        if (convert(toUtf8_, character, converted) != 0) return std::nullopt;
        return converted;
    }

    std::optional<std::string> fromUtf8(std::string_view character) const override {
        std::string converted;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(character.data()), character.size());
        if (convert(fromUtf8_, bytes, converted) != 0) return std::nullopt;
        return converted;
    }

private:
    // Converts the whole input from the converter's first state: 0, or -1 with errno set.
    static int convert(iconv_t converter, std::span<const std::uint8_t> input, std::string& output) {
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in[8] = {};
        if (input.empty() || input.size() > sizeof in) return errno = EILSEQ, -1;
        std::copy(input.begin(), input.end(), in);
        char out[32];
        char* inAt = in;
        char* outAt = out;
        std::size_t inLeft = input.size();
        std::size_t outLeft = sizeof out;
        if (::iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return -1;
        if (::iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return -1;
        output.assign(out, outAt);
        return 0;
    }

    iconv_t toUtf8_;
    iconv_t fromUtf8_;
};

class PosixSystem final : public PlatformSystem {
public:
    PosixSystem() : umask_(readUmask()) {}

    void writeConsole(ConsoleStream stream, std::string_view text) override {
        const int descriptor = stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO;
        writeAll(descriptor, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), std::nullopt);
    }

    std::unique_ptr<SongReader> openSong(const std::string& path) override {
        if (path.empty()) return nullptr;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
            ::close(descriptor);
            return nullptr;
        }
        std::optional<std::uint64_t> size;
        if (S_ISREG(status.st_mode)) size = static_cast<std::uint64_t>(status.st_size);
        return std::make_unique<FileSongReader>(descriptor, size);
    }

    std::optional<OutputTarget> checkOutput(const std::string& path, const std::string& songPath) override {
        if (path.empty()) return std::nullopt;
        struct stat followed {};
        const bool exists = ::stat(path.c_str(), &followed) == 0;
        if (!exists && errno != ENOENT) return std::nullopt;  // a link loop, a file as a folder, ...
        if (exists) {
            struct stat song {};
            if (S_ISDIR(followed.st_mode)) return std::nullopt;
            if (::stat(songPath.c_str(), &song) == 0 && sameFile(song, followed)) return std::nullopt;
            if (::access(path.c_str(), W_OK) != 0) return std::nullopt;
        }
        OutputTarget target;
        // (A character device such as /dev/null or a terminal takes the text and the bytes alike.)
        struct stat standardOutput {};
        target.isStandardOutput = exists && !S_ISCHR(followed.st_mode) && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                                  sameFile(standardOutput, followed);
        if (exists && !S_ISREG(followed.st_mode)) {
            target.path = path;
            target.replaceable = false;
            return target;
        }
        const std::optional<std::string> final = finalTarget(path);
        if (!final) return std::nullopt;
        // The temporary file is made in the target's folder, which must exist and be writable.
        const std::string name = baseNameOf(*final);
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        const std::string folder = folderOf(*final);
        target.folder = openFolder(folder);
        if (!target.folder || ::access(folder.c_str(), W_OK | X_OK) != 0) return std::nullopt;
        target.path = *final;
        target.name = name;
        target.identity = entryIdentity(*target.folder, name);
        return target;
    }

    std::optional<OpenFile> createTemporary(const OutputTarget& target) override {
        if (!target.folder) return std::nullopt;
        const int folder = descriptorOf(*target.folder);
        struct stat existing {};
        // An existing target's permissions, or those of a new file: 0666 less the umask.
        const mode_t mode = ::fstatat(folder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)
                                ? (existing.st_mode & 07777)
                                : static_cast<mode_t>(0666 & ~umask_);
        const SignalsHeld section;
        if (!section.open()) return std::nullopt;
        const std::optional<std::size_t> slotIndex = armSlot(folder);
        if (!slotIndex) return std::nullopt;
        TemporarySlot& slot = temporarySlots[*slotIndex];
        if (test_hooks::betweenNamingAndCreatingTemporary) test_hooks::betweenNamingAndCreatingTemporary();
        // A new name each try: a name already taken (by chance, or planted there) is never opened.
        for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
            const std::string name = temporaryName(target.name);
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            const int descriptor =
                ::openat(folder, slot.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
            if (descriptor >= 0) {
                ::fchmod(descriptor, mode);
                return OpenFile{descriptor, target.folder, name, static_cast<std::intptr_t>(*slotIndex)};
            }
            if (errno != EEXIST) break;
        }
        releaseSlot(static_cast<std::intptr_t>(*slotIndex));
        return std::nullopt;
    }

    std::optional<OpenFile> openDirect(const OutputTarget& target) override {
        const int descriptor = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (descriptor < 0) return std::nullopt;
        OpenFile file;
        file.handle = descriptor;
        return file;
    }

    bool write(OpenFile& file, std::span<const std::uint8_t> bytes) override {
        return writeAll(static_cast<int>(file.handle), bytes, std::nullopt);
    }

    bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return writeAll(static_cast<int>(file.handle), bytes, offset);
    }

    bool close(OpenFile& file, Flush flush) override {
        if (file.handle < 0) return false;
        // A pipe or a terminal cannot be synced, and needs not be.
        bool ok = file.temporaryName.empty() || flush == Flush::Later || ::fsync(static_cast<int>(file.handle)) == 0;
        ok = ::close(static_cast<int>(file.handle)) == 0 && ok;
        file.handle = -1;
        return ok;
    }

    bool makeDurable(std::span<const Placement> placements) override {
        // One sync of each file system the folders are on: the batch's files and renames at once.
        std::vector<dev_t> synced;
        bool durable = true;
        for (const Placement& placement : placements) {
            const int folder = descriptorOf(*placement.target->folder);
            struct stat status {};
            if (::fstat(folder, &status) != 0) return false;
            if (std::find(synced.begin(), synced.end(), status.st_dev) != synced.end()) continue;
            synced.push_back(status.st_dev);
            durable = ::syncfs(folder) == 0 && durable;
        }
        return durable;
    }

    bool place(std::span<const Placement> placements, Flush flush) override {
        bool placed = true;
        {
            const SignalsHeld section;
            if (!section.open()) return false;  // the program is ending: its temporary files go
            for (const Placement& placement : placements) {
                const int folder = descriptorOf(*placement.target->folder);
                const char* const name = placement.target->name.c_str();
                if (placement.temporary == nullptr) {
                    placed = ::unlinkat(folder, name, 0) == 0 || errno == ENOENT;
                } else {
                    OpenFile& temporary = *placement.temporary;
                    if (test_hooks::beforeRenaming) test_hooks::beforeRenaming(*placement.target);
                    placed = ::renameat(descriptorOf(*temporary.folder), temporary.temporaryName.c_str(), folder, name) == 0;
                    if (placed) {
                        temporary.temporaryName.clear();
                        releaseSlot(std::exchange(temporary.signalGuard, -1));
                    }
                }
                if (!placed) break;
            }
        }
        // The renames themselves are durable once their folders are.
        for (std::size_t index = 0; flush == Flush::Now && index < placements.size(); ++index) {
            const Folder* folder = placements[index].target->folder.get();
            const bool seen = std::any_of(placements.begin(), placements.begin() + static_cast<std::ptrdiff_t>(index),
                                          [&](const Placement& before) { return before.target->folder.get() == folder; });
            if (!seen) ::fsync(descriptorOf(*folder));
        }
        return placed;
    }

    PathKind pathKind(const std::string& path) override {
        struct stat status {};
        return kindOf(::stat(path.c_str(), &status) == 0, status);
    }

    std::optional<FileIdentity> identityOf(const std::string& path) override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return std::nullopt;
        return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }

    std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override {
        DIR* const folder = ::opendir(path.c_str());
        if (folder == nullptr) return std::nullopt;
        std::vector<FolderEntry> entries;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back({name, pathKind(joinPath(path, name))});
        }
        ::closedir(folder);
        return entries;
    }

    bool makeFolders(const std::string& path) override {
        if (pathKind(path) == PathKind::Folder) return true;
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash != 0 && !makeFolders(path.substr(0, slash))) return false;
        return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && pathKind(path) == PathKind::Folder);
    }

    FolderHandle openFolder(const std::string& path) override {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        return std::make_shared<const PosixFolder>(descriptor, path);
    }

    Files::Entered enterFolder(const Folder& folder, const std::string& name) override {
        const int parent = descriptorOf(folder);
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return {nullptr, PathKind::Other};
        const int descriptor = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            const PathKind kind = entryKind(folder, name);
            return {nullptr, kind == PathKind::Link ? PathKind::Link : PathKind::Other};
        }
        return {std::make_shared<const PosixFolder>(descriptor, joinPath(folder.path, name)), PathKind::Folder};
    }

    PathKind entryKind(const Folder& folder, const std::string& name) override {
        struct stat status {};
        return kindOf(::fstatat(descriptorOf(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0, status);
    }

    std::optional<FileIdentity> entryIdentity(const Folder& folder, const std::string& name) override {
        struct stat status {};
        if (::fstatat(descriptorOf(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }

    std::optional<unsigned> terminalWidth(ConsoleStream stream) override {
        const int descriptor = stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO;
        if (::isatty(descriptor) != 1) return std::nullopt;
        struct winsize size {};
        constexpr unsigned USUAL_WIDTH = 80;  // a terminal that does not say
        if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return USUAL_WIDTH;
        return size.ws_col;
    }

    void discard(OpenFile& file) override {
        if (file.handle >= 0) ::close(static_cast<int>(file.handle));
        file.handle = -1;
        if (!file.temporaryName.empty()) {
            ::unlinkat(descriptorOf(*file.folder), file.temporaryName.c_str(), 0);
            file.temporaryName.clear();
            releaseSlot(std::exchange(file.signalGuard, -1));
        }
    }

    std::unique_ptr<WordsEncoding> wordsEncoding(const CodePage& codePage) override {
        const std::string name(codePage.iconvName);
        const iconv_t toUtf8 = ::iconv_open("UTF-8", name.c_str());
        if (toUtf8 == reinterpret_cast<iconv_t>(-1)) return nullptr;
        const iconv_t fromUtf8 = ::iconv_open(name.c_str(), "UTF-8");
        if (fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
            ::iconv_close(toUtf8);
            return nullptr;
        }
        return std::make_unique<IconvEncoding>(toUtf8, fromUtf8);
    }

    std::string detectCodePage(std::span<const std::uint8_t> words) override {
        const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(::uchardet_new(), ::uchardet_delete);
        if (!detector) throw std::bad_alloc();
        if (::uchardet_handle_data(detector.get(), reinterpret_cast<const char*>(words.data()), words.size()) != 0) {
            throw std::bad_alloc();  // the detector's only failure
        }
        ::uchardet_data_end(detector.get());
        return std::string(::uchardet_get_charset(detector.get()));
    }

private:
    static PathKind kindOf(bool found, const struct stat& status) {
        if (!found) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
        if (S_ISREG(status.st_mode)) return PathKind::File;
        if (S_ISDIR(status.st_mode)) return PathKind::Folder;
        if (S_ISLNK(status.st_mode)) return PathKind::Link;
        return PathKind::Other;
    }

    const mode_t umask_;
};

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !path.ends_with('/')) path += '/';
    return path.append(name);
}

std::string fullPath(const std::string& path) { return path; }

std::unique_ptr<PlatformSystem> makeSystem() { return std::make_unique<PosixSystem>(); }

namespace {

// A terminal's program: a shell always shares it, so nothing is dropped on the program here.
class PosixProgramWindow final : public ProgramWindow {
public:
    bool ownsConsole() override { return false; }
    void waitForKey() override {}
    std::optional<std::string> optionsFile() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<ProgramWindow> makeProgramWindow() { return std::make_unique<PosixProgramWindow>(); }

void prepareProcess() {
    // A closed standard stream would be the number the next file opened gets, and the console
    // text would land in it.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            if (::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) break;
        }
    }
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_mask = handledSignals();
    for (const int signalNumber : HANDLED_SIGNALS) {
        struct sigaction previous {};
        // A signal ignored by whoever started the program stays ignored (nohup, a shell's &).
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
    // A file-size limit makes the write fail instead of killing the program: the run then stops
    // with its message and removes its temporary file.
    ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // The bytes as given: a name is whatever bytes the file system holds.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace meldrix::cli
