#pragma once

#include <cstdint>

#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"

namespace meldrix {

inline constexpr std::uint64_t LYRIC_RECORD_SIZE = 4;

// Turns the lyric records into Lyric meta events of the open track.
//
// A lyric record is 4 bytes: the character, a byte never read, and its time in ticks as an
// unsigned 16-bit little-endian number, 0 meaning "at the time of the record before".
// Converts every record whose offset is below coveredLength (capped at the produced length);
// a last partial record is read whole, bytes past the produced ones reading as 0. Each record
// appends its delta time and FF 05 01 <character>. A time lower than the last non-zero time is
// written with delta 0 and does not move that time. Tells the observer of every
// PROGRESS_RECORDS records; returns the number of records converted.
std::uint64_t convertLyrics(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
                            Observer& observer);

}  // namespace meldrix
