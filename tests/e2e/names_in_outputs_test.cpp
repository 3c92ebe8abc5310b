// A song's file name becomes its title in the .lrc and .kar files: whatever the name holds, it
// never ends the line or the tag it stands in, never starts another, and a file promised as UTF-8
// is UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/strict_utf8.h"
#include "support/kar_reader.h"
#include "support/smf_reader.h"

namespace meldrix::testing {
namespace {

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1)) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The titles of a .kar file, as a player of the convention reads them.
std::vector<std::string> karTitles(const std::vector<std::uint8_t>& kar) {
    const MidiReadResult read = readMidiStrictly(kar);
    EXPECT_TRUE(read.file) << read.error;
    return read.file ? readKaraoke(textEventsOf(*read.file)).titles : std::vector<std::string>{};
}

TEST(NamesInOutputs, ANameNeverAddsALineOrATagAndTextPromisedAsUtf8IsUtf8) {
    struct Case {
        const char* why;
        std::string stem;  // the song file's name less ".zuno"
        std::vector<std::string> options;
        std::string lrcTitle;  // the .lrc's first line
        std::string karTitle;  // the .kar's title, as its bytes
    };
    const Case cases[] = {
        {"new lines and tags in the name", "evil]\n[00:00.00]INJECTED\n[ar:attacker", {},
         "[ti:evil) (00:00.00)INJECTED (ar:attacker]", "evil] [00:00.00]INJECTED [ar:attacker"},
        {"square brackets, which some readers take for the tag's end", "Song [Live]", {}, "[ti:Song (Live)]", "Song [Live]"},
        {"a carriage return, a tab and an escape", "a\rb\tc\x1B[31m", {}, "[ti:a b c (31m]", "a b c [31m"},
        {"a line separator and a C1 control, which end lines for some readers", "a\xE2\x80\xA8" "b\xC2\x85" "c", {},
         "[ti:a b c]", "a\xE2\x80\xA8" "b\xC2\x85" "c"},
        {"a name in the words' code page, written as UTF-8", "\xCF\xE5\xF1\xED\xFF",
         {"--encoding", "cp1251", "--utf8"}, "[ti:Песня]", "Песня"},
        {"a name in the words' code page, the words kept in it", "\xCF\xE5\xF1\xED\xFF", {"--encoding", "cp1251"},
         "[ti:Песня]", "\xCF\xE5\xF1\xED\xFF"},
        {"a name that is not UTF-8 beside words in plain ASCII: a byte that is no character is U+FFFD, the .kar keeps "
         "the bytes as it keeps the words'",
         "caf\xE9", {}, "[ti:caf\xEF\xBF\xBD]", "caf\xE9"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeFile(folder / (c.stem + ".zuno"), songFile(hiLyrics(), oneNote()));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--lrc", "--kar", c.stem + ".zuno", "out.kar"});
        const ProgramResult result = runMeldrix(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << c.why << "\n" << result.out;
        const std::string lrc = textOf(readFile(folder / "out.lrc"));
        EXPECT_TRUE(testing::isStrictUtf8(lrc)) << c.why;
        EXPECT_EQ(linesOf(lrc), (std::vector<std::string>{c.lrcTitle, "[length:00:01]", "[re:MELDRIX 1.0.0]",
                                                          "[00:00.00]Hi", "[00:02.00]"}))
            << c.why << "\n" << lrc;
        EXPECT_EQ(karTitles(readFile(folder / "out.kar")), std::vector<std::string>{c.karTitle}) << c.why;
    }
}

TEST(NamesInOutputs, AnUnknownOptionOrValueIsEchoedEscaped) {
    TemporaryFolder folder;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--encoding", "\x1B[31m", "a.zuno", "b.mid"}, std::vector<std::string>{"--\x1B[31m", "a.zuno", "b.mid"}}) {
        const ProgramResult result = runMeldrix(folder, arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\\x1B[31m"), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace meldrix::testing
