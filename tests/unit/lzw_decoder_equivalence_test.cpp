// The decoder copies most strings from where they already lie in the decoded area instead of
// walking their chains. These tests hold it to the plain chain-walk decoder of the test support
// (the one the fuzz targets use too), byte for byte and finding for finding, on streams that
// wrap the string table many times: encoded data, and codes drawn at random, which reach the
// loops, the refused codes and the chains that run into the cycle before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lzw/decoded_section.h"
#include "lzw/lzw_decoder.h"
#include "support/crafted_streams.h"
#include "support/lzw_encoder.h"
#include "support/reference_decoder.h"
#include "support/song_generator.h"

namespace meldrix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::packCodes;

constexpr std::size_t CODES_PER_CYCLE = LAST_TABLE_CODE - FIRST_TABLE_CODE + 1;

struct Decoded {
    Bytes bytes;
    std::optional<DecoderFinding> finding;
};

Decoded reference(const Bytes& stream, std::uint64_t capacity) {
    testing::ReferenceDecode decoded = testing::referenceDecode(stream, capacity);
    return {std::move(decoded.bytes), decoded.finding};
}

Decoded decode(const Bytes& stream, std::uint64_t capacity) {
    const DecodeResult result = lzwDecode(stream, capacity);
    return {Bytes(result.section.bytes().begin(), result.section.bytes().end()), result.finding};
}

std::optional<DecoderFinding> invalidCode(std::uint64_t offset, std::uint32_t code, std::uint32_t nextCode) {
    return DecoderFinding{DecoderFinding::Kind::InvalidCode, offset, code, nextCode};
}

void expectSameAsReference(const Bytes& stream, std::uint64_t capacity) {
    const Decoded expected = reference(stream, capacity);
    const Decoded actual = decode(stream, capacity);
    // Every field of the finding must agree.
    EXPECT_TRUE(testing::sameFinding(actual.finding, expected.finding));
    ASSERT_EQ(actual.bytes.size(), expected.bytes.size());
    // One failure, at the first byte that differs, instead of one per byte.
    const auto [actualAt, expectedAt] = std::mismatch(actual.bytes.begin(), actual.bytes.end(), expected.bytes.begin());
    EXPECT_TRUE(actualAt == actual.bytes.end())
        << "the bytes differ from byte " << (actualAt - actual.bytes.begin()) << " of " << actual.bytes.size();
}

// A first check of the reference itself, on the stream format's own examples.
TEST(LzwReferenceDecoder, DecodesTheFormatsExamples) {
    EXPECT_EQ(reference({0x04, 0x10, 0x42, 0x10, 0x11, 0x03}, 64).bytes, Bytes({'A', 'B', 'A', 'B', 'A', 'B', 'A'}));
    EXPECT_TRUE(testing::sameFinding(reference({0x04, 0x10, 0x42, 0x12, 0xC0, 0x43}, 64).finding,
                                     invalidCode(6, 0x12C, 0x102)));
    EXPECT_TRUE(testing::sameFinding(reference({0x04, 0x11, 0x02}, 64).finding, invalidCode(3, 0x102, 0x101)));
    // The capacity cuts a string in its middle: A B AB, cut after 3 bytes.
    EXPECT_EQ(reference({0x04, 0x10, 0x42, 0x10, 0x11, 0x03}, 3).bytes, Bytes({'A', 'B', 'A'}));
    // A table that leads back into itself after the wrap: everything before the looping code.
    const testing::ChainLoopStream loop = testing::wrapMadeChainLoop('a');
    const Decoded looped = reference(loop.stream, std::uint64_t{1} << 20);
    EXPECT_TRUE(testing::sameFinding(looped.finding, DecoderFinding{DecoderFinding::Kind::BrokenChain}));
    EXPECT_TRUE(looped.bytes == loop.decodedBeforeFailure);
}

// After the wrap, entry 257 takes the last code of the cycle before as its prefix. Here that is
// entry 258 ("BC"); once 258 is re-assigned ("EB"), the string of 257 changes with it, from "BCE"
// to "EBE", although 257 itself was not touched: a copy of "BCE" would be wrong.
TEST(LzwDecoder, AStringWhoseChainRunsIntoTheCycleBeforeChangesWithIt) {
    std::vector<std::uint16_t> codes = {'A', 'B', 'C'};                     // 257 = AB, 258 = BC
    codes.insert(codes.end(), CODES_PER_CYCLE - 3, 'D');                   // 259 to 4094
    codes.push_back(258);                                                   // 4095; "BC"
    codes.insert(codes.end(), {'E', 257, 257});                            // after the wrap
    std::string expected = "ABC" + std::string(CODES_PER_CYCLE - 3, 'D') + "BC" + "E" + "BCE" + "EBE";

    const Bytes stream = packCodes(codes);
    const Decoded decoded = decode(stream, 1 << 20);
    EXPECT_FALSE(decoded.finding.has_value());
    EXPECT_EQ(std::string(decoded.bytes.begin(), decoded.bytes.end()), expected);
    expectSameAsReference(stream, 1 << 20);
}

