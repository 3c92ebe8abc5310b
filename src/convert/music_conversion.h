#pragma once

#include <cstdint>

#include "convert/note_off_schedule.h"
#include "convert/progress.h"
#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "midi/midi_file_writer.h"

namespace meldrix {

inline constexpr std::int64_t FLUSH_HORIZON = 1000;
inline constexpr std::int64_t GAP_WARNING_LIMIT = 300;

// The music track as it is written: the music records turned into channel events, and the
// note-off of every note written once it is due.
//
// A music record is 5 bytes: delta (ticks since the previous record), duration (for note-ons),
// kind, data1, data2. Kinds 00-0F are note-ons on channel kind & 0x0F (their note-off is
// scheduled duration ticks later), B0-BF control changes, C0-CF program changes (data1 only),
// E0-EF pitch bends; data bytes above 0x7F are clamped to 0x7F, so that no reader takes one for
// a status byte. Any other kind is a RecordFinding and appends nothing; the rest of its delta
// is carried into the next delta time written.
//
// Before each record with a non-zero delta, the note-offs due by the record's time are written,
// the record's delta split around them: the first note-off with its gap from the clock, each
// later one from the one before, the record with what is left. A gap below 0 or above
// GAP_WARNING_LIMIT is a RecordFinding (the note-off is written all the same).
class MusicTrack {
public:
    // Where a track stands: what convert() continues from. A conversion starts a track at zero;
    // a later start reaches at once what only a long song would (a clock past 32 bits, a carry
    // near the largest delta time).
    struct Position {
        // Time in ticks of the last record's event: the sum of the deltas of all records so far.
        std::int64_t clock = 0;
        // Ticks not yet written as a delta time (the rest of an unrecognised record's delta):
        // they are added to the next delta time written to the track.
        std::int64_t carried = 0;
        // Records converted so far: the index of the next one.
        std::uint64_t records = 0;
    };

    // Appends to the track open in `writer` and tells `observer` of the music section's findings
    // and progress, starting from `start` (a new track without it).
    MusicTrack(MidiFileWriter& writer, Observer& observer, Position start)
        : writer_(writer), observer_(observer), clock_(start.clock), carried_(start.carried),
          progress_(observer, Section::Music, start.records) {}
    MusicTrack(MidiFileWriter& writer, Observer& observer) : MusicTrack(writer, observer, Position{}) {}

    // Converts every record of the music, a last partial record read whole with missing bytes as
    // 0, and tells the observer of every PROGRESS_RECORDS records. Leaves the note-offs not yet
    // due in the schedule.
    void convert(const SongMusic& music);

    // Writes every note-off due no later than limit (see above), gaps counted from the clock,
    // the first grown by any carried ticks. Returns the time of the last one written, or the
    // clock when none was due. The clock does not move.
    std::int64_t writeNoteOffsDue(std::int64_t limit);

    // Ends the track's music: writes the note-offs still pending up to FLUSH_HORIZON ticks after
    // the clock, which by construction is all of them. A carry still pending is dropped.
    void finish();

    Position position() const { return {clock_, carried_, progress_.records()}; }
    // The note-offs of the notes still sounding (a test may place some by hand).
    NoteOffSchedule& noteOffs() { return schedule_; }

private:
    // Appends one event after `delta` ticks plus the carried ones. Every delta time of the track
    // goes through here.
    void append(std::int64_t delta, TrackEvent event) {
        writer_.append(delta + carried_, event);
        carried_ = 0;
    }

    MidiFileWriter& writer_;
    Observer& observer_;
    // The note-offs of the notes sounding. From records alone, each is due in
    // [clock_, clock_ + 255] once a record's delta step is done.
    NoteOffSchedule schedule_;
    std::int64_t clock_;    // see Position
    std::int64_t carried_;  // see Position
    Progress progress_;     // counts the records and reports every PROGRESS_RECORDS of them
};

}  // namespace meldrix
