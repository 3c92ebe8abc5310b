#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"

namespace meldrix {

// The largest value a MIDI variable-length quantity carries.
inline constexpr std::int64_t MAX_VARIABLE_LENGTH = 0x0FFFFFFF;

// Writes the MIDI variable-length quantity of value into destination, most significant 7-bit
// group first, bit 7 set on every byte but the last; returns the number of bytes written (1 to 4).
// Requires: 0 <= value <= MAX_VARIABLE_LENGTH. Outside that range only the low 28 bits are
// encoded, so at most 4 bytes are ever written.
int writeVariableLength(std::int64_t value, std::uint8_t destination[4]);

// The header's division and the tempo every track states: the song's own timing (song.h).
inline constexpr std::uint16_t DIVISION = static_cast<std::uint16_t>(TICKS_PER_QUARTER);
inline constexpr std::uint32_t TEMPO_USEC_PER_QUARTER = static_cast<std::uint32_t>(MICROSECONDS_PER_QUARTER);  // 0x070000
// Bytes the writer adds inside every track chunk around its events: the time signature and
// tempo that open it (15) and the End of Track that closes it (4).
inline constexpr std::uint64_t TRACK_FIXED_BYTES = 19;
static_assert(MAX_TRACK_BYTES + TRACK_FIXED_BYTES == 0xFFFFFFFFull);

// One event after its delta time: a status byte and its data, the first `count` bytes.
struct TrackEvent {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t count = 0;  // 1 to 4
};

// Writes a Standard MIDI File as it is made: the header chunk, then each track chunk's events
// as they come, through a fixed buffer handed to a MidiSink whenever it fills. A chunk's length
// is filled in when its track ends, in the buffer if its bytes are still there, through
// MidiSink::rewrite otherwise.
//
// A track holds at most maxTrackBytes event bytes and each delta time at most
// MAX_VARIABLE_LENGTH ticks (a negative one, never made by the conversions, is stored as its low
// byte). An event past either is refused and the writer is overflowed() from
// then on: it refuses every event and writes nothing more, as such a file cannot be written.
// A sink that refuses a write makes sinkFailed() true; the writer hands it nothing more.
class MidiFileWriter {
public:
    MidiFileWriter(MidiSink& sink, std::uint64_t maxTrackBytes);
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;

    // The header chunk: format 1 (0 for a single track), trackCount tracks, TICKS_PER_QUARTER.
    void writeHeader(std::uint16_t trackCount);

    // Whether a track opens with the time signature and tempo at time 0: every track of a plain
    // file does; in a .kar file only the first, as the format recommends for format 1.
    enum class Timing { Stated, InFirstTrack };

    // Opens a track chunk, with its time signature and tempo at time 0 when they are stated.
    void beginTrack(Timing timing = Timing::Stated);

    // Appends a delta time and an event to the open track. Returns false, appending nothing,
    // when it is refused (see overflowed()).
    bool append(std::int64_t delta, TrackEvent event) {
        // The quick path: a one-byte delta time, and room for every byte of the event (all 4
        // are stored; those past count are overwritten by the next event).
        if (static_cast<std::uint64_t>(delta) <= 127 && static_cast<std::size_t>(quickEnd_ - cursor_) >= 5) {
            std::uint8_t* const at = cursor_;
            // Byte by byte: the event's bytes stay in registers (copied as a block, they would
            // be put together in memory first and read back whole, which stalls).
            at[0] = static_cast<std::uint8_t>(delta);
            at[1] = event.bytes[0];
            at[2] = event.bytes[1];
            at[3] = event.bytes[2];
            at[4] = event.bytes[3];
            cursor_ = at + 1 + std::min<std::size_t>(event.count, event.bytes.size());
            return true;
        }
        return appendSlowly(delta, event);
    }

    // Appends a delta time and a meta event of any length (FF, type, the data's length as a
    // variable-length quantity, the data) to the open track; refused as append() would be.
    bool appendMeta(std::int64_t delta, std::uint8_t type, std::span<const std::uint8_t> data);

    // Closes the open track with End of Track and fills in its chunk length.
    void endTrack();

    // Hands everything still buffered to the sink. Returns true when the sink took every byte.
    bool finish();

    bool overflowed() const { return overflowed_; }
    bool sinkFailed() const { return sinkFailed_; }

private:
    static constexpr std::size_t BUFFER_BYTES = std::size_t{64} << 10;

    bool appendSlowly(std::int64_t delta, TrackEvent event);
    // Marks the writer overflowed; returns false, for the refused append.
    bool overflow();
    // Writes a delta time at `into` (up to 4 bytes: at most MAX_VARIABLE_LENGTH); returns its length.
    static std::size_t encodeDelta(std::int64_t delta, std::uint8_t* into);
    // Whether `count` more event bytes keep the open track within its limit.
    bool trackHasRoomFor(std::uint64_t count) const;
    // Appends bytes outside any quick path (chunk headers, long events).
    void put(const std::uint8_t* bytes, std::size_t count);
    // Hands the buffer to the sink and empties it.
    void flush();
    // The file position of the next byte.
    std::uint64_t position() const { return flushed_ + static_cast<std::uint64_t>(cursor_ - buffer_.get()); }
    // Sets quickEnd_: the buffer's end, or sooner where the track would pass its limit.
    void updateQuickEnd();

    MidiSink& sink_;
    std::uint64_t maxTrackBytes_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // BUFFER_BYTES
    std::uint8_t* cursor_;    // the next byte in buffer_
    std::uint8_t* quickEnd_;  // the quick path writes whole events before it
    std::uint64_t flushed_ = 0;          // bytes handed to the sink (or dropped once it failed)
    std::uint64_t trackStart_ = 0;       // file position of the open track's chunk header
    std::uint64_t trackEventsStart_ = 0;  // file position of its first event byte
    bool overflowed_ = false;
    bool sinkFailed_ = false;
};

}  // namespace meldrix
