#include "convert/lyric_track.h"

#include <algorithm>
#include <string_view>

#include "convert/progress.h"

namespace meldrix {

namespace {

constexpr std::uint8_t META_EVENT = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_LYRIC = 0x05;
constexpr char CARRIAGE_RETURN = '\r';
constexpr char LINE_FEED = '\n';

static_assert(LYRIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

}  // namespace

std::uint64_t convertLyrics(const DecodedSection& section, std::uint64_t coveredLength, MidiFileWriter& track,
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
        const std::uint8_t character = record[0];
        const std::int64_t tick = clock.tickOf(record);
        const std::int64_t delta = tick - previousTick;
        previousTick = tick;
        // A Lyric meta event of one character: FF 05, text length 1, the character.
        track.append(delta, TrackEvent{{META_EVENT, META_LYRIC, 1, character}, 4});
        progress.recordConverted();
    }
    return progress.records();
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

std::uint64_t convertKaraokeLyrics(const DecodedSection& section, std::uint64_t coveredLength, const std::string& title,
                                   MidiFileWriter& track, Observer& observer) {
    if (!title.empty()) track.appendMeta(0, META_TEXT, bytesOf("@T" + title));
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::uint8_t* bytes = section.data();
    LyricClock clock;
    SyllableWriter syllables(track);
    Progress progress(observer, Section::Lyrics);

    // The syllable being gathered: its tick, its text, the line breaks before it.
    std::int64_t tick = 0;
    std::string text;
    int lineBreaks = 0;
    bool afterCarriageReturn = false;
    const auto endSyllable = [&] {
        if (text.empty()) return;
        syllables.add(tick, std::move(text), startAfter(lineBreaks));
        text.clear();
        lineBreaks = 0;
    };
    for (std::uint64_t offset = 0; offset < covered; offset += LYRIC_RECORD_SIZE) {
        // A record that starts below the produced count lies inside the zero padding at worst.
        const std::uint8_t* record = bytes + offset;
        const std::int64_t recordTick = clock.tickOf(record);
        if (recordTick != tick) endSyllable();
        tick = recordTick;
        const auto character = static_cast<char>(record[0]);
        if (character == CARRIAGE_RETURN || character == LINE_FEED) {
            endSyllable();
            // CR LF is one line break.
            if (!(character == LINE_FEED && afterCarriageReturn)) ++lineBreaks;
            afterCarriageReturn = character == CARRIAGE_RETURN;
        } else {
            text += character;
            afterCarriageReturn = false;
        }
        progress.recordConverted();
    }
    endSyllable();
    syllables.finish();
    return progress.records();
}

}  // namespace meldrix
