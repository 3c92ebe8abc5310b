#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "midi/midi_file_writer.h"
#include "support/captured_track.h"

namespace meldrix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using MemorySink = meldrix::testing::MemorySink;
using meldrix::testing::CapturedTrack;

// The writer's buffer: what it hands the sink at a time.
constexpr std::size_t BUFFER = std::size_t{64} << 10;
// The header chunk, and what a track chunk holds besides its events: "MTrk", the length, time
// signature and tempo (the opening), End of Track.
constexpr std::size_t HEADER = 14;
constexpr std::size_t OPENING = 23;
constexpr std::size_t CLOSING = 4;

struct Event {
    std::int64_t delta;
    TrackEvent event;
};
using Track = std::vector<Event>;

// The bytes of an event as the track holds them, worked out apart from the writer: the delta
// time's 7-bit groups, most significant first, bit 7 set on all but the last, then the event's
// first `count` bytes (at most 4). For delta times of 0 to MAX_VARIABLE_LENGTH.
Bytes stored(const Event& e) {
    Bytes groups;  // least significant first
    auto value = static_cast<std::uint64_t>(e.delta);
    do {
        groups.push_back(static_cast<std::uint8_t>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    Bytes out;
    for (std::size_t index = groups.size(); index-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(index == 0 ? groups[index] : groups[index] | 0x80));
    }
    const std::size_t count = std::min<std::size_t>(e.event.count, 4);
    out.insert(out.end(), e.event.bytes.begin(), e.event.bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

Bytes eventBytes(const Track& track) {
    Bytes out;
    for (const Event& e : track) {
        const Bytes one = stored(e);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The Standard MIDI File this program writes for tracks holding these event bytes, built byte by
// byte: the header (format 1 for more than one track, 27 ticks per quarter), then for each track
// "MTrk", its length, time signature 4/4 and tempo 0x070000 at time 0, the events, End of Track.
Bytes referenceFile(const std::vector<Bytes>& tracks) {
    const auto count = static_cast<std::uint16_t>(tracks.size());
    Bytes file = {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, static_cast<std::uint8_t>(count > 1 ? 1 : 0),
                  static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF), 0x00, 0x1B};
    for (const Bytes& events : tracks) {
        const auto length = static_cast<std::uint32_t>(events.size() + 19);
        file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(length >> 24),
                                 static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length), 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18,
                                 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00});
        file.insert(file.end(), events.begin(), events.end());
        file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
    }
    return file;
}

Bytes referenceFile(const std::vector<Track>& tracks) {
    std::vector<Bytes> events;
    for (const Track& track : tracks) events.push_back(eventBytes(track));
    return referenceFile(events);
}

// Writes the tracks whole through a writer of the given limit; returns what finish() says.
bool writeFile(MidiSink& sink, const std::vector<Track>& tracks, std::uint64_t limit = MAX_TRACK_BYTES) {
    MidiFileWriter writer(sink, limit);
    writer.writeHeader(static_cast<std::uint16_t>(tracks.size()));
    for (const Track& track : tracks) {
        writer.beginTrack();
        for (const Event& e : track) EXPECT_TRUE(writer.append(e.delta, e.event));
        writer.endTrack();
    }
    EXPECT_FALSE(writer.overflowed());
    return writer.finish();
}

// Exactly `bytes` event bytes: events of 2 to 8 bytes, after delta times that take the writer's
// quick path (one byte) and its slow one (two to four), with data that changes from event to
// event so that a byte written twice, lost or out of place shows; the last few bytes are delta
// times alone (one byte each).
Track eventsFilling(std::size_t bytes) {
    static constexpr std::int64_t DELTAS[] = {0, 127, 128, 16384, 5, 2097152, MAX_VARIABLE_LENGTH};
    static constexpr std::uint8_t COUNTS[] = {3, 1, 4, 2, 200};  // 200 counts as 4
    Track track;
    std::size_t total = 0;
    for (std::size_t index = 0;; ++index) {
        const Event e{DELTAS[index % std::size(DELTAS)],
                      {{static_cast<std::uint8_t>(0x90 | (index & 0x0F)), static_cast<std::uint8_t>(index & 0x7F),
                        static_cast<std::uint8_t>((index >> 7) & 0x7F), static_cast<std::uint8_t>(index >> 14)},
                       COUNTS[index % std::size(COUNTS)]}};
        const std::size_t size = stored(e).size();
        if (total + size > bytes) break;
        track.push_back(e);
        total += size;
    }
    for (; total < bytes; ++total) track.push_back({static_cast<std::int64_t>(total & 0x7F), {}});
    return track;
}

// What a sink holds, to show that nothing reached it.
struct SinkState {
    std::size_t size, writes, rewrites;
    bool operator==(const SinkState&) const = default;
};
SinkState stateOf(const MemorySink& sink) { return {sink.bytes.size(), sink.writes, sink.rewrites}; }

// A sink that keeps the file in memory but refuses every rewrite.
class RewriteRefusingSink final : public MidiSink {
public:
    MemorySink kept;
    std::size_t rewritesTried = 0;
    bool write(std::span<const std::uint8_t> more) override { return kept.write(more); }
    bool rewrite(std::uint64_t, std::span<const std::uint8_t>) override {
        ++rewritesTried;
        return false;
    }
};

TEST(MidiFileWriter, WritesTwoTracksByteForByte) {
    MemorySink sink;
    const bool written = writeFile(sink, {{{0, {{0xFF, 0x05, 0x01, 0x41}, 4}}}, {{0, {{0x90, 0x3C, 0x64, 0}, 3}}}});
    const Bytes expected = {
        0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x1B, 0x4D, 0x54,
        0x72, 0x6B, 0x00, 0x00, 0x00, 0x18, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF,
        0x51, 0x03, 0x07, 0x00, 0x00, 0x00, 0xFF, 0x05, 0x01, 0x41, 0x00, 0xFF, 0x2F, 0x00, 0x4D, 0x54,
        0x72, 0x6B, 0x00, 0x00, 0x00, 0x17, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF,
        0x51, 0x03, 0x07, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(expected.size(), 77u);
    EXPECT_TRUE(written);
    EXPECT_EQ(sink.bytes, expected);
    EXPECT_EQ(sink.rewrites, 0u);  // both lengths were still in the buffer
}

TEST(MidiFileWriter, ASingleTrackIsFormat0WithCount1) {
    MemorySink sink;
    ASSERT_TRUE(writeFile(sink, {{{0, {{0xC0, 0x05, 0, 0}, 2}}}}));
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x1B,
                            0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x16,  // 3 + 19
                            0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0x00, 0x00,
                            0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(sink.bytes, expected);
}

TEST(MidiFileWriter, TracksWithoutEventsHoldOnlyTheirFixedEvents) {
    MemorySink sink;
    ASSERT_TRUE(writeFile(sink, {{}, {}}));
    Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x1B};
    for (int track = 0; track < 2; ++track) {
        expected.insert(expected.end(), {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x13,  // 19
                                         0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03,
                                         0x07, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    }
    EXPECT_EQ(sink.bytes, expected);
}

TEST(MidiFileWriter, HeaderGivesTheFormatAndTheTrackCountInTwoBytes) {
    struct HeaderCase {
        std::uint16_t tracks;
        Bytes formatAndCount;  // bytes 8 to 11
    };
    const HeaderCase cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},
        {1, {0x00, 0x00, 0x00, 0x01}},
        {2, {0x00, 0x01, 0x00, 0x02}},
        {300, {0x00, 0x01, 0x01, 0x2C}},  // the count's high byte is used
        {0xFFFF, {0x00, 0x01, 0xFF, 0xFF}},
    };
    for (const HeaderCase& c : cases) {
        MemorySink sink;
        MidiFileWriter writer(sink, MAX_TRACK_BYTES);
        writer.writeHeader(c.tracks);
        ASSERT_TRUE(writer.finish());
        Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06};
        expected.insert(expected.end(), c.formatAndCount.begin(), c.formatAndCount.end());
        expected.insert(expected.end(), {0x00, 0x1B});
        EXPECT_EQ(sink.bytes, expected) << c.tracks << " tracks";
    }
}

