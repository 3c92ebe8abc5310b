// The browser page's summary of a converted song (web/page_summary.cpp): the summary, made from the song as the conversion reads it, is checked against
// what the strict MIDI reader of the tests finds in the MIDI file the same conversion writes,
// since the page shows these facts on each song's card and in its karaoke view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meldrix/meldrix.h"
#include "support/smf_reader.h"
#include "support/song_builder.h"
#include "support/song_generator.h"
#include "support/summarised_conversion.h"
#include "web/page_summary.h"
#include "web/read_words.h"

namespace meldrix {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The facts of a plain MIDI file, read with the strict reader: the reference.
struct MidiFacts {
    std::int64_t endTick = 0;
    std::uint64_t notes = 0;
    std::vector<std::uint8_t> words;
};

MidiFacts referenceFacts(std::span<const std::uint8_t> midi) {
    const testing::MidiReadResult read = testing::readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    MidiFacts facts;
    if (!read.file) return facts;
    for (const testing::MidiTrack& track : read.file->tracks) {
        if (!track.events.empty()) facts.endTick = std::max(facts.endTick, static_cast<std::int64_t>(track.events.back().tick));
        for (const testing::MidiEvent& event : track.events) {
            if ((event.status & 0xF0) == 0x90 && event.data.at(1) > 0) ++facts.notes;
            if (event.status == 0xFF && event.metaType == 0x05) {
                facts.words.insert(facts.words.end(), event.data.begin(), event.data.end());
            }
        }
    }
    return facts;
}

// The character of each lyric record: its first byte.
std::vector<std::uint8_t> charactersOf(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> characters;
    for (std::size_t at = 0; at < records.size(); at += LYRIC_RECORD_SIZE) characters.push_back(records[at]);
    return characters;
}

// Converts the song as the page does for a card, its summary made alongside.
void expectSummaryOfMidiFile(const std::vector<std::uint8_t>& song) {
    const testing::SummarisedConversion conversion = testing::convertSummarising(song);
    ASSERT_TRUE(conversion.converted);
    const web::PageSummary& summary = conversion.summary;
    const MidiFacts expected = referenceFacts(conversion.midi);
    EXPECT_EQ(summary.endTick, expected.endTick);
    EXPECT_EQ(summary.notes, expected.notes);
    EXPECT_EQ(summary.lyricRecords.size() % LYRIC_RECORD_SIZE, 0u) << "whole records";
    EXPECT_EQ(charactersOf(summary.lyricRecords), expected.words);
    EXPECT_EQ(summary.lines, web::lineCount(expected.words));
}

TEST(PageSummary, ASongsSummaryIsWhatItsMidiFileHolds) {
    const struct {
        const char* why;
        std::uint32_t seed;
        std::size_t lyricRecords;
        std::size_t musicRecords;
    } cases[] = {
        {"words and music", 3, 2000, 5000},
        {"no words: the music's end is the song's", 5, 0, 3000},
        {"no music: the words' end is the song's", 7, 500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const testing::SongRecords records = testing::realisticSong(c.seed, c.lyricRecords, c.musicRecords);
        expectSummaryOfMidiFile(testing::songFile(records.lyrics, records.music));
    }
}

TEST(PageSummary, ANoteOfVelocityZeroSoundsNoNote) {
    std::vector<std::uint8_t> music;
    testing::addMusicRecord(music, 0, 10, 0x00, 60, 100);
    testing::addMusicRecord(music, 5, 10, 0x01, 62, 0);  // velocity 0: silent
    testing::addMusicRecord(music, 5, 10, 0x09, 36, 90);
    expectSummaryOfMidiFile(testing::songFile({}, music));
}

TEST(PageSummary, LinesEndAtCrLfOrCrLfAndAFinalBreakLeavesNoEmptyLine) {
    const struct {
        std::string_view words;
        std::uint64_t lines;
    } cases[] = {
        {"", 0}, {"la", 1}, {"la\r\nla", 2}, {"la\rla\nla", 3}, {"la\n", 1}, {"\n\n", 2}, {"\r\n\r\n", 2}, {"\n\r", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(web::lineCount(bytesOf(c.words)), c.lines) << c.words;
}

}  // namespace
}  // namespace meldrix
