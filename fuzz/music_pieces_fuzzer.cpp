// The music conversion in pieces on two threads against the conversion in one pass.
//
// The input's first four bytes choose how it is cut and limited: byte 0 the spacing of the cuts
// (in tens of records), byte 1 the look-back limit (in records, 255 for none), bytes 2 and 3 the
// track's byte limit (big-endian, 0 for the real one); the rest are the music records. What
// must hold whatever they are: the same track bytes, console text, clock, carried ticks and
// overflow as one pass, both before and after the pending note-offs are flushed.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "convert/music_conversion.h"
#include "convert/note_off_schedule.h"
#include "convert/side_by_side_conversion.h"
#include "driver/console.h"
#include "fuzz_check.h"
#include "lzw/decoded_section.h"
#include "midi/track_table.h"

namespace {

using namespace meldrix;

struct Result {
    std::vector<std::uint8_t> track;
    std::string console;
    std::int64_t musicClock;
    std::int64_t pendingDelta;
    std::size_t pending;
    bool overflowed;
    int trackCount;
    bool operator==(const Result&) const = default;
};

std::vector<std::uint8_t> trackBytes(const TrackTable& table) {
    std::vector<std::uint8_t> bytes;
    if (const TrackBuffer* buffer = table.buffer(MUSIC_TRACK)) {
        for (const auto segment : buffer->segments()) bytes.insert(bytes.end(), segment.begin(), segment.end());
    }
    return bytes;
}

template <typename Convert>
Result converted(Convert&& convert, std::uint64_t maxTrackBytes) {
    TrackTable table(maxTrackBytes);
    NoteOffSchedule schedule;
    MusicTrackState state;
    Console console;
    convert(table, schedule, state, console);
    const std::size_t pending = schedule.count();
    const std::int64_t pendingDelta = state.pendingDelta;
    flushNoteOffs(table, schedule, state, console);
    return {trackBytes(table), console.recorded(), state.musicClock, pendingDelta, pending, table.overflowed(),
            table.trackCount()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint64_t spacing = (data[0] % 16 + 1) * 10;
    const std::uint64_t lookBackLimit = data[1] == 255 ? std::numeric_limits<std::uint64_t>::max() : data[1];
    const std::uint64_t byteLimit = (std::uint64_t{data[2]} << 8) | data[3];
    const std::uint64_t maxTrackBytes = byteLimit == 0 ? MAX_TRACK_BYTES : byteLimit;
    const DecodedSection section(std::vector<std::uint8_t>(data + 4, data + size));
    const std::uint64_t covered = section.produced();
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t cut = spacing; cut * MUSIC_RECORD_SIZE < covered; cut += spacing) cuts.push_back(cut);

    const Result onePass = converted(
        [&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console) {
            convertMusic(section, covered, table, schedule, state, console);
        },
        maxTrackBytes);
    const Result inPieces = converted(
        [&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console) {
            convertMusicInPieces(section, 0, covered, cuts, lookBackLimit, table, schedule, state, console);
        },
        maxTrackBytes);
    FUZZ_CHECK(inPieces.overflowed == onePass.overflowed, "overflow %d in pieces, %d in one pass",
               inPieces.overflowed, onePass.overflowed);
    FUZZ_CHECK(inPieces.console == onePass.console, "console text differs (%zu and %zu characters)",
               inPieces.console.size(), onePass.console.size());
    // Once a track has overflowed, its bytes are never written: only the flag and text count.
    if (!onePass.overflowed) {
        FUZZ_CHECK(inPieces == onePass, "pieces give %zu track bytes, clock %lld; one pass %zu, clock %lld",
                   inPieces.track.size(), static_cast<long long>(inPieces.musicClock), onePass.track.size(),
                   static_cast<long long>(onePass.musicClock));
    }
    return 0;
}
