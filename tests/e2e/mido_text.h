#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/kar_reader.h"
#include "support/run_program.h"

namespace meldrix::testing {

// The text and lyric events of a file as mido, a MIDI library the project did not write, reads
// them (tests/mido/dump_midi.py prints each text's bytes).
inline std::vector<TextEvent> textEventsByMido(const std::string& path) {
    const std::filesystem::path source =
        std::filesystem::path(__FILE__).lexically_normal().parent_path().parent_path().parent_path();
    const ProgramResult dump = runProgram("/usr/bin/python3", {source / "tests/mido/dump_midi.py", path}, ".");
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    std::vector<TextEvent> events;
    std::istringstream lines(dump.out);
    std::string line;
    std::size_t track = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first, kind;
        fields >> first >> kind;
        if (first == "track") track = std::stoul(kind);
        if (kind != "text" && kind != "lyrics") continue;
        TextEvent event{track, std::stoll(first), static_cast<std::uint8_t>(kind == "text" ? 0x01 : 0x05), ""};
        for (int byte = 0; fields >> byte;) event.text += static_cast<char>(byte);
        events.push_back(event);
    }
    return events;
}

}  // namespace meldrix::testing