// Codes drawn at random, each accepted by the decoder at its place, so that the stream runs
// through several wraps: literals, recent entries (whose chains are long), the code that names
// its own entry, and entry 257 right after a wrap, which draws chains into the cycle before and
// so, sooner or later, into a loop. With `refusedAt`, the code there is one the decoder refuses.
Bytes randomCodes(std::uint32_t seed, std::size_t count, std::size_t refusedAt) {
    std::mt19937 random(seed);
    auto below = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    // A first code above 256 makes entry 257 take an entry never assigned as its prefix.
    std::vector<std::uint16_t> codes{static_cast<std::uint16_t>(below(seed % 2 == 0 ? 257 : 4096))};
    std::uint32_t nextCode = FIRST_TABLE_CODE;
    for (std::size_t i = 1; i < count; ++i) {
        if (nextCode > LAST_TABLE_CODE) nextCode = FIRST_TABLE_CODE;
        const std::uint32_t kind = below(100);
        std::uint32_t code = 0;
        if (i == refusedAt) {
            code = nextCode + 1 + below(END_CODE - nextCode - 1);
        } else if (kind < 30) {
            code = below(257);
        } else if (kind < 60) {
            code = nextCode - std::min<std::uint32_t>(below(8), nextCode - 257);  // recent, or itself
        } else if (kind < 97) {
            code = 257 + below(nextCode - 256);
        } else {
            code = std::min<std::uint32_t>(nextCode, 257);
        }
        codes.push_back(static_cast<std::uint16_t>(code == END_CODE ? 0 : code));
        ++nextCode;
    }
    return packCodes(codes);
}

TEST(LzwDecoder, DecodesRandomCodesExactlyAsTheChainWalkDoes) {
    bool refusedSeen = false;
    bool loopSeen = false;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const std::size_t count = 5 * CODES_PER_CYCLE;
        const Bytes stream = randomCodes(seed, count, seed % 3 == 0 ? count / 2 + seed : count);
        expectSameAsReference(stream, std::size_t{1} << 26);
        // A capacity that cuts the output short, somewhere in a string.
        expectSameAsReference(stream, 1000 + seed * 7919);
        const std::optional<DecoderFinding> finding = decode(stream, std::size_t{1} << 26).finding;
        refusedSeen = refusedSeen || (finding && finding->kind == DecoderFinding::Kind::InvalidCode);
        loopSeen = loopSeen || (finding && finding->kind == DecoderFinding::Kind::BrokenChain);
    }
    // The streams reach both ways a decode ends early, or the comparison above proves little.
    EXPECT_TRUE(refusedSeen);
    EXPECT_TRUE(loopSeen);
}

// Streams the encoder writes, long enough to wrap many times and to make the decoded area grow
// (and move) while entries hold copies of their strings.
TEST(LzwDecoder, DecodesEncodedSectionsExactlyAsTheChainWalkDoes) {
    const testing::SongRecords song = testing::realisticSong(11, 300000, 600000);
    Bytes mixed;
    std::mt19937 random(12);
    for (int block = 0; block < 40; ++block) {
        // Noise, then a run: strings that grow long, then a table full of short ones.
        for (int i = 0; i < 3000; ++i) mixed.push_back(static_cast<std::uint8_t>(random()));
        mixed.insert(mixed.end(), 20000 + 1000 * static_cast<std::size_t>(block), static_cast<std::uint8_t>(block));
    }
    const Bytes* const sections[] = {&song.lyrics, &song.music, &mixed};
    for (const Bytes* data : sections) {
        const Bytes stream = testing::lzwEncode(*data);
        ASSERT_GE(stream.size() * 8 / CODE_BITS, 3 * CODES_PER_CYCLE);
        const Decoded decoded = decode(stream, data->size() + DECODED_SLACK);
        EXPECT_FALSE(decoded.finding.has_value());
        EXPECT_TRUE(decoded.bytes == *data) << "the section does not decode back to its data";
        expectSameAsReference(stream, data->size() + DECODED_SLACK);
    }
}

}  // namespace
}  // namespace meldrix
