// The converter that keeps the platform's answers gives exactly the platform's answers: checked
// against the platform's own converter over every one- and two-byte sequence and many longer
// ones, in code pages of one byte, of two, and UTF-8.
#include "cached_encoding.h"

#include <gtest/gtest.h>

#include <random>

#include "code_pages.h"
#include "system.h"

namespace meldrix::cli {
namespace {

TEST(CachedEncoding, AnswersAsThePlatformsConverterDoes) {
    const std::unique_ptr<PlatformSystem> system = makeSystem();
    for (const char* name : {"windows-1251", "shift_jis", "gbk", "utf-8", "windows-874"}) {
        const std::optional<CodePage> page = codePageNamed(name);
        ASSERT_TRUE(page) << name;
        const std::unique_ptr<WordsEncoding> platform = system->wordsEncoding(*page);
        ASSERT_TRUE(platform) << name;
        const CachedEncoding cached(system->wordsEncoding(*page));
        std::mt19937 random(7);
        // Each sequence asked twice: once to fill what is kept, once from it.
        for (int round = 0; round < 2; ++round) {
            for (unsigned first = 0; first < 256; ++first) {
                for (unsigned second = 0; second < 256; ++second) {
                    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second),
                                             static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
                    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
                        const std::span<const std::uint8_t> span(bytes, size);
                        const std::size_t length = platform->characterLength(span);
                        ASSERT_EQ(cached.characterLength(span), length) << name << " " << first << " " << second << " of " << size;
                        ASSERT_EQ(cached.toUtf8(span.first(length)), platform->toUtf8(span.first(length)))
                            << name << " " << first << " " << second << " of " << size;
                    }
                }
            }
        }
        EXPECT_EQ(cached.fromUtf8("\xD0\x96"), platform->fromUtf8("\xD0\x96")) << name;
    }
}

}  // namespace
}  // namespace meldrix::cli
