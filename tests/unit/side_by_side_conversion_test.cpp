// Converting the music records in pieces on two threads must give exactly what one pass gives:
// the same track bytes, console text, clock, carried ticks and note-offs left for the flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "convert/music_conversion.h"
#include "convert/music_resume_point.h"
#include "convert/note_off_schedule.h"
#include "convert/side_by_side_conversion.h"
#include "driver/console.h"
#include "lzw/decoded_section.h"
#include "midi/track_table.h"
#include "support/song_generator.h"
#include "support/track_bytes.h"

namespace meldrix {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Passed as the look-back limit, this lets a resume point be sought as far back as the section
// goes, so every cut that fits can be converted apart.
constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

// Deterministic pseudo-random source. The same seed always gives the same sequence, so a failing
// seed can be replayed. Each call returns 15 bits, from 0 to 32767.
struct Lcg {
    std::uint32_t state;
    std::uint32_t operator()() {
        // Unsigned arithmetic wraps modulo 2^32, so the multiply never overflows into undefined
        // behaviour.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFFu;
    }
};

// What a conversion leaves, flushed as a run flushes it.
struct Result {
    Bytes track;
    std::string console;
    std::int64_t musicClock;
    std::int64_t pendingDelta;
    // This is the note-off count taken before the flush. Pieces must leave exactly as many
    // note-offs waiting as one pass does, not merely flush to the same bytes.
    std::size_t pendingBeforeFlush;
    bool overflowed;
    int trackCount;
    // The defaulted comparison checks all seven fields memberwise, so one EXPECT_EQ compares the
    // whole outcome.
    bool operator==(const Result&) const = default;
};

// Runs a conversion on fresh table, schedule, state and console, then flushes as a run would. Both
// one pass and pieces go through this, so any difference comes from the conversion alone.
template <typename Convert>
Result converted(Convert&& convert, std::uint64_t maxTrackBytes) {
    TrackTable table(maxTrackBytes);
    NoteOffSchedule schedule;
    MusicTrackState state;
    Console console;
    convert(table, schedule, state, console);
    // The count and the carried delta are read before flushNoteOffs. This way they describe what
    // the conversion itself left, not what the flush made of it.
    const std::size_t pending = schedule.count();
    const std::int64_t pendingDelta = state.pendingDelta;
    flushNoteOffs(table, schedule, state, console);
    return {test::trackBytes(table, MUSIC_TRACK), console.recorded(), state.musicClock, pendingDelta, pending,
            table.overflowed(), table.trackCount()};
}

// The reference result. It converts the first covered bytes in order with no cuts.
Result inOnePass(const DecodedSection& section, std::uint64_t covered, std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) {
    return converted([&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state,
                         Console& console) { convertMusic(section, covered, table, schedule, state, console); },
                     maxTrackBytes);
}

struct InPieces {
    Result result;
    std::size_t resumed;
};

// Cuts are record indices and must be counted from the section start. The returned count is how
// many pieces were converted apart rather than in order; cuts left out or falling back add nothing
// to it.
InPieces inPieces(const DecodedSection& section, std::uint64_t covered, const std::vector<std::uint64_t>& cuts,
                  std::uint64_t lookBackLimit = NO_LIMIT, std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) {
    std::size_t resumed = 0;
    const Result result = converted(
        [&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console) {
            resumed = convertMusicInPieces(section, 0, covered, cuts, lookBackLimit, table, schedule, state, console);
        },
        maxTrackBytes);
    return {result, resumed};
}

// Music records of every kind: deltas often 0 (chords, and notes ending at once), durations up
// to 255, some unrecognised kinds, some data bytes above 0x7F.
Bytes randomMusic(std::uint32_t seed, std::size_t records) {
    // Each record built here is five bytes: delta, duration, kind and two data bytes. The order of
    // the next() calls fixes every song, so reordering them changes what each seed produces.
    Lcg next{seed};
    Bytes bytes;
    for (std::size_t index = 0; index < records; ++index) {
        const std::uint32_t pick = next() % 16;
        // About one delta in three is 0. Otherwise 2 picks in 16 draw up to 255 and the rest stay
        // under 24.
        const auto delta = static_cast<std::uint8_t>(next() % 3 == 0 ? 0 : next() % (pick < 2 ? 256 : 24));
        // One duration in four lands between 248 and 255, outlasting many later records. The rest
        // are 0 to 39.
        const std::uint8_t duration = static_cast<std::uint8_t>(next() % 4 == 0 ? 255 - next() % 8 : next() % 40);
        std::uint8_t kind = static_cast<std::uint8_t>(next() % 16);  // note-ons, mostly
        if (pick == 13) kind = static_cast<std::uint8_t>(0xB0 | next() % 16);
        if (pick == 14) kind = static_cast<std::uint8_t>(0xC0 | next() % 16);
        // Either a pitch bend on any channel, or a kind from 0x20 to 0x9F.
        if (pick == 15) kind = static_cast<std::uint8_t>(next() % 2 == 0 ? 0xE0 | next() % 16 : 0x20 + next() % 0x80);
        // The elements of a braced list are evaluated left to right, so the two data bytes take
        // the next two draws in order. Each is below 0x90, and some exceed 0x7F.
        bytes.insert(bytes.end(), {delta, duration, kind, static_cast<std::uint8_t>(next() % 0x90),
                                   static_cast<std::uint8_t>(next() % 0x90)});
    }
    return bytes;
}

Bytes record(std::uint8_t delta, std::uint8_t duration, std::uint8_t kind, std::uint8_t data1 = 0x3C,
             std::uint8_t data2 = 0x40) {
    return {delta, duration, kind, data1, data2};
}

Bytes repeated(const Bytes& oneRecord, std::size_t times) {
    Bytes bytes;
    for (std::size_t index = 0; index < times; ++index) bytes.insert(bytes.end(), oneRecord.begin(), oneRecord.end());
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Every cut at a multiple of ten records, one at a time.
std::vector<std::vector<std::uint64_t>> singleCuts(std::uint64_t records) {
    std::vector<std::vector<std::uint64_t>> cuts;
    for (std::uint64_t cut = 10; cut < records; cut += 10) cuts.push_back({cut});
    return cuts;
}

TEST(SideBySideConversion, EveryCutOfCraftedSongsGivesWhatOnePassGives) {
    struct Case {
        const char* why;
        Bytes music;
    };
    const Case cases[] = {
        {"notes outlasting the cut, ending at one tick in the order they began",
         joined({repeated(record(1, 255, 0x00), 15), repeated(record(0, 200, 0x01), 15), repeated(record(3, 1, 0xB0), 30)})},
        {"a chord at delta 0 across the cut: nothing written since the last non-zero delta",
         joined({record(7, 20, 0x00), repeated(record(0, 30, 0x02), 38), record(5, 0, 0x00), repeated(record(0, 0, 0xC3), 20)})},
        {"notes of duration 0 due at the clock of the cut",
         joined({repeated(record(0, 0, 0x04), 25), repeated(record(2, 0, 0x05), 25), repeated(record(0, 9, 0x06), 10)})},
        {"unrecognised records before and after cuts carry their delta on",
         joined({repeated(joined({record(9, 40, 0x00), record(17, 0, 0x55), record(0, 0, 0xF0), record(30, 0, 0xA0),
                                  record(0, 3, 0x07)}),
                          12)})},
        {"long gaps: every note-off written before the next note",
         joined({repeated(joined({record(255, 255, 0x08), record(255, 10, 0x09), record(0, 255, 0xE1)}), 20)})},
    };
    for (const Case& c : cases) {
        const DecodedSection section(c.music);
        // The first case, for example, holds 15 + 15 + 30 = 60 records, so its single cuts fall at
        // 10 through 50.
        const std::uint64_t records = c.music.size() / MUSIC_RECORD_SIZE;
        const Result expected = inOnePass(section, c.music.size());
        for (const std::vector<std::uint64_t>& cut : singleCuts(records)) {
            const InPieces pieces = inPieces(section, c.music.size(), cut);
            EXPECT_EQ(pieces.result, expected) << c.why << ", cut before record " << cut[0];
        }
        std::vector<std::uint64_t> all;
        for (std::uint64_t cut = 10; cut < records; cut += 10) all.push_back(cut);
        // All cuts are applied together. Neighbouring pieces must then hand state to each other,
        // not only to one pass's tail.
        EXPECT_EQ(inPieces(section, c.music.size(), all).result, expected) << c.why << ", cut every ten records";
    }
}

TEST(SideBySideConversion, RandomSongsInManyPiecesGiveWhatOnePassGives) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // Songs of 607 to 880 records.
        const Bytes music = randomMusic(seed, 600 + seed * 7);
        const DecodedSection section(music);
        // Covered lengths that end on a record, inside one (read whole with zeros) and short of
        // the produced bytes.
        for (const std::uint64_t covered : {music.size(), music.size() - 2, music.size() - 503}) {
            const Result expected = inOnePass(section, covered);
            std::vector<std::uint64_t> cuts;
            Lcg next{seed};
            // The first cut falls at 10 to 50, and later ones step by 10 to 90. Every cut stays a
            // multiple of ten and begins inside the covered bytes.
            for (std::uint64_t cut = 10 * (1 + next() % 5); cut * MUSIC_RECORD_SIZE < covered; cut += 10 * (1 + next() % 9)) {
                cuts.push_back(cut);
            }
            const InPieces pieces = inPieces(section, covered, cuts);
            EXPECT_EQ(pieces.result, expected) << "seed " << seed << ", covered " << covered;
            // Without this check, falling back to one pass everywhere would still pass the
            // equality above.
            EXPECT_GT(pieces.resumed, 0u) << "seed " << seed;  // the pieces really were converted apart
        }
    }
}

