/*
 * Test doubles of the program's system that run on the real platform. ForwardingFiles passes each
 * Files call to a platform system of its own, so a subclass overrides just the calls it fails or
 * watches and calls the base for the rest. TestSystem pairs a Files, the platform's or one handed
 * in, with itself as the console writer. It keeps everything written in text and converts to a
 * System wherever a run asks for one.
 */
#pragma once

#include <memory>
#include <string>

#include "system.h"

namespace meldrix::cli {

// The real files, every call passed on: a test double overrides only the calls it changes or
// watches.
class ForwardingFiles : public Files {
public:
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
    bool close(OpenFile& file, Flush flush) override { return real_->close(file, flush); }
    bool makeDurable(std::span<const Placement> placements) override { return real_->makeDurable(placements); }
    bool place(std::span<const Placement> placements, Flush flush) override { return real_->place(placements, flush); }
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

private:
    // Each ForwardingFiles makes its own platform system when built, and every forwarded call goes
    // to it.
    std::unique_ptr<PlatformSystem> real_ = makeSystem();
};

// The program's system in a test: the platform's, or `files` in place of its files; the console
// text kept in `text`, on no terminal. Hand it where a System is asked for.
class TestSystem final : public ConsoleWriter {
public:
    // With no Files given, the platform system's own files are used.
    TestSystem() : files_(*platform_) {}
    // Only a reference is kept, so the Files handed in must outlive this TestSystem.
    explicit TestSystem(Files& files) : files_(files) {}
    operator System() { return {files_, *this, *platform_}; }

    std::string text;
    void writeConsole(ConsoleStream, std::string_view more) override { text.append(more); }
    // Reports no width, as for output that goes to no terminal.
    std::optional<unsigned> terminalWidth(ConsoleStream) override { return std::nullopt; }

private:
    std::unique_ptr<PlatformSystem> platform_ = makeSystem();
    // Declared after platform_, so platform_ exists before the default constructor binds this
    // reference to *platform_. Swapping the two would bind it through a pointer not yet made.
    Files& files_;
};

}  // namespace meldrix::cli
