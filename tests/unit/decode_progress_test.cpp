// A decode followed from another thread: the bytes below every count published are already
// the section's final bytes, the counts only grow, and the section is the one a decode without a
// reader gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include "driver/console.h"
#include "lzw/decode_progress.h"
#include "lzw/lzw_decoder.h"
#include "support/address_space_limit.h"
#include "support/lzw_encoder.h"
#include "support/song_generator.h"

namespace meldrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Followed {
    Bytes section;        // what the decode gave
    Bytes seen;           // what the reader copied below the counts it was given
    std::size_t counts;   // how many new counts the reader saw
    bool countsGrew;
    std::string console;
};

Followed followDecode(const Bytes& stream, std::uint64_t capacity) {
    DecodeProgress progress;
    Followed followed{{}, {}, 0, true, {}};
    // The section outlives the reader here, so the reader may also read after the end.
    DecodedSection section;
    std::thread reader([&] {
        std::size_t seen = 0;
        while (true) {
            const bool ended = progress.ended();  // then the count read next is the last one
            const std::size_t decoded = progress.waitFor(seen + 1);
            if (decoded > seen) {
                followed.seen.insert(followed.seen.end(), progress.start() + seen, progress.start() + decoded);
                seen = decoded;
                ++followed.counts;
            } else if (decoded < seen) {
                followed.countsGrew = false;
            }
            if (ended) return;
        }
    });
    Console console;
    section = LzwDecoder::decode(stream, capacity, console, &progress);
    progress.end();
    reader.join();
    followed.section.assign(section.bytes().begin(), section.bytes().end());
    followed.console = console.recorded();
    return followed;
}

TEST(DecodeProgress, AReaderSeesTheFinalBytesWhileTheDecodeGoesOn) {
    const Bytes music = testing::realisticSong(3, 0, 600000).music;  // 3 MB: many counts
    Bytes stream = testing::lzwEncode(music);
    struct Case {
        const char* why;
        std::size_t streamBytes;
        std::uint64_t capacity;
    };
    const Case cases[] = {
        {"the whole stream", stream.size(), music.size() + 10},
        {"a capacity that cuts the decode short", stream.size(), 2000001},
        {"a stream cut short", stream.size() / 2, music.size() + 10},
    };
    for (const Case& c : cases) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(c.streamBytes));
        Console console;
        const DecodedSection alone = LzwDecoder::decode(cut, c.capacity, console);
        const Followed followed = followDecode(cut, c.capacity);
        EXPECT_EQ(followed.section, Bytes(alone.bytes().begin(), alone.bytes().end())) << c.why;
        EXPECT_EQ(followed.console, console.recorded()) << c.why;
        EXPECT_GT(followed.counts, 0u) << c.why;
        EXPECT_TRUE(followed.countsGrew) << c.why;
        // Published to within a step (and a string) of the end, never past it.
        ASSERT_LE(followed.seen.size(), followed.section.size()) << c.why;
        EXPECT_GE(followed.seen.size() + DECODE_PROGRESS_STEP + 4096, followed.section.size()) << c.why;
        EXPECT_TRUE(std::equal(followed.seen.begin(), followed.seen.end(), followed.section.begin())) << c.why;
    }
}

TEST(DecodeProgress, AReaderOfASectionTooLargeToReserveWaitsForTheEnd) {
    if (testing::SHADOW_MEMORY_BUILD) GTEST_SKIP() << "a sanitizer stops the program at a request for exabytes";
    // A capacity no memory holds: the decode goes on as usual and publishes nothing.
    const Bytes stream = testing::lzwEncode(Bytes(100000, 0x41));
    const Followed followed = followDecode(stream, std::uint64_t{1} << 62);
    EXPECT_EQ(followed.counts, 0u);
    EXPECT_EQ(followed.section, Bytes(100000, 0x41));
}

}  // namespace
}  // namespace meldrix
