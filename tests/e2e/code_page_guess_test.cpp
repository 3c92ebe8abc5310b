// `--encoding auto`: each song's code page guessed from its own words, told after the lyric stage
// (and as a column of a collection's report), and used as if it had been named; an .lrc file's
// words read in the guessed code page when none is named.
#include <gtest/gtest.h>

#include <iconv.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/smf_reader.h"

namespace meldrix::testing {
namespace {

// The text in a code page, by the system's own converter.
std::string inCodePage(const char* page, const std::string& utf8) {
    const iconv_t converter = ::iconv_open(page, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << page;
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(::iconv(converter, &in, &inLeft, &at, &outLeft), static_cast<std::size_t>(-1)) << page;
    ::iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// A song whose words are these bytes, one a lyric record, a new tick every record.
std::vector<std::uint8_t> songWithWords(const std::string& words) {
    std::vector<std::uint8_t> lyrics;
    std::uint16_t time = 0;
    for (const char byte : words) addLyricRecord(lyrics, static_cast<std::uint8_t>(byte), time += 3);
    return songFile(lyrics, oneNote());
}

// The words of a plain MIDI file: its Lyric events' bytes, one after the other.
std::string wordsOf(const std::vector<std::uint8_t>& midi) {
    const MidiReadResult read = readMidiStrictly(midi);
    EXPECT_TRUE(read.file) << read.error;
    std::string words;
    if (!read.file) return words;
    for (const MidiEvent& event : read.file->tracks.at(0).events) {
        if (event.status == 0xFF && event.metaType == 0x05) words.append(event.data.begin(), event.data.end());
    }
    return words;
}

const std::string RUSSIAN = "Мерцай, мерцай, звёздочка, как мне хочется знать, кто ты.\n"
                            "Высоко над миром, как алмаз в небе сияешь.\n";
const std::string FRENCH = "À la claire fontaine, m'en allant promener, j'ai trouvé l'eau si belle que je m'y suis baignée.\n"
                           "Ève et Noël, à côté de l'élève préféré, ont déjà été déçus: où êtes-vous, garçon français?\n"
                           "Très tôt, l'été, ça tourne à la fête; là-bas, près du château, la forêt s'éveille.\n";
const std::string THAI = "ดาวน้อยกะพริบแสง ฉันอยากรู้ว่าเธอคือใคร\nสูงเหนือโลกกว้างไกล เหมือนเพชรบนฟากฟ้า\n";
const std::string JAPANESE = "さくら さくら やよいの空は 見わたす限り\nかすみか雲か 匂いぞ出ずる いざや いざや 見にゆかん\n";
// Words the detector places in an ISO page, or in KOI8-R, which the program reads in the page the
// songs were written in.
const std::string TURKISH = "Boğazın üstünde güneş doğarken, şarkımızı söyleriz çocuklarla.\n"
                            "Işıklı gecelerde yıldızlar parlıyor, gönlümüz sevinçle doluyor.\n"
                            "Güzel İstanbul'un sokaklarında yürürken, düşlerimiz çiçek açıyor.\n"
                            "Öğretmenimiz şöyle dedi: çalışkan öğrenciler başarır, üzülmeyin.\n";
const std::string GREEK = "Στο μικρό χωριό μας, τα αστέρια λάμπουν τη νύχτα πάνω από τη θάλασσα.\n"
                          "Τραγουδάμε μαζί με χαρά, και η καρδιά μας γεμίζει αγάπη.\n";
const std::string LITHUANIAN = "Mažoji žvaigždutė šviečia danguje, aš noriu žinoti, kas tu esi.\n"
                               "Aukštai virš pasaulio, kaip deimantas danguje, tu žibi.\n"
                               "Žiemą sniegas krenta ant žemės, vaikai čiuožia ir džiaugiasi šviesa.\n"
                               "Ąžuolų šakos siūbuoja vėjyje, o paukščiai gieda gražiausias dainas.\n"
                               "Šiąnakt mėnulis šviečia ryškiai, ir mūsų širdys pilnos džiaugsmo.\n";
const std::string LATVIAN = "Mazā zvaigznīte mirdz debesīs, es gribu zināt, kas tu esi.\n"
                            "Augstu pār pasauli, kā dimants debesīs, tu spīdi naktī.\n"
                            "Ziemā sniegs krīt uz zemes, bērni slido un priecājas par gaismu.\n"
                            "Ozolu zari šūpojas vējā, un putni dzied skaistākās dziesmas.\n"
                            "Šonakt mēness spīd spoži, un mūsu sirdis ir pilnas prieka un laimes.\n"
                            "Jūras krastā viļņi šalc, un zvejnieki atgriežas mājās ar lomu.\n";
const std::string UKRAINIAN = "Мерехти, мерехти, зірочко, як мені хочеться знати, хто ти є.\n"
                              "Високо над світом, як діамант у небі, ти сяєш над нашою країною.\n";

TEST(CodePageGuess, EachSongIsReadInTheCodePageGuessedFromItsWords) {
    struct Case {
        const char* iconvName;  // how the song's words were written
        std::string words;      // in UTF-8
        const char* guessed;    // the code page the program names
    };
    const Case cases[] = {
        {"CP1251", RUSSIAN, "windows-1251"},
        {"CP1252", FRENCH, "windows-1252"},
        {"TIS-620", THAI, "windows-874"},
        {"SHIFT_JIS", JAPANESE, "shift_jis"},
        {"UTF-8", RUSSIAN, "utf-8"},
        // Guessed ISO-8859-9, -7, -13 and KOI8-R: read in Windows' twins and in KOI8-U.
        {"CP1254", TURKISH, "windows-1254"},
        {"CP1253", GREEK, "windows-1253"},
        {"CP1257", LITHUANIAN, "windows-1257"},
        {"CP1257", LATVIAN, "windows-1257"},
        {"KOI8-U", UKRAINIAN, "koi8-u"},
        {"KOI8-R", RUSSIAN, "koi8-u"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const std::string own = inCodePage(c.iconvName, c.words);
        writeFile(folder / "song.zuno", songWithWords(own));
        const ProgramResult guessed = runMeldrix(folder, {"--encoding", "auto", "--utf8", "song.zuno", "guessed.mid"});
        ASSERT_EQ(guessed.exitStatus, 0) << c.guessed << guessed.out;
        // The guess is told once the lyrics are converted, with what it rests on.
        const std::string line = "The words' code page, guessed from " +
                                 std::to_string(std::count_if(own.begin(), own.end(), [](char b) { return (b & 0x80) != 0; })) +
                                 " bytes beyond ASCII: " + c.guessed + "\n";
        EXPECT_NE(guessed.out.find("Done\n" + line + "Getting MIDI"), std::string::npos)
            << guessed.out;
        EXPECT_EQ(wordsOf(readFile(folder / "guessed.mid")), c.words) << c.guessed;
        // The same bytes as with the code page named, in the song's own bytes and as a .kar file.
        for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--kar"}}) {
            std::vector<std::string> automatic = form, named = form;
            automatic.insert(automatic.end(), {"--encoding", "auto", "song.zuno", "auto.mid"});
            named.insert(named.end(), {"--encoding", c.guessed, "song.zuno", "named.mid"});
            ASSERT_EQ(runMeldrix(folder, automatic).exitStatus, 0);
            ASSERT_EQ(runMeldrix(folder, named).exitStatus, 0);
            EXPECT_EQ(readFile(folder / "auto.mid"), readFile(folder / "named.mid")) << c.guessed;
        }
        // Without --encoding, an .lrc file's words are read in the guessed code page; the MIDI
        // file keeps the song's bytes as ever.
        ASSERT_EQ(runMeldrix(folder, {"--lrc", "song.zuno", "plain.mid"}).exitStatus, 0);
        const std::vector<std::uint8_t> lrc = readFile(folder / "plain.lrc");
        std::string lrcWords;
        for (std::size_t at = 0; at < lrc.size(); ++at) {
            // The words between the time tags of the timed lines.
            if (lrc[at] == '<' || lrc[at] == '[') {
                while (at < lrc.size() && lrc[at] != '>' && lrc[at] != ']') ++at;
            } else if (lrc[at] != '\n') {
                lrcWords += static_cast<char>(lrc[at]);
            }
        }
        std::string expected = c.words;
        std::erase(expected, '\n');
        EXPECT_NE(lrcWords.find(expected), std::string::npos) << c.guessed << "\n" << lrcWords;
        EXPECT_EQ(wordsOf(readFile(folder / "plain.mid")), own) << c.guessed;
    }
}

TEST(CodePageGuess, ASongFromAPipeIsReadOnceAndGivesTheFilesOfTheSameSongOnDisk) {
    TemporaryFolder folder;
    writeFile(folder / "song.zuno", songWithWords(inCodePage("CP1251", RUSSIAN)));
    for (const char* option : {"--lrc", "--encoding"}) {
        std::vector<std::string> onDisk = {option};
        if (std::string(option) == "--encoding") onDisk.push_back("auto");
        // Bytes after the song too: read twice, a pipe would have lost the lyric section to the
        // guess, and the conversion would have read the zeros after the song as its header.
        std::string command = "(cat song.zuno; head -c 16 /dev/zero) | '" MELDRIX_EXECUTABLE "'";
        for (const std::string& word : onDisk) command += " " + word;
        command += " /dev/stdin pipe.mid";
        onDisk.insert(onDisk.end(), {"song.zuno", "disk.mid"});
        ASSERT_EQ(runMeldrix(folder, onDisk).exitStatus, 0) << option;
        const ProgramResult piped = runProgram("/bin/sh", {"-c", command}, folder.path());
        EXPECT_EQ(piped.exitStatus, 0) << option << piped.out;
        EXPECT_EQ(readFile(folder / "pipe.mid"), readFile(folder / "disk.mid")) << option;
    }
}

TEST(CodePageGuess, WhatCannotBeGuessedKeepsTheSongsBytes) {
    struct Case {
        const char* why;
        std::string words;
        std::string line;  // after the lyric stage
    };
    const Case cases[] = {
        {"plain ASCII", "Twinkle twinkle little star", "The words are plain ASCII: every code page reads them alike\n"},
        {"no words", "", "The song has no words: no code page to guess\n"},
        {"bytes no code page makes words of", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f",
         "The words' code page cannot be guessed: the MIDI file keeps their bytes, an .lrc file reads them as windows-1252\n"},
        {"a code page the program does not read (UTF-16, by its byte order mark)", std::string("\xFF\xFEH\0i\0", 6),
         "The words' code page, guessed from 2 bytes beyond ASCII (too few to be sure): UTF-16, which this program does not "
         "read: the words keep their bytes\n"},
        {"a few accented letters", inCodePage("CP1252", "Café au lait, s'il vous plaît"),
         "The words' code page, guessed from 2 bytes beyond ASCII (too few to be sure): windows-1252\n"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeFile(folder / "song.zuno", songWithWords(c.words));
        const ProgramResult plain = runMeldrix(folder, {"song.zuno", "plain.mid"});
        const ProgramResult guessed = runMeldrix(folder, {"--encoding", "auto", "song.zuno", "guessed.mid"});
        EXPECT_EQ(guessed.exitStatus, 0) << c.why;
        EXPECT_NE(guessed.out.find("Done\n" + c.line + "Getting MIDI"), std::string::npos) << c.why << guessed.out;
        EXPECT_EQ(readFile(folder / "guessed.mid"), readFile(folder / "plain.mid")) << c.why;
    }
}

TEST(CodePageGuess, ACollectionShowsEachSongsGuessInAColumn) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "songs");
    writeFile(folder / "songs/1-ru.zuno", songWithWords(inCodePage("CP1251", RUSSIAN)));
    writeFile(folder / "songs/2-jp.zuno", songWithWords(inCodePage("SHIFT_JIS", JAPANESE)));
    writeFile(folder / "songs/3-en.zuno", songWithWords("Hello"));
    writeFile(folder / "songs/4-fr.zuno", songWithWords(inCodePage("CP1252", "Café")));
    writeFile(folder / "songs/5-none.zuno", songWithWords(""));
    std::vector<std::uint8_t> cut = songWithWords(inCodePage("CP1251", RUSSIAN));
    cut.resize(cut.size() / 2);
    writeFile(folder / "songs/6-cut.zuno", cut);
    writeFile(folder / "songs/7-utf16.zuno", songWithWords(std::string("\xFF\xFEH\0i\0", 6)));
    const ProgramResult result = runMeldrix(folder, {"--encoding", "auto", "--utf8", "-j", "1", "--out-dir", "out", "songs"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, BANNER + "windows-1251   songs/1-ru.zuno\n"
                                   "shift_jis      songs/2-jp.zuno\n"
                                   "ascii          songs/3-en.zuno\n"
                                   // Too few letters to be sure, and indeed wrong: marked so.
                                   "iso-8859-2?    songs/4-fr.zuno\n"
                                   "no words       songs/5-none.zuno\n"
                                   // Guessed from the words before the cut.
                                   "windows-1251   songs/6-cut.zuno: not converted: the file ends in the music section's "
                                   "header: cut short, or not a song file\n"
                                   // A code page the program does not read: the column stays aligned,
                                   // and the line says what the detector named.
                                   "bytes kept?    songs/7-utf16.zuno: the words keep their bytes: their code page, "
                                   "guessed UTF-16, is not one this program reads\n"
                                   "7 songs: 5 converted, 1 converted with warnings, 1 failed\n");
    EXPECT_EQ(wordsOf(readFile(folder / "out/1-ru.mid")), RUSSIAN);
    EXPECT_EQ(wordsOf(readFile(folder / "out/2-jp.mid")), JAPANESE);

}

}  // namespace
}  // namespace meldrix::testing
