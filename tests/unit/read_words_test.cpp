// The page's reading of a song's words in a code page (web/read_words.cpp), from the lyric records
// the page keeps (web/page_summary.cpp): the karaoke view and the words list show exactly the
// characters, and the ticks, of the program's MIDI file with the words written as UTF-8 in that
// code page (its Lyric events, read with the strict reader: the reference); and the lines read are
// the lines the song's card counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meldrix/meldrix.h"
#include "support/smf_reader.h"
#include "support/song_builder.h"
#include "support/summarised_conversion.h"
#include "web/page_summary.h"
#include "web/read_words.h"
#include "web/table_encoding.h"

namespace meldrix {
namespace {

// Every Lyric event's text, in order, and each character's tick (a character a Lyric event).
web::ReadWords lyricEventsOf(const std::vector<std::uint8_t>& midi) {
    const testing::MidiReadResult read = testing::readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    web::ReadWords words;
    if (!read.file) return words;
    for (const testing::MidiTrack& track : read.file->tracks) {
        for (const testing::MidiEvent& event : track.events) {
            if (event.status != 0xFF || event.metaType != 0x05) continue;
            words.text.append(event.data.begin(), event.data.end());
            words.ticks.push_back(static_cast<double>(event.tick));
        }
    }
    return words;
}

// A code page of two bytes a character: ASCII alone, 0x81 0x40 for U+4E00, 0x81 alone none.
web::TableEncoding twoByteCodePage() {
    std::vector<std::uint32_t> singles(256, web::TableEncoding::NO_CHARACTER);
    for (std::uint32_t byte = 0; byte < 0x80; ++byte) singles[byte] = byte;
    std::vector<std::uint32_t> pairs(65536, web::TableEncoding::NO_CHARACTER);
    pairs[0x8140] = 0x4E00;
    return web::TableEncoding(std::move(singles), std::move(pairs));
}

// A song whose lyric records are these bytes, 7 ticks apart, with a note.
std::vector<std::uint8_t> songOfWords(std::string_view words) {
    std::vector<std::uint8_t> lyrics;
    std::uint16_t time = 0;
    for (const char character : words) testing::addLyricRecord(lyrics, static_cast<std::uint8_t>(character), time += 7);
    std::vector<std::uint8_t> music;
    testing::addMusicRecord(music, 0, 10, 0x00, 60, 100);
    return testing::songFile(lyrics, music);
}

// The words the summary keeps read in a code page, as the page reads them.
web::ReadWords readSummarisedWords(const web::PageSummary& summary, const WordsEncoding& encoding) {
    web::ReadWords read;
    web::readWords(SongWords(summary.lyricRecords.data(), summary.lyricRecords.size()), encoding, read);
    return read;
}

TEST(ReadWords, ThePagesWordsAreTheProgramsUtf8LyricsCharacterForCharacter) {
    const web::TableEncoding utf8;
    const web::TableEncoding twoBytes = twoByteCodePage();
    const struct {
        const char* why;
        std::string words;
        const WordsEncoding& encoding;
    } cases[] = {
        {"UTF-8 of two, three and four bytes, an invalid byte (U+FFFD) and a line break",
         "caf\xC3\xA9 \xE6\x97\xA5\r\n\xF0\x9F\x8E\xA4 \xFF!", utf8},
        {"a UTF-8 character cut short at the words' end", "la \xE6\x97", utf8},
        {"two bytes a character, a lead byte alone", "a\x81\x40 \x81z", twoBytes},
        {"no words", "", utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<std::uint8_t> song = songOfWords(c.words);

        // The page's summary, made as it converts the song with no code page known.
        const testing::SummarisedConversion summarised = testing::convertSummarising(song);
        ASSERT_TRUE(summarised.converted);
        const web::ReadWords read = readSummarisedWords(summarised.summary, c.encoding);

        // The program's words in that code page, written as UTF-8.
        Options inCodePage;
        inCodePage.wordsEncoding = &c.encoding;
        inCodePage.utf8Words = true;
        std::vector<std::uint8_t> midi;
        Observer quiet;
        ASSERT_TRUE(convertSong(song, midi, quiet, inCodePage).converted());
        const web::ReadWords expected = lyricEventsOf(midi);
        EXPECT_EQ(read.text, expected.text);
        EXPECT_EQ(read.ticks, expected.ticks);
    }
}

// The lines of the words read in a code page, as (first character, character past the last).
using CharacterLines = std::vector<std::pair<double, double>>;

CharacterLines linesOf(const web::ReadWords& read) {
    EXPECT_EQ(read.lineStarts.size(), read.lineEnds.size());
    CharacterLines lines;
    for (std::size_t line = 0; line < read.lineStarts.size() && line < read.lineEnds.size(); ++line) {
        lines.emplace_back(read.lineStarts[line], read.lineEnds[line]);
    }
    return lines;
}

// The karaoke view's lines come from the reading, the card's count of them from the summary: the
// same lines, whatever the line breaks and the code page.
TEST(ReadWords, TheLinesReadAreTheLinesTheSummaryCounts) {
    const web::TableEncoding utf8;
    const web::TableEncoding twoBytes = twoByteCodePage();
    const struct {
        const char* why;
        std::string_view words;
        const WordsEncoding& encoding;
        CharacterLines lines;
    } cases[] = {
        {"no words", "", utf8, {}},
        {"no line break", "la li", utf8, {{0, 5}}},
        {"CR", "la\rli", utf8, {{0, 2}, {3, 5}}},
        {"LF", "la\nli", utf8, {{0, 2}, {3, 5}}},
        {"CR LF: one break", "la\r\nli", utf8, {{0, 2}, {4, 6}}},
        {"LF CR: two breaks, an empty line between", "la\n\rli", utf8, {{0, 2}, {3, 3}, {4, 6}}},
        {"empty lines between", "la\n\n\r\n\rli", utf8, {{0, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 9}}},
        {"a final break leaves no empty line", "la\r\nli\n", utf8, {{0, 2}, {4, 6}}},
        {"a lone CR at the end", "la\nli\r", utf8, {{0, 2}, {3, 5}}},
        {"breaks alone", "\r\n\r\n\n", utf8, {{0, 0}, {2, 2}, {4, 4}}},
        {"characters of several bytes: lines in characters", "caf\xC3\xA9\n\xF0\x9F\x8E\xA4 \xE6\x97\xA5", utf8,
         {{0, 4}, {5, 8}}},
        {"a UTF-8 character cut short by a line break", "\xE6\x97\r\nla", utf8, {{0, 2}, {4, 6}}},
        {"two bytes a character; a lead byte cut short by a line break", "a\x81\x40\r\x81\nz", twoBytes,
         {{0, 2}, {3, 4}, {5, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const testing::SummarisedConversion summarised = testing::convertSummarising(songOfWords(c.words));
        ASSERT_TRUE(summarised.converted);
        EXPECT_EQ(summarised.summary.lines, c.lines.size());
        EXPECT_EQ(linesOf(readSummarisedWords(summarised.summary, c.encoding)), c.lines);
    }
}

TEST(ReadWords, CountsTheCharactersTheCodePageLacksWithOrWithoutTheText) {
    std::vector<std::uint8_t> records;
    for (const std::uint8_t character : {std::uint8_t{'a'}, std::uint8_t{0xFF}, std::uint8_t{'b'}, std::uint8_t{0xC3}}) {
        testing::addLyricRecord(records, character, 0);
    }
    const web::TableEncoding utf8;
    web::ReadWords withText;
    web::readWords(SongWords(records.data(), records.size()), utf8, withText);
    EXPECT_EQ(withText.text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(withText.notInCodePage, 2u);
    web::ReadWords countOnly;
    web::readWords(SongWords(records.data(), records.size()), utf8, countOnly, false);
    EXPECT_EQ(countOnly.text, "");
    EXPECT_EQ(countOnly.notInCodePage, 2u);
}

}  // namespace
}  // namespace meldrix
