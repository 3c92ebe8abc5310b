#pragma once

#include <cstdint>

#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"

namespace meldrix {

inline constexpr std::uint64_t LYRIC_RECORD_SIZE = 4;

// The tick of each lyric record, record after record. A lyric record is 4 bytes: the
// character, a byte never read, and its time in ticks as an unsigned 16-bit little-endian number,
// 0 meaning "at the time of the record before". A time lower than the time already reached is
// taken as that time, so the records' ticks never go back.
class LyricClock {
public:
    // The tick of the record whose 4 bytes start at `record`.
    std::int64_t tickOf(const std::uint8_t* record) {
        const std::int64_t time = record[2] | (record[3] << 8);
        if (time != 0 && time >= reached_) reached_ = time;
        return reached_;
    }

private:
    std::int64_t reached_ = 0;
};

// Turns the lyric records into Lyric meta events of the open track.
//
// Converts every record whose offset is below coveredLength (capped at the produced length);
// a last partial record is read whole, bytes past the produced ones reading as 0. Each record
// appends its delta time (see LyricClock) and FF 05 01 <character>. Tells the observer of every
// PROGRESS_RECORDS records; returns the number of records converted.
std::uint64_t convertLyrics(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
                            Observer& observer);

}  // namespace meldrix