TEST(MidiFileWriter, WritesDeltaTimesAsVariableLengthQuantitiesBeforeTheEvent) {
    struct AppendCase {
        std::int64_t delta;
        TrackEvent event;
        Bytes stored;
    };
    const AppendCase cases[] = {
        {0, {{0x55, 0, 0, 0}, 1}, {0x00, 0x55}},
        {127, {{0x55, 0, 0, 0}, 1}, {0x7F, 0x55}},  // the longest one-byte delta time
        {128, {{0x55, 0, 0, 0}, 1}, {0x81, 0x00, 0x55}},
        {16383, {{0x55, 0, 0, 0}, 1}, {0xFF, 0x7F, 0x55}},
        {16384, {{0x55, 0, 0, 0}, 1}, {0x81, 0x80, 0x00, 0x55}},
        {65535, {{0x55, 0, 0, 0}, 1}, {0x83, 0xFF, 0x7F, 0x55}},
        {2097152, {{0x55, 0, 0, 0}, 1}, {0x81, 0x80, 0x80, 0x00, 0x55}},
        {MAX_VARIABLE_LENGTH, {{0x80, 60, 0, 0}, 3}, {0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0}},
        {16384, {}, {0x81, 0x80, 0x00}},                      // a delta time alone
        {3, {{0x90, 1, 2, 3}, 200}, {0x03, 0x90, 1, 2, 3}},   // a count past the bytes counts as 4
        {300, {{0x90, 1, 2, 3}, 200}, {0x82, 0x2C, 0x90, 1, 2, 3}},
        {5, {{0xC2, 9, 0x77, 0x77}, 2}, {0x05, 0xC2, 9}},     // bytes past the count are left out
    };
    for (const AppendCase& c : cases) {
        CapturedTrack track;
        EXPECT_TRUE(track.writer().append(c.delta, c.event)) << "delta " << c.delta;
        // A second event shows where the first one ends.
        EXPECT_TRUE(track.writer().append(1, {{0xB0, 7, 100, 0}, 3}));
        ASSERT_FALSE(track.overflowed()) << "delta " << c.delta;
        Bytes expected = c.stored;
        expected.insert(expected.end(), {0x01, 0xB0, 7, 100});
        EXPECT_EQ(track.bytes(), expected) << "delta " << c.delta;
    }
}

