// The strict UltraStar reader the tests check the program's UltraStar songs with: what it reads
// from a song, and every rule of the format (version 1.1.0) it refuses a song for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/ultrastar_reader.h"

namespace meldrix::testing {
namespace {

// A valid song: #BPM 15 is 60 beats a minute once quadrupled, so a beat lasts one second, and
// #GAP puts beat 0 two seconds into the audio.
const std::string SONG =
    "#VERSION:1.1.0\n"      // 1
    "#TITLE:Demo\n"         // 2
    "#ARTIST:Someone\n"     // 3
    "#MP3:demo.ogg\n"       // 4
    "#AUDIO:demo.ogg\n"     // 5
    "#BPM:15\n"             // 6
    "#GAP:2000\n"           // 7
    ": 0 2 0 Hel\n"         // 8
    ": 2 2 2 lo\n"          // 9
    "- 5\n"                 // 10
    "* 6 4 -2  world\n"     // 11
    "F 10 1 5 ~\n"          // 12
    "E\n";                  // 13

// The song with its first `from` replaced by `to`; `from` must be there.
std::string with(const std::string& from, const std::string& to, const std::string& song = SONG) {
    // Only the first match is replaced, and the search is case-sensitive. For example,
    // with("Demo", ...) changes the #TITLE value, because "demo.ogg" further down is lower-case,
    // and with("1.1.0", ...) changes only the #VERSION line.
    const std::size_t at = song.find(from);
    // If the text is missing, the calling test fails and the missing text is printed. Without
    // this, a case would run against the unchanged song and fail or pass for a reason unrelated to
    // its rule.
    EXPECT_NE(at, std::string::npos) << from;
    // After the reported failure, the song is returned unchanged so the case can still run to its
    // end.
    if (at == std::string::npos) return song;
    // The result is the text before the match, then `to`, then the text after the match. For
    // example, with("- 5\n", "- 4\n") moves only the phrase end.
    return song.substr(0, at) + to + song.substr(at + from.size());
}

std::string without(const std::string& line) { return with(line, ""); }

// Returns a null pointer when the read was refused. This lets the tests tell a song from an error
// without std::get throwing std::bad_variant_access.
const UltraStarSong* songOf(const std::variant<UltraStarSong, std::string>& read) {
    return std::get_if<UltraStarSong>(&read);
}

// Returns "(read)" when there is no error, so failure messages can be printed whatever the outcome
// was.
std::string errorOf(const std::variant<UltraStarSong, std::string>& read) {
    const std::string* error = std::get_if<std::string>(&read);
    return error == nullptr ? "(read)" : *error;
}

// A single read of SONG checks the headers, the parsed numbers, the notes, the phrase ends, the
// order of body lines and the conversion from beats to seconds.
TEST(UltraStarReader, ReadsEveryPartOfAValidSong) {
    const auto read = readUltraStar(SONG);
    const UltraStarSong* song = songOf(read);
    ASSERT_NE(song, nullptr) << errorOf(read);

    // Headers are kept as key and value strings in file order. #MP3 and #AUDIO both appear even
    // though they name the same file.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"VERSION", "1.1.0"}, {"TITLE", "Demo"}, {"ARTIST", "Someone"}, {"MP3", "demo.ogg"},
        {"AUDIO", "demo.ogg"}, {"BPM", "15"}, {"GAP", "2000"}};
    EXPECT_EQ(song->headers, headers);
    // Exact comparison of doubles is safe here because 15 and 2000 are exact in binary.
    EXPECT_EQ(song->bpm, 15.0);
    EXPECT_EQ(song->gapMs, 2000.0);

    // The song yields four notes. "- 5" is a phrase end, not a note, and "E" only ends the song.
    ASSERT_EQ(song->notes.size(), 4u);
    // The text is everything after the one space that follows the pitch. "* 6 4 -2  world" has two
    // spaces there, so its text starts with a space.
    const UltraStarNote expected[] = {
        {':', 0, 2, 0, "Hel"}, {':', 2, 2, 2, "lo"}, {'*', 6, 4, -2, " world"}, {'F', 10, 1, 5, "~"}};
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(song->notes[index].type, expected[index].type);
        EXPECT_EQ(song->notes[index].start, expected[index].start);
        EXPECT_EQ(song->notes[index].length, expected[index].length);
        EXPECT_EQ(song->notes[index].pitch, expected[index].pitch);
        EXPECT_EQ(song->notes[index].text, expected[index].text);
    }
    // Phrase ends are stored as beats, kept apart from the notes.
    EXPECT_EQ(song->phraseEnds, std::vector<std::int64_t>{5});

