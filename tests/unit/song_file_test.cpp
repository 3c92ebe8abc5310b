#include "songfile/song_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>


namespace meldrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const StreamBytes& stream) { return Bytes(stream.begin(), stream.end()); }

TEST(ReadBigEndian32, ReadsTheMostSignificantByteFirstOnAnyHost) {
    struct Case {
        std::uint8_t bytes[4];
        std::int32_t value;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0x00}, 256},           // not 65536: big-endian
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},            // negative: refused by the conversion
        {{0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF},    // the largest accepted length
        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN},     // the top bit alone makes it negative
        {{0x12, 0x34, 0x56, 0x78}, 0x12345678},
    };
    for (const Case& c : cases) EXPECT_EQ(readBigEndian32(c.bytes), c.value);
}

// How a song reaches the reader: a regular file says how many bytes are left, a pipe does not;
// either may hand out fewer bytes than asked before its end, as a raw read does.
struct ReadingMode {
    const char* name;
    bool knowsSize;
    std::size_t bytesPerRead;  // the most one read hands out
};

const ReadingMode MODES[] = {
    {"a file read whole", true, SIZE_MAX},
    {"a file read 3 bytes at a time", true, 3},
    {"a pipe read whole", false, SIZE_MAX},
    {"a pipe read 1 byte at a time", false, 1},
    {"a pipe read 7 bytes at a time", false, 7},
};

// A song held in memory, handed out as the mode says. Keeps the largest buffer it was asked to
// fill: what the song file had allocated to read into.
class BytesReader final : public SongReader {
public:
    BytesReader(Bytes bytes, const ReadingMode& mode) : bytes_(std::move(bytes)), mode_(mode) {}

    std::size_t read(std::span<std::uint8_t> into) override {
        largestRequest = std::max(largestRequest, into.size());
        const std::size_t count = std::min({into.size(), bytes_.size() - position_, mode_.bytesPerRead});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, into.begin());
        position_ += count;
        return count;
    }
    std::optional<std::uint64_t> bytesLeft() const override {
        if (!mode_.knowsSize) return std::nullopt;
        return bytes_.size() - position_ + sizeClaimedBeyond;
    }

    std::size_t largestRequest = 0;
    // A file that shrank after its size was taken still reports the old size.
    std::uint64_t sizeClaimedBeyond = 0;

private:
    Bytes bytes_;
    const ReadingMode& mode_;
    std::size_t position_ = 0;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes COMPRESSED_5 = {0x00, 0x00, 0x00, 0x05};
const Bytes DECODED_7 = {0x00, 0x00, 0x00, 0x07};
const Bytes SPARE = {0xAA, 0xBB, 0xCC, 0xDD};  // the 4 header bytes never read
const Bytes STREAM = {0x04, 0x10, 0x42, 0x10, 0x11};

// A section read as the conversion reads it: two length fields, the spare bytes, the stream.
TEST(SongFile, ReadsASectionInFileOrderAndOnlyWhatTheFileHolds) {
    struct SectionCase {
        const char* description;
        Bytes file;
        std::uint64_t claimedStream;
        std::optional<std::int32_t> compressed;
        std::optional<std::int32_t> decoded;
        Bytes stream;
    };
    const SectionCase cases[] = {
        {"a whole section", concat({COMPRESSED_5, DECODED_7, SPARE, STREAM}), 5, 5, 7, STREAM},
        {"the stream ends where claimed: the bytes after it are left",
         concat({COMPRESSED_5, DECODED_7, SPARE, STREAM, {0x99, 0x98}}), 5, 5, 7, STREAM},
        {"a negative field is read as it is", concat({{0xFF, 0xFF, 0xFF, 0xFE}, {0x80, 0, 0, 0}}), 0, -2, INT32_MIN,
         {}},
        {"an empty file", {}, 5, std::nullopt, std::nullopt, {}},
        {"a first field cut short", {0x00, 0x00, 0x01}, 5, std::nullopt, std::nullopt, {}},
        {"a second field cut short", concat({COMPRESSED_5, {0x00, 0x00}}), 5, 5, std::nullopt, {}},
        {"the spare bytes cut short", concat({COMPRESSED_5, DECODED_7, {0xAA}}), 5, 5, 7, {}},
        {"a stream shorter than claimed", concat({COMPRESSED_5, DECODED_7, SPARE, {0x04, 0x10, 0x42}}), 5, 5, 7,
         {0x04, 0x10, 0x42}},
        {"a stream claimed empty reads nothing", concat({{0, 0, 0, 0}, DECODED_7, SPARE, STREAM}), 0, 0, 7, {}},
    };
    for (const ReadingMode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        for (const SectionCase& testCase : cases) {
            SCOPED_TRACE(testCase.description);
            BytesReader reader(testCase.file, mode);
            SongFile song(reader);
            EXPECT_EQ(song.readLengthField(), testCase.compressed);
            EXPECT_EQ(song.readLengthField(), testCase.decoded);
            song.skip(UNREAD_HEADER_BYTES);
            EXPECT_EQ(bytesOf(song.readStream(testCase.claimedStream)), testCase.stream);
        }
    }
}