// The music conversion writes a note-off due before the time already reached with a negative
// gap (after warning of it); the track keeps the low byte of that gap as a one-byte delta time.
TEST(MidiFileWriter, WritesANegativeDeltaTimeAsItsLowByte) {
    struct NegativeCase {
        std::int64_t delta;
        std::uint8_t stored;
    };
    for (const NegativeCase& c : {NegativeCase{-1, 0xFF}, NegativeCase{-7, 0xF9}, NegativeCase{-200, 0x38}}) {
        MemorySink sink;
        MidiFileWriter writer(sink, MAX_TRACK_BYTES);
        writer.writeHeader(1);
        writer.beginTrack();
        EXPECT_TRUE(writer.append(c.delta, {{0x80, 1, 2, 0}, 3})) << "delta " << c.delta;
        EXPECT_FALSE(writer.overflowed()) << "delta " << c.delta;
        writer.endTrack();
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(sink.bytes, referenceFile(std::vector<Bytes>{{c.stored, 0x80, 1, 2}})) << "delta " << c.delta;
    }
}

// Events of every size after delta times of one to four bytes: a limit falls before, inside or
// just after any of them.
const std::vector<Event>& sampleEvents() {
    static const std::vector<Event> events = {
        {0, {{0x90, 60, 100, 0}, 3}},          // 4 bytes
        {200, {{0xB1, 7, 127, 0}, 3}},         // 5
        {5, {{0xC2, 9, 0, 0}, 2}},             // 3
        {127, {{0xFF, 0x05, 1, 'a'}, 4}},      // 5
        {MAX_VARIABLE_LENGTH, {{0x80, 60, 0, 0}, 3}},  // 7
        {16384, {}},                           // 3: a delta time alone
        {3, {{0x90, 1, 2, 3}, 200}},           // 5
    };
    return events;
}

