#pragma once

#include <cstdint>

#include "convert/note_off_schedule.h"
#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"

namespace meldrix {

inline constexpr std::uint64_t MUSIC_RECORD_SIZE = 5;
inline constexpr std::int64_t FLUSH_HORIZON = 1000;
inline constexpr std::int64_t GAP_WARNING_LIMIT = 300;

// The running state of the music track, shared by convertMusic and flushNoteOffs.
struct MusicTrackState {
    // Time in ticks of the last record's event: the sum of the deltas of all records so far.
    std::int64_t musicClock = 0;
    // Ticks not yet written as a delta time (the rest of an unrecognised record's delta): they
    // are added to the next delta time written to the track.
    std::int64_t pendingDelta = 0;
    // Records converted so far: the index of the next one.
    std::uint64_t records = 0;
};

// Turns the music records into channel events of the open track.
//
// A music record is 5 bytes: delta (ticks since the previous record), duration (for note-ons),
// kind, data1, data2. Kinds 00-0F are note-ons on channel kind & 0x0F (their note-off is
// scheduled duration ticks later), B0-BF control changes, C0-CF program changes (data1 only),
// E0-EF pitch bends; data bytes above 0x7F are clamped to 0x7F, so that no reader takes one for
// a status byte. Any other kind is a RecordFinding and appends nothing; the rest of its delta
// is carried into the next delta time written.
// Before each record with a non-zero delta, the note-offs due by the record's time are written,
// the record's delta split around them. Converts every record whose offset is below
// coveredLength (capped at the produced length), a last partial record read whole with missing
// bytes as 0, and tells the observer of every PROGRESS_RECORDS records. Continues from the
// state (clock, carry, records counted) and leaves the note-offs not yet due in the schedule.
void convertMusic(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
                  NoteOffSchedule& schedule, MusicTrackState& state, Observer& observer);

// Writes every note-off due no later than limit, earliest first, the first with its gap from
// baseTime and each later one from the one before. A gap below 0 or above GAP_WARNING_LIMIT is a
// RecordFinding (the note-off is written all the same). Returns the time of the last note-off
// written, or baseTime when none was due.
std::int64_t writeDueNoteOffs(std::int64_t limit, std::int64_t baseTime, MidiFileWriter& track,
                              NoteOffSchedule& schedule, MusicTrackState& state, Observer& observer);

// Writes the note-offs still pending up to FLUSH_HORIZON ticks after the music clock, which by
// construction is all of them, the first gap grown by any carried ticks. The clock does not move;
// a carry still pending is dropped: the track ends here.
void flushNoteOffs(MidiFileWriter& track, NoteOffSchedule& schedule, MusicTrackState& state, Observer& observer);

}  // namespace meldrix
