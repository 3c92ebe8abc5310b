// `--encoding NAME` and `--utf8`: songs whose words are in five code pages, each character whole
// in its Lyric event, in the song's own bytes or in UTF-8, and .kar files whose title is in the
// words' encoding; the project's strict reader, its .kar reader and mido all see the same words.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/e2e_support.h"
#include "e2e/mido_text.h"
#include "support/kar_reader.h"
#include "support/smf_reader.h"

namespace meldrix::testing {
namespace {

// A Lyric event of the plain file: its tick and its bytes.
struct Lyric {
    std::int64_t tick;
    std::string text;
    friend bool operator==(const Lyric&, const Lyric&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Lyric& lyric) {
        out << lyric.tick << ":";
        for (const char byte : lyric.text) out << ' ' << std::hex << (static_cast<int>(byte) & 0xFF) << std::dec;
        return out;
    }
};

std::vector<Lyric> lyricsOf(const std::vector<std::uint8_t>& midi) {
    const MidiReadResult read = readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    std::vector<Lyric> lyrics;
    if (!read.file) return lyrics;
    for (const MidiEvent& event : read.file->tracks.at(0).events) {
        if (event.status == 0xFF && event.metaType == 0x05) lyrics.push_back({event.tick, {event.data.begin(), event.data.end()}});
    }
    return lyrics;
}

// One character of the words: its bytes, one a lyric record, at these times (0: the time of the
// record before).
struct Character {
    std::string bytes;
    std::vector<std::uint16_t> times;
};

std::vector<std::uint8_t> songOf(const std::vector<Character>& words) {
    std::vector<std::uint8_t> lyrics;
    for (const Character& character : words) {
        for (std::size_t index = 0; index < character.bytes.size(); ++index) {
            addLyricRecord(lyrics, static_cast<std::uint8_t>(character.bytes[index]), character.times.at(index));
        }
    }
    return songFile(lyrics, oneNote());
}

TEST(Encoding, EachCharacterIsWholeInTheSongsBytesOrInUtf8) {
    struct Case {
        const char* encoding;
        std::string title;                  // the song file's name, less .zuno, in UTF-8
        std::vector<Character> words;
        std::vector<Lyric> ownBytes;        // the plain file's Lyric events with --encoding
        std::vector<Lyric> utf8;            // and with --utf8
        std::string karaokeLyrics;          // the .kar file's syllables, in UTF-8
        std::string titleInCodePage;        // the .kar title without --utf8
    };
    const Case cases[] = {
        {"cp1251", "Песня", {{"\xCC", {10}}, {"\xE8", {10}}, {"\xF0", {20}}},
         {{10, "\xCC"}, {10, "\xE8"}, {20, "\xF0"}},
         {{10, "М"}, {10, "и"}, {20, "р"}}, "Ми|р", "\xCF\xE5\xF1\xED\xFF"},
        {"Windows-1252", "Café", {{"c", {10}}, {"a", {10}}, {"f", {10}}, {"\xE9", {20}}},
         {{10, "c"}, {10, "a"}, {10, "f"}, {20, "\xE9"}},
         {{10, "c"}, {10, "a"}, {10, "f"}, {20, "é"}}, "caf|é", "Caf\xE9"},
        // One byte a character: each Thai letter and vowel sign is its own event, as before.
        {"TIS-620", "ดี", {{"\xB4", {10}}, {"\xD5", {10}}},
         {{10, "\xB4"}, {10, "\xD5"}},
         {{10, "ด"}, {10, "ี"}}, "ดี", "\xB4\xD5"},
        // Two bytes a character: together, at the first byte's time even when the second's is later.
        {"SHIFT_JIS", "さくら", {{"\x82\xB3", {10, 0}}, {"\x82\xAD", {20, 25}}, {"\x82\xE7", {30, 30}}},
         {{10, "\x82\xB3"}, {20, "\x82\xAD"}, {30, "\x82\xE7"}},
         {{10, "さ"}, {20, "く"}, {30, "ら"}}, "さ|く|ら", "\x82\xB3\x82\xAD\x82\xE7"},
        {"utf-8", "日本", {{"日", {10, 0, 0}}, {"本", {20, 0, 0}}},
         {{10, "日"}, {20, "本"}},
         {{10, "日"}, {20, "本"}}, "日|本", "日本"},
        // A title the code page cannot write: a question mark a character.
        {"cp1252", "Мир", {{"a", {10}}},
         {{10, "a"}}, {{10, "a"}}, "a", "???"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const std::string song = c.title + ".zuno";
        writeFile(folder / song, songOf(c.words));
        const ProgramResult own = runMeldrix(folder, {"--encoding", c.encoding, song, "own.mid"});
        const ProgramResult utf8 = runMeldrix(folder, {song, "utf8.mid", "--encoding", c.encoding, "--utf8"});
        const ProgramResult karaoke = runMeldrix(folder, {"--kar", "--encoding", c.encoding, "--utf8", song, "utf8.kar"});
        const ProgramResult karaokeOwn = runMeldrix(folder, {"--kar", "--encoding", c.encoding, song, "own.kar"});
        for (const ProgramResult* run : {&own, &utf8, &karaoke, &karaokeOwn}) {
            EXPECT_EQ(run->exitStatus, 0) << c.encoding << run->out;
            EXPECT_TRUE(run->out.ends_with("Writing the MIDI buffer to the file... Done\n")) << c.encoding << run->out;
        }
        EXPECT_EQ(lyricsOf(readFile(folder / "own.mid")), c.ownBytes) << c.encoding;
        EXPECT_EQ(lyricsOf(readFile(folder / "utf8.mid")), c.utf8) << c.encoding;

        const MidiReadResult kar = readMidiStrictly(readFile(folder / "utf8.kar"));
        ASSERT_TRUE(kar.file) << kar.error;
        for (const KaraokeView& view : {readKaraoke(textEventsOf(*kar.file)), readKaraoke(textEventsByMido(folder / "utf8.kar"))}) {
            EXPECT_EQ(view.titles, std::vector<std::string>{c.title}) << c.encoding;
            EXPECT_EQ(view.lyricView, c.karaokeLyrics) << c.encoding;
        }
        const MidiReadResult karOwn = readMidiStrictly(readFile(folder / "own.kar"));
        ASSERT_TRUE(karOwn.file) << karOwn.error;
        EXPECT_EQ(readKaraoke(textEventsOf(*karOwn.file)).titles, std::vector<std::string>{c.titleInCodePage}) << c.encoding;
    }
}

TEST(Encoding, BytesNotInTheCodePageAreU_FFFDCountedInOneLine) {
    TemporaryFolder folder;
    // A Shift-JIS lead byte with nothing after it, and a byte no character of UTF-8 starts with.
    writeFile(folder / "sjis.zuno", songOf({{"\x82\xB3", {10, 0}}, {"\x82", {20}}}));
    writeFile(folder / "utf8.zuno", songOf({{"\x80", {10}}, {"a", {20}}}));
    const ProgramResult sjis = runMeldrix(folder, {"--encoding", "cp932", "--utf8", "sjis.zuno", "sjis.mid"});
    EXPECT_EQ(sjis.exitStatus, 0);
    EXPECT_NE(sjis.out.find("Converting the lyric into MIDI formatDone\n"
                            "1 characters of the words are not in their code page: written as U+FFFD\n"),
              std::string::npos)
        << sjis.out;
    EXPECT_EQ(lyricsOf(readFile(folder / "sjis.mid")), (std::vector<Lyric>{{10, "さ"}, {20, "\xEF\xBF\xBD"}}));
    const ProgramResult utf8 = runMeldrix(folder, {"--encoding", "UTF8", "--utf8", "utf8.zuno", "utf8.mid"});
    EXPECT_EQ(lyricsOf(readFile(folder / "utf8.mid")), (std::vector<Lyric>{{10, "\xEF\xBF\xBD"}, {20, "a"}}));
    // Without --utf8 the song's own bytes stay, and nothing is said.
    const ProgramResult own = runMeldrix(folder, {"--encoding", "cp932", "sjis.zuno", "own.mid"});
    EXPECT_EQ(own.out.find("code page"), std::string::npos);
    EXPECT_EQ(lyricsOf(readFile(folder / "own.mid")), (std::vector<Lyric>{{10, "\x82\xB3"}, {20, "\x82"}}));
    // In a collection, the count is part of the song's line.
    const ProgramResult collection = runMeldrix(folder, {"--encoding", "shift-jis", "--utf8", "--out-dir", "out", "sjis.zuno"});
    EXPECT_NE(collection.out.find("sjis.zuno: damaged, converted what it holds: 1 characters of the words not in their code page"),
              std::string::npos)
        << collection.out;
}

TEST(Encoding, WithoutAnEncodingOrWithAOneByteOneTheFileIsAsBefore) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songOf({{"\xCC", {10}}, {"\x82", {10}}, {"\xB3", {20}}}));
    ASSERT_EQ(runMeldrix(folder, {"song.zuno", "plain.mid"}).exitStatus, 0);
    ASSERT_EQ(runMeldrix(folder, {"--encoding", "koi8-r", "song.zuno", "koi8.mid"}).exitStatus, 0);
    EXPECT_EQ(readFile(folder / "koi8.mid"), readFile(folder / "plain.mid"));
}

TEST(Encoding, AnUnknownNameOrUtf8AloneIsAWrongCommandLine) {
    TemporaryFolder folder;
    const ProgramResult unknown = runMeldrix(folder, {"--encoding", "klingon", "a.zuno", "a.mid"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_TRUE(unknown.out.starts_with(BANNER + "Unknown encoding klingon (known: auto, cp1250, windows-1250,")) << unknown.out;
    EXPECT_NE(unknown.out.find("shift_jis"), std::string::npos);
    const ProgramResult alone = runMeldrix(folder, {"--utf8", "a.zuno", "a.mid"});
    EXPECT_EQ(alone.exitStatus, 2);
    EXPECT_TRUE(alone.out.starts_with(BANNER + "--utf8 needs --encoding\n")) << alone.out;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace meldrix::testing

namespace meldrix::testing {
namespace {

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The words as an .lrc file: times worked out by hand, at 27 ticks a quarter note of 458752 us
// (16990.8 us a tick), rounded to the nearest hundredth of a second.
TEST(TimedLyrics, AnLrcFileHoldsEachLineAndSyllableAtItsTime) {
    TemporaryFolder folder;
    std::vector<std::uint8_t> lyrics;
    const auto add = [&](const std::string& text, std::uint16_t time) {
        for (const char character : text) addLyricRecord(lyrics, static_cast<std::uint8_t>(character), time);
    };
    add("Hel", 0);      // 0 s
    add("lo ", 27);     // 0.458752 s: 00:00.46
    add("you\r\n", 1000);  // 16.9908 s: 00:16.99, then a line break (CR LF)
    add("\n", 1000);    // an empty line
    add("Min", 3531);   // 59.9946 s, just below 59.995: 00:59.99
    add("ute", 3532);   // 60.0116 s: 01:00.01
    std::vector<std::uint8_t> music;
    addMusicRecord(music, 255, 200, 0x00, 60, 100);  // a note from 255 to 455 ticks
    for (int index = 0; index < 14; ++index) addMusicRecord(music, 255, 0, 0xB0, 7, 100);
    addMusicRecord(music, 200, 250, 0x00, 60, 100);  // the last note: from 4025 to 4275 ticks, 72.635 s
    writeFile(folder / "Hello.zuno", songFile(lyrics, music));
    const ProgramResult result = runMeldrix(folder, {"--lrc", "Hello.zuno", "hello.mid"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_TRUE(result.out.ends_with("Writing the MIDI buffer to the file... Done\n"
                                     "Writing the timed words to hello.lrc... Done\n"))
        << result.out;
    // Each line at its first syllable; the empty line between the stanzas at a time of its own,
    // half-way from the last syllable before it (16.99 s) to the next line (59.99 s); an empty
    // line at the song's end (the last note's, 72.635 s), so that readers show the last line.
    EXPECT_EQ(textOf(readFile(folder / "hello.lrc")),
              "[ti:Hello]\n"
              "[length:01:13]\n"
              "[re:MELDRIX 1.0.0]\n"
              "[00:00.00]Hello you\n"
              "[00:38.49]\n"
              "[00:59.99]Minute\n"
              "[01:12.64]\n");
    // The word-timed form: each syllable after its own time too.
    ASSERT_EQ(runMeldrix(folder, {"--lrc-words", "Hello.zuno", "words.mid"}).exitStatus, 0);
    EXPECT_EQ(textOf(readFile(folder / "words.lrc")),
              "[ti:Hello]\n"
              "[length:01:13]\n"
              "[re:MELDRIX 1.0.0]\n"
              "[00:00.00]<00:00.00>Hel<00:00.46>lo <00:16.99>you\n"
              "[00:38.49]\n"
              "[00:59.99]<00:59.99>Min<01:00.01>ute\n"
              "[01:12.64]\n");
    // The MIDI file is the one a run without --lrc writes.
    ASSERT_EQ(runMeldrix(folder, {"Hello.zuno", "plain.mid"}).exitStatus, 0);
    EXPECT_EQ(readFile(folder / "hello.mid"), readFile(folder / "plain.mid"));
}

TEST(TimedLyrics, TheWordsAreUtf8FromTheirCodePageOrWindows1252) {
    TemporaryFolder folder;
    writeFile(folder / "jp.zuno", songOf({{"\x82\xB3", {10, 0}}, {"\x82\xAD", {20, 0}}}));
    writeFile(folder / "fr.zuno", songOf({{"\xE9", {10}}, {"t", {10}}, {"\xE9", {10}}}));
    ASSERT_EQ(runMeldrix(folder, {"--lrc", "--encoding", "shift_jis", "jp.zuno", "jp.mid"}).exitStatus, 0);
    ASSERT_EQ(runMeldrix(folder, {"--lrc", "fr.zuno", "fr.mid"}).exitStatus, 0);
    EXPECT_TRUE(textOf(readFile(folder / "jp.lrc")).ends_with("[00:00.17]さく\n[00:02.17]\n"));
    EXPECT_TRUE(textOf(readFile(folder / "fr.lrc")).ends_with("[00:00.17]été\n[00:02.17]\n"));
}

TEST(TimedLyrics, NoControlCharacterReachesAnLrc) {
    // A NUL would end the line for ffmpeg; a bell, an escape or DEL are nothing to show. A tab
    // is a space; a syllable of control characters alone is left out.
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songOf({{std::string("a\0b", 3), {10, 10, 10}},
                                            {"\tc", {20, 20}},
                                            {"\x07\x1B\x7F", {30, 30, 30}},
                                            {"d", {40}}}));
    ASSERT_EQ(runMeldrix(folder, {"--lrc-words", "song.zuno", "song.mid"}).exitStatus, 0);
    EXPECT_EQ(textOf(readFile(folder / "song.lrc")), "[ti:song]\n[length:00:01]\n[re:MELDRIX 1.0.0]\n"
                                                     "[00:00.17]<00:00.17>ab<00:00.34> c<00:00.68>d\n[00:02.17]\n");
}

TEST(TimedLyrics, WordsWhoseTimesGoBackAreCountedOnALineOfTheirOwn) {
    // "b" and "c" come earlier than "a": they are timed with it, in the .lrc as everywhere, and
    // the run says so after the lyric stage; without --lrc, as ever, it says nothing.
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songOf({{"a", {100}}, {"b", {50}}, {"c", {60}}, {"d", {200}}}));
    const ProgramResult lrc = runMeldrix(folder, {"--lrc", "song.zuno", "song.mid"});
    EXPECT_EQ(lrc.exitStatus, 0);
    EXPECT_NE(lrc.out.find("Done\nThe words are plain ASCII: every code page reads them alike\n"
                           "2 of the words' times go back: each such character is timed with the one before it\n"
                           "Getting MIDI"),
              std::string::npos)
        << lrc.out;
    EXPECT_TRUE(textOf(readFile(folder / "song.lrc")).ends_with("[00:01.70]abcd\n[00:03.70]\n")) << textOf(readFile(folder / "song.lrc"));
    const ProgramResult plain = runMeldrix(folder, {"song.zuno", "plain.mid"});
    EXPECT_EQ(plain.out.find("go back"), std::string::npos) << plain.out;
}

TEST(TimedLyrics, NoWordsNoLrcAndNeverBesideADevice) {
    TemporaryFolder folder;
    writeFile(folder / "music.zuno", songFile({}, oneNote()));
    writeFile(folder / "words.zuno", songFile(hiLyrics(), oneNote()));
    const ProgramResult none = runMeldrix(folder, {"--lrc", "music.zuno", "music.mid"});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_TRUE(none.out.ends_with("Done\nThe song has no words: no .lrc file\n")) << none.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "music.lrc"));
    // Beside a device, a pipe or the program's standard output there is no .lrc to write: the
    // MIDI file is written all the same, and that is a success.
    const ProgramResult device = runMeldrix(folder, {"--lrc", "words.zuno", "/dev/null"});
    EXPECT_EQ(device.exitStatus, 0);
    EXPECT_TRUE(device.out.ends_with("Done\nNo .lrc file beside an output that is not a file\n")) << device.out;
    EXPECT_FALSE(std::filesystem::exists("/dev/null.lrc"));
    const ProgramResult redirected = runProgram(
        "/bin/sh", {"-c", "'" MELDRIX_EXECUTABLE "' --lrc words.zuno /dev/stdout > words.mid"}, folder.path());
    EXPECT_EQ(redirected.exitStatus, 0) << redirected.err;
    EXPECT_TRUE(redirected.err.ends_with("No .lrc file beside an output that is not a file\n")) << redirected.err;
    EXPECT_EQ(readFile(folder / "words.mid").at(0), 'M');
    EXPECT_FALSE(std::filesystem::exists("/dev/stdout.lrc"));
    const ProgramResult piped =
        runProgram("/bin/sh", {"-c", "'" MELDRIX_EXECUTABLE "' --lrc words.zuno /dev/stdout | wc -c"}, folder.path());
    EXPECT_EQ(piped.exitStatus, 0);
    // Named like the .lrc it would have: the two outputs would be one file, so neither is written.
    const ProgramResult same = runMeldrix(folder, {"--lrc", "words.zuno", "words.lrc"});
    EXPECT_EQ(same.exitStatus, 1);
    EXPECT_TRUE(same.out.ends_with("Cannot open output file words.lrc\n")) << same.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "words.lrc"));
}

TEST(TimedLyrics, NoOutputIsAnotherOutputOfTheRunWhateverTheLinks) {
    struct Case {
        const char* why;
        std::function<void(const TemporaryFolder&)> plant;
    };
    const Case cases[] = {
        {"the .lrc a link to the MIDI file",
         [](const TemporaryFolder& f) { std::filesystem::create_symlink("x.mid", f / "x.lrc"); }},
        {"the .lrc a link to the MIDI file not yet made",
         [](const TemporaryFolder& f) {
             std::filesystem::remove(f / "x.mid");
             std::filesystem::create_symlink("x.mid", f / "x.lrc");
         }},
        {"the MIDI file a link to the .lrc",
         [](const TemporaryFolder& f) {
             std::filesystem::rename(f / "x.mid", f / "x.lrc");
             std::filesystem::create_symlink("x.lrc", f / "x.mid");
         }},
        {"the .lrc a hard link of the MIDI file",
         [](const TemporaryFolder& f) { std::filesystem::create_hard_link(f / "x.mid", f / "x.lrc"); }},
        {"the .lrc a link to the song", [](const TemporaryFolder& f) { std::filesystem::create_symlink("song.zuno", f / "x.lrc"); }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", songFile(hiLyrics(), oneNote()));
        writeFile(folder / "x.mid", bytesOf("an older conversion"));
        c.plant(folder);
        const auto before = std::filesystem::exists(folder / "x.mid") ? readFile(folder / "x.mid") : std::vector<std::uint8_t>();
        const std::vector<std::uint8_t> song = readFile(folder / "song.zuno");
        const ProgramResult result = runMeldrix(folder, {"--lrc", "song.zuno", "x.mid"});
        EXPECT_EQ(result.exitStatus, 1) << c.why << "\n" << result.out;
        EXPECT_TRUE(result.out.ends_with("Cannot open output file x.lrc\n")) << c.why << "\n" << result.out;
        const auto after = std::filesystem::exists(folder / "x.mid") ? readFile(folder / "x.mid") : std::vector<std::uint8_t>();
        EXPECT_EQ(after, before) << c.why;
        EXPECT_EQ(readFile(folder / "song.zuno"), song) << c.why;
    }
}

TEST(TimedLyrics, ACollectionPutsEachLrcBesideItsOutput) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "songs/sub");
    writeFile(folder / "songs/a.zuno", songFile(hiLyrics(), oneNote()));
    writeFile(folder / "songs/sub/b.zuno", songFile(hiLyrics(), oneNote()));
    writeFile(folder / "songs/sub/silent.zuno", songFile({}, oneNote()));
    const ProgramResult result = runMeldrix(folder, {"--lrc", "--kar", "-j", "1", "--out-dir", "out", "songs"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    // The .lrc files' words are read in the code page guessed for each song: a column of them.
    EXPECT_EQ(result.out, BANNER + "ascii          songs/a.zuno\n"
                                   "ascii          songs/sub/b.zuno\n"
                                   "no words       songs/sub/silent.zuno: converted; no words, so no .lrc\n"
                                   "3 songs: 2 converted, 1 converted with warnings, 0 failed\n");
    for (const char* name : {"out/a.kar", "out/a.lrc", "out/sub/b.kar", "out/sub/b.lrc", "out/sub/silent.kar"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_EQ(textOf(readFile(folder / "out/sub/b.lrc")), "[ti:b]\n[length:00:01]\n[re:MELDRIX 1.0.0]\n"
                                                          "[00:00.00]Hi\n[00:02.00]\n");
    // An .lrc planted in the output folder as a link to a song is not written through.
    const std::vector<std::uint8_t> song = readFile(folder / "songs/a.zuno");
    std::filesystem::remove(folder / "out/a.lrc");
    std::filesystem::create_symlink("../songs/a.zuno", folder / "out/a.lrc");
    const ProgramResult planted = runMeldrix(folder, {"--lrc", "--kar", "--out-dir", "out", "songs/a.zuno"});
    EXPECT_EQ(planted.exitStatus, 1);
    EXPECT_NE(planted.out.find("songs/a.zuno: not converted: the output out/a.lrc is a link\n"), std::string::npos)
        << planted.out;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "out/a.lrc"));
    EXPECT_EQ(readFile(folder / "songs/a.zuno"), song);
}

}  // namespace
}  // namespace meldrix::testing
