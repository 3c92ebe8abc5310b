#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"
#include "system.h"

namespace meldrix::cli {

// The MIDI file the run writes, as the library makes it, so that a run that stops early leaves
// no trace and never damages an existing file.
//
// A replaceable target is written to a temporary file beside it, created when the first bytes
// arrive and put in place with the song's other outputs (placement(), System::place). Any other
// target (a pipe, a terminal) cannot have a chunk length filled in afterwards: its bytes are held
// and written by writeHeld(). An OutputFile destroyed before its file is placed removes its
// temporary file.
class OutputFile final : public MidiSink {
public:
    OutputFile(Files& files, OutputTarget target) : files_(files), target_(std::move(target)) {}
    ~OutputFile() override { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override;
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

    // Closes the temporary file, ready to be put in place; with Flush::Now its bytes are made
    // durable first. False if anything failed; the target is then as it was and no temporary file
    // is left.
    bool finish(Flush flush = Flush::Now);

    // For a target that is not replaceable: writes the held bytes to it. False if anything failed.
    bool writeHeld();

    // For a replaceable target, once finished: the step that puts the file in place, for
    // System::place, which puts several files in place together.
    Placement placement() { return {&*temporary_, &target_}; }

    // For a replaceable target: puts the file, once finished, at another target than the one it
    // was written beside (a folder made only once the file is known to be wanted), on the same disk.
    void retarget(OutputTarget target) { target_ = std::move(target); }

    // Removes the temporary file, if any; the target stays as it was.
    void discard();

    // Whether a write has failed.
    bool failed() const { return failed_; }

private:
    Files& files_;
    OutputTarget target_;
    std::optional<OpenFile> temporary_;
    std::vector<std::uint8_t> held_;  // for a target that is not replaceable
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace meldrix::cli
