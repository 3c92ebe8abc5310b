/*
 * Works out, from a song file's bytes alone and apart from the library, the observer calls, the
 * header stop and the record bytes a conversion must give. expectConversion runs one Layout over
 * the file. It reads the lyric section and then, only if the lyric header was whole, the music
 * section, moving a single cursor and appending one text line per call to the shared
 * ExpectedConversion. Each stream is decoded by the reference decoder, and the records cover the
 * smaller of the declared and decoded lengths, rounded up to whole records. The line functions
 * give each call the same text the checking observer builds, so the two lists compare as strings.
 */
#include "expected_conversion.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "support/reference_decoder.h"

namespace meldrix::fuzzing {

namespace {

// A header is the two 4-byte length fields and 4 more bytes, which are skipped.
constexpr std::uint64_t HEADER_SIZE = 12;
// Record sizes in bytes: the number of records is the record bytes divided by these.
constexpr std::uint64_t LYRIC_RECORD = 4;
constexpr std::uint64_t MUSIC_RECORD = 5;

const char* nameOf(Section section) { return section == Section::Lyrics ? "lyrics" : "music"; }
const char* nameOf(LengthField field) { return field == LengthField::Compressed ? "compressed" : "decoded"; }

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 160-byte buffer; vsnprintf cuts a longer line short and still ends it, so the
// text never runs past the buffer.
std::string line(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Reads the song file in order, as its layout says, keeping the expectation up to date.
class Layout {
public:
    Layout(std::span<const std::uint8_t> file, ExpectedConversion& expected) : file_(file), expected_(expected) {}

    // A length field: its value, or nothing when the run must stop there.
    std::optional<std::uint32_t> lengthField(Section section, LengthField field) {
        expected_.calls.push_back(stageLine(section, field == LengthField::Compressed ? Stage::CompressedLength
                                                                                     : Stage::DecodedLength));
        // A field needs 4 whole bytes. With fewer left, for example 3 at at_ 9 of a 12-byte file,
        // the cursor goes to the end and the run stops with EndOfFileInHeader, after the stage
        // line already pushed.
        if (file_.size() - at_ < 4) {
            at_ = file_.size();
            return stop(Stop{StopReason::EndOfFileInHeader, section, field});
        }
        // The field is big-endian: bytes 00 00 01 2C give 300.
        const std::uint32_t value = std::uint32_t{file_[at_]} << 24 | std::uint32_t{file_[at_ + 1]} << 16 |
                                    std::uint32_t{file_[at_ + 2]} << 8 | std::uint32_t{file_[at_ + 3]};
        at_ += 4;
        // With the top bit set the field reads as a negative signed length, for example
        // 0x80000000, and the run stops; no length line is pushed for it.
        if (value >= 0x80000000u) return stop(Stop{StopReason::NegativeLength, section, field, value});
        expected_.calls.push_back(lengthLine(section, field, value));
        return value;
    }

    // One section: its header, then its stream taken from the bytes the file holds, decoded
    // into declared length + DECODED_SLACK bytes, and the records that start below the smaller
    // of the declared and the decoded length. False when the run stops in the header.
    bool section(Section section, std::uint64_t recordSize, std::vector<std::uint8_t>& records) {
        const std::optional<std::uint32_t> compressedLength = lengthField(section, LengthField::Compressed);
        if (!compressedLength) return false;
        const std::optional<std::uint32_t> decodedLength = lengthField(section, LengthField::Decoded);
        if (!decodedLength) return false;

        expected_.calls.push_back(stageLine(section, Stage::ReadingStream));
        // Skips the header's last 4 bytes, clamped so that a file ending inside them leaves the
        // cursor at the end rather than past it.
        at_ += std::min<std::uint64_t>(HEADER_SIZE - 8, file_.size() - at_);
        // The stream is what the file holds, up to the declared length: 1000 declared with 300
        // bytes left reads 300, and streamLine gives both numbers.
        const std::uint64_t inFile = std::min<std::uint64_t>(*compressedLength, file_.size() - at_);
        const std::span<const std::uint8_t> stream = file_.subspan(at_, inFile);
        at_ += inFile;
        expected_.calls.push_back(streamLine(section, *compressedLength, inFile));

        expected_.calls.push_back(stageLine(section, Stage::Decoding));
        const testing::ReferenceDecode decoded =
            testing::referenceDecode(stream, std::uint64_t{*decodedLength} + DECODED_SLACK);
        if (decoded.finding) expected_.calls.push_back(findingLine(section, *decoded.finding));
        expected_.calls.push_back(decodedLine(section, *decodedLength, decoded.bytes.size()));

        expected_.calls.push_back(stageLine(section, Stage::Converting));
        const std::uint64_t covered = std::min<std::uint64_t>(*decodedLength, decoded.bytes.size());
        // Rounds the covered bytes up to whole records. With declared 10 and 13 decoded, covered
        // is 10 and gives 12 bytes, 3 lyric records; with only 9 decoded, the last 3 of the 12
        // stay zero.
        records.assign((covered + recordSize - 1) / recordSize * recordSize, 0);
        std::copy_n(decoded.bytes.begin(), std::min<std::size_t>(records.size(), decoded.bytes.size()),
                    records.begin());
        expected_.calls.push_back(convertedLine(section, records.size() / recordSize));
        return true;
    }

private:
    // Returns nullopt_t so lengthField can hand it back as an empty optional. It stores the stop
    // both as the last call and as headerStop.
    std::nullopt_t stop(const Stop& why) {
        expected_.calls.push_back(stopLine(why));
        expected_.headerStop = why;
        return std::nullopt;
    }

    std::span<const std::uint8_t> file_;
    ExpectedConversion& expected_;
    std::size_t at_ = 0;  // the next byte to read
};

}  // namespace

std::string stageLine(Section section, Stage stage) {
    // Indexed by Stage's value, so this order must follow the enumerators' order.
    static const char* const NAMES[] = {"compressed length", "decoded length", "reading stream", "decoding",
                                        "converting"};
    return line("%s: stage %s", nameOf(section), NAMES[static_cast<int>(stage)]);
}

std::string lengthLine(Section section, LengthField field, std::uint32_t value) {
    return line("%s: %s length %08X", nameOf(section), nameOf(field), value);
}

std::string streamLine(Section section, std::uint64_t declared, std::uint64_t read) {
    return line("%s: stream of %" PRIu64 " bytes, %" PRIu64 " read", nameOf(section), declared, read);
}

std::string findingLine(Section section, const DecoderFinding& finding) {
    // A broken chain and an invalid code have different texts; both carry offset, code and next
    // code.
    if (finding.kind == DecoderFinding::Kind::BrokenChain) {
        return line("%s: broken chain (offset %" PRIu64 " code %X next %X)", nameOf(section), finding.offset,
                    finding.code, finding.nextCode);
    }
    return line("%s: invalid code at offset %" PRIu64 ": %X, next %X", nameOf(section), finding.offset, finding.code,
                finding.nextCode);
}

std::string decodedLine(Section section, std::uint64_t declared, std::uint64_t produced) {
    // The text gives the produced count before the declared one, the reverse of the parameters.
    return line("%s: decoded %" PRIu64 " bytes, %" PRIu64 " declared", nameOf(section), produced, declared);
}

std::string convertedLine(Section section, std::uint64_t records) {
    return line("%s: %" PRIu64 " records converted", nameOf(section), records);
}

std::string stopLine(const Stop& why) {
    // Indexed by StopReason's value, in the enumerators' order. A stop without a field or value
    // still prints both.
    static const char* const REASONS[] = {"end of file in a header", "negative length", "track too long",
                                          "out of memory"};
    return line("stopped in %s: %s (%s field, value %08X)", nameOf(why.section),
                REASONS[static_cast<int>(why.reason)], nameOf(why.field), why.value);
}

ExpectedConversion expectConversion(std::span<const std::uint8_t> songFile) {
    ExpectedConversion expected;
    Layout layout(songFile, expected);
    // The music section is read only when the lyric header was whole; a stop there leaves
    // musicRecords empty.
    if (layout.section(Section::Lyrics, LYRIC_RECORD, expected.lyricRecords)) {
        layout.section(Section::Music, MUSIC_RECORD, expected.musicRecords);
    }
    return expected;
}

std::int64_t musicDeltaSum(std::span<const std::uint8_t> musicRecords) {
    std::int64_t sum = 0;
    // Each music record's first byte is its delta time; the sum is kept in 64 bits.
    for (std::size_t at = 0; at < musicRecords.size(); at += MUSIC_RECORD) sum += musicRecords[at];
    return sum;
}

bool isMusicEventKind(std::uint8_t kind) {
    // Only the high nibble decides: 0x05 and 0xB3 name events, 0x90 does not.
    const int high = kind >> 4;
    return high == 0x0 || high == 0xB || high == 0xC || high == 0xE;
}

}  // namespace meldrix::fuzzing
