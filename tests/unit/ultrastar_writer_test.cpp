// The UltraStar text file, written from songs sketched for it: the whole file of a small band
// song, phrase ends where lines end, and headers made safe from any file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meldrix/song.h"
#include "support/sketched_song.h"
#include "writers/ultrastar_writer.h"

namespace meldrix {
namespace {

using testing::SketchedSong;

// ISO-8859-1: each byte is the code point of its value.
class Latin1 final : public WordsEncoding {
public:
    // Every character is one byte, so no byte is ever a partial character, and toUtf8 can read
    // character[0] alone.
    std::size_t characterLength(std::span<const std::uint8_t>) const override { return 1; }
    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
        const std::uint8_t byte = character[0];
        if (byte < 0x80) return std::string(1, static_cast<char>(byte));
        // Bytes from 0x80 up become two UTF-8 bytes. For 0xE9: 0xC0 | (0xE9 >> 6) = 0xC3, then
        // 0x80 | (0xE9 & 0x3F) = 0xA9. Since byte >> 6 is only 2 or 3 here, the lead byte is
        // always 0xC2 or 0xC3.
        return std::string{static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
    }
    // The reverse way always fails; these tests only read words into UTF-8.
    std::optional<std::string> fromUtf8(std::string_view) const override { return std::nullopt; }
};

// Collects the whole file in one string. Write never fails, so a false finish cannot come from
// this sink.
struct TextOf final : TextSink {
    bool write(std::string_view piece) override {
        text += piece;
        return true;
    }
    std::string text;
};

// The file written for a sketched song.
std::string ultraStarOf(const SketchedSong& sketch, UltraStarHeaders headers = {"Song", "Folder", "Song.ogg", ""},
                        Melody* found = nullptr) {
    // The sections are copied and then padded by 8 bytes, while SongWords and SongMusic get only
    // the sketched lengths, so 8 bytes past the end of each section still belong to the vectors.
    std::vector<std::uint8_t> lyrics = sketch.lyricSection(), music = sketch.musicSection();
    const std::size_t lyricBytes = lyrics.size(), musicBytes = music.size();
    lyrics.resize(lyricBytes + 8);
    music.resize(musicBytes + 8);
    // Song is built from the vectors' data() pointers, so lyrics and music must outlive it and
    // must not be resized after this line, or the pointers could dangle.
    const Song song{SongWords(lyrics.data(), lyricBytes), SongMusic(music.data(), musicBytes)};
    // The same Latin1 object serves as the writer's encoding and as the words' code page, so the
    // header names and the syllables are read the same way.
    const Latin1 latin1;
    TextOf file;
    UltraStarWriter writer(file, latin1, std::move(headers));
    // The order here is words first, then music, then finish.
    writer.words(song.words, {&latin1, true});
    writer.music(song);
    EXPECT_TRUE(writer.finish());
    // The melody is copied out only after finish has been checked, so the caller sees what the
    // writer settled on.
    if (found != nullptr) *found = writer.melody();
    return file.text;
}

TEST(UltraStarWriter, ABandSongIsItsMelodysNotesWithPhraseEndsWhereItsLinesEnd) {
    Melody melody;
    const std::string expected =
        "#VERSION:1.1.0\n#TITLE:Song\n#ARTIST:Folder\n#AUDIO:Song.ogg\n#MP3:Song.ogg\n#BPM:882.829939\n#GAP:0\n"
        ": 27 27 7 Twin\n"
        ": 54 27 7 kle \n"
        ": 81 27 14 lit\n"  // a melisma: D5, C5, B4
        ": 108 27 12 ~\n"
        ": 135 27 11 ~\n"
        ": 162 27 14 tle \n"
        ": 189 27 7 star\n"
        "- 216\n"
        ": 243 27 5 How \n"
        ": 270 27 5 I \n"
        ": 297 27 4 won\n"
        ": 324 27 4 der\n"
        "- 351\n"  // a paragraph: still one phrase end
        ": 378 27 2 Up \n"
        ": 405 27 2 a\n"
        ": 432 27 0 bove\n"
        "E\n";
    // There are fourteen ':' lines. Two of them are "~", the melisma's held notes, which leaves 12
    // syllables on notes.
    EXPECT_EQ(ultraStarOf(testing::bandSong(), {"Song", "Folder", "Song.ogg", ""}, &melody), expected);
    EXPECT_EQ(melody.channel, 3);
    EXPECT_EQ(melody.syllablesOnNotes, 12u);
}

TEST(UltraStarWriter, TheBody) {
    struct Case {
        const char* why;
        SketchedSong song;
        std::string body;  // after the headers
    };
    // For the first case: the note at 27 lasting 27 would reach 54, where the next line starts, so
    // it is written as 26 long with the phrase end at 53. In the second case the first free
    // syllable runs 40 - 27 = 13. The next one would run 500 - 40 = 460, so it is capped at 54,
    // and its phrase end lands at 40 + 54 = 94.
    const std::vector<Case> cases = {
        {"a note running into the next line is a beat shorter, leaving room for the phrase end",
         {{{27, "a"}, {54, "\nb"}}, {{27, 0, 60, 27}, {54, 0, 62, 9}}},
         ": 27 26 0 a\n- 53\n: 54 9 2 b\nE\n"},
        {"no melody: every syllable free, up to the next or a half note",
         {{{27, "la "}, {40, "la\n"}, {500, "end"}}, {}},
         "F 27 13 0 la \nF 40 54 0 la\n- 94\nF 500 27 0 end\nE\n"},
        {"a syllable off the melody is free among sung ones",
         {{{27, "a"}, {54, "b"}, {81, "c"}, {108, "d"}}, {{27, 0, 64, 27}, {81, 0, 65, 27}, {108, 0, 67, 5}}},
         ": 27 27 4 a\nF 54 27 0 b\n: 81 27 5 c\n: 108 5 7 d\nE\n"},
        {"words are UTF-8, read in their code page; controls left out, a tab a space",
         {{{27, "\xE9t\xE9\t"}, {54, "\x01"}, {81, "\xFC"}}, {{27, 0, 60, 27}, {81, 0, 60, 27}}},
         ": 27 27 0 \xC3\xA9t\xC3\xA9 \n: 81 27 0 \xC3\xBC\nE\n"},
    };
    for (const Case& test : cases) {
        const std::string file = ultraStarOf(test.song);
        // The body begins 7 characters on, just past "#GAP:0\n". If that header were missing, npos
        // + 7 would be meaningless, so the ASSERT stops the case first.
        const std::size_t body = file.find("#GAP:0\n");
        ASSERT_NE(body, std::string::npos) << test.why;
        EXPECT_EQ(file.substr(body + 7), test.body) << test.why;
    }
}

TEST(UltraStarWriter, HeadersAreOneLineEachWhateverTheNames) {
    SketchedSong song;
    song.syllables = {{27, "la"}};
    // 300 characters, so the cut to 255 shows. The artist case adds a two-byte character in front:
    // 255 characters, 256 bytes. The limit counts characters, not bytes.
    const std::string longName(300, 'x');
    struct Case {
        const char* why;
        UltraStarHeaders headers;
        std::string expected;
    };
    // In the first case "\n" and "\r" each become a space, so "#GAP:5000" stays inside the title.
    // The empty artist becomes "Unknown", and a non-empty fourth name adds an #INSTRUMENTAL line.
    const std::vector<Case> cases = {
        {"a name with line breaks cannot add a header",
         {"a\n#GAP:5000\rb", "", "a\n#GAP.ogg", "i.ogg"},
         "#VERSION:1.1.0\n#TITLE:a #GAP:5000 b\n#ARTIST:Unknown\n#AUDIO:a #GAP.ogg\n#MP3:a #GAP.ogg\n"
         "#INSTRUMENTAL:i.ogg\n#BPM:882.829939\n#GAP:0\n"},
        {"a name not in UTF-8 is read in the words' code page; an artist of spaces is none",
         {"Caf\xE9", "   ", "Caf\xE9.ogg", ""},
         "#VERSION:1.1.0\n#TITLE:Caf\xC3\xA9\n#ARTIST:Unknown\n#AUDIO:Caf\xC3\xA9.ogg\n#MP3:Caf\xC3\xA9.ogg\n"
         "#BPM:882.829939\n#GAP:0\n"},
        {"a title of controls and spaces alone is none: the games drop a song without one",
         {"\x01 \t", "x", "s.ogg", ""},
         "#VERSION:1.1.0\n#TITLE:Untitled\n#ARTIST:x\n#AUDIO:s.ogg\n#MP3:s.ogg\n#BPM:882.829939\n#GAP:0\n"},
        {"a value keeps to 255 characters",
         {longName, "\xC3\xA9" + longName, "s.ogg", ""},
         "#VERSION:1.1.0\n#TITLE:" + std::string(255, 'x') + "\n#ARTIST:\xC3\xA9" + std::string(254, 'x') +
             "\n#AUDIO:s.ogg\n#MP3:s.ogg\n#BPM:882.829939\n#GAP:0\n"},
    };
    for (const Case& test : cases) {
        const std::string file = ultraStarOf(song, test.headers);
        // The headers end where the only syllable's line starts. It is written "F" because the
        // sketch has no notes.
        EXPECT_EQ(file.substr(0, file.find("F 27")), test.expected) << test.why;
    }
}

// Notes alone, or syllables made only of controls and a line break, give no file at all, not even
// headers.
TEST(UltraStarWriter, ASongWithoutVisibleWordsWritesNothing) {
    SketchedSong song;
    song.notes = {{27, 0, 60, 27}};
    EXPECT_EQ(ultraStarOf(song), "");
    // "\x01\x02" is dropped as controls, and "\n" is only a line end, so nothing visible is left.
    song.syllables = {{27, "\x01\x02"}, {54, "\n"}};
    EXPECT_EQ(ultraStarOf(song), "");
}

TEST(UltraStarWriter, TheBeatIsTheTickToWithinAMillisecondOverTheLongestSong) {
    // A beat lasts 60 / (4 x BPM) seconds; a tick 458752 / 27 microseconds. The latest syllable
    // is at tick 65535.
    const double beat = 60.0 / (4.0 * std::stod(std::string(ULTRASTAR_BPM)));
    const double tick = static_cast<double>(MICROSECONDS_PER_QUARTER) / TICKS_PER_QUARTER / 1e6;
    // The gap between one beat and one tick, multiplied by the latest tick, is the drift a
    // syllable can build up; it must stay under the bound.
    EXPECT_LT(std::abs(beat - tick) * 65535, 1e-6);
}

}  // namespace
}  // namespace meldrix
