#include "convert/lyric_track.h"

#include <algorithm>
#include <string_view>

#include "convert/progress.h"
#include "text/safe_text.h"
#include "meldrix/utf8.h"

namespace meldrix {

namespace {

constexpr std::uint8_t META_EVENT = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_LYRIC = 0x05;
constexpr char CARRIAGE_RETURN = '\r';
constexpr char LINE_FEED = '\n';

static_assert(LYRIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::size_t MAX_CHARACTER_BYTES = 4;

// The words' characters, record after record, each counted as converted. With the code page
// known, the bytes of one character of several (one a record) are taken together, at the tick
// of the first; the records they come from still move the clock.
class LyricCharacters {
public:
    LyricCharacters(const DecodedSection& section, std::uint64_t coveredLength, const Options& options,
                    Observer& observer)
        // Never read a record that starts past the produced bytes, whatever the caller passes.
        : bytes_(section.data()), covered_(std::min(coveredLength, section.produced())),
          encoding_(options.wordsEncoding), utf8_(options.utf8Words && options.wordsEncoding != nullptr),
          progress_(observer, Section::Lyrics) {}

    // The next character's tick and text (its bytes, or UTF-8); false when none is left.
    bool next(std::int64_t& tick, std::string& text) {
        if (offset_ >= covered_) return false;
        // A record that starts below the produced count lies inside the zero padding at worst.
        tick = clock_.tickOf(bytes_ + offset_);
        lastTick_ = tick;
        std::uint8_t character[MAX_CHARACTER_BYTES] = {bytes_[offset_]};
        std::size_t length = 1;
        if (encoding_ != nullptr) {
            std::size_t available = 1;
            while (available < MAX_CHARACTER_BYTES && offset_ + available * LYRIC_RECORD_SIZE < covered_) {
                character[available] = bytes_[offset_ + available * LYRIC_RECORD_SIZE];
                ++available;
            }
            length = std::clamp<std::size_t>(encoding_->characterLength({character, available}), 1, available);
        }
        for (std::size_t taken = 0; taken < length; ++taken) {
            if (taken != 0) clock_.tickOf(bytes_ + offset_);
            offset_ += LYRIC_RECORD_SIZE;
            progress_.recordConverted();
        }
        const std::span<const std::uint8_t> bytes(character, length);
        if (!utf8_) {
            text.assign(bytes.begin(), bytes.end());
        } else if (std::optional<std::string> utf8 = encoding_->toUtf8(bytes)) {
            text = std::move(*utf8);
        } else {
            text = REPLACEMENT_CHARACTER;
            ++replaced_;
        }
        return true;
    }

    // Records converted so far, and characters written as U+FFFD for not being of the code page.
    std::uint64_t records() const { return progress_.records(); }
    std::uint64_t replaced() const { return replaced_; }
    std::int64_t lastTick() const { return lastTick_; }

private:
    const std::uint8_t* bytes_;
    std::uint64_t covered_;
    const WordsEncoding* encoding_;
    bool utf8_;
    Progress progress_;
    LyricClock clock_;
    std::uint64_t offset_ = 0;
    std::uint64_t replaced_ = 0;
    std::int64_t lastTick_ = 0;
};

}  // namespace

namespace {

// The words as their bytes, one record one event: the plain file's usual path, kept tight.
LyricTrack convertRecordByRecord(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
                                 Observer& observer) {
    // Never read a record that starts past the produced bytes, whatever the caller passes.
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::uint8_t* bytes = section.data();
    LyricClock clock;
    std::int64_t previousTick = 0;
    Progress progress(observer, Section::Lyrics);
    for (std::uint64_t offset = 0; offset < covered; offset += LYRIC_RECORD_SIZE) {
        // A record that starts below the produced count lies inside the zero padding at worst.
        const std::uint8_t* record = bytes + offset;
        const std::int64_t tick = clock.tickOf(record);
        // A Lyric meta event of one character: FF 05, text length 1, the character.
        track.append(tick - previousTick, TrackEvent{{META_EVENT, META_LYRIC, 1, record[0]}, 4});
        previousTick = tick;
        progress.recordConverted();
    }
    return {progress.records(), 0, previousTick};
}

}  // namespace

LyricTrack convertLyrics(const DecodedSection& section, std::uint64_t coveredLength, const Options& options,
                         MidiFileWriter& track, Observer& observer) {
    if (options.wordsEncoding == nullptr) return convertRecordByRecord(section, coveredLength, track, observer);
    LyricCharacters characters(section, coveredLength, options, observer);
    std::int64_t previousTick = 0;
    std::int64_t tick = 0;
    std::string text;
    while (characters.next(tick, text)) {
        const std::int64_t delta = tick - previousTick;
        previousTick = tick;
        if (text.size() == 1) {
            // A Lyric meta event of one character: FF 05, text length 1, the character.
            track.append(delta, TrackEvent{{META_EVENT, META_LYRIC, 1, static_cast<std::uint8_t>(text[0])}, 4});
        } else {
            track.appendMeta(delta, META_LYRIC, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        }
    }
    return {characters.records(), characters.replaced(), characters.lastTick()};
}

// ---- For karaoke players

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Where a syllable stands in the text: after how many line breaks since the syllable before.
enum class Start { InLine, NewLine, NewParagraph };

Start startAfter(int lineBreaks) {
    if (lineBreaks == 0) return Start::InLine;
    return lineBreaks == 1 ? Start::NewLine : Start::NewParagraph;
}

// The Text event of a syllable in the .kar convention. Readers of the convention look at its
// first byte alone: "/" starts a line, "\" a paragraph, and "@" makes the event a header line
// ("@T" a title) whose words are not shown. So a syllable without a mark of its own that starts
// with one of these gets a space before it: readers show the character, now second, as part of
// the words, a space's width further on, at the syllable's own tick. A space is the same byte
// in every character set the words may be in and no reader takes it for a mark; a look-alike
// would need bytes outside ASCII, read differently in each character set, and moving the
// character onto the syllable before would light it up with that syllable. Behind a mark, the
// character is the syllable's first and is shown as it is.
std::string textEventOf(Start start, const std::string& syllable) {
    if (start == Start::NewLine) return "/" + syllable;
    if (start == Start::NewParagraph) return "\\" + syllable;
    const bool looksLikeAMark =
        !syllable.empty() && (syllable.front() == '/' || syllable.front() == '\\' || syllable.front() == '@');
    return looksLikeAMark ? " " + syllable : syllable;
}

// Turns syllables into the track's events. A syllable is written once the next one is known,
// as its Lyric event ends with the line break that follows it.
class SyllableWriter {
public:
    explicit SyllableWriter(MidiFileWriter& track) : track_(track) {}

    void add(std::int64_t tick, std::string text, Start start) {
        if (held_) write(start);
        held_ = true;
        heldTick_ = tick;
        heldText_ = std::move(text);
        // The song's first syllable opens the text: it needs no mark.
        heldStart_ = first_ ? Start::InLine : start;
        first_ = false;
    }

    void finish() {
        if (held_) write(Start::InLine);
        held_ = false;
    }

private:
    void write(Start next) {
        const std::string text = textEventOf(heldStart_, heldText_);
        std::string lyric = heldText_;
        if (next == Start::NewLine) lyric += LINE_FEED;
        if (next == Start::NewParagraph) lyric += std::string(2, LINE_FEED);
        track_.appendMeta(heldTick_ - writtenTick_, META_TEXT, bytesOf(text));
        track_.appendMeta(0, META_LYRIC, bytesOf(lyric));
        writtenTick_ = heldTick_;
    }

    MidiFileWriter& track_;
    bool first_ = true;
    bool held_ = false;
    std::int64_t heldTick_ = 0;
    std::string heldText_;
    Start heldStart_ = Start::InLine;
    std::int64_t writtenTick_ = 0;
};

}  // namespace

void writeKaraokeHeader(MidiFileWriter& track) {
    for (const std::string_view line : {"@KMIDI KARAOKE FILE", "@V0100", "@IConverted by MELDRIX"}) {
        track.appendMeta(0, META_TEXT, bytesOf(line));
    }
}

namespace {

// A title in UTF-8, in the words' code page: a character it lacks becomes "?".
std::string titleInCodePage(std::string_view title, const WordsEncoding& encoding) {
    std::string converted;
    while (!title.empty()) {
        const std::size_t length = std::max<std::size_t>(firstUtf8Character(title).length, 1);
        converted += encoding.fromUtf8(title.substr(0, length)).value_or("?");
        title.remove_prefix(length);
    }
    return converted;
}

// Calls visit(tick, text, line breaks before it) for each syllable of the words: the characters
// that share a tick, a line break among them (CR, LF or CR LF) ending one and part of none.
template <typename Visit>
LyricTrack forEachSyllable(const DecodedSection& section, std::uint64_t coveredLength, const Options& options,
                           Observer& observer, const Visit& visit) {
    LyricCharacters characters(section, coveredLength, options, observer);
    // The syllable being gathered: its tick, its text, the line breaks before it.
    std::int64_t tick = 0;
    std::string text;
    int lineBreaks = 0;
    bool afterCarriageReturn = false;
    const auto endSyllable = [&] {
        if (text.empty()) return;
        visit(tick, std::move(text), lineBreaks);
        text.clear();
        lineBreaks = 0;
    };
    std::int64_t characterTick = 0;
    std::string character;
    while (characters.next(characterTick, character)) {
        if (characterTick != tick) endSyllable();
        tick = characterTick;
        const bool carriageReturn = character.size() == 1 && character[0] == CARRIAGE_RETURN;
        const bool lineFeed = character.size() == 1 && character[0] == LINE_FEED;
        if (carriageReturn || lineFeed) {
            endSyllable();
            // CR LF is one line break.
            if (!(lineFeed && afterCarriageReturn)) ++lineBreaks;
            afterCarriageReturn = carriageReturn;
        } else {
            text += character;
            afterCarriageReturn = false;
        }
    }
    endSyllable();
    return {characters.records(), characters.replaced(), characters.lastTick()};
}

// A time in the song in hundredths of a second, rounded to the nearest (at
// TEMPO_USEC_PER_QUARTER microseconds a quarter note of TICKS_PER_QUARTER ticks).
std::int64_t hundredthsOf(std::int64_t tick) {
    constexpr std::int64_t USEC_PER_HUNDREDTH = 10000;
    constexpr std::int64_t TICK_UNITS = TICKS_PER_QUARTER * USEC_PER_HUNDREDTH;
    return (2 * tick * TEMPO_USEC_PER_QUARTER + TICK_UNITS) / (2 * TICK_UNITS);
}

// A number written with at least two digits: 7 gives "07".
std::string twoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A time as .lrc files write it: "mm:ss.xx".
std::string lrcTime(std::int64_t tick) {
    const std::int64_t hundredths = hundredthsOf(tick);
    return twoDigits(hundredths / 6000) + ":" + twoDigits(hundredths / 100 % 60) + "." + twoDigits(hundredths % 100);
}

}  // namespace

LyricTrack convertKaraokeLyrics(const DecodedSection& section, std::uint64_t coveredLength, const Options& options,
                                MidiFileWriter& track, Observer& observer) {
    if (!options.title.empty()) {
        // In the words' own form: their code page, UTF-8, or (their code page unknown) the name's bytes.
        const WordsEncoding* const codePage = options.wordsEncoding;
        const std::string title = codePage == nullptr  ? titleAsBytes(options.title)
                                  : options.utf8Words ? titleInUtf8(options.title, codePage)
                                                      : titleInCodePage(titleInUtf8(options.title, codePage), *codePage);
        track.appendMeta(0, META_TEXT, bytesOf("@T" + title));
    }
    SyllableWriter syllables(track);
    const LyricTrack made = forEachSyllable(section, coveredLength, options, observer,
                                            [&](std::int64_t tick, std::string text, int lineBreaks) {
                                                syllables.add(tick, std::move(text), startAfter(lineBreaks));
                                            });
    syllables.finish();
    return made;
}

bool writeTimedLyrics(const DecodedSection& section, std::uint64_t coveredLength, const WordsEncoding& encoding,
                      const std::string& header, TextSink& sink) {
    // The text goes to the sink in pieces of about this size: memory stays flat however long the song.
    constexpr std::size_t PIECE_BYTES = 64 * 1024;
    Options options;
    options.wordsEncoding = &encoding;
    options.utf8Words = true;
    Observer quiet;  // the records were counted once already, by the lyric track
    std::string lines;
    bool first = true;
    bool written = true;
    forEachSyllable(section, coveredLength, options, quiet, [&](std::int64_t tick, const std::string& syllable, int lineBreaks) {
        // A syllable of control characters alone adds nothing to a line (a NUL would end it for
        // some readers).
        const std::string text = wordsInLine(syllable);
        if (text.empty() && !first && lineBreaks == 0) return;
        const std::string time = lrcTime(tick);
        if (first) lines = header;
        if (first || lineBreaks != 0) {
            if (!first) lines += '\n';
            // An empty line of the song stays an empty line, at the time the next one starts.
            for (int empty = 1; !first && empty < lineBreaks; ++empty) lines += "[" + time + "]\n";
            lines += "[" + time + "]";
        }
        first = false;
        lines += "<" + time + ">";
        if (lines.size() + text.size() < PIECE_BYTES) {
            lines += text;
        } else {
            // A long syllable goes to the sink as it is, not copied first.
            written = written && sink.write(lines) && sink.write(text);
            lines.clear();
        }
    });
    if (!first) lines += '\n';
    return written && (lines.empty() || sink.write(lines));
}

std::string wordBytes(const DecodedSection& section, std::uint64_t coveredLength) {
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    std::string words;
    words.reserve(static_cast<std::size_t>((covered + LYRIC_RECORD_SIZE - 1) / LYRIC_RECORD_SIZE));
    for (std::uint64_t offset = 0; offset < covered; offset += LYRIC_RECORD_SIZE) {
        words += static_cast<char>(section.data()[offset]);
    }
    return words;
}

std::string lrcHeader(const std::string& title, const WordsEncoding& codePage, std::int64_t songTicks) {
    const std::int64_t seconds = (hundredthsOf(songTicks) + 50) / 100;
    // Square brackets in a title would end its tag for some readers, or look like another.
    std::string text = titleInUtf8(title, &codePage);
    std::replace(text.begin(), text.end(), '[', '(');
    std::replace(text.begin(), text.end(), ']', ')');
    return "[ti:" + text + "]\n[length:" + twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) +
           "]\n[re:MELDRIX " + VERSION + "]\n";
}

}  // namespace meldrix