TEST(SideBySideConversion, PiecesMayBeginWhereAPassInOrderLeftOff) {
    for (std::uint32_t seed = 50; seed < 60; ++seed) {
        const Bytes music = randomMusic(seed, 500);
        const DecodedSection section(music);
        const Result expected = inOnePass(section, music.size());
        for (const std::uint64_t begin : {10u, 120u, 370u}) {
            std::size_t resumed = 0;
            const Result result = converted(
                [&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console) {
                    // The records before begin are converted in order. The pieces then continue
                    // from the state, schedule and console this leaves.
                    convertMusicFrom(section, 0, begin * MUSIC_RECORD_SIZE, table, schedule, state, console);
                    // Cut 30 lies before begin for 120 and 370, and equals begin + 20 when begin
                    // is 10. Whatever happens to those cuts, the result must still match one pass
                    // and at least one piece must resume apart.
                    resumed = convertMusicInPieces(section, begin * MUSIC_RECORD_SIZE, music.size(),
                                                   {30, begin + 20, begin + 60, begin + 100}, NO_LIMIT, table,
                                                   schedule, state, console);
                },
                MAX_TRACK_BYTES);
            EXPECT_EQ(result, expected) << "seed " << seed << ", from record " << begin;
            EXPECT_GT(resumed, 0u) << "seed " << seed << ", from record " << begin;
        }
    }
}

