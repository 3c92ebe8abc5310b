#include "convert/music_conversion.h"

#include <algorithm>

#include "lzw/decoded_section.h"

namespace meldrix {

namespace {

constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t MAX_DATA_BYTE = 0x7F;
static_assert(MUSIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

// A byte at or above 0x80 would read as a status byte and derail every reader of the track.
std::uint8_t dataByte(std::uint8_t value) { return std::min(value, MAX_DATA_BYTE); }

TrackEvent event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t count) {
    return TrackEvent{{status, data1, data2, 0}, count};
}

}  // namespace

void MusicTrack::convert(const SongMusic& music) {
    const std::uint64_t covered = music.bytes();
    const std::uint8_t* bytes = music.records();
    for (std::uint64_t offset = 0; offset < covered; offset += MUSIC_RECORD_SIZE) {
        // A record that starts below the produced count lies inside the zero padding at worst.
        const std::uint8_t* record = bytes + offset;
        const std::uint8_t delta = record[0];
        const std::uint8_t duration = record[1];
        const std::uint8_t kind = record[2];
        const std::uint8_t data1 = dataByte(record[3]);
        const std::uint8_t data2 = dataByte(record[4]);

        // Delta step: the note-offs due by this record's time come first, and the record keeps
        // what is left of its delta. A delta of 0 writes no note-off and leaves the clock.
        std::int64_t remaining = 0;
        if (delta != 0) {
            const std::int64_t target = clock_ + delta;
            remaining = target - writeNoteOffsDue(target);
            clock_ = target;
        }

        // Event step.
        const auto channel = static_cast<std::uint8_t>(kind & 0x0F);
        switch (kind >> 4) {
        case 0x0:
            append(remaining, event(static_cast<std::uint8_t>(NOTE_ON | channel), data1, data2, 3));
            schedule_.addNoteOff(clock_ + duration, data1, data2, channel);
            break;
        case 0xB:  // Control Change
        case 0xE:  // Pitch Bend
            append(remaining, event(kind, data1, data2, 3));
            break;
        case 0xC:  // Program Change: one data byte
            append(remaining, event(kind, data1, 0, 2));
            break;
        default:
            // No event to stand after a delta time: its ticks move on to the next delta time.
            observer_.recordFinding(Section::Music,
                                    {RecordFinding::Kind::UnrecognisedKind, progress_.records(), kind, 0});
            carried_ += remaining;
            break;
        }
        progress_.recordConverted();
    }
}

std::int64_t MusicTrack::writeNoteOffsDue(std::int64_t limit) {
    std::int64_t previousTime = clock_;
    schedule_.takeAllDue(limit, [&](const PendingNoteOff& due) {
        const std::int64_t gap = due.time - previousTime;
        if (gap < 0 || gap > GAP_WARNING_LIMIT) {
            observer_.recordFinding(Section::Music, {RecordFinding::Kind::GapOutOfRange, progress_.records(), 0, gap});
        }
        append(gap, event(static_cast<std::uint8_t>(NOTE_OFF | due.channel), due.note, due.velocity, 3));
        previousTime = due.time;
    });
    return previousTime;
}

void MusicTrack::finish() {
    if (schedule_.count() != 0) writeNoteOffsDue(clock_ + FLUSH_HORIZON);
    // The track ends here: ticks still carried have no event to reach.
    carried_ = 0;
}

}  // namespace meldrix
