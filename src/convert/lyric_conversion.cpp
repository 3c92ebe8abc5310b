#include "convert/lyric_conversion.h"

#include <algorithm>

#include "convert/progress.h"

namespace meldrix {

namespace {

constexpr std::uint8_t META_EVENT = 0xFF;
constexpr std::uint8_t META_LYRIC = 0x05;

static_assert(LYRIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

}  // namespace

std::uint64_t convertLyrics(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
                            Observer& observer) {
    // Never read a record that starts past the produced bytes, whatever the caller passes.
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::uint8_t* bytes = section.data();
    LyricClock clock;
    std::int64_t previousTick = 0;
    Progress progress(observer, Section::Lyrics);
    for (std::uint64_t offset = 0; offset < covered; offset += LYRIC_RECORD_SIZE) {
        // A record that starts below the produced count lies inside the zero padding at worst.
        const std::uint8_t* record = bytes + offset;
        const std::uint8_t character = record[0];
        const std::int64_t tick = clock.tickOf(record);
        const std::int64_t delta = tick - previousTick;
        previousTick = tick;
        // A Lyric meta event of one character: FF 05, text length 1, the character.
        track.append(delta, TrackEvent{{META_EVENT, META_LYRIC, 1, character}, 4});
        progress.recordConverted();
    }
    return progress.records();
}

}  // namespace meldrix
