#include "convert/music_resume_point.h"

#include <algorithm>

#include "convert/music_conversion.h"

namespace meldrix {

namespace {

constexpr std::int64_t LONGEST_NOTE = 255;  // a duration is one byte

bool isNoteOn(std::uint8_t kind) { return (kind >> 4) == 0x0; }
bool isChannelEvent(std::uint8_t kind) {
    const int high = kind >> 4;
    return high == 0x0 || high == 0xB || high == 0xC || high == 0xE;
}

}  // namespace

bool isCleanCut(const std::uint8_t* records, std::uint64_t record) {
    return record == 0 || isChannelEvent(records[(record - 1) * MUSIC_RECORD_SIZE + 2]);
}

std::optional<MusicResumePoint> findMusicResumePoint(const std::uint8_t* records, std::uint64_t record,
                                                     std::uint64_t lookBackLimit) {
    const auto at = [records](std::uint64_t index) { return records + index * MUSIC_RECORD_SIZE; };
    if (!isCleanCut(records, record)) return std::nullopt;

    // Backwards from the record before, with times relative to its clock.
    MusicResumePoint point;
    std::int64_t clock = 0;              // the clock of record `index`, relative
    std::optional<std::int64_t> drained;  // the clock of the last record with a non-zero delta
    std::uint64_t looked = 0;
    for (std::uint64_t index = record; index-- > 0;) {
        if (++looked > lookBackLimit) return std::nullopt;
        const std::uint8_t* entry = at(index);
        if (drained && clock + LONGEST_NOTE <= *drained) break;  // nothing earlier is still pending
        if (isNoteOn(entry[2])) {
            const std::int64_t due = clock + entry[1];
            if (!drained || due > *drained) {
                point.pending.push_back(PendingNoteOff{due, std::min<std::uint8_t>(entry[3], 0x7F),
                                                       std::min<std::uint8_t>(entry[4], 0x7F),
                                                       static_cast<std::uint8_t>(entry[2] & 0x0F)});
            }
        }
        // A non-zero delta wrote everything due by this record's time, before its own note.
        if (!drained && entry[0] != 0) drained = clock;
        clock -= entry[0];
    }
    std::reverse(point.pending.begin(), point.pending.end());
    return point;
}

}  // namespace meldrix
