/*
 * Tests the conversion of decoded music records into a track. Each five-byte record (delta,
 * duration, kind, two data bytes) becomes timed events. A note-on schedules a note-off, which is
 * written once the clock reaches it, and finish flushes whatever is still pending. The convert
 * helpers wrap raw bytes in a DecodedSection and run a MusicTrack against a size-limited
 * CapturedTrack writer and a Recorder observer. They collect the written bytes, the reports, the
 * final position and the pending counts into one Converted value for the tests to compare. The
 * last test calls writeNoteOffsDue directly, with a clock and carry set by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "convert/music_conversion.h"
#include "convert/note_off_schedule.h"
#include "lzw/decoded_section.h"
#include "support/captured_track.h"

namespace meldrix {
namespace {

// One report of the conversion to its observer, as values: a record finding, or a progress
// report with its count.
struct Report {
    // Chooses which half of the report equality looks at; section defaults to the music section,
    // so the helpers below never need to name it.
    bool progress = false;
    RecordFinding finding{RecordFinding::Kind::UnrecognisedKind};  // when not progress
    std::uint64_t count = 0;                                          // when progress
    Section section = Section::Music;

    // A progress report compares only its count, and a finding only its four fields, so the unused
    // half may hold anything without failing a test.
    bool operator==(const Report& other) const {
        if (progress != other.progress || section != other.section) return false;
        if (progress) return count == other.count;
        return finding.kind == other.finding.kind && finding.record == other.finding.record &&
               finding.kindByte == other.finding.kindByte && finding.gap == other.finding.gap;
    }
};

// googletest finds this PrintTo by argument-dependent lookup and uses it to print a Report when an
// expectation fails.
void PrintTo(const Report& report, std::ostream* out) {
    if (report.section != Section::Music) *out << "(lyric section) ";
    if (report.progress) {
        *out << "progress " << report.count;
    } else if (report.finding.kind == RecordFinding::Kind::UnrecognisedKind) {
        *out << "unrecognised kind " << int{report.finding.kindByte} << " at record " << report.finding.record;
    } else {
        *out << "gap " << report.finding.gap << " at record " << report.finding.record;
    }
}

using Bytes = std::vector<std::uint8_t>;
using Reports = std::vector<Report>;

// Equality compares all four finding fields, so the field the other kind uses must be 0 here, and
// the finding the code reports must match that 0.
Report unrecognised(std::uint64_t record, std::uint8_t kindByte) {
    return {false, {RecordFinding::Kind::UnrecognisedKind, record, kindByte, 0}};
}
Report gapOutOfRange(std::uint64_t record, std::int64_t gap) {
    return {false, {RecordFinding::Kind::GapOutOfRange, record, 0, gap}};
}
Report progress(std::uint64_t count) { return {true, {}, count}; }

// Fields are in the order of a record's bytes, which musicBytes writes five per record.
struct MusicRecord {
    std::uint8_t delta;
    std::uint8_t duration;
    std::uint8_t kind;
    std::uint8_t data1;
    std::uint8_t data2;
};

Bytes musicBytes(const std::vector<MusicRecord>& records) {
    Bytes bytes;
    for (const MusicRecord& r : records) bytes.insert(bytes.end(), {r.delta, r.duration, r.kind, r.data1, r.data2});
    return bytes;
}

// Keeps every report of the conversion, in order.
class Recorder final : public Observer {
public:
    // Findings are kept with the section they came from, so a finding reported for a lyric section
    // would not compare equal to the music-section reports the tests build.
    void recordFinding(Section section, const RecordFinding& finding) override {
        reports.push_back({false, finding, 0, section});
    }
    // A progress report carries a default finding, which Report equality ignores when progress is
    // set.
    void recordsConverted(Section section, std::uint64_t count) override {
        reports.push_back({true, {RecordFinding::Kind::UnrecognisedKind}, count, section});
    }
    Reports reports;
};

struct Converted {
    Bytes track;  // empty when the track overflowed: the writer hands nothing on
    Reports reports;
    MusicTrack::Position position;
    // Taken before finish, so a test can see how many note-offs the flush had left to write.
    std::size_t pendingAfterConversion;
    std::size_t pendingAfterFinish;
    bool overflowed;
};

// Converts the records and finishes the track, as a run does.
Converted convert(const Bytes& bytes, std::uint64_t coveredLength, MusicTrack::Position start = {},
                  std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) {
    const DecodedSection section(bytes);
    // The byte limit lives in the writer: passing it sets overflowed, and the track's bytes are
    // then not handed on.
    testing::CapturedTrack captured(maxTrackBytes);
    Recorder recorder;
    MusicTrack track(captured.writer(), recorder, start);
    track.convert(section.music(coveredLength));
    // Counted here, between convert and finish, because finish drains the schedule.
    const std::size_t pending = track.noteOffs().count();
    track.finish();
    // Read after finish, because the flush's note-offs can be what pushes the track past its
    // limit.
    const bool overflowed = captured.overflowed();
    return {overflowed ? Bytes{} : captured.bytes(), recorder.reports, track.position(), pending,
            track.noteOffs().count(), overflowed};
}

// Covers the whole buffer, so every record is converted.
Converted convert(const std::vector<MusicRecord>& records, MusicTrack::Position start = {},
                  std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) {
    const Bytes bytes = musicBytes(records);
    return convert(bytes, bytes.size(), start, maxTrackBytes);
}

const std::vector<MusicRecord> EIGHT_RECORDS = {{0x00, 0x00, 0xC0, 0x05, 0x00}, {0x00, 0x3C, 0x00, 0x3C, 0x64},
                                                {0x00, 0x0A, 0x01, 0x40, 0x5A}, {0x1E, 0x00, 0xB0, 0x07, 0x7F},
                                                {0x28, 0x14, 0x00, 0x43, 0x50}, {0x00, 0x00, 0xE0, 0x00, 0x40},
                                                {0xC8, 0x00, 0xB1, 0x0A, 0x40}, {0x00, 0x1E, 0x09, 0x24, 0x6E}};
// Traced: record 6 moves the clock from 70 to 270; the note-off due at 90 is written with gap 20,
// and the remaining 180 ticks go out as 0x81 0x34 (1×128+52). The flush then writes record 7's
// note-off with gap 30.
const Bytes EIGHT_RECORDS_TRACK = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x40, 0x5A, 0x0A,
                                   0x81, 0x40, 0x5A, 0x14, 0xB0, 0x07, 0x7F, 0x1E, 0x80, 0x3C, 0x64, 0x0A,
                                   0x90, 0x43, 0x50, 0x00, 0xE0, 0x00, 0x40, 0x14, 0x80, 0x43, 0x50, 0x81,
                                   0x34, 0xB1, 0x0A, 0x40, 0x00, 0x99, 0x24, 0x6E, 0x1E, 0x89, 0x24, 0x6E};

TEST(MusicConversion, ConvertsEightRecordsAndFlushesByteForByte) {
    const Converted converted = convert(EIGHT_RECORDS);
    EXPECT_EQ(converted.track, EIGHT_RECORDS_TRACK);
    EXPECT_EQ(converted.reports, Reports{});
    EXPECT_EQ(converted.pendingAfterConversion, 1u);
    EXPECT_EQ(converted.pendingAfterFinish, 0u);
    // 270 is the sum of the deltas (30+40+200): the flush writes its note-off without moving the
    // clock.
    EXPECT_EQ(converted.position.clock, 270);
    EXPECT_EQ(converted.position.records, 8u);
}

struct EventCase {
    const char* name;
    std::vector<MusicRecord> records;
    Bytes track;
    Reports reports;
};

// Every case must also leave nothing pending after finish and stay within the default track limit.
void expectCases(const std::vector<EventCase>& cases) {
    for (const EventCase& c : cases) {
        const Converted converted = convert(c.records);
        EXPECT_EQ(converted.track, c.track) << c.name;
        EXPECT_EQ(converted.reports, c.reports) << c.name;
        EXPECT_EQ(converted.pendingAfterFinish, 0u) << c.name;
        EXPECT_FALSE(converted.overflowed) << c.name;
    }
}

TEST(MusicConversion, WritesNoteOffsAtTheirTimeInTheirOrder) {
    // In the velocity-0 case the note-on is still written and its note-off due at 5 goes out
    // first, leaving 196 of the 200-tick delta, written as 0x81 0x44 (128+68).
    expectCases({
        {"a delta of 0 never writes a note-off, even one already due",
         {{0, 0, 0x00, 60, 100}, {0, 0, 0xB0, 7, 16}, {0, 0, 0xB0, 7, 17}, {5, 0, 0xB0, 7, 18}},
         {0x00, 0x90, 60, 100, 0x00, 0xB0, 7, 16, 0x00, 0xB0, 7, 17, 0x00, 0x80, 60, 100, 0x05, 0xB0, 7, 18},
         {}},
        {"a duration-0 note at the end gets its note-off from the flush",
         {{3, 0, 0x05, 40, 50}},
         {0x03, 0x95, 40, 50, 0x00, 0x85, 40, 50},
         {}},
        {"a note-off due exactly at a record's time comes first, leaving delta 0",
         {{0, 10, 0x00, 60, 90}, {10, 0, 0xB0, 1, 2}},
         {0x00, 0x90, 60, 90, 0x0A, 0x80, 60, 90, 0x00, 0xB0, 1, 2},
         {}},
        {"equal times come out in the order of their note-ons",
         {{0, 10, 0x00, 60, 1}, {0, 10, 0x01, 61, 2}, {0, 10, 0x02, 62, 3}, {20, 0, 0xB0, 1, 2}},
         {0x00, 0x90, 60, 1, 0x00, 0x91, 61, 2, 0x00, 0x92, 62, 3, 0x0A, 0x80, 60, 1, 0x00, 0x81, 61, 2,
          0x00, 0x82, 62, 3, 0x0A, 0xB0, 1, 2},
         {}},
        {"an earlier note-off of a later note comes first",
         {{0, 20, 0x00, 60, 1}, {0, 10, 0x00, 61, 2}, {30, 0, 0xC0, 5, 0}},
         {0x00, 0x90, 60, 1, 0x00, 0x90, 61, 2, 0x0A, 0x80, 61, 2, 0x0A, 0x80, 60, 1, 0x0A, 0xC0, 5},
         {}},
        {"velocity 0 still schedules its note-off",
         {{1, 4, 0x03, 70, 0}, {200, 0, 0xE3, 0, 64}},
         {0x01, 0x93, 70, 0, 0x04, 0x83, 70, 0, 0x81, 0x44, 0xE3, 0, 64},
         {}},
    });
}

TEST(MusicConversion, ClampsDataBytesButNotTheirMeaning) {
    // Any data byte above 0x7F is written as 0x7F, and the note-off repeats the clamped note and
    // velocity; in the first case it comes at 3, leaving 2 of the 5-tick delta.
    expectCases({
        {"note-on and its note-off",
         {{0, 3, 0x00, 0xC8, 0x90}, {5, 0, 0xB2, 0x80, 0xFF}},
         {0x00, 0x90, 0x7F, 0x7F, 0x03, 0x80, 0x7F, 0x7F, 0x02, 0xB2, 0x7F, 0x7F},
         {}},
        {"program change appends one data byte, whatever data2 holds",
         {{0, 0, 0xC3, 0x85, 0x99}, {0, 0, 0xCF, 0x10, 0xFF}},
         {0x00, 0xC3, 0x7F, 0x00, 0xCF, 0x10},
         {}},
        {"pitch bend", {{0, 0, 0xEF, 0xFF, 0x80}}, {0x00, 0xEF, 0x7F, 0x7F}, {}},
        {"bytes up to 0x7F are kept", {{0, 0, 0xB0, 0x7F, 0x00}}, {0x00, 0xB0, 0x7F, 0x00}, {}},
    });
}

// Kinds 0x00–0x0F are note-ons on the channel in the low nibble; 0xB_, 0xC_ and 0xE_ keep their
// status byte; every other kind tested is reported and writes nothing.
TEST(MusicConversion, RecognisesOnlyNotesControllersProgramsAndPitchBends) {
    struct Case {
        std::uint8_t kind;
        Bytes event;  // empty: not recognised
    };
    const Case cases[] = {
        {0x00, {0x90, 0x11, 0x22}}, {0x0F, {0x9F, 0x11, 0x22}}, {0xB0, {0xB0, 0x11, 0x22}},
        {0xBF, {0xBF, 0x11, 0x22}}, {0xC0, {0xC0, 0x11}},       {0xCF, {0xCF, 0x11}},
        {0xE0, {0xE0, 0x11, 0x22}}, {0xEF, {0xEF, 0x11, 0x22}}, {0x10, {}},
        {0x80, {}},                 {0x9F, {}},                 {0xAF, {}},
        {0xD0, {}},                 {0xF0, {}},                 {0xFF, {}},
    };
    for (const Case& c : cases) {
        // The second record shows where the first one's event stands.
        const Converted converted = convert({{3, 0, c.kind, 0x11, 0x22}, {4, 0, 0xB5, 1, 2}});
        Bytes expected;
        Reports reports;
        // An unrecognised first record reports its kind at index 0 and carries its delta 3 into
        // the next one: 3+4 = 7.
        if (c.event.empty()) {
            reports = {unrecognised(0, c.kind)};
            expected = {0x07, 0xB5, 1, 2};
        } else {
            expected = {0x03};
            expected.insert(expected.end(), c.event.begin(), c.event.end());
            // The note-off uses status 0x80 with the note-on's channel and repeats its data bytes.
            if (c.kind < 0x10) expected.insert(expected.end(), {0x00, static_cast<std::uint8_t>(0x80 | (c.kind & 0x0F)), 0x11, 0x22});
            expected.insert(expected.end(), {0x04, 0xB5, 1, 2});
        }
        EXPECT_EQ(converted.track, expected) << "kind " << int{c.kind};
        EXPECT_EQ(converted.reports, reports) << "kind " << int{c.kind};
    }
}

TEST(MusicConversion, CarriesTheDeltaOfAnUnrecognisedRecordToTheNextDeltaTime) {
    // The carried delta is added to whatever gap comes next: 7+5 gives 0x0C; 100+100 gives 200,
    // written 0x81 0x48; after a note-off at 5, 9−5+1 leaves 5. A carry with nothing after it is
    // never written.
    expectCases({
        {"into the next record's delta",
         {{0, 0, 0xB0, 1, 2}, {7, 0, 0x20, 0, 0}, {5, 0, 0xB0, 3, 4}},
         {0x00, 0xB0, 1, 2, 0x0C, 0xB0, 3, 4},
         {unrecognised(1, 0x20)}},
        {"into a record with delta 0",
         {{5, 0, 0xD1, 0, 0}, {0, 0, 0xB0, 3, 4}},
         {0x05, 0xB0, 3, 4},
         {unrecognised(0, 0xD1)}},
        {"into the gap of a note-off written later",
         {{0, 10, 0x00, 60, 90}, {4, 0, 0xF0, 0, 0}, {20, 0, 0xB0, 3, 4}},
         {0x00, 0x90, 60, 90, 0x0A, 0x80, 60, 90, 0x0E, 0xB0, 3, 4},
         {unrecognised(1, 0xF0)}},
        {"what is left after its own note-offs",
         {{0, 5, 0x00, 60, 90}, {9, 0, 0x85, 0, 0}, {1, 0, 0xB0, 3, 4}},
         {0x00, 0x90, 60, 90, 0x05, 0x80, 60, 90, 0x05, 0xB0, 3, 4},
         {unrecognised(1, 0x85)}},
        {"several in a row add up, past one byte",
         {{100, 0, 0x10, 0, 0}, {100, 0, 0x11, 0, 0}, {0, 0, 0xC0, 1, 0}},
         {0x81, 0x48, 0xC0, 1},
         {unrecognised(0, 0x10), unrecognised(1, 0x11)}},
        {"into the flush's first gap",
         {{0, 30, 0x00, 60, 90}, {10, 0, 0xAA, 0, 0}},
         {0x00, 0x90, 60, 90, 0x1E, 0x80, 60, 90},
         {unrecognised(1, 0xAA)}},
        {"dropped at the end of the track",
         {{0, 0, 0xB0, 1, 2}, {50, 0, 0x10, 0, 0}},
         {0x00, 0xB0, 1, 2},
         {unrecognised(1, 0x10)}},
        {"an unrecognised first and only record leaves the track empty",
         {{9, 0, 0xFF, 0, 0}},
         {},
         {unrecognised(0, 0xFF)}},
    });
}

// A record index counts records only, from 0, and is reported before the progress report of that
// record's tenth.
TEST(MusicConversion, AnUnrecognisedKindIsFoundAtItsOwnRecordIndex) {
    // Controllers ahead of the records that matter, to place them around a progress report.
    const auto afterControllers = [](std::size_t count, std::vector<MusicRecord> records) {
        // Prepends count identical controller records, shifting the records of interest to indices
        // count and up.
        records.insert(records.begin(), count, MusicRecord{0, 0, 0xB0, 1, 2});
        return records;
    };
    struct Case {
        const char* name;
        std::vector<MusicRecord> records;
        Reports reports;
    };
    const Case cases[] = {
        {"the first record", {{0, 0, 0x10, 0, 0}, {0, 0, 0xB0, 1, 2}}, {unrecognised(0, 0x10)}},
        {"between recognised records",
         {{0, 0, 0xB0, 1, 2}, {0, 0, 0x20, 0, 0}, {0, 0, 0xC0, 1, 0}, {0, 0, 0xF0, 0, 0}},
         {unrecognised(1, 0x20), unrecognised(3, 0xF0)}},
        {"note-offs written before it are not records",
         {{0, 2, 0x00, 60, 90}, {0, 3, 0x01, 61, 90}, {9, 0, 0x85, 0, 0}},
         {unrecognised(2, 0x85)}},
        {"the tenth record: found before its progress report",
         afterControllers(9, {{0, 0, 0xD0, 0, 0}}),
         {unrecognised(9, 0xD0), progress(10)}},
        {"past the first progress report",
         afterControllers(10, {{0, 0, 0xB0, 1, 2}, {3, 0, 0xA0, 0, 0}, {0, 0, 0x9F, 0, 0}}),
         {progress(10), unrecognised(11, 0xA0), unrecognised(12, 0x9F)}},
    };
    for (const Case& c : cases) {
        const Converted converted = convert(c.records);
        EXPECT_EQ(converted.reports, c.reports) << c.name;
        // position.records counts unrecognised records too, so it always equals the number of
        // records given.
        EXPECT_EQ(converted.position.records, c.records.size()) << c.name;
    }
}

// Record i starts at byte 5i and is converted only when 5i is below the covered length: a covered
// length of 45 gives 9 records, 46 gives 10.
TEST(MusicConversion, ConvertsTheRecordsThatStartInsideTheCoveredLength) {
    // 30 controller records with delta 0, each naming its index: 4 track bytes per record.
    std::vector<MusicRecord> records;
    for (int index = 0; index < 30; ++index) records.push_back({0, 0, 0xB0, static_cast<std::uint8_t>(index), 0});
    const Bytes bytes = musicBytes(records);

    struct Case {
        std::uint64_t covered;
        std::size_t records;
        Reports reports;  // a progress report every tenth record
    };
    const Case cases[] = {{0, 0, {}},
                          {1, 1, {}},
                          {5, 1, {}},
                          {6, 2, {}},
                          {45, 9, {}},
                          {46, 10, {progress(10)}},
                          {50, 10, {progress(10)}},
                          {51, 11, {progress(10)}},
                          {100, 20, {progress(10), progress(20)}},
                          {150, 30, {progress(10), progress(20), progress(30)}}};
    for (const Case& c : cases) {
        const Converted converted = convert(bytes, c.covered);
        // Each delta-0 controller writes four bytes: delta, status, data1, data2.
        ASSERT_EQ(converted.track.size(), 4 * c.records) << "covered " << c.covered;
        for (std::size_t index = 0; index < c.records; ++index) {
            // Byte 2 of each event is data1, which holds the record's index, so order and
            // completeness are both checked.
            EXPECT_EQ(converted.track[4 * index + 2], index) << "covered " << c.covered;
        }
        EXPECT_EQ(converted.position.records, c.records) << "covered " << c.covered;
        EXPECT_EQ(converted.reports, c.reports) << "covered " << c.covered;
    }
}

TEST(MusicConversion, ReadsALastPartialRecordWithItsMissingBytesAsZero) {
    // A whole record, then delta 3 and duration 2 of a second one: kind and data read as 0,
    // a note-on of note 0 with velocity 0 on channel 0.
    const Bytes bytes = {0x00, 0x00, 0xC0, 0x05, 0x00, 0x03, 0x02};
    const Bytes expected = {0x00, 0xC0, 0x05, 0x03, 0x90, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00};
    EXPECT_EQ(convert(bytes, 7).track, expected);
    EXPECT_EQ(convert(bytes, 7).position.records, 2u);
    // A covered length past the buffer's end converts only the records the bytes actually hold.
    EXPECT_EQ(convert(bytes, 500).track, expected);  // nothing invented past the produced bytes
    EXPECT_EQ(convert(bytes, 500).position.records, 2u);
}

TEST(MusicConversion, KeepsTimeBeyond32Bits) {
    const Converted converted =
        convert({{0, 10, 0x00, 60, 90}, {20, 0, 0xB0, 1, 2}}, MusicTrack::Position{2147483647 - 5, 0, 0});
    EXPECT_EQ(converted.track, (Bytes{0x00, 0x90, 60, 90, 0x0A, 0x80, 60, 90, 0x0A, 0xB0, 1, 2}));
    EXPECT_EQ(converted.position.clock, std::int64_t{2147483647} + 15);
}

TEST(MusicConversion, ACarryNoQuantityHoldsOverflowsTheTrack) {
    struct Case {
        std::int64_t carried;
        Bytes track;  // empty: overflowed
    };
    const Case cases[] = {
        {MAX_VARIABLE_LENGTH - 1, {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 1, 2}},  // the largest quantity, exactly
        {MAX_VARIABLE_LENGTH, {}},
    };
    for (const Case& c : cases) {
        // The record's delta of 1 is added to the carry, so the first case writes exactly 0xFF
        // 0xFF 0xFF 0x7F, and one more tick cannot be written and overflows the track.
        const Converted converted = convert({{1, 0, 0xB0, 1, 2}}, MusicTrack::Position{0, c.carried, 0});
        EXPECT_EQ(converted.overflowed, c.track.empty()) << "carried " << c.carried;
        EXPECT_EQ(converted.track, c.track) << "carried " << c.carried;
    }
}

TEST(MusicConversion, OverflowsATrackThatPassesItsLimitByOneByte) {
    // The eight records' track is 48 bytes: the flush's note-off is the last 4 of them.
    struct Case {
        std::uint64_t maxTrackBytes;
        bool overflowed;
    };
    // The limit is inclusive: 48 bytes fits exactly, and 47 already fails on the flush's final
    // byte.
    const Case cases[] = {{48, false}, {47, true}, {44, true}, {0, true}};
    for (const Case& c : cases) {
        const Converted converted = convert(EIGHT_RECORDS, {}, c.maxTrackBytes);
        EXPECT_EQ(converted.overflowed, c.overflowed) << "limit " << c.maxTrackBytes;
        if (!c.overflowed) {
            EXPECT_EQ(converted.track, EIGHT_RECORDS_TRACK) << "limit " << c.maxTrackBytes;
        }
    }
}

TEST(MusicConversion, FlushLeavesTheClockAndDoesNothingWhenNothingIsPending) {
    // With nothing pending, finish writes nothing and the clock stays at 40+60.
    const Converted converted = convert({{40, 0, 0xB0, 1, 2}, {60, 0, 0xB0, 3, 4}});
    EXPECT_EQ(converted.track, (Bytes{0x28, 0xB0, 1, 2, 0x3C, 0xB0, 3, 4}));
    EXPECT_EQ(converted.position.clock, 100);
}

// A gap outside the limits never comes from records (a note lasts at most 255 ticks and the clock
// never goes back), so the note-offs are placed by hand, from a clock set by hand.
TEST(MusicTrack, WarnsOfANoteOffGapOutsideItsLimitsButWritesItAllTheSame) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
        std::int64_t limit;
        std::int64_t clock;
        std::int64_t carried;
        Bytes track;
        std::int64_t returned;
        std::size_t left;
        std::vector<std::int64_t> badGaps;  // the gaps the findings carry
    };
    // writeNoteOffsDue writes every note-off due by the limit, with gaps measured from the clock
    // and then from each other. It returns the last written time, or the clock when nothing is
    // due, and leaves the clock itself unchanged.
    const Case cases[] = {
        {"nothing due", {50}, 49, 40, 0, {}, 40, 1, {}},
        {"gaps from the clock, then from each other", {45, 50, 60}, 55, 40, 0,
         {0x05, 0x80, 1, 2, 0x05, 0x80, 1, 2}, 50, 1, {}},
        {"a gap of exactly the warning limit", {300}, 1000, 0, 0, {0x82, 0x2C, 0x80, 1, 2}, 300, 0, {}},
        {"a gap above the warning limit", {301}, 1000, 0, 0, {0x82, 0x2D, 0x80, 1, 2}, 301, 0, {301}},
        {"a negative gap", {3}, 1000, 10, 0, {0xF9, 0x80, 1, 2}, 3, 0, {-7}},
        {"a carry grows the written gap, not the checked one", {295}, 1000, 0, 10,
         {0x82, 0x31, 0x80, 1, 2}, 295, 0, {}},
    };
    // The findings name the record the track has reached.
    constexpr std::uint64_t RECORDS = 7;
    for (const Case& c : cases) {
        testing::CapturedTrack captured;
        Recorder recorder;
        // The record count of 7 is what each finding reports as its record index.
        MusicTrack track(captured.writer(), recorder, {c.clock, c.carried, RECORDS});
        // Channel 0, so each note-off is written as 0x80 1 2.
        for (const std::int64_t time : c.times) track.noteOffs().addNoteOff(time, 1, 2, 0);
        // A gap above 300 is reported with its signed value yet still written; the carry adds to
        // the written gap only, so 295 plus 10 goes out as 305 (0x82 0x31, 2×128+49) with no
        // finding.
        const std::int64_t returned = track.writeNoteOffsDue(c.limit);
        EXPECT_FALSE(captured.overflowed()) << c.name;
        if (!captured.overflowed()) {
            EXPECT_EQ(captured.bytes(), c.track) << c.name;
        }
        EXPECT_EQ(returned, c.returned) << c.name;
        EXPECT_EQ(track.position().clock, c.clock) << c.name;
        EXPECT_EQ(track.noteOffs().count(), c.left) << c.name;
        Reports expected;
        for (const std::int64_t gap : c.badGaps) expected.push_back(gapOutOfRange(RECORDS, gap));
        EXPECT_EQ(recorder.reports, expected) << c.name;
    }
}

}  // namespace
}  // namespace meldrix
