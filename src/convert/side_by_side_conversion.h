#pragma once

#include <cstdint>
#include <vector>

#include "convert/music_conversion.h"

namespace meldrix {

// Songs with fewer music records are converted in one pass: a second thread would cost more
// than it saves.
inline constexpr std::uint64_t SIDE_BY_SIDE_MIN_RECORDS = 50000;

// Does what convertMusicFrom does for the records from offset `begin` on (a multiple of 10
// records), with the same track bytes, console text, schedule and state, using two threads when
// at least minRecords records are left: the records are cut into pieces that each start from
// the state findMusicResumePoint gives, the two threads take pieces in turn (so a slower
// processor simply takes fewer), and the pieces are put together in order. The table, schedule,
// state and console must be those of one pass over the records before begin from a fresh start.
// Converts in one pass on a machine with one processor, or when the pieces could not start
// apart.
void convertMusicSideBySide(const DecodedSection& section, std::uint64_t begin, std::uint64_t coveredLength,
                            TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console,
                            std::uint64_t minRecords = SIDE_BY_SIDE_MIN_RECORDS);

// The work of convertMusicSideBySide for the records from offset `begin` on (a multiple of 10
// records), with the cuts given: before each record in `cuts` (ascending multiples of 10 past
// begin; any other, or one whose record before is of an unrecognised kind, is left out). The
// records up to the first cut are converted here into the caller's table, schedule, state and
// console, which must be those of one pass over the records before begin from a fresh start.
// Every later piece starts from its resume point, found by looking back over at most
// lookBackLimit records; a piece that cannot start so, or fails (out of memory, say), is
// converted in order once the pieces before it are in, as one pass would. Returns how many
// pieces started from their resume point.
std::size_t convertMusicInPieces(const DecodedSection& section, std::uint64_t begin, std::uint64_t coveredLength,
                                 const std::vector<std::uint64_t>& cuts, std::uint64_t lookBackLimit,
                                 TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state,
                                 Console& console);

}  // namespace meldrix
