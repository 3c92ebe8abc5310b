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
constexpr char LINE_FEED = '\n';


}  // namespace

namespace {

// The words as their bytes, one record one event: the plain file's usual path, kept tight.
LyricTrack convertRecordByRecord(const SongWords& words, MidiFileWriter& track, Observer& observer) {
    const std::uint64_t covered = words.bytes();
    const std::uint8_t* bytes = words.records();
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
    return {progress.records(), 0, previousTick, clock.wentBack()};
}

}  // namespace

LyricTrack convertLyrics(const SongWords& words, const Options& options, MidiFileWriter& track, Observer& observer) {
    if (options.wordsEncoding == nullptr) return convertRecordByRecord(words, track, observer);
    CharacterReader characters(words, {options.wordsEncoding, options.utf8Words});
    Progress progress(observer, Section::Lyrics);
    std::int64_t previousTick = 0;
    std::int64_t tick = 0;
    std::string text;
    while (characters.next(tick, text)) {
        progress.advanceTo(characters.records());
        const std::int64_t delta = tick - previousTick;
        previousTick = tick;
        if (text.size() == 1) {
            // A Lyric meta event of one character: FF 05, text length 1, the character.
            track.append(delta, TrackEvent{{META_EVENT, META_LYRIC, 1, static_cast<std::uint8_t>(text[0])}, 4});
        } else {
            track.appendMeta(delta, META_LYRIC, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        }
    }
    return {characters.records(), characters.replaced(), characters.lastTick(), characters.timesWentBack()};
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

}  // namespace

LyricTrack convertKaraokeLyrics(const SongWords& words, const Options& options, MidiFileWriter& track, Observer& observer) {
    if (!options.title.empty()) {
        // In the words' own form: their code page, UTF-8, or (their code page unknown) the name's bytes.
        const WordsEncoding* const codePage = options.wordsEncoding;
        const std::string title = codePage == nullptr  ? titleAsBytes(options.title)
                                  : options.utf8Words ? titleInUtf8(options.title, codePage)
                                                      : titleInCodePage(titleInUtf8(options.title, codePage), *codePage);
        track.appendMeta(0, META_TEXT, bytesOf("@T" + title));
    }
    SyllableWriter writer(track);
    SyllableReader syllables(words, {options.wordsEncoding, options.utf8Words});
    Progress progress(observer, Section::Lyrics);
    for (Syllable syllable; syllables.next(syllable);) {
        progress.advanceTo(syllables.characters().records());
        writer.add(syllable.tick, std::move(syllable.text), startAfter(syllable.lineBreaksBefore));
    }
    // Records of line breaks after the last syllable.
    progress.advanceTo(syllables.characters().records());
    writer.finish();
    const CharacterReader& read = syllables.characters();
    return {read.records(), read.replaced(), read.lastTick(), read.timesWentBack()};
}


}  // namespace meldrix