    using Kind = UltraStarBodyLine::Kind;
    // The body lists note and phrase-end lines in file order. Each entry's index points into notes
    // or into phraseEnds, depending on its kind. For example, the third body line is phrase end 0,
    // and the line after it is note 2, not note 3.
    ASSERT_EQ(song->body.size(), 5u);
    const Kind kinds[] = {Kind::Note, Kind::Note, Kind::PhraseEnd, Kind::Note, Kind::Note};
    const std::size_t indices[] = {0, 1, 0, 2, 3};
    for (std::size_t line = 0; line < 5; ++line) {
        EXPECT_EQ(song->body[line].kind, kinds[line]) << line;
        EXPECT_EQ(song->body[line].index, indices[line]) << line;
    }

    // By hand: 2 s of gap, then 1 s a beat.
    EXPECT_DOUBLE_EQ(song->secondsAt(0), 2.0);
    // A beat lasts 60 / (15 × 4) = 1 s, so beat 6 falls at 2 s of gap plus 6 s, which is 8 s. Beat
    // 10.5 falls at 12.5 s, which shows that fractional beats are accepted.
    EXPECT_DOUBLE_EQ(song->secondsAt(6), 8.0);
    EXPECT_DOUBLE_EQ(song->secondsAt(10.5), 12.5);
}

// midiNoteOf adds 60 to the pitch. Pitches -60 and 67 land on MIDI notes 0 and 127, and the
// refusal cases use 68 and -61, just outside that range.
TEST(UltraStarReader, PitchesCountHalfStepsFromMiddleC) {
    // The format's own examples: 5 is F4, -2 is A#3; C4 is MIDI note 60.
    EXPECT_EQ(UltraStarSong::midiNoteOf(0), 60);
    EXPECT_EQ(UltraStarSong::midiNoteOf(5), 65);
    EXPECT_EQ(UltraStarSong::midiNoteOf(-2), 58);
    EXPECT_EQ(UltraStarSong::midiNoteOf(-60), 0);
    EXPECT_EQ(UltraStarSong::midiNoteOf(67), 127);
}

// Each accepted case has a reason, which SCOPED_TRACE attaches to any failure, the song text, and
// a check that runs only on a song that was read.
struct Accepted {
    const char* why;
    std::string text;
    std::function<void(const UltraStarSong&)> check;
};