// Appends the sample events, round after round, into a track of the given limit until it is
// refused and one round more: each append must be accepted exactly when it fits whole and nothing
// was refused before. From the first refusal on nothing more reaches the sink, not even at
// endTrack and finish; and the events accepted, written alone, make the reference file.
void checkEventsFillUpToTheLimit(std::uint64_t limit, int rounds) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    MemorySink sink;
    MidiFileWriter writer(sink, limit);
    writer.writeHeader(1);
    writer.beginTrack();
    Track accepted;
    std::uint64_t held = 0;
    bool refused = false;
    SinkState atRefusal{};
    for (int round = 0; round < rounds; ++round) {
        for (const Event& e : sampleEvents()) {
            const std::uint64_t size = stored(e).size();
            const bool fits = !refused && held + size <= limit;
            if (!fits && !refused) atRefusal = stateOf(sink);
            ASSERT_EQ(writer.append(e.delta, e.event), fits) << "round " << round << " delta " << e.delta;
            if (fits) {
                accepted.push_back(e);
                held += size;
            }
            refused = refused || !fits;
        }
    }
    EXPECT_EQ(writer.overflowed(), refused);
    writer.endTrack();
    writer.finish();
    if (refused) {
        EXPECT_EQ(stateOf(sink), atRefusal);
        EXPECT_EQ(sink.rewrites, 0u);
    }

    MemorySink alone;
    EXPECT_TRUE(writeFile(alone, {accepted}, limit));
    EXPECT_EQ(alone.bytes, referenceFile({accepted}));
}

TEST(MidiFileWriter, AppendsWholeEventsUpToTheByteLimit) {
    constexpr std::uint64_t ROUND_BYTES = 32;  // one round of the sample events
    constexpr std::uint64_t EVENTS_AT_BUFFER_END = BUFFER - HEADER - OPENING;
    // Every limit over two rounds: it falls before, inside and just after each event, after
    // delta times of both paths.
    std::vector<std::uint64_t> limits;
    for (std::uint64_t limit = 0; limit <= 2 * ROUND_BYTES; ++limit) limits.push_back(limit);
    // The buffer ends just before, at or just after the limit; limits after several flushes.
    for (const std::uint64_t limit : {EVENTS_AT_BUFFER_END - 1, EVENTS_AT_BUFFER_END, EVENTS_AT_BUFFER_END + 1,
                                      EVENTS_AT_BUFFER_END + 4, std::uint64_t{BUFFER}, 3 * BUFFER + 17,
                                      std::uint64_t{200000}}) {
        limits.push_back(limit);
    }
    for (const std::uint64_t limit : limits) {
        checkEventsFillUpToTheLimit(limit, static_cast<int>(limit / ROUND_BYTES) + 2);
    }
    checkEventsFillUpToTheLimit(MAX_TRACK_BYTES, 40);  // never reached
}

