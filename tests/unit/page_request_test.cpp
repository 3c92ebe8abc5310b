// The page's conversion request (web/page_request.cpp): read from the form text the page's script
// writes with URLSearchParams (the texts below are what it wrote for these values), and refused
// whole when the script and the module disagree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "web/page_request.h"

namespace meldrix::web {
namespace {

TEST(PageRequest, EveryFieldByName) {
    // Every field is given once; "+" decodes to a space, so "Folk+songs" reads as "Folk songs",
    // and summarise=0 sets the flag false.
    const std::optional<PageRequest> request = pageRequestOf(
        "karaoke=1&title=twinkle&inCodePage=1&lrc=1&ultrastar=1&artist=Folk+songs&audio=twinkle.wav&summarise=0");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->karaoke);
    EXPECT_EQ(request->title, "twinkle");
    EXPECT_TRUE(request->inCodePage);
    EXPECT_TRUE(request->lrc);
    EXPECT_TRUE(request->ultrastar);
    EXPECT_EQ(request->artist, "Folk songs");
    EXPECT_EQ(request->audio, "twinkle.wav");
    EXPECT_FALSE(request->summarise);
}

TEST(PageRequest, FieldsNotGivenKeepTheirDefaults) {
    // A field that is left out keeps its default, and an empty form is a valid request with every
    // field at its default.
    const std::optional<PageRequest> request = pageRequestOf("summarise=1");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->summarise);
    EXPECT_FALSE(request->karaoke);
    EXPECT_FALSE(request->inCodePage);
    EXPECT_EQ(request->title, "");
    ASSERT_TRUE(pageRequestOf(""));
}

TEST(PageRequest, TitlesAsTheScriptEncodesThem) {
    const struct {
        std::string_view form;
        std::string_view title;
        const char* why;
    } cases[] = {
        {"title=a%26b%3Dc%2Bd+%25", "a&b=c+d %", "the form's own separators inside a value"},
        {"title=line%0Anext", "line\nnext", "a line break in a file name"},
        {"title=%D0%9A%D0%B0%D0%BB%D0%B8%D0%BD%D0%BA%D0%B0", "\xD0\x9A\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB0",
         "Cyrillic, UTF-8 byte by byte"},
        {"title=%3Cb%3Ex%3C%2Fb%3E", "<b>x</b>", "markup stays text"},
        {"title=C%3A%5CCON.zuno", "C:\\CON.zuno", "a Windows device name"},
        {"title=", "", "empty"},
        {"title=%00x", std::string_view("\0x", 2), "a zero byte is kept, not an end"},
        {"title=%e2%82%ac", "\xE2\x82\xAC", "lower-case hex digits"},
    };
    // Values are percent-decoded byte by byte, with hex digits of either case; "%00" stays inside
    // the title, which is why that case compares against a view of length 2.
    for (const auto& c : cases) {
        const std::optional<PageRequest> request = pageRequestOf(c.form);
        ASSERT_TRUE(request) << c.why;
        EXPECT_EQ(request->title, c.title) << c.why;
    }
}

TEST(PageRequest, RefusedWhenTheScriptAndTheModuleDisagree) {
    const struct {
        std::string_view form;
        const char* why;
    } cases[] = {
        {"karaoke=yes", "a flag is 1 or 0"},
        {"karaoke=", "an empty flag"},
        {"karaoke", "a flag without a value"},
        {"karoake=1", "a name it does not know"},
        {"title=a&title=b", "a field given twice"},
        {"title=%4", "a %XX cut short"},
        {"title=%G0", "not a hex digit"},
        {"title=ok&lrc=1&%ZZ=1", "a broken name after good fields"},
    };
    // One fault anywhere refuses the whole request: a flag other than 1 or 0, an unknown or
    // repeated name, or a broken escape, even when it comes after good fields.
    for (const auto& c : cases) EXPECT_FALSE(pageRequestOf(c.form)) << c.why;
}

}  // namespace
}  // namespace meldrix::web