TEST(SideBySideConversion, ARealisticSongThroughTheDriversEntryGivesWhatOnePassGives) {
    const Bytes music = testing::realisticSong(9, 0, 30000).music;
    const DecodedSection section(music);
    const Result expected = inOnePass(section, music.size());
    const Result sideBySide = converted(
        [&](TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state, Console& console) {
            // No cut list is given here. The entry is held only to giving the one-pass result on a
            // long song.
            convertMusicSideBySide(section, 0, music.size(), table, schedule, state, console, 1000);
        },
        MAX_TRACK_BYTES);
    EXPECT_EQ(sideBySide, expected);
}

TEST(SideBySideConversion, PiecesThatCannotStartApartAreConvertedInOrder) {
    // Every note at once: the look-back from any cut reaches the first record.
    const Bytes atOnce = testing::allNotesAtOnce(2000);
    const DecodedSection section(atOnce);
    const Result expected = inOnePass(section, atOnce.size());
    const std::vector<std::uint64_t> cuts = {500, 1000, 1500};
    // With a limit of 100 records, reaching record 0 from cut 500 is too far. Every piece falls
    // back to conversion in order, and resumed stays 0.
    const InPieces limited = inPieces(section, atOnce.size(), cuts, 100);
    EXPECT_EQ(limited.result, expected);
    EXPECT_EQ(limited.resumed, 0u);
    const InPieces unlimited = inPieces(section, atOnce.size(), cuts);
    EXPECT_EQ(unlimited.result, expected);
    // Without a limit, all three cuts resume apart.
    EXPECT_EQ(unlimited.resumed, 3u);
}

