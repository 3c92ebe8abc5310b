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
    constexpr std::size_t PAGE = 4096;
    constexpr std::size_t SIZE = HUGE_PAGE_BLOCK + 4 * PAGE;
    struct RangeCase {
        const char* description;
        bool fromPageBoundary;  // offset counts from the first page boundary inside the buffer
        std::size_t offset;
        std::size_t length;
    };
    const RangeCase cases[] = {
        {"whole pages", true, 0, 16 * PAGE},
        {"starting and ending inside pages", false, 1234, HUGE_PAGE_BLOCK - 777},
        {"shorter than worth populating", true, 0, MIN_POPULATED_BYTES - 1},
        {"as long as a mapped buffer", false, 0, HUGE_PAGE_BLOCK},
        {"nothing", false, 5000, 0},
    };
    for (const RangeCase& testCase : cases) {
        SCOPED_TRACE(testCase.description);
        std::vector<std::uint8_t> buffer(SIZE);
        for (std::size_t i = 0; i < SIZE; ++i) buffer[i] = patternAt(i);
        const std::size_t boundary = (PAGE - reinterpret_cast<std::uintptr_t>(buffer.data()) % PAGE) % PAGE;
        populateForWriting(buffer.data() + (testCase.fromPageBoundary ? boundary : 0) + testCase.offset, testCase.length);
        std::size_t intact = 0;
        while (intact < SIZE && buffer[intact] == patternAt(intact)) ++intact;
        EXPECT_EQ(intact, SIZE);
    }
}

}  // namespace
}  // namespace meldrix
