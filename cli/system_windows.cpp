// The Windows side of the program's operating-system interface.
//
// Names are UTF-8 inside the program and UTF-16 in Windows' wide calls, so any name works
// whatever the code page. A console gets the text as UTF-16 (it then shows every name right); a
// file or a pipe gets the program's UTF-8 bytes. Files are read and written as bytes, never
// through a text mode.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "system.h"

namespace meldrix::cli {

namespace {

// ---- Text and names

std::optional<std::wstring> widen(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

// Bytes that are not UTF-8 become U+FFFD: for text shown, never for names.
std::wstring widenForDisplay(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

bool isSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool hasDriveLetter(std::wstring_view path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// Where the last name of a path starts: after its last separator, or after a drive ("C:x").
std::size_t nameStart(std::wstring_view path) {
    std::size_t start = hasDriveLetter(path) ? 2 : 0;
    for (std::size_t index = start; index < path.size(); ++index) {
        if (isSeparator(path[index])) start = index + 1;
    }
    return start;
}

// The length of a path's root, which cannot be made: "C:\", "C:", "\", "\\server\share\",
// with any "\\?\" before it.
std::size_t rootLength(std::wstring_view path) {
    std::size_t root = startsWith(path, L"\\\\?\\") ? 4 : 0;
    const std::wstring_view rest = path.substr(root);
    if (hasDriveLetter(rest)) return root + (rest.size() > 2 && isSeparator(rest[2]) ? 3 : 2);
    if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
        // \\server\share\ : past two more separators.
        std::size_t index = 2;
        for (int parts = 0; parts < 2 && index < rest.size(); ++parts) {
            while (index < rest.size() && !isSeparator(rest[index])) ++index;
            if (index < rest.size()) ++index;
        }
        return root + index;
    }
    if (!rest.empty() && isSeparator(rest[0])) return root + 1;
    return root;
}

// The name to give Windows' calls: a name too long for the classic limit goes in its extended
// form, which takes up to 32767 characters (and in which "/", "." and ".." are not read, so it
// is made from the full path).
// A path made full by Windows (the current folder and drive put in, "/", "." and ".." read), or
// nothing if Windows cannot.
std::optional<std::wstring> fullPathName(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::nullopt;
    full.resize(length);
    return full;
}

// A full path in the extended form, \\?\C:\... or \\?\UNC\server\share\...
std::wstring extended(const std::wstring& full) {
    return startsWith(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

std::wstring apiPath(const std::wstring& path) {
    constexpr std::size_t SHORT_ENOUGH = 240;  // MAX_PATH less room for a folder's "\*.*"
    if (path.size() < SHORT_ENOUGH || startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\")) return path;
    const std::optional<std::wstring> full = fullPathName(path);
    return full ? extended(*full) : path;
}

// A device as Windows reads the name: NUL, CON, COM1 (in any folder, with an extension where the
// system still takes it so), or a name already in the device space such as \\.\pipe\x.
bool isDevice(const std::wstring& path) {
    if (startsWith(path, L"\\\\.\\") || startsWith(path, L"//./")) return true;
    wchar_t full[16];
    const DWORD length = ::GetFullPathNameW(path.c_str(), 16, full, nullptr);
    return length > 0 && length < 16 && startsWith(full, L"\\\\.\\");
}

// ---- Handles

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or a folder (links followed) only to learn what it is.
HANDLE openForQuery(const std::wstring& path) {
    return ::CreateFileW(apiPath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
    return information;
}

// One file, whatever the name (another spelling, a hard link): same volume, same file index.
bool sameFile(const BY_HANDLE_FILE_INFORMATION& left, const BY_HANDLE_FILE_INFORMATION& right) {
    return left.dwVolumeSerialNumber == right.dwVolumeSerialNumber && left.nFileIndexHigh == right.nFileIndexHigh &&
           left.nFileIndexLow == right.nFileIndexLow;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

HANDLE standardHandle(ConsoleStream stream) {
    return ::GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool writeAll(HANDLE handle, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t MAX_BLOCK = std::size_t{1} << 30;
    while (!bytes.empty()) {
        DWORD done = 0;
        const auto block = static_cast<DWORD>(std::min(bytes.size(), MAX_BLOCK));
        if (!::WriteFile(handle, bytes.data(), block, &done, nullptr) || done == 0) return false;
        bytes = bytes.subspan(done);
    }
    return true;
}


// ---- Folders held open
//
// What a collection writes below its output folder cannot be sent elsewhere by a symbolic link
// or a junction swapped in for a name between a check and a write:
// - Every name below a held folder is reached from the folder's handle, never by a path: the
//   NT calls take the folder's handle as the root of a relative name (NtCreateFile, and the
//   rename's FILE_RENAME_INFORMATION), and the name is a single one, so there is no folder on
//   the way to be swapped. Whatever becomes of the names above it, the folder is the one opened.
// - Names are opened with FILE_OPEN_REPARSE_POINT: a reparse point is opened itself, never
//   followed. A folder entered is checked by its handle not to be one, so a junction or a link
//   to a folder is refused, not entered. A temporary file is made with FILE_CREATE, which fails
//   on any name already there, a link among them. A rename replaces the name itself: a link to a
//   file there is replaced as any file is, and a junction is removed first, never followed.
// - A held folder is shared for reading and writing only, not for deletion: while it is held it
//   cannot be renamed or removed, and the name it is shown by stays its own.
// A folder opened by a path (the output folder of a collection, the folder of a single output)
// follows links on the way: that is the user's own path.

// The NT status codes acted on.
constexpr NTSTATUS NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS PATH_NOT_FOUND = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS SHARING_VIOLATION = static_cast<NTSTATUS>(0xC0000043L);
constexpr NTSTATUS INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000DL);
constexpr ULONG FILE_RENAME_INFORMATION_CLASS = 10;  // FileRenameInformation

// The two calls of ntdll that Windows' own API lacks a relative form of, found at run time: the
// program then needs no import library beyond the usual ones, and ntdll is in every process.
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

struct NtCalls {
    NtCreateFileCall createFile = nullptr;
    NtSetInformationFileCall setInformationFile = nullptr;
};

const NtCalls& ntCalls() {
    static const NtCalls calls = [] {
        NtCalls found;
        if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
            // Through void (*)(), the cast that says the type is known better than GetProcAddress's.
            found.createFile = reinterpret_cast<NtCreateFileCall>(
                reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtCreateFile")));
            found.setInformationFile = reinterpret_cast<NtSetInformationFileCall>(
                reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtSetInformationFile")));
        }
        return found;
    }();
    return calls;
}

// A folder held by its handle.
class WindowsFolder final : public Folder {
public:
    WindowsFolder(HANDLE opened, std::string name) : handle(opened) { path = std::move(name); }
    ~WindowsFolder() override { ::CloseHandle(handle); }
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;
    const HANDLE handle;
};

HANDLE folderHandle(const Folder& folder) { return static_cast<const WindowsFolder&>(folder).handle; }

// What a held folder is opened with: enough to learn what it is and to open names in it.
constexpr ACCESS_MASK FOLDER_ACCESS = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD FOLDER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;  // not FILE_SHARE_DELETE

// One name in a folder, as the relative calls take it: not empty, no separator (which would
// reach through folders on the way), no ':' (a stream of a file), not "." or "..".
bool isOneName(std::wstring_view name) {
    constexpr std::size_t LONGEST = 255;
    return !name.empty() && name.size() <= LONGEST && name != L"." && name != L".." &&
           name.find_first_of(std::wstring_view(L"\\/:\0", 4)) == std::wstring_view::npos;
}

// Opens `name` in the folder held by `folder`, never following a reparse point at the name.
NTSTATUS openEntry(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG sharing, ULONG disposition,
                   ULONG options, ULONG attributes, HANDLE& opened) {
    opened = INVALID_HANDLE_VALUE;
    const NtCalls& calls = ntCalls();
    if (calls.createFile == nullptr || !isOneName(name)) return INVALID_PARAMETER;
    UNICODE_STRING objectName{};
    objectName.Buffer = const_cast<PWSTR>(name.data());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES object{};
    // Letter case as Windows' own calls see it: "A.mid" and "a.mid" are one name.
    InitializeObjectAttributes(&object, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result = calls.createFile(&handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes, sharing,
                                             disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                             nullptr, 0);
    if (result >= 0) opened = handle;
    return result;
}

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// What a name in a held folder is itself, with its attributes when it is there.
struct EntryFacts {
    PathKind kind = PathKind::Other;
    std::optional<BY_HANDLE_FILE_INFORMATION> information;
};

EntryFacts factsOfEntry(HANDLE folder, std::wstring_view name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status = openEntry(folder, name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0, 0, handle);
    if (status == NAME_NOT_FOUND || status == PATH_NOT_FOUND) return {PathKind::Missing, std::nullopt};
    if (status < 0) return {};
    EntryFacts facts;
    facts.information = informationOf(handle);
    ::CloseHandle(handle);
    if (!facts.information) return {};
    const DWORD attributes = facts.information->dwFileAttributes;
    // Any reparse point (a symbolic link, a junction, ...) is a link here: never gone through.
    facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PathKind::Folder
                                                                  : PathKind::File;
    return facts;
}

// Removes `name` from a held folder: a file, or a reparse point itself (a link or a junction,
// never what it leads to); not a folder. True when the name is gone, or was never there.
bool removeEntry(HANDLE folder, std::wstring_view name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status = openEntry(folder, name, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                                      FILE_WRITE_THROUGH, 0, handle);
    if (status == NAME_NOT_FOUND) return true;
    if (status < 0) return false;
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
    bool removed = false;
    if (information && ((information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                        (information->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(handle);  // a file still open elsewhere (shared for deletion) goes when that closes
    return removed;
}

// Renames the open file to `name` in a held folder, replacing whatever file is there.
NTSTATUS renameInto(HANDLE file, HANDLE folder, std::wstring_view name) {
    const NtCalls& calls = ntCalls();
    if (calls.setInformationFile == nullptr || !isOneName(name)) return INVALID_PARAMETER;
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + bytes;
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
    auto* const information = new (buffer.data()) FILE_RENAME_INFO{};
    information->ReplaceIfExists = TRUE;
    information->RootDirectory = folder;
    information->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(information->FileName, name.data(), bytes);
    IO_STATUS_BLOCK status{};
    return calls.setInformationFile(file, &status, information, static_cast<ULONG>(size), FILE_RENAME_INFORMATION_CLASS);
}

// ---- Ctrl+C: the temporary files in being are removed before the program ends.

// The control handler runs on a thread of its own, so a plain lock guards the list. A file is
// listed from before its creation until it has replaced its target or been removed; a song's
// outputs are put in place all under the lock, so the handler comes before every rename or after
// them all. Once the handler has run, no new temporary file is made and none replaces its target.
struct Temporary {
    FolderHandle folder;
    std::wstring name;
};
struct Temporaries {
    std::mutex lock;
    std::map<std::intptr_t, Temporary> files;
    std::intptr_t lastId = 0;
    bool ending = false;
};
Temporaries temporaries;

BOOL WINAPI removeTemporariesAndEnd(DWORD) {
    {
        const std::lock_guard guard(temporaries.lock);
        temporaries.ending = true;
        // Still open by the converting thread (shared for deletion): gone when the process ends.
        for (const auto& [id, file] : temporaries.files) removeEntry(folderHandle(*file.folder), file.name);
    }
    // Ends as Windows ends a program on Ctrl+C, with the status a shell expects of it.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void forget(OpenFile& file) {
    {
        const std::lock_guard guard(temporaries.lock);
        temporaries.files.erase(file.signalGuard);
    }
    file.signalGuard = -1;
    file.temporaryName.clear();
}

// The temporary file's name: beside the target, after it with a leading dot as on other systems,
// and within the 255-character limit of a name however long the target's is.
std::wstring temporaryName(const std::wstring& target) {
    static std::atomic<std::uint32_t> counter{0};
    constexpr std::size_t SUFFIX = 7;  // ".XXXXXX"
    std::wstring base = target;
    if (base.size() > 255 - 1 - SUFFIX) {
        base.resize(255 - 1 - SUFFIX);
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();  // half a pair
    }
    // Unique enough to make a clash rare; FILE_CREATE makes a clash harmless.
    const std::uint32_t mix = (::GetCurrentProcessId() * 2654435761u) ^ static_cast<std::uint32_t>(::GetTickCount64()) ^
                              (counter.fetch_add(1) * 40503u);
    wchar_t suffix[SUFFIX + 1];
    std::swprintf(suffix, SUFFIX + 1, L".%06X", mix & 0xFFFFFFu);
    return L"." + base + suffix;
}

// ---- Reading the song

class FileSongReader final : public SongReader {
public:
    FileSongReader(HANDLE handle, std::optional<std::uint64_t> size) : handle_(handle), left_(size) {}

    std::size_t read(std::span<std::uint8_t> into) override {
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), std::size_t{1} << 30));
        // A read error or a pipe closed at the other end: the song ends here.
        if (!::ReadFile(handle_.get(), into.data(), wanted, &got, nullptr)) return 0;
        if (left_) *left_ -= std::min<std::uint64_t>(*left_, got);
        return got;
    }
    std::optional<std::uint64_t> bytesLeft() const override { return left_; }

private:
    Handle handle_;
    std::optional<std::uint64_t> left_;  // for a file on a disk
};

// ---- The words' code page, through Windows' own converter

class WindowsEncoding final : public WordsEncoding {
public:
    explicit WindowsEncoding(UINT codePage) : codePage_(codePage) {}

    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override {
        // The fewest bytes that make one whole character; a byte that starts none is one.
        for (std::size_t length = 1; length <= bytes.size(); ++length) {
            if (toWide(bytes.first(length))) return length;
        }
        return 1;
    }

    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
        const std::optional<std::wstring> wide = toWide(character);
        if (!wide) return std::nullopt;
        return narrow(*wide);
    }

    std::optional<std::string> fromUtf8(std::string_view character) const override {
        const std::optional<std::wstring> wide = widen(character);
        if (!wide || wide->empty()) return std::nullopt;
        const int size = static_cast<int>(wide->size());
        BOOL usedDefault = FALSE;
        // UTF-8 takes neither flags nor a default character.
        const bool utf8 = codePage_ == CP_UTF8;
        const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
        BOOL* const defaulted = utf8 ? nullptr : &usedDefault;
        char out[16];
        const int length = ::WideCharToMultiByte(codePage_, flags, wide->data(), size, out, sizeof out, nullptr, defaulted);
        if (length <= 0 || usedDefault) return std::nullopt;
        return std::string(out, static_cast<std::size_t>(length));
    }

private:
    std::optional<std::wstring> toWide(std::span<const std::uint8_t> bytes) const {
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        const int size = static_cast<int>(bytes.size());
        wchar_t wide[8];
        const int length = ::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, text, size, wide, 8);
        if (length <= 0) return std::nullopt;
        return std::wstring(wide, static_cast<std::size_t>(length));
    }

    UINT codePage_;
};

class WindowsSystem final : public PlatformSystem {
public:
    void writeConsole(ConsoleStream stream, std::string_view text) override {
        const std::lock_guard guard(consoleLock_);
        const HANDLE handle = standardHandle(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
        // The platform's line ends.
        std::string lines;
        lines.reserve(text.size() + text.size() / 16);
        for (const char character : text) {
            if (character == '\n') lines += '\r';
            lines += character;
        }
        DWORD mode = 0;
        if (!::GetConsoleMode(handle, &mode)) {
            writeAll(handle, std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
            return;
        }
        // A console shows UTF-16; a character cut between two writes is kept for the next.
        std::string& pending = pending_[stream == ConsoleStream::Output ? 0 : 1];
        pending += lines;
        const std::size_t complete = completeUtf8(pending);
        const std::wstring wide = widenForDisplay(std::string_view(pending).substr(0, complete));
        pending.erase(0, complete);
        // ESC [ K (the progress bar's "clear to the line's end") done by the console's own call:
        // a console reads escapes only when asked to, and wine's and older ones never do.
        constexpr std::wstring_view CLEAR_LINE = L"\x1b[K";
        std::wstring_view rest = wide;
        for (std::size_t clear = rest.find(CLEAR_LINE); clear != std::wstring_view::npos; clear = rest.find(CLEAR_LINE)) {
            if (!writeWide(handle, rest.substr(0, clear))) return;
            clearToLineEnd(handle);
            rest.remove_prefix(clear + CLEAR_LINE.size());
        }
        writeWide(handle, rest);
    }

    static bool writeWide(HANDLE handle, std::wstring_view wide) {
        constexpr std::size_t BLOCK = 8192;  // older consoles refuse large writes
        for (std::size_t at = 0; at < wide.size();) {
            std::size_t count = std::min(BLOCK, wide.size() - at);
            if (at + count < wide.size() && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] <= 0xDBFF) --count;
            DWORD written = 0;
            if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
                return false;
            }
            at += written;
        }
        return true;
    }

    // Blanks the console's line from the cursor to its end; the cursor stays.
    static void clearToLineEnd(HANDLE handle) {
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        if (!::GetConsoleScreenBufferInfo(handle, &screen) || screen.dwCursorPosition.X >= screen.dwSize.X) return;
        DWORD blanked = 0;
        ::FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(screen.dwSize.X - screen.dwCursorPosition.X),
                                      screen.dwCursorPosition, &blanked);
    }

    std::unique_ptr<SongReader> openSong(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (path.empty() || !name) return nullptr;
        // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is refused here.
        const HANDLE handle = ::CreateFileW(apiPath(*name).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        std::optional<std::uint64_t> size;
        LARGE_INTEGER bytes{};
        if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &bytes))
            size = static_cast<std::uint64_t>(bytes.QuadPart);
        return std::make_unique<FileSongReader>(handle, size);
    }

    std::optional<OutputTarget> checkOutput(const std::string& path, const std::string& songPath) override {
        const std::optional<std::wstring> name = widen(path);
        if (path.empty() || !name) return std::nullopt;
        OutputTarget target;
        target.path = path;
        if (isDevice(*name)) {
            // NUL takes the bytes and keeps the text on standard output, as /dev/null does.
            target.replaceable = false;
            return target;
        }
        std::wstring finalName = *name;
        const Handle existing(openForQuery(*name));
        if (existing.valid()) {
            const std::optional<BY_HANDLE_FILE_INFORMATION> output = informationOf(existing.get());
            if (!output || (output->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
            if (::GetFileType(existing.get()) != FILE_TYPE_DISK) {
                target.replaceable = false;
                return target;
            }
            const std::optional<std::wstring> songName = widen(songPath);
            const Handle song(songName ? openForQuery(*songName) : INVALID_HANDLE_VALUE);
            const std::optional<BY_HANDLE_FILE_INFORMATION> songFile =
                song.valid() ? informationOf(song.get()) : std::nullopt;
            if (songFile && sameFile(*songFile, *output)) return std::nullopt;
            // A read-only file cannot be replaced.
            if ((output->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return std::nullopt;
            target.isStandardOutput = isStandardOutput(*output);
            // A symbolic link stays; the file it leads to is replaced.
            const DWORD attributes = ::GetFileAttributesW(apiPath(*name).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                const std::optional<std::wstring> final = finalPathOf(existing.get());
                if (!final) return std::nullopt;
                finalName = *final;
                target.path = narrow(finalName);
            }
        } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return std::nullopt;  // a missing folder, no permission, a name Windows does not take
        }
        if (nameStart(finalName) == finalName.size()) return std::nullopt;  // "sub\": no name
        // The name as Windows' own calls would make it (the current folder put in, "/", "." and
        // ".." read, a trailing dot or space dropped), in its folder, which is held from here on:
        // the temporary file is made there and renamed to the name there.
        const std::optional<std::wstring> full = startsWith(finalName, L"\\\\?\\") ? finalName : fullPathName(finalName);
        if (!full) return std::nullopt;
        const std::size_t start = nameStart(*full);
        const std::wstring fileName = full->substr(start);
        if (!isOneName(fileName)) return std::nullopt;
        std::wstring folder = full->substr(0, start);
        if (folder.size() > rootLength(folder) && isSeparator(folder.back())) folder.pop_back();
        target.folder = openFolderByName(folder, narrow(folder));
        if (!target.folder) return std::nullopt;
        target.name = narrow(fileName);
        target.identity = entryIdentity(*target.folder, target.name);
        return target;
    }

    std::optional<OpenFile> createTemporary(const OutputTarget& target) override {
        const std::optional<std::wstring> name = widen(target.name);
        if (!target.folder || !name) return std::nullopt;
        const HANDLE folder = folderHandle(*target.folder);
        // The attributes a replaced file had, as other systems keep its permissions.
        const EntryFacts existing = factsOfEntry(folder, *name);
        DWORD attributes = existing.kind != PathKind::File
                               ? 0
                               : existing.information->dwFileAttributes &
                                     (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
        // Listed before it exists, so that a Ctrl+C that comes while it is made still removes it.
        const std::lock_guard guard(temporaries.lock);
        if (temporaries.ending) return std::nullopt;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring temporary = temporaryName(*name);
            // Shared for deletion: the Ctrl+C handler may remove it while it is open. FILE_CREATE:
            // a name already taken, by chance or by a link planted there, is never opened.
            HANDLE handle = INVALID_HANDLE_VALUE;
            const NTSTATUS status = openEntry(folder, temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                              FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes, handle);
            if (status >= 0) {
                const std::intptr_t id = ++temporaries.lastId;
                temporaries.files.emplace(id, Temporary{target.folder, temporary});
                OpenFile file;
                file.handle = reinterpret_cast<std::intptr_t>(handle);
                file.folder = target.folder;
                file.temporaryName = narrow(temporary);
                file.signalGuard = id;
                return file;
            }
            if (status != NAME_COLLISION) return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<OpenFile> openDirect(const OutputTarget& target) override {
        const std::optional<std::wstring> name = widen(target.path);
        if (!name) return std::nullopt;
        // OPEN_EXISTING: a device is never made; TRUNCATE_EXISTING would fail on one.
        const HANDLE handle = ::CreateFileW(apiPath(*name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
        if (::GetFileType(handle) == FILE_TYPE_DISK) ::SetEndOfFile(handle);
        OpenFile file;
        file.handle = reinterpret_cast<std::intptr_t>(handle);
        return file;
    }

    bool write(OpenFile& file, std::span<const std::uint8_t> bytes) override { return writeAll(handleOf(file), bytes); }

    bool writeAt(OpenFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // Written at the offset, then back at the end, where the next write() goes on.
        const HANDLE handle = handleOf(file);
        LARGE_INTEGER end{};
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT)) return false;
        if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) return false;
        const bool written = writeAll(handle, bytes);
        return ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && written;
    }

    bool close(OpenFile& file, Flush flush) override {
        if (file.handle == -1) return false;
        // A device or a pipe cannot be flushed to a disk, and needs not be.
        bool ok = file.temporaryName.empty() || flush == Flush::Later || ::FlushFileBuffers(handleOf(file));
        ok = ::CloseHandle(handleOf(file)) && ok;
        file.handle = -1;
        return ok;
    }


    bool makeDurable(std::span<const Placement> placements) override {
        // Each temporary file still in being flushed; a rename already made was written through.
        bool durable = true;
        for (const Placement& placement : placements) {
            if (placement.temporary == nullptr || placement.temporary->temporaryName.empty()) continue;
            if (placement.temporary->handle != -1) {
                durable = ::FlushFileBuffers(handleOf(*placement.temporary)) && durable;
                continue;
            }
            const Handle file = reopenTemporary(*placement.temporary);
            durable = file.valid() && ::FlushFileBuffers(file.get()) && durable;
        }
        return durable;
    }

    bool place(std::span<const Placement> placements, Flush flush) override {
        // Each temporary file opened for its rename first, before the section.
        std::vector<Handle> renamed;
        renamed.reserve(placements.size());
        for (const Placement& placement : placements) {
            if (!placement.target->folder) return false;
            if (placement.temporary == nullptr) {
                renamed.emplace_back(INVALID_HANDLE_VALUE);
                continue;
            }
            renamed.push_back(reopenTemporary(*placement.temporary));
            if (!renamed.back().valid()) return false;
        }
        bool placed = true;
        {
            // A Ctrl+C comes before every step (and removes the temporary files) or after them all.
            const std::lock_guard guard(temporaries.lock);
            if (temporaries.ending) return false;
            for (std::size_t index = 0; index < placements.size() && placed; ++index) {
                const Placement& placement = placements[index];
                const HANDLE folder = folderHandle(*placement.target->folder);
                const std::optional<std::wstring> name = widen(placement.target->name);
                if (!name) {
                    placed = false;
                } else if (placement.temporary == nullptr) {
                    placed = removeEntry(folder, *name);
                } else {
                    placed = renameOver(renamed[index].get(), folder, *name);
                    if (placed) {
                        OpenFile& temporary = *placement.temporary;
                        temporaries.files.erase(temporary.signalGuard);
                        temporary.signalGuard = -1;
                        temporary.temporaryName.clear();
                    }
                }
            }
        }
        // Then the renames made durable: each file opened for write-through, flushed.
        for (const Handle& handle : renamed) {
            if (flush == Flush::Now && handle.valid()) ::FlushFileBuffers(handle.get());
        }
        return placed;
    }

    void discard(OpenFile& file) override {
        if (file.handle != -1) ::CloseHandle(handleOf(file));
        file.handle = -1;
        if (file.temporaryName.empty()) return;
        if (const std::optional<std::wstring> name = widen(file.temporaryName); name && file.folder)
            removeEntry(folderHandle(*file.folder), *name);
        forget(file);
    }

    std::optional<FileIdentity> identityOf(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (!name || name->empty() || isDevice(*name)) return std::nullopt;
        const Handle handle(openForQuery(*name));
        if (!handle.valid()) return std::nullopt;
        const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle.get());
        if (!information) return std::nullopt;
        return FileIdentity{information->dwVolumeSerialNumber,
                            (std::uint64_t{information->nFileIndexHigh} << 32) | information->nFileIndexLow};
    }

    PathKind pathKind(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (!name || name->empty()) return PathKind::Missing;
        if (isDevice(*name)) return PathKind::Other;
        const Handle handle(openForQuery(*name));
        if (!handle.valid()) return isMissing(::GetLastError()) ? PathKind::Missing : PathKind::Other;
        const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle.get());
        if (!information || ::GetFileType(handle.get()) != FILE_TYPE_DISK) return PathKind::Other;
        return (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
    }

    std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (!name || pathKind(path) != PathKind::Folder) return std::nullopt;
        const bool joined = name->empty() || isSeparator(name->back()) || (name->size() == 2 && hasDriveLetter(*name));
        const std::wstring folder = joined ? *name : *name + L"\\";
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileExW(apiPath(folder + L"*").c_str(), FindExInfoBasic, &found,
                                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        std::vector<FolderEntry> entries;
        if (search == INVALID_HANDLE_VALUE) {
            // A drive's root has no "." or "..": it may be empty.
            if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
            return std::nullopt;
        }
        do {
            const std::wstring_view entry = found.cFileName;
            if (entry == L"." || entry == L"..") continue;
            PathKind kind =
                (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
            // A link or a junction: what it leads to.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                kind = pathKind(joinPath(narrow(folder), narrow(entry)));
            entries.push_back({narrow(entry), kind});
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return entries;
    }

    bool makeFolders(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (!name) return false;
        if (pathKind(path) == PathKind::Folder) return true;
        // Each folder on the way, from the root down; those that exist refuse, which is fine.
        for (std::size_t index = rootLength(*name); index <= name->size(); ++index) {
            const bool endOfPart = index == name->size() || isSeparator((*name)[index]);
            if (endOfPart && index > 0 && !isSeparator((*name)[index - 1])) {
                ::CreateDirectoryW(apiPath(name->substr(0, index)).c_str(), nullptr);
            }
        }
        return pathKind(path) == PathKind::Folder;
    }

    FolderHandle openFolder(const std::string& path) override {
        const std::optional<std::wstring> name = widen(path);
        if (!name || name->empty()) return nullptr;
        return openFolderByName(*name, path);
    }

    Files::Entered enterFolder(const Folder& folder, const std::string& name) override {
        const std::optional<std::wstring> wide = widen(name);
        if (!wide || !isOneName(*wide)) return {nullptr, PathKind::Other};
        // Made if missing, opened if there: a reparse point at the name is opened itself.
        HANDLE handle = INVALID_HANDLE_VALUE;
        const NTSTATUS status = openEntry(folderHandle(folder), *wide, FOLDER_ACCESS, FOLDER_SHARING, FILE_OPEN_IF,
                                          FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, handle);
        if (status < 0) {
            // A link to a file, a file, or no folder to be had.
            return {nullptr, entryKind(folder, name) == PathKind::Link ? PathKind::Link : PathKind::Other};
        }
        const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
        if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            ::CloseHandle(handle);  // a junction, or a link to a folder: never entered
            return {nullptr, information ? PathKind::Link : PathKind::Other};
        }
        return {std::make_shared<const WindowsFolder>(handle, joinPath(folder.path, name)), PathKind::Folder};
    }

    PathKind entryKind(const Folder& folder, const std::string& name) override {
        if (name == ".") return PathKind::Folder;
        const std::optional<std::wstring> wide = widen(name);
        if (!wide) return PathKind::Other;
        return factsOfEntry(folderHandle(folder), *wide).kind;
    }

    std::optional<FileIdentity> entryIdentity(const Folder& folder, const std::string& name) override {
        if (name == ".") {
            const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(folderHandle(folder));
            return information ? std::optional(identityFrom(*information)) : std::nullopt;
        }
        const std::optional<std::wstring> wide = widen(name);
        if (!wide) return std::nullopt;
        const EntryFacts facts = factsOfEntry(folderHandle(folder), *wide);
        return facts.information ? std::optional(identityFrom(*facts.information)) : std::nullopt;
    }

    std::optional<unsigned> terminalWidth(ConsoleStream stream) override {
        DWORD mode = 0;
        if (!::GetConsoleMode(standardHandle(stream), &mode)) return std::nullopt;
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        constexpr unsigned USUAL_WIDTH = 80;  // a console that does not say
        if (!::GetConsoleScreenBufferInfo(standardHandle(stream), &screen) || screen.srWindow.Right <= screen.srWindow.Left)
            return USUAL_WIDTH;
        return static_cast<unsigned>(screen.srWindow.Right - screen.srWindow.Left + 1);
    }

    std::unique_ptr<WordsEncoding> wordsEncoding(const CodePage& codePage) override {
        if (!::IsValidCodePage(codePage.windowsNumber)) return nullptr;
        return std::make_unique<WindowsEncoding>(codePage.windowsNumber);
    }

    // The Windows build carries no detector of code pages.
    std::string detectCodePage(std::span<const std::uint8_t>) override { return {}; }

private:
    // Opens a folder by its path, links followed, to hold.
    static FolderHandle openFolderByName(const std::wstring& name, const std::string& shown) {
        if (isDevice(name)) return nullptr;
        const HANDLE handle = ::CreateFileW(apiPath(name).c_str(), FOLDER_ACCESS, FOLDER_SHARING, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
        if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            ::GetFileType(handle) != FILE_TYPE_DISK) {
            ::CloseHandle(handle);
            return nullptr;
        }
        return std::make_shared<const WindowsFolder>(handle, shown);
    }

    // A file just closed may be held a moment by a virus scanner or an indexer: a few tries.
    static constexpr int TRIES = 10;

    // A closed temporary file opened again, to be renamed (its rename written through) and
    // flushed; an invalid handle if it cannot be.
    static Handle reopenTemporary(const OpenFile& temporary) {
        const std::optional<std::wstring> name = widen(temporary.temporaryName);
        if (!temporary.folder || !name) return Handle(INVALID_HANDLE_VALUE);
        for (int attempt = 0;; ++attempt) {
            HANDLE handle = INVALID_HANDLE_VALUE;
            const NTSTATUS status = openEntry(folderHandle(*temporary.folder), *name, GENERIC_WRITE | DELETE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                                              FILE_NON_DIRECTORY_FILE | FILE_WRITE_THROUGH, 0, handle);
            if (status >= 0) return Handle(handle);
            if (attempt == TRIES - 1 || (status != SHARING_VIOLATION && status != ACCESS_DENIED))
                return Handle(INVALID_HANDLE_VALUE);
            ::Sleep(100);
        }
    }

    // Renames the open temporary file over `name` in the held folder, with a few tries while the
    // name is held by another program. A junction there is removed first, never followed; a
    // folder there stays, and the rename fails.
    static bool renameOver(HANDLE file, HANDLE folder, const std::wstring& name) {
        for (int attempt = 0; attempt < TRIES; ++attempt) {
            const NTSTATUS status = renameInto(file, folder, name);
            if (status >= 0) return true;
            const PathKind there = factsOfEntry(folder, name).kind;
            if (there == PathKind::Link) {
                if (!removeEntry(folder, name)) return false;
            } else if (there == PathKind::Folder || (status != SHARING_VIOLATION && status != ACCESS_DENIED)) {
                return false;
            } else {
                ::Sleep(50);
            }
        }
        return false;
    }

    static HANDLE handleOf(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

    // The length of the text less a UTF-8 sequence cut short at its end.
    static std::size_t completeUtf8(std::string_view text) {
        std::size_t start = text.size();
        // Back over continuation bytes (at most three) to the byte that leads them.
        while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start == 0) return text.size();
        const auto lead = static_cast<unsigned char>(text[start - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return text.size() - (start - 1) < length ? start - 1 : text.size();
    }

    static bool isStandardOutput(const BY_HANDLE_FILE_INFORMATION& output) {
        const HANDLE handle = standardHandle(ConsoleStream::Output);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK)
            return false;
        const std::optional<BY_HANDLE_FILE_INFORMATION> information = informationOf(handle);
        return information && sameFile(*information, output);
    }

    static std::optional<std::wstring> finalPathOf(HANDLE handle) {
        const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (needed == 0) return std::nullopt;
        std::wstring path(needed, L'\0');
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle, path.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length >= needed) return std::nullopt;
        path.resize(length);
        return path;
    }

    std::mutex consoleLock_;
    std::string pending_[2];  // per stream, the start of a character the next write completes
};

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    // Folders end at "\" or "/"; a drive ("C:name") ends at its colon.
    const std::size_t end = path.find_last_of("\\/:");
    return end == std::string_view::npos ? path : path.substr(end + 1);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    const bool bareDrive = path.size() == 2 && path[1] == ':';  // "C:name" is in C:'s current folder
    if (!path.empty() && !bareDrive && path.back() != '\\' && path.back() != '/') path += '\\';
    return path.append(name);
}

std::string fullPath(const std::string& path) {
    const std::optional<std::wstring> wide = widen(path);
    if (!wide || wide->empty() || startsWith(*wide, L"\\\\?\\") || startsWith(*wide, L"\\\\.\\")) return path;
    // Windows makes the folders full; the last name is added as it is, since Windows would read
    // aux.zuno there as the device AUX (and drop a trailing dot or space).
    std::wstring folder = wide->substr(0, nameStart(*wide));
    std::wstring name = wide->substr(folder.size());
    if (name == L"." || name == L"..") {
        folder = *wide + L"\\";
        name.clear();
    }
    if (folder.empty()) folder = L".\\";
    std::optional<std::wstring> full = fullPathName(folder);
    if (!full) return path;
    if (!isSeparator(full->back())) *full += L'\\';
    return narrow(extended(*full + name));
}

std::unique_ptr<PlatformSystem> makeSystem() { return std::make_unique<WindowsSystem>(); }

namespace {

// A console window of the program's own, as Explorer gives a console program.
class WindowsProgramWindow final : public ProgramWindow {
public:
    bool ownsConsole() override {
        // Only this process on the console: no shell shares it. Standard input the console
        // itself, so that a program run with its input from a file or a pipe never waits. (Wine
        // gives a program run from a Linux terminal a console of its own too: there, with the
        // terminal as its input, it takes its names as dropped.)
        DWORD processes[2];
        if (::GetConsoleProcessList(processes, 2) != 1) return false;
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        return input != INVALID_HANDLE_VALUE && input != nullptr && ::GetFileType(input) == FILE_TYPE_CHAR &&
               ::GetConsoleMode(input, &mode) != 0;
    }

    void waitForKey() override {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        ::FlushConsoleInputBuffer(input);
        INPUT_RECORD record;
        DWORD read = 0;
        while (::ReadConsoleInputW(input, &record, 1, &read) != 0 && read == 1) {
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
        }
    }

    std::optional<std::string> optionsFile() override {
        std::wstring program(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()))) == program.size()) {
            program.resize(program.size() * 2);
        }
        if (length == 0) return std::nullopt;
        program.resize(length);
        const std::wstring file = program.substr(0, nameStart(program)) + L"MELDRIX.ini";
        const HANDLE handle = ::CreateFileW(apiPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
        // A few lines of options: anything past this is not an options file.
        constexpr DWORD MOST_BYTES = 64 * 1024;
        std::string text(MOST_BYTES, '\0');
        DWORD got = 0;
        const BOOL read = ::ReadFile(handle, text.data(), MOST_BYTES, &got, nullptr);
        ::CloseHandle(handle);
        if (!read) return std::nullopt;
        text.resize(got);
        return text;
    }
};

}  // namespace

std::unique_ptr<ProgramWindow> makeProgramWindow() { return std::make_unique<WindowsProgramWindow>(); }

void prepareProcess() {
    // No "insert a disk" box for an empty drive: the call just fails.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(removeTemporariesAndEnd, TRUE);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // The arguments as typed, in UTF-16: argv holds them in the code page, where a name in
    // another script has become question marks.
    int count = 0;
    LPWSTR* const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) arguments.push_back(narrow(wide[index]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace meldrix::cli