// Tracks filled up to their limit, then one event that would pass it: the track without it is
// still a file, and the event is refused whole, handing the sink nothing more, and so is every
// event after it.
TEST(MidiFileWriter, RefusesTheEventThatWouldPassTheLimitThenEverything) {
    struct LimitCase {
        std::string why;
        std::uint64_t limit;
        Track accepted;
        Event refused;
    };
    const Event oneByte{7, {}};
    const auto filled = [](std::uint64_t bytes) { return eventsFilling(static_cast<std::size_t>(bytes)); };
    const std::vector<LimitCase> cases = {
        {"a two-byte delta time fills it", 5, {{0, {}}, {1, {}}, {2, {}}, {128, {}}}, oneByte},
        {"a quantity would pass it by one byte", 5, {{0, {}}, {1, {}}, {2, {}}}, {65535, {}}},
        {"an event would pass it by one byte", 6, {{0, {}}, {1, {}}, {2, {}}}, {0, {{0x90, 1, 2, 0}, 3}}},
        // The refused event takes the slow path, yet the room left would hold a quick one.
        {"a long delta time would pass it, with room for 5 bytes", 8, {{0, {}}, {1, {}}, {2, {}}},
         {200, {{0x90, 1, 2, 3}, 4}}},
        {"nothing fits", 0, {}, oneByte},
        {"the events end where the buffer does", BUFFER - HEADER - OPENING, filled(BUFFER - HEADER - OPENING),
         oneByte},
        {"a quick event would end where the buffer does", BUFFER - HEADER - OPENING - 1,
         filled(BUFFER - HEADER - OPENING - 1), {0, {{0x90, 1, 2, 0}, 3}}},
        {"the limit lies after several flushes", 200003, filled(200003), {MAX_VARIABLE_LENGTH, {}}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_LE(eventBytes(c.accepted).size(), c.limit);
        ASSERT_GT(eventBytes(c.accepted).size() + stored(c.refused).size(), c.limit);

        MemorySink full;
        EXPECT_TRUE(writeFile(full, {c.accepted}, c.limit));
        EXPECT_EQ(full.bytes, referenceFile({c.accepted}));

        MemorySink sink;
        MidiFileWriter writer(sink, c.limit);
        writer.writeHeader(1);
        writer.beginTrack();
        for (const Event& e : c.accepted) ASSERT_TRUE(writer.append(e.delta, e.event));
        EXPECT_FALSE(writer.overflowed());
        const SinkState before = stateOf(sink);
        EXPECT_FALSE(writer.append(c.refused.delta, c.refused.event));
        EXPECT_TRUE(writer.overflowed());
        // Events that the room left would hold, on both paths.
        EXPECT_FALSE(writer.append(0, {}));
        EXPECT_FALSE(writer.append(1, {{0x90, 1, 2, 0}, 3}));
        EXPECT_FALSE(writer.append(300, {}));
        writer.endTrack();
        writer.finish();
        EXPECT_EQ(stateOf(sink), before);
        // What was handed before the refusal is the file's start, its chunk length not filled in.
        ASSERT_LE(sink.bytes.size(), full.bytes.size());
        Bytes start(full.bytes.begin(), full.bytes.begin() + static_cast<std::ptrdiff_t>(sink.bytes.size()));
        if (!start.empty()) std::fill_n(start.begin() + HEADER + 4, 4, 0);
        EXPECT_TRUE(sink.bytes == start);
    }
}

TEST(MidiFileWriter, AnOverflowedShortFileHandsTheSinkNothing) {
    MemorySink sink;
    MidiFileWriter writer(sink, 2);
    writer.writeHeader(2);
    writer.beginTrack();
    ASSERT_TRUE(writer.append(0, {{0x01, 0, 0, 0}, 1}));
    EXPECT_FALSE(writer.append(0, {{0x02, 0, 0, 0}, 1}));
    writer.endTrack();
    writer.beginTrack();  // a track after the overflow is not written either
    writer.endTrack();
    writer.finish();
    EXPECT_TRUE(writer.overflowed());
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(sink.writes, 0u);
}

// No variable-length quantity carries such a delta time: the file cannot be written, so the
// writer is overflowed, whatever room the track has, and hands the sink nothing more.
TEST(MidiFileWriter, RefusesADeltaTimeNoQuantityCarries) {
    for (const std::int64_t delta :
         {MAX_VARIABLE_LENGTH + 1, std::int64_t{1} << 32, std::numeric_limits<std::int64_t>::max()}) {
        for (const std::size_t before : {std::size_t{1}, std::size_t{70000}}) {  // after a flush or not
            SCOPED_TRACE("delta " + std::to_string(delta) + " after " + std::to_string(before) + " bytes");
            MemorySink sink;
            MidiFileWriter writer(sink, MAX_TRACK_BYTES);
            writer.writeHeader(1);
            writer.beginTrack();
            for (const Event& e : eventsFilling(before)) ASSERT_TRUE(writer.append(e.delta, e.event));
            const SinkState atRefusal = stateOf(sink);
            EXPECT_FALSE(writer.append(delta, {{0x90, 1, 2, 0}, 3}));
            EXPECT_TRUE(writer.overflowed());
            EXPECT_FALSE(writer.append(1, {{0x90, 1, 2, 0}, 3}));
            writer.endTrack();
            writer.finish();
            EXPECT_EQ(stateOf(sink), atRefusal);
        }
    }
}

// A track is handed to the sink 64 KiB at a time as it is made; its chunk length is filled in at
// its end, in the buffer while the chunk header is still there, through rewrite() once it was
// handed over. Whatever the event bytes, the sink must end up with the file built by hand.
TEST(MidiFileWriter, StreamsATrackOfAnyLengthAsTheReferenceFile) {
    std::vector<std::size_t> sizes = {0, 1, 1000};
    // File sizes of 64 KiB - 25 to + 5: the last events, then End of Track, straddle the buffer's
    // end, or it falls between them.
    constexpr std::size_t FILL_ONE_BUFFER = BUFFER - HEADER - OPENING - CLOSING;
    for (std::size_t bytes = FILL_ONE_BUFFER - 25; bytes <= FILL_ONE_BUFFER + 5; ++bytes) sizes.push_back(bytes);
    // Two buffers' worth, give or take; and a track of several flushes.
    for (const std::size_t bytes : {2 * BUFFER - 41 - 3, 2 * BUFFER - 41, 2 * BUFFER - 41 + 3, std::size_t{300000}}) {
        sizes.push_back(bytes);
    }
    for (const std::size_t bytes : sizes) {
        SCOPED_TRACE(std::to_string(bytes) + " event bytes");
        const Track track = eventsFilling(bytes);
        const Bytes expected = referenceFile({track});
        ASSERT_EQ(expected.size(), HEADER + OPENING + bytes + CLOSING);
        MemorySink sink;
        EXPECT_TRUE(writeFile(sink, {track}));
        EXPECT_EQ(sink.bytes.size(), expected.size());
        EXPECT_TRUE(sink.bytes == expected);  // not printed: too long
        // The chunk header went to the sink with the first full buffer.
        EXPECT_EQ(sink.rewrites, expected.size() > BUFFER ? 1u : 0u);
    }
}

// A later track's chunk header may lie anywhere in the buffer, across its end too: its length
// is filled in wherever its bytes are.
TEST(MidiFileWriter, FillsInTheLengthOfEveryTrackWhereverItsHeaderLies) {
    struct FileCase {
        std::vector<std::size_t> trackBytes;
    };
    std::vector<FileCase> cases;
    // The second chunk header starts from 8 bytes before the buffer's end to 2 after it: its
    // length field wholly handed over, split by the buffer's end, or wholly in the next buffer.
    for (std::size_t start = BUFFER - 8; start <= BUFFER + 2; ++start) {
        const std::size_t first = start - HEADER - OPENING - CLOSING;
        cases.push_back({{first, 10}});
        cases.push_back({{first, 150000}});
    }
    cases.push_back({{70000, 70000, 0, 70000}});
    cases.push_back({{5, 200000, 5}});
    for (const FileCase& c : cases) {
        std::string sizes;
        std::vector<Track> tracks;
        for (const std::size_t bytes : c.trackBytes) {
            sizes += std::to_string(bytes) + " ";
            tracks.push_back(eventsFilling(bytes));
        }
        SCOPED_TRACE("event bytes " + sizes);
        const Bytes expected = referenceFile(tracks);
        MemorySink sink;
        EXPECT_TRUE(writeFile(sink, tracks));
        EXPECT_EQ(sink.bytes.size(), expected.size());
        if (sink.bytes.size() != expected.size()) continue;
        // Every chunk header, then the whole file.
        std::size_t at = HEADER;
        for (const Track& track : tracks) {
            const auto header = [&](const Bytes& file) {
                return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 8));
            };
            EXPECT_EQ(header(sink.bytes), header(expected)) << "chunk header at " << at;
            at += OPENING + eventBytes(track).size() + CLOSING;
        }
        EXPECT_TRUE(sink.bytes == expected);
    }
}

