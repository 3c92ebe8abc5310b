#pragma once

#include <string>

#include "console.h"
#include "system.h"
#include "messages.h"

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
    struct TextSystem final : cli::ConsoleWriter {
        std::string text;
        void writeConsole(cli::ConsoleStream, std::string_view more) override { text.append(more); }
        std::optional<unsigned> terminalWidth(cli::ConsoleStream) override { return std::nullopt; }
    };
    TextSystem system_;
    cli::Console console_{system_};
    cli::Transcript transcript_{console_};
};

}  // namespace meldrix::testing