TEST(SideBySideConversion, APieceConvertedInOrderSitsBetweenPiecesConvertedApart) {
    // A long chord before the second cut only: that piece cannot start apart, the others can.
    // (A look-back goes on 255 ticks before the last non-zero delta: 13 records of 20 ticks.)
    const Bytes music = joined({repeated(record(20, 9, 0x00), 20), repeated(record(0, 60, 0x01), 20),
                                repeated(record(20, 30, 0x02), 40)});
    const DecodedSection section(music);
    // Cuts 20 and 60 follow records of delta 20, so 13 records of look-back suffice, within the
    // limit of 25. Cut 40 first crosses the 20 chord records of delta 0, then 13 more: 33 > 25.
    // That piece alone goes in order, and resumed is 2.
    const InPieces pieces = inPieces(section, music.size(), {20, 40, 60}, 25);
    EXPECT_EQ(pieces.result, inOnePass(section, music.size()));
    EXPECT_EQ(pieces.resumed, 2u);
}

TEST(SideBySideConversion, CutsThatDoNotFitAreLeftOut) {
    // This makes 40 records: 19 notes, the unrecognised record at index 19, then 20 notes. Cut 20
    // falls just after the unrecognised record.
    const Bytes music = joined({repeated(record(1, 5, 0x00), 19), record(4, 0, 0x70), repeated(record(1, 5, 0x00), 20)});
    const DecodedSection section(music);
    const Result expected = inOnePass(section, music.size());
    struct Case {
        const char* why;
        std::vector<std::uint64_t> cuts;
        std::size_t resumed;
    };
    const Case cases[] = {
        {"after an unrecognised record: its ticks would be carried over", {20}, 0},
        {"not a multiple of ten records: the dots would move", {15}, 0},
        {"at or past the end", {40, 50}, 0},
        {"before the first record", {0}, 0},
        {"out of order", {30, 10}, 1},
        {"fitting", {10, 30}, 2},
    };
    for (const Case& c : cases) {
        const InPieces pieces = inPieces(section, music.size(), c.cuts);
        EXPECT_EQ(pieces.result, expected) << c.why;
        EXPECT_EQ(pieces.resumed, c.resumed) << c.why;
    }
}

TEST(SideBySideConversion, OverflowsExactlyWhenOnePassDoes) {
    const Bytes music = randomMusic(77, 400);
    const DecodedSection section(music);
    const std::uint64_t fullSize = inOnePass(section, music.size()).track.size();
    // The limits straddle the full track size: 0, small, half, one short, exact, and just over.
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{100}, fullSize / 2, fullSize - 1, fullSize,
                                      fullSize + 1, fullSize + 100}) {
        const Result expected = inOnePass(section, music.size(), limit);
        const InPieces pieces = inPieces(section, music.size(), {100, 200, 300}, NO_LIMIT, limit);
        EXPECT_EQ(pieces.result.overflowed, expected.overflowed) << "limit " << limit;
        EXPECT_EQ(pieces.result.console, expected.console) << "limit " << limit;
        // Only the overflow flag and console text must agree when overflowing. The rest of the
        // result is compared only when one pass fits.
        if (!expected.overflowed) {
            EXPECT_EQ(pieces.result, expected) << "limit " << limit;
        }
    }
}