// What follows a stream is still there: the music header comes right after the lyric stream,
// also when the stream is longer than the first block a pipe is read in.
TEST(SongFile, LeavesTheBytesAfterAStreamForTheNextField) {
    Bytes stream(200000);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    const Bytes file = concat({stream, {0x00, 0x00, 0x01, 0x00}, {0x12}});
    for (const ReadingMode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        BytesReader reader(file, mode);
        SongFile song(reader);
        const Bytes read = bytesOf(song.readStream(stream.size()));
        EXPECT_TRUE(read == stream) << "the stream differs (" << read.size() << " bytes read)";
        EXPECT_EQ(song.readLengthField(), 256);
        EXPECT_EQ(song.readLengthField(), std::nullopt);  // one byte left
    }
}

// A header may claim 2 GiB in a file of 40 bytes: the stream holds the 40 bytes, and the song
// file never makes room for the claim (the largest buffer it reads into stays small).
TEST(SongFile, ReadsOnlyTheBytesThereWhateverTheHeaderClaims) {
    Bytes there(40);
    for (std::size_t i = 0; i < there.size(); ++i) there[i] = static_cast<std::uint8_t>(0xC0 + i);
    constexpr std::uint64_t CLAIMED = std::uint64_t{2} << 30;
    constexpr std::size_t SMALL = std::size_t{1} << 20;
    for (const ReadingMode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        BytesReader reader(there, mode);
        SongFile song(reader);
        EXPECT_EQ(bytesOf(song.readStream(CLAIMED)), there);
        EXPECT_LE(reader.largestRequest, SMALL);
        // A file's size is known: exactly what is left is asked for.
        if (mode.knowsSize) {
            EXPECT_LE(reader.largestRequest, there.size());
        }
        EXPECT_TRUE(song.readStream(CLAIMED).empty());
    }
}

// A file that shrank after its size was taken: the song file reads what is really there.
TEST(SongFile, ReadsWhatAFileThatShrankStillHolds) {
    const ReadingMode file = {"a file", true, SIZE_MAX};
    BytesReader reader(STREAM, file);
    reader.sizeClaimedBeyond = 100;
    SongFile song(reader);
    EXPECT_EQ(bytesOf(song.readStream(50)), STREAM);
}

// Skipping passes over bytes without looking at them, and stops quietly at the end.
TEST(SongFile, SkipsOverBytesAndStopsAtTheEnd) {
    const Bytes file = concat({SPARE, SPARE, COMPRESSED_5});
    for (const ReadingMode& mode : MODES) {
        SCOPED_TRACE(mode.name);
        BytesReader reader(file, mode);
        SongFile song(reader);
        song.skip(8);  // more than the 4 bytes skipped at once
        EXPECT_EQ(song.readLengthField(), 5);
        song.skip(1000);
        EXPECT_EQ(song.readLengthField(), std::nullopt);
        EXPECT_TRUE(song.readStream(10).empty());
    }
}

}  // namespace
}  // namespace meldrix
