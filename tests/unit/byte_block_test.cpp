#include "memory/byte_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace meldrix {
namespace {

std::uint8_t patternAt(std::size_t index) { return static_cast<std::uint8_t>(index * 7 + index / 251); }

// How many of the first `count` bytes of `block` are what `expected(index)` says, up to the first
// that is not.
template <typename Expected>
std::size_t intactPrefix(const ByteBlock& block, std::size_t count, Expected expected) {
    std::size_t intact = 0;
    while (intact < count && block.data()[intact] == expected(intact)) ++intact;
    return intact;
}

// Small blocks come from the heap, large ones are mapped; growing may move a block from one to the
// other, or move a mapping's pages. Whatever the way, the bytes kept stay and the new size can be
// written in full (the sanitizer build checks the last point byte by byte).
TEST(ByteBlock, GrowingKeepsTheBytesAndGivesAtLeastTheSizeAskedFor) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    struct GrowCase {
        const char* description;
        std::size_t size;
        std::size_t grownSize;
    };
    const GrowCase cases[] = {
        {"heap to heap", 100, 1000},
        {"heap to a mapping", 64 * 1024, 3 * MIB},
        {"mapping to a larger mapping", 2 * MIB + 1, 9 * MIB},
        {"a size it already holds changes nothing", 3 * MIB, 3 * MIB},
    };
    for (const GrowCase& testCase : cases) {
        SCOPED_TRACE(testCase.description);
        ByteBlock block(testCase.size);
        ASSERT_GE(block.size(), testCase.size);
        for (std::size_t i = 0; i < testCase.size; ++i) block.data()[i] = patternAt(i);

        block.grow(testCase.grownSize, testCase.size);
        ASSERT_GE(block.size(), testCase.grownSize);
        EXPECT_EQ(intactPrefix(block, testCase.size, patternAt), testCase.size);
        block.data()[block.size() - 1] = 1;
    }
}

// A block grown before lies in several kernel mappings; growing it again moves all of them. Each
// growth keeps every byte written so far, wherever it lay.
TEST(ByteBlock, GrowingAgainKeepsTheBytesOfEveryEarlierGrowth) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    ByteBlock block(1 * MIB);
    std::size_t written = 0;
    for (const std::size_t size : {3 * MIB, 5 * MIB, 11 * MIB, 24 * MIB}) {
        SCOPED_TRACE(size);
        for (std::size_t i = written; i < block.size(); ++i) block.data()[i] = patternAt(i);
        written = block.size();
        block.grow(size, written);
        ASSERT_GE(block.size(), size);
        EXPECT_EQ(intactPrefix(block, written, patternAt), written);
    }
}

// Track buffers start as empty blocks and grow on their first append: there is nothing to keep
// and no memory to copy from (the sanitizer build rejects a copy from a null pointer).
TEST(ByteBlock, AnEmptyBlockGrowsIntoAUsableOne) {
    for (const std::size_t grownSize : {std::size_t{1}, std::size_t{256}, std::size_t{3} << 20}) {
        ByteBlock block;
        EXPECT_EQ(block.size(), 0u);
        block.grow(grownSize, 0);
        ASSERT_GE(block.size(), grownSize);
        block.data()[0] = 7;
        block.data()[grownSize - 1] = 9;
        EXPECT_EQ(block.data()[0], grownSize == 1 ? 9 : 7);
    }
}

// Released mappings are handed out again to later blocks of the same length. Whatever the order of
// taking and releasing, a block is never handed to two owners at once and always holds the size
// it says: every live block keeps its own pattern in full while the others are written.
TEST(ByteBlock, BlocksHandedOutAgainAreWholeAndNeverShared) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    struct Step {
        const char* description;
        std::size_t slot;                 // which of the live blocks to replace
        std::optional<std::size_t> size;  // its new size, or release it
    };
    const Step steps[] = {
        {"a mapping of one huge page", 0, 1 * MIB},
        {"another of the same length", 1, 2 * MIB},
        {"a longer one", 2, 3 * MIB},
        {"release the first", 0, std::nullopt},
        {"release the longer one", 2, std::nullopt},
        {"same length as a released one", 0, 2 * MIB},
        {"longer than any released one", 3, 5 * MIB},
        {"the released longer length again", 2, 4 * MIB},
        {"release all but one", 1, std::nullopt},
        {"release all but one, again", 3, std::nullopt},
        {"one more of one huge page", 1, 256 * 1024},
        {"and one more", 3, 2 * MIB},
    };
    std::vector<ByteBlock> live(4);
    std::vector<std::uint8_t> tags(4, 0);
    std::uint8_t nextTag = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.description);
        live[step.slot] = step.size ? ByteBlock(*step.size) : ByteBlock();
        tags[step.slot] = nextTag++;
        if (step.size) {
            ASSERT_GE(live[step.slot].size(), *step.size);
        }
        for (std::size_t i = 0; i < live[step.slot].size(); ++i) live[step.slot].data()[i] = tags[step.slot];
        for (std::size_t slot = 0; slot < live.size(); ++slot) {
            const std::uint8_t tag = tags[slot];
            EXPECT_EQ(intactPrefix(live[slot], live[slot].size(), [tag](std::size_t) { return tag; }), live[slot].size())
                << "block " << slot;
        }
    }
}

TEST(ByteBlock, MovingHandsTheBytesOver) {
    ByteBlock first(std::size_t{3} << 20);
    first.data()[12345] = 42;
    ByteBlock second(std::move(first));
    EXPECT_EQ(second.data()[12345], 42);
    EXPECT_EQ(first.size(), 0u);
    first = std::move(second);
    EXPECT_EQ(first.data()[12345], 42);
}

}  // namespace
}  // namespace meldrix
