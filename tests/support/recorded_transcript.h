#pragma once

#include <string>

#include "console.h"
#include "system.h"
#include "transcript.h"

namespace meldrix::testing {

// The program's console text for what a library call reports, kept in a string. For tests that
// link the program's parts (meldrix_cli).
class RecordedTranscript {
public:
    // What to hand to the library.
    Observer& observer() { return transcript_; }
    // Everything printed so far.
    std::string text() {
        console_.flush();
        return system_.text;
    }

private:
    // Only the console of a System is used here.
    struct TextSystem final : cli::System {
        std::string text;
        void writeConsole(cli::ConsoleStream, std::string_view more) override { text.append(more); }
        std::unique_ptr<SongReader> openSong(const std::string&) override { return nullptr; }
        std::optional<cli::OutputTarget> checkOutput(const std::string&, const std::string&) override { return {}; }
        std::optional<cli::OpenFile> createTemporary(const cli::OutputTarget&) override { return {}; }
        std::optional<cli::OpenFile> openDirect(const cli::OutputTarget&) override { return {}; }
        bool write(cli::OpenFile&, std::span<const std::uint8_t>) override { return false; }
        bool writeAt(cli::OpenFile&, std::uint64_t, std::span<const std::uint8_t>) override { return false; }
        bool close(cli::OpenFile&) override { return false; }
        bool replace(cli::OpenFile&, const std::string&) override { return false; }
        void discard(cli::OpenFile&) override {}
        cli::PathKind pathKind(const std::string&) override { return cli::PathKind::Missing; }
        std::optional<std::vector<cli::FolderEntry>> listFolder(const std::string&) override { return {}; }
        cli::PathKind nameKind(const std::string&) override { return cli::PathKind::Missing; }
        std::optional<cli::FileIdentity> identityOf(const std::string&) override { return {}; }
        bool makeFolders(const std::string&) override { return false; }
        bool makeFolder(const std::string&) override { return false; }
        std::optional<unsigned> terminalWidth(cli::ConsoleStream) override { return {}; }
    };
    TextSystem system_;
    cli::Console console_{system_};
    cli::Transcript transcript_{console_};
};

}  // namespace meldrix::testing
