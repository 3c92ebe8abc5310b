#include "memory/populate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace meldrix {
namespace {

std::uint8_t patternAt(std::size_t index) { return static_cast<std::uint8_t>(index * 13 + index / 4093 + 1); }

// Populating only makes pages resident: the bytes already there stay, inside the range and out,
// whether the range starts and ends on page boundaries or not (an advice that drops pages would
// read back zeros here).
TEST(PopulateForWriting, KeepsEveryByteInsideAndAroundTheRange) {
    constexpr std::size_t SIZE = std::size_t{1} << 20;
    struct RangeCase {
        const char* description;
        std::size_t offset;
        std::size_t length;
    };
    const RangeCase cases[] = {
        {"the whole buffer", 0, SIZE},
        {"starting and ending inside pages", 1234, SIZE / 2 + 777},
        {"shorter than worth populating", 100, MIN_POPULATED_BYTES - 1},
        {"nothing", 5000, 0},
    };
    for (const RangeCase& testCase : cases) {
        SCOPED_TRACE(testCase.description);
        std::vector<std::uint8_t> buffer(SIZE);
        for (std::size_t i = 0; i < SIZE; ++i) buffer[i] = patternAt(i);
        populateForWriting(buffer.data() + testCase.offset, testCase.length);
        std::size_t intact = 0;
        while (intact < SIZE && buffer[intact] == patternAt(intact)) ++intact;
        EXPECT_EQ(intact, SIZE);
    }
}

}  // namespace
}  // namespace meldrix