// Every case is SONG changed by with or without, so it still meets every rule except the one the
// case relaxes.
TEST(UltraStarReader, ReadsWhatTheFormatAllows) {
    const Accepted cases[] = {
        {"the end of the text ends the last line", SONG.substr(0, SONG.size() - 1),
         [](const UltraStarSong& song) { EXPECT_EQ(song.notes.size(), 4u); }},
        {"empty lines and lines of spaces are ignored, after E too",
         with("#TITLE", "\n  \n#TITLE", with(": 2 2 2", "\n   \n: 2 2 2", SONG + "\n   \n\n")),
         [](const UltraStarSong& song) {
             // The blank lines change neither the note count nor the headers.
             EXPECT_EQ(song.notes.size(), 4u);
             EXPECT_EQ(song.header("TITLE"), "Demo");
         }},
        {"keys in any case are upper-cased; spaces around key and value are dropped",
         with("#TITLE:Demo", "#  title :  Demo Song  "),
         [](const UltraStarSong& song) {
             // #VERSION stays first, so the title remains at index 1. Its key is upper-cased, the
             // spaces around key and value are trimmed, and the space inside the value is kept.
             EXPECT_EQ(song.headers[1], (std::pair<std::string, std::string>{"TITLE", "Demo Song"}));
             // header() finds a key whatever case the caller asks with: "Title" finds TITLE.
             EXPECT_EQ(song.header("Title"), "Demo Song");
         }},
        {"the first colon ends the key; the value may hold more",
         with("#TITLE:Demo", "#TITLE:Re: Re: Demo"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.header("TITLE"), "Re: Re: Demo"); }},
        {"whitespace inside a value is the value's", with("#ARTIST:Someone", "#ARTIST:山田\u3000太郎 \u00A0x"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.header("ARTIST"), "山田\u3000太郎 \u00A0x"); }},
        {"#GAP is optional: beat 0 is then the audio's start", without("#GAP:2000\n"),
         [](const UltraStarSong& song) {
             // With no #GAP, gapMs is 0, header("GAP") is empty and beat 6 falls at exactly 6 s.
             EXPECT_EQ(song.gapMs, 0.0);
             EXPECT_EQ(song.header("GAP"), std::nullopt);
             EXPECT_DOUBLE_EQ(song.secondsAt(6), 6.0);
         }},
        {"#BPM and #GAP may have fractions: 12.5 is 50 beats a minute, 1.2 s a beat",
         with("#BPM:15\n#GAP:2000", "#BPM:12.5\n#GAP:250.5"),
         [](const UltraStarSong& song) {
             // A BPM of 12.5 × 4 gives 50 beats a minute, so 1.2 s a beat. Beat 10 then falls at
             // 12 s plus the 250.5 ms gap, which is 0.2505 s. EXPECT_DOUBLE_EQ allows for rounding
             // in that sum.
             EXPECT_EQ(song.bpm, 12.5);
             EXPECT_EQ(song.gapMs, 250.5);
             EXPECT_DOUBLE_EQ(song.secondsAt(10), 0.2505 + 12.0);
         }},
        {"a phrase end may have spaces after its beat", with("- 5\n", "- 5   \n"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.phraseEnds, std::vector<std::int64_t>{5}); }},
        {"a phrase end may stand right where the note above it ends", with("- 5\n", "- 4\n"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.phraseEnds, std::vector<std::int64_t>{4}); }},
        {"texts in every script, texts like markup, spaces inside and a lone space",
         with(": 0 2 0 Hel\n: 2 2 2 lo\n",
              ": 0 1 0 </title><b>&amp;\n: 1 1 0 日本語\n: 2 1 0 Ελληνικά\n: 3 1 0 عربي 😀 #1 a  b\n: 4 1 0  \n"),
         [](const UltraStarSong& song) {
             // The list holds the five replaced notes followed by the two untouched notes, "
             // world" and "~". The last replaced line ends in two spaces: the separator and then a
             // text of one space.
             const std::vector<std::string> texts = {"</title><b>&amp;", "日本語", "Ελληνικά", "عربي 😀 #1 a  b", " ", " world", "~"};
             ASSERT_EQ(song.notes.size(), texts.size());
             for (std::size_t index = 0; index < texts.size(); ++index) EXPECT_EQ(song.notes[index].text, texts[index]);
         }},
        {"every note type: normal, golden, freestyle, rap, golden rap",
         with("F 10 1 5 ~\n", "F 10 1 5 ~\nR 11 1 0 ra\nG 12 1 0 ap\n"),
         [](const UltraStarSong& song) {
             // The R and G lines are added after the F note, so they become notes 4 and 5 of six.
             ASSERT_EQ(song.notes.size(), 6u);
             EXPECT_EQ(song.notes[4].type, 'R');
             EXPECT_EQ(song.notes[5].type, 'G');
         }},
        {"pitches from MIDI note 0 to 127; the grammar allows leading zeros",
         with(": 0 2 0 Hel\n: 2 2 2 lo\n", ": 0 2 -60 Hel\n: 002 2 067 lo\n"),
         [](const UltraStarSong& song) {
             // Pitches -60 and 67 are the edges of the allowed range. The leading zeros in "002"
             // and "067" are read as 2 and 67.
             EXPECT_EQ(song.notes[0].pitch, -60);
             EXPECT_EQ(song.notes[1].start, 2);
             EXPECT_EQ(song.notes[1].pitch, 67);
         }},
        {"unknown headers are kept, in order",
         with("#TITLE", "#MELDRIX-SOURCE:a.zuno\n#TITLE"),
         [](const UltraStarSong& song) {
             // The unknown header is inserted before #TITLE, so it takes index 1. Asking for it in
             // lower case still finds it.
             EXPECT_EQ(song.headers[1], (std::pair<std::string, std::string>{"MELDRIX-SOURCE", "a.zuno"}));
             EXPECT_EQ(song.header("meldrix-source"), "a.zuno");
         }},
        {"an empty value counts as absent", with("#TITLE", "#GENRE:\n#TITLE"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.header("GENRE"), std::nullopt); }},
        {"optional headers in their syntax", with("#BPM", "#YEAR:1999\n#COVER:cover [CO].jpg\n#VIDEOGAP:-0.5\n#START:12.5\n#BPM"),
         [](const UltraStarSong& song) { EXPECT_EQ(song.header("COVER"), "cover [CO].jpg"); }},
    };
    // If a case is refused, its error is reported and check is skipped, because check needs a song
    // to look at.
    for (const Accepted& accepted : cases) {
        SCOPED_TRACE(accepted.why);
        const auto read = readUltraStar(accepted.text);
        const UltraStarSong* song = songOf(read);
        if (song == nullptr) {
            ADD_FAILURE() << errorOf(read);
            continue;
        }
        accepted.check(*song);
    }
}

