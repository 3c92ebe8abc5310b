// The library's one reading of UTF-8: strict, so that nothing it lets through is refused by a
// strict reader of the files it writes.
#include "meldrix/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace meldrix {
namespace {

// length is the number of bytes the first character takes; 0 marks a sequence a strict reader
// refuses.
TEST(Utf8, ReadsEachFormAndRefusesWhatAStrictReaderRefuses) {
    const struct {
        const char* why;
        std::string bytes;
        std::size_t length;  // 0: no character
        char32_t point;
    } cases[] = {
        {"ASCII", "A", 1, U'A'},
        {"two bytes", "\xC3\xA9", 2, U'é'},
        {"three bytes", "\xE2\x82\xAC", 3, U'€'},
        {"four bytes", "\xF0\x9F\x8E\xA4", 4, U'🎤'},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"a trail byte alone", "\x80", 0, 0},
        {"an overlong two-byte form", "\xC0\x80", 0, 0},
        {"an overlong three-byte form", "\xE0\x80\x80", 0, 0},
        {"an overlong four-byte form", "\xF0\x80\x80\x80", 0, 0},
        {"a surrogate", "\xED\xA0\x80", 0, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"cut short", "\xE2\x82", 0, 0},
        {"a lead byte then ASCII", "\xC3" "A", 0, 0},
        {"a code page's byte", "\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        const Utf8Character character = firstUtf8Character(c.bytes);
        EXPECT_EQ(character.length, c.length) << c.why;
        if (c.length != 0) {
            EXPECT_EQ(character.point, c.point) << c.why;
            std::string written;
            // Every accepted point is written back and must give the same bytes, so reading and
            // writing agree on each form.
            appendUtf8(written, c.point);
            EXPECT_EQ(written, c.bytes.substr(0, c.length)) << c.why << ": written back";
        }
        // isUtf8 must hold for the whole string only when its first character spans all of it.
        // This case is single-character or refused, so for "\xC3" "A" it must be false even though
        // the A alone is valid.
        EXPECT_EQ(isUtf8(c.bytes), c.length == c.bytes.size()) << c.why;
    }
}

}  // namespace
}  // namespace meldrix