// Once the sink refuses a write, the writer hands it nothing more, neither write nor rewrite,
// and finish() says so.
TEST(MidiFileWriter, ASinkThatRefusesAWriteGetsNothingMore) {
    constexpr std::size_t EVENT_BYTES = 200000;  // the file: 3 full buffers, then 3473 bytes
    struct RefusalCase {
        std::size_t refuseFromWrite;
        bool lengthFilledIn;  // the chunk length was rewritten before the refusal
    };
    const Track track = eventsFilling(EVENT_BYTES);
    const Bytes expected = referenceFile({track});
    for (const RefusalCase& c : {RefusalCase{0, false}, RefusalCase{1, false}, RefusalCase{2, false},
                                 RefusalCase{3, true}}) {
        SCOPED_TRACE("refusing write " + std::to_string(c.refuseFromWrite));
        MemorySink sink;
        sink.refuseFromWrite = c.refuseFromWrite;
        MidiFileWriter writer(sink, MAX_TRACK_BYTES);
        writer.writeHeader(1);
        writer.beginTrack();
        for (const Event& e : track) writer.append(e.delta, e.event);
        writer.endTrack();
        EXPECT_FALSE(writer.finish());
        EXPECT_TRUE(writer.sinkFailed());
        EXPECT_EQ(sink.writes, c.refuseFromWrite + 1);  // the refused write was the last tried
        EXPECT_EQ(sink.rewrites, c.lengthFilledIn ? 1u : 0u);
        // What the sink took is the file's start, with the chunk length still 0 unless it was
        // rewritten before the refusal.
        ASSERT_EQ(sink.bytes.size(), c.refuseFromWrite * BUFFER);
        Bytes start(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(sink.bytes.size()));
        if (!c.lengthFilledIn && !start.empty()) std::fill_n(start.begin() + HEADER + 4, 4, 0);
        EXPECT_TRUE(sink.bytes == start);
    }
}

