#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "convert/note_off_schedule.h"

namespace meldrix {

// Where a music conversion stands just before a given record, worked out from the records alone,
// so that another converter can start there while the first one is still on its way. Times are
// counted from the clock of the record before (its musicClock is 0 here), so that finding them
// needs no pass over every earlier record.
struct MusicResumePoint {
    std::vector<PendingNoteOff> pending;  // the note-offs not yet written, in order of addition
};

// Whether a conversion cut before record `record` carries no ticks over the cut: the record
// before is a channel event (an unrecognised one passes its ticks on), or there is none.
// Requires: the record before is whole within the produced bytes.
bool isCleanCut(const std::uint8_t* records, std::uint64_t record);

// The state convertMusic, started afresh on the records, has just before record `record` (the
// record at offset record * MUSIC_RECORD_SIZE), when no ticks are carried there: the record
// before is a channel event (or there is none). Nothing when the record before is of an
// unrecognised kind, or when the note-offs still pending cannot be told apart without looking
// back over more than lookBackLimit records (a long run of records at one tick, say).
//
// A note-off is written before the first record with a non-zero delta that reaches its time, so
// the ones pending are those of the notes since the last record with a non-zero delta, and the
// earlier ones due after its time: notes last at most 255 ticks, so the look-back stops 255
// ticks before it.
//
// Requires: every record before `record` is whole and readable.
std::optional<MusicResumePoint> findMusicResumePoint(const std::uint8_t* records, std::uint64_t record,
                                                     std::uint64_t lookBackLimit);

}  // namespace meldrix
