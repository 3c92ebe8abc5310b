#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"

namespace meldrix::testing {

// A MidiSink that keeps the file in memory; it may be told to refuse writes from some point on.
class MemorySink final : public MidiSink {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t writes = 0;
    std::size_t rewrites = 0;
    std::size_t refuseFromWrite = SIZE_MAX;  // the first write (counted from 0) refused

    bool write(std::span<const std::uint8_t> more) override {
        if (writes++ >= refuseFromWrite) return false;
        bytes.insert(bytes.end(), more.begin(), more.end());
        return true;
    }
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> replacement) override {
        ++rewrites;
        if (offset > bytes.size() || replacement.size() > bytes.size() - offset) return false;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
};

// A MIDI writer with one track open, for the conversions' tests: what they append, as bytes.
class CapturedTrack {
public:
    explicit CapturedTrack(std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) : writer_(sink_, maxTrackBytes) {
        writer_.beginTrack();
    }
    MidiFileWriter& writer() { return writer_; }
    bool overflowed() const { return writer_.overflowed(); }

    // The event bytes appended so far: the chunk header (8 bytes) and the time signature and
    // tempo (15) left out; none once the writer has overflowed (it hands nothing over then).
    // Call once, when the conversion is done.
    std::vector<std::uint8_t> bytes() {
        writer_.finish();
        constexpr std::size_t OPENING = 8 + 15;
        if (sink_.bytes.size() < OPENING) return {};
        return {sink_.bytes.begin() + static_cast<std::ptrdiff_t>(OPENING), sink_.bytes.end()};
    }

private:
    MemorySink sink_;
    MidiFileWriter writer_;
};

}  // namespace meldrix::testing