TEST(SideBySideConversion, ASongWithoutEventsLeavesTheTrackUnopened) {
    const Bytes music = repeated(record(3, 0, 0x40), 60);  // nothing but unrecognised kinds
    const DecodedSection section(music);
    const Result expected = inOnePass(section, music.size());
    // A trackCount of 0 means the track was never opened. The pieces must not open it either.
    EXPECT_EQ(expected.trackCount, 0);
    EXPECT_EQ(inPieces(section, music.size(), {10, 20, 30}).result, expected);
}

// The resume point agrees with the schedule one pass has at the cut.
TEST(MusicResumePoint, HoldsThePendingNoteOffsOfOnePassInTheirOrder) {
    for (std::uint32_t seed = 100; seed < 110; ++seed) {
        const Bytes music = randomMusic(seed, 300);
        const DecodedSection section(music);
        // This includes record 300, the cut at the section end.
        for (std::uint64_t record = 0; record <= 300; ++record) {
            const std::optional<MusicResumePoint> point = findMusicResumePoint(section.data(), record, NO_LIMIT);
            // A resume point exists exactly where isCleanCut holds, checked for every record
            // index.
            ASSERT_EQ(point.has_value(), isCleanCut(section.data(), record)) << "record " << record;
            if (!point) continue;
            TrackTable table;
            NoteOffSchedule schedule;
            MusicTrackState state;
            Console console;
            // One pass stops at the cut, so its schedule is what the resume point must reproduce.
            convertMusic(section, record * MUSIC_RECORD_SIZE, table, schedule, state, console);
            // At a clean cut no ticks are carried into the next record.
            ASSERT_EQ(state.pendingDelta, 0);
            std::vector<PendingNoteOff> expected;
            // Taking everything due by the largest int32 empties the schedule in the order it
            // yields note-offs.
            schedule.takeAllDue(std::numeric_limits<std::int32_t>::max(),
                                [&](const PendingNoteOff& noteOff) { expected.push_back(noteOff); });
            std::vector<PendingNoteOff> found = point->pending;
            // The sort is stable, so note-offs due at one time keep their found order. That order
            // must match the schedule's, for example for notes ending at one tick in the order
            // they began.
            std::stable_sort(found.begin(), found.end(),
                             [](const PendingNoteOff& a, const PendingNoteOff& b) { return a.time < b.time; });
            ASSERT_EQ(found.size(), expected.size()) << "seed " << seed << ", record " << record;
            for (std::size_t index = 0; index < found.size(); ++index) {
                // The resume point's times are relative to the cut, so adding the clock of one
                // pass at the cut gives absolute times.
                EXPECT_EQ(found[index].time + state.musicClock, expected[index].time);
                EXPECT_EQ(found[index].note, expected[index].note);
                EXPECT_EQ(found[index].velocity, expected[index].velocity);
                EXPECT_EQ(found[index].channel, expected[index].channel);
            }
        }
    }
}

TEST(MusicResumePoint, GivesUpPastItsLookBackLimit) {
    const Bytes atOnce = testing::allNotesAtOnce(100);
    const DecodedSection section(atOnce);
    // Reaching back from record 50 to record 0 needs a limit of 50. At 49 no point is found, and
    // at 50 the point holds the 50 notes still sounding.
    EXPECT_FALSE(findMusicResumePoint(section.data(), 50, 49).has_value());
    ASSERT_TRUE(findMusicResumePoint(section.data(), 50, 50).has_value());
    EXPECT_EQ(findMusicResumePoint(section.data(), 50, 50)->pending.size(), 50u);
}

}  // namespace
}  // namespace meldrix
