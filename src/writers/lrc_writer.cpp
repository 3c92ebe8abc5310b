#include "writers/lrc_writer.h"

#include <algorithm>

#include "text/safe_text.h"
#include "writers/piece_writer.h"

namespace meldrix {

namespace {

// The last line is shown at least this long (hundredths of a second) before the file's end.
constexpr std::int64_t LAST_LINE_HUNDREDTHS = 200;

// A time in the song in hundredths of a second, rounded to the nearest (at
// MICROSECONDS_PER_QUARTER microseconds a quarter note of TICKS_PER_QUARTER ticks).
std::int64_t hundredthsOf(std::int64_t tick) {
    constexpr std::int64_t USEC_PER_HUNDREDTH = 10000;
    constexpr std::int64_t TICK_UNITS = TICKS_PER_QUARTER * USEC_PER_HUNDREDTH;
    return (2 * tick * MICROSECONDS_PER_QUARTER + TICK_UNITS) / (2 * TICK_UNITS);
}

// A number written with at least two digits: 7 gives "07".
std::string twoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A time in hundredths of a second as .lrc files write it: "mm:ss.xx".
std::string lrcTime(std::int64_t hundredths) {
    return twoDigits(hundredths / 6000) + ":" + twoDigits(hundredths / 100 % 60) + "." + twoDigits(hundredths % 100);
}

// Words as an .lrc line shows them in every reader: "[" and "<" in the words, which readers take
// for the start of a time or a tag ("[00:30.00]", "[ar:...]", "<00:01.00>", "[Chorus]", "<i>"),
// each between two WORD JOINERs (U+2060), which no singer sees and after which no reader takes
// them for markup.
std::string withoutMarkup(const std::string& words) {
    constexpr std::string_view WORD_JOINER = "\xE2\x81\xA0";
    if (words.find_first_of("[<") == std::string::npos) return words;
    std::string text;
    for (const char c : words) {
        if (c == '[' || c == '<') {
            text.append(WORD_JOINER).append(1, c).append(WORD_JOINER);
        } else {
            text += c;
        }
    }
    return text;
}

// What opens the file: its title, the song's length, and what wrote it.
std::string lrcHeader(const std::string& title, const WordsEncoding& codePage, std::int64_t songTicks) {
    const std::int64_t seconds = (hundredthsOf(songTicks) + 50) / 100;
    // Square brackets in a title would end its tag for some readers, or look like another.
    std::string text = titleInUtf8(title, &codePage);
    std::replace(text.begin(), text.end(), '[', '(');
    std::replace(text.begin(), text.end(), ']', ')');
    return "[ti:" + text + "]\n[length:" + twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + "]\n[re:MELDRIX " +
           VERSION + "]\n";
}

}  // namespace

bool LrcWriter::finish() {
    const std::int64_t songTicks = song_.lengthTicks();
    SyllableReader syllables(song_.words, {&encoding_, true});
    PieceWriter file(sink_);
    bool first = true;
    std::int64_t lineStart = 0;      // the time the line being written started, in hundredths
    std::int64_t lastSyllable = 0;   // of the syllable before, in hundredths
    for (Syllable syllable; syllables.next(syllable);) {
        // A syllable of control characters alone adds nothing to a line (a NUL would end it for
        // some readers).
        const std::string text = withoutMarkup(wordsInLine(syllable.text));
        if (text.empty() && !first && syllable.lineBreaksBefore == 0) continue;
        const std::int64_t time = hundredthsOf(syllable.tick);
        if (first) {
            file.add(lrcHeader(title_, encoding_, songTicks));
        } else if (syllable.lineBreaksBefore != 0) {
            file.add("\n");
            // The empty lines between stanzas, each at a time of its own between the lines
            // around it: readers that key lines by time would lose one of two that share it.
            const int empty = syllable.lineBreaksBefore - 1;
            for (int line = 1; line <= empty; ++line) {
                file.add("[" + lrcTime(lastSyllable + (time - lastSyllable) * line / (empty + 1)) + "]\n");
            }
        }
        if (first || syllable.lineBreaksBefore != 0) {
            file.add("[" + lrcTime(time) + "]");
            lineStart = time;
        }
        first = false;
        if (wordTimes_) file.add("<" + lrcTime(time) + ">");
        file.add(text);
        lastSyllable = time;
    }
    if (first) return true;  // no words: no file
    file.add("\n[" + lrcTime(std::max(hundredthsOf(songTicks), lineStart + LAST_LINE_HUNDREDTHS)) + "]\n");
    return file.finish();
}

}  // namespace meldrix