// A refused case names the broken rule, the song text, and the start of the expected error. The
// error is compared only as a prefix, so the rest of the reader's wording can change.
struct Refused {
    const char* why;
    std::string text;
    std::string error;  // the line and the start of the reason
};

TEST(UltraStarReader, RefusesEachBrokenRule) {
    // This value is 2049 bytes long, one past the 2048 limit named in the expected error.
    const std::string tooLong(2049, 'x');
    const Refused cases[] = {
        // The file as text.
        {"a byte order mark", "\xEF\xBB\xBF" + SONG, "line 1: a byte order mark"},
        {"a byte that starts no UTF-8 character", with("Demo", "D\xFFmo"), "line 2: not UTF-8"},
        {"an overlong UTF-8 form", with("Demo", "\xC0\xAF"), "line 2: not UTF-8"},
        {"a UTF-16 surrogate in UTF-8", with("Demo", "\xED\xA0\x80"), "line 2: not UTF-8"},
        {"a character cut short by the end", SONG + "\xE3\x81", "line 14: not UTF-8"},
        {"a CR LF line ending", with("#TITLE:Demo\n", "#TITLE:Demo\r\n"), "line 2: a carriage return"},
        {"a lone CR", with(" lo\n", " lo\r"), "line 9: a carriage return"},
        {"a line of a tab", with(": 2 2 2", "\t\n: 2 2 2"), "line 9: a line of whitespace other than spaces"},
        // The header.
        {"a header after the first note", with(": 2 2 2", "#YEAR:1999\n: 2 2 2"), "line 9: a header line after the body"},
        {"no #VERSION", without("#VERSION:1.1.0\n"), "line 0: #VERSION is missing"},
        {"#VERSION not 1.x.y", with("1.1.0", "1.1"), "line 1: #VERSION is not of the form"},
        {"#VERSION of another major version", with("1.1.0", "2.0.0"), "line 1: #VERSION is not of the form"},
        {"#VERSION other than the one read", with("1.1.0", "1.0.0"), "line 1: #VERSION is not 1.1.0"},
        {"#VERSION not the first header", with("#VERSION:1.1.0\n#TITLE:Demo\n", "#TITLE:Demo\n#VERSION:1.1.0\n"),
         "line 2: #VERSION is not the first header"},
        {"no #TITLE", without("#TITLE:Demo\n"), "line 0: #TITLE is missing"},
        {"an empty #TITLE", with("#TITLE:Demo", "#TITLE:"), "line 0: #TITLE is missing"},
        {"a #TITLE of spaces", with("#TITLE:Demo", "#TITLE:   "), "line 0: #TITLE is missing"},
        {"no #ARTIST", without("#ARTIST:Someone\n"), "line 0: #ARTIST is missing"},
        {"no #BPM", without("#BPM:15\n"), "line 0: #BPM is missing"},
        {"#BPM 0", with("#BPM:15", "#BPM:0.0"), "line 6: #BPM is 0"},
        {"#BPM with a decimal comma", with("#BPM:15", "#BPM:12,5"), "line 6: #BPM has a decimal comma"},
        {"#BPM negative", with("#BPM:15", "#BPM:-15"), "line 6: #BPM is not a decimal"},
        {"#BPM without digits after the point", with("#BPM:15", "#BPM:15."), "line 6: #BPM is not a decimal"},
        {"#BPM without digits before the point", with("#BPM:15", "#BPM:.5"), "line 6: #BPM is not a decimal"},
        {"#BPM with an exponent", with("#BPM:15", "#BPM:1e3"), "line 6: #BPM is not a decimal"},
        {"#BPM with a word", with("#BPM:15", "#BPM:15 bpm"), "line 6: #BPM is not a decimal"},
        {"#GAP with a decimal comma", with("#GAP:2000", "#GAP:2000,5"), "line 7: #GAP has a decimal comma"},
        {"#GAP negative", with("#GAP:2000", "#GAP:-100"), "line 7: #GAP is not a decimal"},
        {"no #MP3", without("#MP3:demo.ogg\n"), "line 0: #MP3 is missing"},
        {"no #AUDIO", without("#AUDIO:demo.ogg\n"), "line 0: #AUDIO is missing"},
        {"#MP3 and #AUDIO apart", with("#AUDIO:demo.ogg", "#AUDIO:other.ogg"), "line 4: #MP3 and #AUDIO name different files"},
        {"an absolute audio path", with("demo.ogg\n#AUDIO:demo.ogg", "/tmp/demo.ogg\n#AUDIO:/tmp/demo.ogg"),
         "line 4: #MP3 is an absolute path"},
        {"a Windows drive path", with("demo.ogg\n#AUDIO:demo.ogg", "C:\\demo.ogg\n#AUDIO:C:\\demo.ogg"),
         "line 4: #MP3 is an absolute path"},
        {"a path out of the song's folder", with("demo.ogg\n#AUDIO:demo.ogg", "a/../../demo.ogg\n#AUDIO:a/../../demo.ogg"),
         "line 4: #MP3 steps out of the song's folder"},
        {"an absolute cover path", with("#BPM", "#COVER:/etc/passwd\n#BPM"), "line 6: #COVER is an absolute path"},
        {"#YEAR not four digits", with("#BPM", "#YEAR:99\n#BPM"), "line 6: #YEAR is not four digits"},
        {"a header twice", with("#ARTIST", "#title:Other\n#ARTIST"), "line 3: #TITLE again (first on line 2)"},
        {"a header without a colon", with("#TITLE:Demo", "#TITLE Demo"), "line 2: a header line without a colon"},
        {"a header without a key", with("#BPM", "#:x\n#BPM"), "line 6: a header with an empty key"},
        {"a tab before a value", with("#TITLE:Demo", "#TITLE:\tDemo"), "line 2: whitespace other than a space (U+0009)"},
        {"a no-break space after a value", with("#TITLE:Demo", "#TITLE:Demo\u00A0"), "line 2: whitespace other than a space (U+00A0)"},
        {"an ideographic space before a value", with("#TITLE:Demo", "#TITLE:\u3000デモ"), "line 2: whitespace other than a space (U+3000)"},
        {"a control character in a value", with("#TITLE:Demo", "#TITLE:De\x01mo"), "line 2: a control character (U+0001)"},
        {"a C1 control character in a value", with("#TITLE:Demo", "#TITLE:De\xC2\x9Bmo"), "line 2: a control character (U+009B)"},
        {"a value past 2048 bytes", with("#TITLE:Demo", "#TITLE:" + tooLong), "line 2: a header key or value longer than 2048"},
        // Notes.
        {"two spaces between fields", with(": 0 2 0 Hel", ":  0 2 0 Hel"), "line 8: more than one whitespace character before the start beat"},
        {"a tab between fields", with(": 0 2 0 Hel", ": 0\t2 0 Hel"), "line 8: whitespace other than a space (U+0009) before the length"},
        {"no separator after the type", with(": 0 2 0 Hel", ":0 2 0 Hel"), "line 8: no space before the start beat"},
        {"a field missing", with(": 0 2 0 Hel", ": 0 2 Hel"), "line 8: the pitch is not a whole number"},
        {"no text", with(": 0 2 0 Hel", ": 0 2 0"), "line 8: no text after the pitch"},
        {"an empty text after its space", with(": 0 2 0 Hel", ": 0 2 0 "), "line 8: no text after the pitch"},
        {"a tab before the text", with(": 0 2 0 Hel", ": 0 2 0\tHel"), "line 8: whitespace other than a space (U+0009) before the text"},
        {"a no-break space before the text", with(": 0 2 0 Hel", ": 0 2 0\u00A0Hel"), "line 8: whitespace other than a space (U+00A0) before the text"},
        {"a tab in the text", with(": 0 2 0 Hel", ": 0 2 0 He\tl"), "line 8: a control character (U+0009) in a note's text"},
        {"a negative start", with(": 2 2 2 lo", ": -1 2 2 lo"), "line 9: the start beat is not a whole number"},
        {"a fractional length", with(": 2 2 2 lo", ": 2 1.5 2 lo"), "line 9: the length is not a whole number"},
        {"a length of 0", with(": 2 2 2 lo", ": 2 0 2 lo"), "line 9: a note of length 0"},
        {"a pitch above MIDI's notes", with(": 2 2 2 lo", ": 2 2 68 lo"), "line 9: pitch 68 is outside MIDI's notes"},
        {"a pitch below MIDI's notes", with(": 2 2 2 lo", ": 2 2 -61 lo"), "line 9: pitch -61 is outside MIDI's notes"},
        {"a pitch with a plus sign", with(": 2 2 2 lo", ": 2 2 +2 lo"), "line 9: the pitch is not a whole number"},
        {"a start past 64 bits", with(": 2 2 2 lo", ": 99999999999999999999 2 2 lo"), "line 9: the start beat has more than 18 digits"},
        {"a note line indented", with(": 2 2 2 lo", " : 2 2 2 lo"), "line 9: not a header, note, phrase end or E"},
        {"an unknown note type", with(": 2 2 2 lo", "X 2 2 2 lo"), "line 9: an unknown note type 'X'"},
        {"notes out of order", with(": 0 2 0 Hel\n: 2 2 2 lo\n", ": 2 2 2 lo\n: 0 2 0 Hel\n"), "line 9: a note before the note above it"},
        {"overlapping notes", with(": 2 2 2 lo", ": 1 2 2 lo"), "line 9: a note starting inside the note above it"},
        {"a voice change", with(": 0 2 0", "P1\n: 0 2 0"), "line 8: a voice change"},
        // Phrase ends.
        {"a phrase end first", with(": 0 2 0", "- 0\n: 0 2 0"), "line 8: a phrase end before the first note"},
        {"two phrase ends in a row", with("- 5\n", "- 5\n- 5\n"), "line 11: a phrase end right after another"},
        {"a phrase end inside the note above", with("- 5\n", "- 3\n"), "line 10: a phrase end at beat 3, before the note above it ends (beat 4)"},
        {"a phrase end where the next note starts", with("- 5\n", "- 6\n"), "line 11: a note starting at or before the phrase end above it (beat 6)"},
        {"a phrase end after the last note", with("F 10 1 5 ~\n", "F 10 1 5 ~\n- 12\n"), "line 14: a phrase end after the last note"},
        {"a phrase end with a second number", with("- 5\n", "- 5 6\n"), "line 10: a second number on a phrase end"},
        {"a phrase end without a beat", with("- 5\n", "-\n"), "line 10: the line ends before the phrase end's beat"},
        {"a phrase end without its space", with("- 5\n", "-5\n"), "line 10: no space before the phrase end's beat"},
        {"a phrase end with a word", with("- 5\n", "- five\n"), "line 10: the phrase end's beat is not a whole number"},
        {"a phrase end with more after its beat", with("- 5\n", "- 5 x\n"), "line 10: more than a beat on a phrase end's line"},
        {"a tab after a phrase end's beat", with("- 5\n", "- 5\t\n"), "line 10: whitespace other than a space (U+0009) after a phrase end"},
        // The end.
        {"no E", without("E\n"), "line 12: no E line ending the song"},
        {"E with more on its line", with("E\n", "E x\n"), "line 13: E followed by more"},
        {"E with a space after it", with("E\n", "E \n"), "line 13: E followed by more"},
        {"a note after E", SONG + "\n: 20 1 0 x\n", "line 15: a line after E"},
        {"no notes at all", with(": 0 2 0 Hel\n: 2 2 2 lo\n- 5\n* 6 4 -2  world\nF 10 1 5 ~\n", ""), "line 8: E before any note"},
    };
    // Refused cases are checked one at a time, and the trace labels each failure with the case's
    // reason.
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.why);
        const auto read = readUltraStar(refused.text);
        // A song that is read is a failure. The loop moves on so that "(read)" is not compared as
        // if it were an error.
        if (songOf(read) != nullptr) {
            ADD_FAILURE() << "read, though it breaks a rule";
            continue;
        }
        const std::string error = errorOf(read);
        // Only the first part of the error, as long as the expected text, is compared. If the
        // error is shorter than expected, substr returns the whole error and the comparison fails.
        // The full error is printed whenever the comparison fails.
        EXPECT_EQ(error.substr(0, refused.error.size()), refused.error) << error;
    }
}

}  // namespace
}  // namespace meldrix::testing
