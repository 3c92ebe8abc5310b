/*
 * Tests the conversion of a decoded lyric section into a track of Lyric meta events, and the
 * reading of a song's words from its lyric section. Records are packed as 4-byte groups: the
 * character, an unread byte, then a 16-bit time, low byte first. These are wrapped in a
 * DecodedSection and passed through convertLyrics, with a capturing track writer and an observer
 * that logs each call. convert gathers the track bytes, that log, the returned record count and
 * the overflow flag into one Converted value. lyricEvents builds each expected track from
 * per-record delta bytes, so each case compares whole byte sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "convert/lyric_track.h"
#include "lzw/decoded_section.h"
#include "support/captured_track.h"
#include "support/song_builder.h"

namespace meldrix {
namespace {

// One record as the lyric section holds it; unread is the second byte, which the conversion skips,
// and it stays 0 unless a case sets it.
struct LyricRecord {
    std::uint8_t character;
    std::uint16_t time;
    std::uint8_t unread = 0;
};

std::vector<std::uint8_t> lyricBytes(const std::vector<LyricRecord>& records) {
    std::vector<std::uint8_t> bytes;
    for (const LyricRecord& record : records) {
        // Byte order of a record: character, unread byte, then the time low byte first, so a time
        // of 300 (0x012C) packs as 0x2C, 0x01.
        bytes.insert(bytes.end(), {record.character, record.unread, static_cast<std::uint8_t>(record.time & 0xFF),
                                   static_cast<std::uint8_t>(record.time >> 8)});
    }
    return bytes;
}

// Every call the conversion makes on its observer, in order. A lyric conversion has only
// progress to report: any other call is a fault, and shows here as a call of that kind.
struct Call {
    // PrintTo's KINDS array is indexed by this enum's value, so a kind added or moved here must be
    // added or moved there too.
    enum class Kind {
        StageStarted,
        LengthRead,
        StreamRead,
        DecoderFinding,
        SectionDecoded,
        RecordFinding,
        RecordsConverted,
        SectionConverted,
        Stopped,
    };
    Kind kind;
    Section section;
    // RecordsConverted: the count; SectionConverted: the records; RecordFinding: the record's index
    std::uint64_t value = 0;
    // Defaulted equality compares kind, section and value, which lets whole call lists be checked
    // with one EXPECT_EQ.
    bool operator==(const Call&) const = default;
};

// gtest finds this by argument lookup and uses it to print a Call in failure messages, e.g.
// recordsConverted(lyrics, 10); any section other than Lyrics prints as music.
void PrintTo(const Call& call, std::ostream* out) {
    static const char* const KINDS[] = {"stageStarted",   "lengthRead",       "streamRead",
                                        "decoderFinding", "sectionDecoded",   "recordFinding",
                                        "recordsConverted", "sectionConverted", "stopped"};
    *out << KINDS[static_cast<int>(call.kind)] << "(" << (call.section == Section::Lyrics ? "lyrics" : "music") << ", "
         << call.value << ")";
}

// Each override logs kind and section; only recordFinding, recordsConverted and sectionConverted
// also keep a number, and the rest leave value at 0, so expected lists can be written as plain
// Call values.
class RecordedCalls final : public Observer {
public:
    std::vector<Call> calls;

    void stageStarted(Section section, Stage) override { calls.push_back({Call::Kind::StageStarted, section}); }
    void lengthRead(Section section, LengthField, std::uint32_t) override {
        calls.push_back({Call::Kind::LengthRead, section});
    }
    void streamRead(Section section, std::uint64_t, std::uint64_t) override {
        calls.push_back({Call::Kind::StreamRead, section});
    }
    void decoderFinding(Section section, const DecoderFinding&) override {
        calls.push_back({Call::Kind::DecoderFinding, section});
    }
    void sectionDecoded(Section section, std::uint64_t, std::uint64_t) override {
        calls.push_back({Call::Kind::SectionDecoded, section});
    }
    void recordFinding(Section section, const RecordFinding& finding) override {
        calls.push_back({Call::Kind::RecordFinding, section, finding.record});
    }
    void recordsConverted(Section section, std::uint64_t count) override {
        calls.push_back({Call::Kind::RecordsConverted, section, count});
    }
    void sectionConverted(Section section, std::uint64_t records) override {
        calls.push_back({Call::Kind::SectionConverted, section, records});
    }
    void stopped(const Stop& why) override { calls.push_back({Call::Kind::Stopped, why.section}); }
};

// The calls of a lyric conversion that reports progress at these counts, and nothing else.
std::vector<Call> progressReports(const std::vector<std::uint64_t>& counts) {
    std::vector<Call> calls;
    for (const std::uint64_t count : counts) calls.push_back({Call::Kind::RecordsConverted, Section::Lyrics, count});
    return calls;
}

struct Converted {
    std::vector<std::uint8_t> track;  // empty when the track overflowed: the writer hands nothing on
    std::vector<Call> calls;          // what the observer heard
    std::uint64_t records;            // what convertLyrics returned
    bool overflowed;
};

// The bytes are taken as an already decoded section, and section.words(coveredLength) bounds what
// the converter is offered; the track is capped at maxTrackBytes, the normal limit by default.
Converted convert(const std::vector<std::uint8_t>& bytes, std::uint64_t coveredLength,
                  std::uint64_t maxTrackBytes = MAX_TRACK_BYTES) {
    const DecodedSection section(bytes);
    testing::CapturedTrack track(maxTrackBytes);
    RecordedCalls observer;
    Converted converted;
    // Default options; of the conversion's result only the record count is kept.
    converted.records = convertLyrics(section.words(coveredLength), Options{}, track.writer(), observer).records;
    converted.overflowed = track.overflowed();
    if (!converted.overflowed) converted.track = track.bytes();
    converted.calls = observer.calls;
    return converted;
}

Converted convert(const std::vector<LyricRecord>& records) {
    const std::vector<std::uint8_t> bytes = lyricBytes(records);
    // The covered length is the whole byte count, so every record is offered to the converter.
    return convert(bytes, bytes.size());
}

// One Lyric meta event per record: the expected track from each record's delta time bytes.
std::vector<std::uint8_t> lyricEvents(const std::vector<std::vector<std::uint8_t>>& deltas,
                                      const std::vector<std::uint8_t>& characters) {
    std::vector<std::uint8_t> track;
    for (std::size_t index = 0; index < deltas.size(); ++index) {
        track.insert(track.end(), deltas[index].begin(), deltas[index].end());
        // FF 05 01 c is a Lyric meta event of length 1 that holds the one character.
        track.insert(track.end(), {0xFF, 0x05, 0x01, characters[index]});
    }
    return track;
}

// Times packed here are 0, 27 (0x1B), 0 and 300 (0x012C); a zero repeats 27 with delta 0, and the
// last delta is 300 - 27 = 273, whose variable-length form is 0x82 0x11 (2 * 128 + 17). That makes
// 5 + 5 + 5 + 6 = 21 track bytes.
const std::vector<std::uint8_t> FOUR_RECORDS = {0x48, 0x00, 0x00, 0x00, 0x65, 0x00, 0x1B, 0x00,
                                                0x79, 0x00, 0x00, 0x00, 0x20, 0x00, 0x2C, 0x01};
const std::vector<std::uint8_t> FOUR_RECORDS_TRACK = {0x00, 0xFF, 0x05, 0x01, 0x48, 0x1B, 0xFF,
                                                      0x05, 0x01, 0x65, 0x00, 0xFF, 0x05, 0x01,
                                                      0x79, 0x82, 0x11, 0xFF, 0x05, 0x01, 0x20};

TEST(LyricConversion, ConvertsFourRecordsByteForByte) {
    const Converted converted = convert(FOUR_RECORDS, 16);
    EXPECT_EQ(converted.track, FOUR_RECORDS_TRACK);
    EXPECT_EQ(converted.calls, std::vector<Call>{});  // fewer than 10 records: nothing to report
    EXPECT_EQ(converted.records, 4u);
    EXPECT_FALSE(converted.overflowed);
}

// The cases expect the track time to be the largest time reached so far: a zero or lower time
// gives delta 0 and leaves it unchanged, and a higher one gives the difference. For example, 10,
// 200, 150, 201 gives 10, 190 (0x81 0x3E), 0, 1.
TEST(LyricConversion, DeltaTimesCountFromTheLastNonZeroTimeReached) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> times;
        std::vector<std::vector<std::uint8_t>> deltas;
    };
    // Deltas are in variable-length form, 7 bits per byte with the high bit set on all but the
    // last byte: 128 is 0x81 0x00, and 65535 is 0x83 0xFF 0x7F (3 * 16384 + 127 * 128 + 127).
    const Case cases[] = {
        {"first record at time 0", {0, 5}, {{0x00}, {0x05}}},
        {"zeros repeat the time before", {5, 0, 0, 9}, {{0x05}, {0x00}, {0x00}, {0x04}}},
        {"a repeated time", {27, 27, 30}, {{0x1B}, {0x00}, {0x03}}},
        {"127 and 128", {127, 255}, {{0x7F}, {0x81, 0x00}}},
        {"the largest difference", {65535}, {{0x83, 0xFF, 0x7F}}},
        {"a time that goes back", {100, 40, 130}, {{0x64}, {0x00}, {0x1E}}},
        {"back, then zero, then the time reached", {300, 200, 0, 300}, {{0x82, 0x2C}, {0x00}, {0x00}, {0x00}}},
        {"back below a time reached later", {10, 200, 150, 201}, {{0x0A}, {0x81, 0x3E}, {0x00}, {0x01}}},
    };
    for (const Case& c : cases) {
        std::vector<LyricRecord> records;
        std::vector<std::uint8_t> characters;
        for (const std::uint16_t time : c.times) {
            // Each record gets its own character ('a', 'b', ...), so a swapped or dropped event
            // shows in the comparison.
            const auto character = static_cast<std::uint8_t>('a' + records.size());
            records.push_back({character, time});
            characters.push_back(character);
        }
        EXPECT_EQ(convert(records).track, lyricEvents(c.deltas, characters)) << c.name;
    }
}

TEST(LyricConversion, CopiesEveryCharacterUnchangedAndIgnoresTheSecondByte) {
    // Values from both ends of the byte range and above 0x7F, which must pass through unchanged.
    const std::vector<std::uint8_t> characters = {0x00, 0x7F, 0x80, 0xE9, 0xFF};
    std::vector<LyricRecord> records;
    std::vector<LyricRecord> withOtherSecondBytes;
    for (const std::uint8_t character : characters) {
        records.push_back({character, 0});
        // A second set of records, each with a different unread byte; its track must still equal
        // the first set's.
        withOtherSecondBytes.push_back({character, 0, static_cast<std::uint8_t>(0xFF - character)});
    }
    const std::vector<std::uint8_t> expected =
        lyricEvents({{0x00}, {0x00}, {0x00}, {0x00}, {0x00}}, characters);
    EXPECT_EQ(convert(records).track, expected);
    EXPECT_EQ(convert(withOtherSecondBytes).track, expected);
}

TEST(LyricConversion, ConvertsTheRecordsThatStartInsideTheCoveredLength) {
    // 30 records, each at time 0 with its own character: 5 track bytes per record.
    std::vector<LyricRecord> records;
    for (int index = 0; index < 30; ++index) records.push_back({static_cast<std::uint8_t>(0x30 + index), 0});
    const std::vector<std::uint8_t> bytes = lyricBytes(records);

    struct Case {
        std::uint64_t covered;
        std::size_t records;
        std::vector<std::uint64_t> progress;  // the counts the observer is told, every tenth record
    };
    // A record counts once its first byte lies inside the covered length, so the count is the
    // covered length divided by 4, rounded up: 4 covers one record, 5 reaches the second, 41 the
    // eleventh. Progress goes out at each tenth record, so 39 and 40 both report only 10.
    const Case cases[] = {{0, 0, {}},   {1, 1, {}},       {3, 1, {}},       {4, 1, {}},       {5, 2, {}},
                          {39, 10, {10}}, {40, 10, {10}}, {41, 11, {10}}, {80, 20, {10, 20}}, {120, 30, {10, 20, 30}}};
    for (const Case& c : cases) {
        const Converted converted = convert(bytes, c.covered);
        ASSERT_EQ(converted.track.size(), 5 * c.records) << "covered " << c.covered;
        for (std::size_t index = 0; index < c.records; ++index) {
            // Byte 4 of each 5-byte event is the character, which shows that the records came out
            // in order.
            EXPECT_EQ(converted.track[5 * index + 4], 0x30 + index) << "covered " << c.covered;
        }
        EXPECT_EQ(converted.records, c.records) << "covered " << c.covered;
        // The progress reports, each naming the lyrics, and no other call.
        EXPECT_EQ(converted.calls, progressReports(c.progress)) << "covered " << c.covered;
    }
}

TEST(LyricConversion, ReadsALastPartialRecordWithItsMissingBytesAsZero) {
    // Two whole records and the first byte of a third: its time is missing, so it reads as 0.
    const std::vector<std::uint8_t> bytes = {0x41, 0x00, 0x10, 0x00, 0x42, 0x00, 0x20, 0x00, 0x43};
    // Times 16 and 32 give deltas 16 and 16; the partial third record reads time 0, so it stays at
    // 32 with delta 0.
    const std::vector<std::uint8_t> expected = lyricEvents({{0x10}, {0x10}, {0x00}}, {0x41, 0x42, 0x43});
    EXPECT_EQ(convert(bytes, 9).track, expected);
    EXPECT_EQ(convert(bytes, 9).records, 3u);
    // A covered length past the bytes produced converts no invented record.
    EXPECT_EQ(convert(bytes, 40).track, expected);
    EXPECT_EQ(convert(bytes, 40).records, 3u);
}

TEST(LyricConversion, OverflowsATrackThatPassesItsLimitByOneByte) {
    // The four records' track is 21 bytes; its last event (a two-byte delta time) is 6 of them.
    struct Case {
        std::uint64_t maxTrackBytes;
        bool overflowed;
    };
    // 21 is exactly the track size and holds; 20 is one byte short and overflows. 15 also
    // overflows, since it fits the first three events but not the last one's 6 bytes, and 0 fits
    // nothing.
    const Case cases[] = {{21, false}, {20, true}, {15, true}, {0, true}};
    for (const Case& c : cases) {
        const Converted converted = convert(FOUR_RECORDS, 16, c.maxTrackBytes);
        EXPECT_EQ(converted.overflowed, c.overflowed) << "limit " << c.maxTrackBytes;
        // An overflowed case leaves the track empty in Converted, so bytes are compared only where
        // the limit held.
        if (!c.overflowed) {
            EXPECT_EQ(converted.track, FOUR_RECORDS_TRACK) << "limit " << c.maxTrackBytes;
        }
    }
}

}  // namespace
}  // namespace meldrix

namespace meldrix::testing {
namespace {

// A song's words for a guesser of code pages: read from the lyric section alone.
TEST(SongWords, AreTheLyricRecordsCharactersWhateverFollowsThem) {
    std::vector<std::uint8_t> lyrics;
    // Seven records, all at time 27, including a carriage return and line feed, which must come
    // back unchanged.
    for (const char character : std::string("Hi\r\nyou")) addLyricRecord(lyrics, static_cast<std::uint8_t>(character), 27);
    const std::vector<std::uint8_t> music = {0, 0, 0x90, 60, 100};
    const std::vector<std::uint8_t> whole = songFile(lyrics, music);
    // lyricEnd counts the 12 bytes before the lyric stream plus the stream itself; noMusic keeps
    // exactly that much.
    const std::size_t lyricEnd = 12 + compressedSection(lyrics).stream.size();

    struct Case {
        const char* why;
        std::vector<std::uint8_t> song;
        std::string words;
    };
    std::vector<std::uint8_t> noMusic(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lyricEnd));
    // cutHeader keeps 6 of those 12 bytes, too few to read the section, so it yields no words.
    std::vector<std::uint8_t> cutHeader(whole.begin(), whole.begin() + 6);
    // cutStream keeps the 12 bytes and half of the lyric stream.
    std::vector<std::uint8_t> cutStream(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(12 + (lyricEnd - 12) / 2));
    const Case cases[] = {
        {"a whole song", whole, "Hi\r\nyou"},
        {"the music section missing: never read", noMusic, "Hi\r\nyou"},
        {"the lyric header cut short", cutHeader, ""},
        {"no words", songFile({}, music), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(songWords(c.song), c.words) << c.why;
    // The stream cut short: the words decoded before the cut, the first ones at least.
    const std::string words = songWords(cutStream);
    // The cut loses some of the 7 characters, yet what comes back must still be a non-empty prefix
    // of the whole text.
    EXPECT_FALSE(words.empty());
    EXPECT_LT(words.size(), 7u);
    EXPECT_TRUE(std::string("Hi\r\nyou").starts_with(words)) << words;
}

}  // namespace
}  // namespace meldrix::testing