// A refused rewrite fails the file as a refused write does; a track whose chunk header is still
// in the buffer needs no rewrite at all.
TEST(MidiFileWriter, ASinkThatRefusesARewriteGetsNothingMore) {
    struct RewriteCase {
        std::size_t eventBytes;
        bool rewriteNeeded;
    };
    // A file of exactly 64 KiB is handed over whole at finish(); one byte more, and the buffer
    // fills while End of Track goes in.
    for (const RewriteCase& c : {RewriteCase{100, false}, RewriteCase{BUFFER - 41, false},
                                 RewriteCase{BUFFER - 40, true}, RewriteCase{100000, true}}) {
        SCOPED_TRACE(std::to_string(c.eventBytes) + " event bytes");
        const Track track = eventsFilling(c.eventBytes);
        RewriteRefusingSink sink;
        MidiFileWriter writer(sink, MAX_TRACK_BYTES);
        writer.writeHeader(1);
        writer.beginTrack();
        for (const Event& e : track) ASSERT_TRUE(writer.append(e.delta, e.event));
        const std::size_t writesBefore = sink.kept.writes;
        writer.endTrack();
        const std::size_t writesAtEnd = sink.kept.writes;  // End of Track may have filled the buffer
        EXPECT_EQ(writer.finish(), !c.rewriteNeeded);
        EXPECT_EQ(sink.rewritesTried, c.rewriteNeeded ? 1u : 0u);
        if (c.rewriteNeeded) {
            EXPECT_TRUE(writer.sinkFailed());
            EXPECT_LE(writesAtEnd - writesBefore, 1u);
            EXPECT_EQ(sink.kept.writes, writesAtEnd);  // nothing after the refused rewrite
        } else {
            EXPECT_TRUE(sink.kept.bytes == referenceFile({track}));
        }
    }
}

}  // namespace
}  // namespace meldrix
