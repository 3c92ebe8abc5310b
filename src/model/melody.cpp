// The sung melody of a song: which channel the words follow, and the notes each syllable is sung on.
#include <array>

#include "meldrix/song.h"
#include "text/safe_text.h"

namespace meldrix {

namespace {

constexpr int DRUM_CHANNEL = 9;  // channel 10 as users number them
constexpr int CHANNELS = 16;
// A channel whose notes average below C3 is a bass line, never the voice: without it, a bass
// on the syllables' beats would be taken for the melody of a song whose melody is not in the music.
constexpr std::uint64_t LOWEST_MELODY_PITCH = 48;
// A syllable on no melody note is sung freely up to the next syllable, for a half note at most.
constexpr std::int64_t FREE_NOTE_TICKS = 2 * TICKS_PER_QUARTER;

// A note that sounds: one with a length and a velocity (a velocity of 0 is a note-off).
bool sounds(const MusicEvent& event) {
    return event.kind == MusicEvent::Kind::Note && event.length > 0 && event.data2 > 0;
}

// The syllable's text as an output shows it: in UTF-8, control characters left out and a tab as
// a space; as bytes, the bytes below 0x20 and DEL alike.
std::string visibleText(const std::string& text, bool utf8) {
    if (utf8) return wordsInLine(text);
    std::string visible;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t') {
            visible += ' ';
        } else if (byte >= 0x20 && byte != 0x7F) {
            visible += c;
        }
    }
    return visible;
}

}  // namespace

SungSyllableReader::SungSyllableReader(const Song& song, WordsReading reading, int melodyChannel)
    : syllables_(song.words, reading), music_(song.music), channel_(melodyChannel),
      utf8_(reading.utf8 && reading.encoding != nullptr) {}

bool SungSyllableReader::nextVisible(Syllable& syllable) {
    int lineBreaks = 0;
    while (syllables_.next(syllable)) {
        lineBreaks += syllable.lineBreaksBefore;
        syllable.text = visibleText(syllable.text, utf8_);
        if (!syllable.text.empty()) {
            syllable.lineBreaksBefore = lineBreaks;
            return true;
        }
    }
    return false;
}

bool SungSyllableReader::peekNote() {
    if (notePeeked_) return true;
    if (channel_ < 0) return false;
    for (MusicEvent event; music_.next(event);) {
        if (sounds(event) && event.channel == channel_) {
            peeked_ = {event.tick, event.tick + event.length, event.data1};
            return notePeeked_ = true;
        }
    }
    return false;
}

bool SungSyllableReader::next(SungSyllable& sung) {
    if (!haveNext_ && !nextVisible(next_)) return false;
    sung.syllable = std::move(next_);
    // A syllable at the same tick (after a line break) could not be sung apart from this one.
    while ((haveNext_ = nextVisible(next_)) && next_.tick == sung.syllable.tick) {
        sung.syllable.text += ' ';
        sung.syllable.text += next_.text;
    }
    const std::int64_t start = sung.syllable.tick;
    // The melody note sounding at the syllable: the latest to start by then (the highest of a chord).
    while (peekNote() && peeked_.start <= start + MELODY_SLACK_TICKS) {
        if (peeked_.start != sounding_.start || peeked_.pitch > sounding_.pitch) sounding_ = peeked_;
        notePeeked_ = false;
    }
    sung.notes.clear();
    if (sounding_.pitch < 0 || sounding_.end <= start) {
        const std::int64_t end = haveNext_ ? std::min(next_.tick, start + FREE_NOTE_TICKS) : start + TICKS_PER_QUARTER;
        sung.notes.push_back({start, end, -1});
        return true;
    }
    // The last syllable lasts as long as its note.
    const std::int64_t end = haveNext_ ? next_.tick : sounding_.end;
    sung.notes.push_back({start, std::min(sounding_.end, end), sounding_.pitch});
    // The melody notes that start before the next syllable continue this one.
    while (peekNote() && peeked_.start < end) {
        const SungNote note{peeked_.start, std::min(peeked_.end, end), peeked_.pitch};
        notePeeked_ = false;
        if (note.start != sounding_.start || note.pitch > sounding_.pitch) sounding_ = peeked_;
        SungNote& before = sung.notes.back();
        if (note.start == before.start) {
            // A chord: its highest note is sung.
            if (note.pitch > before.pitch) before = note;
            continue;
        }
        before.end = std::min(before.end, note.start);
        if ((note.pitch == before.pitch && before.end == note.start) || sung.notes.size() == MAX_NOTES_PER_SYLLABLE) {
            // The same pitch again, or a run too long to sing: held on.
            before.end = std::max(before.end, note.end);
            continue;
        }
        sung.notes.push_back(note);
    }
    return true;
}

Melody findMelody(const Song& song, WordsReading reading) {
    Melody melody;
    // For each channel: its latest onset (the tick its last note started) and how many notes
    // started then; how many syllables started with a single note of it; its notes' pitches.
    struct Channel {
        std::int64_t onset = -1;
        int notesAtOnset = 0;
        std::uint64_t syllablesFollowed = 0;
        std::uint64_t notes = 0;
        std::uint64_t pitchSum = 0;
    };
    std::array<Channel, CHANNELS> channels{};
    MusicReader music(song.music);
    MusicEvent event;
    bool haveEvent = music.next(event);
    SungSyllableReader syllables(song, reading, -1);
    for (SungSyllable sung; syllables.next(sung);) {
        ++melody.syllables;
        const std::int64_t tick = sung.syllable.tick;
        for (; haveEvent && event.tick <= tick + MELODY_SLACK_TICKS; haveEvent = music.next(event)) {
            if (!sounds(event) || event.channel == DRUM_CHANNEL) continue;
            Channel& channel = channels.at(event.channel);
            channel.notesAtOnset = channel.onset == event.tick ? channel.notesAtOnset + 1 : 1;
            channel.onset = event.tick;
            ++channel.notes;
            channel.pitchSum += event.data1;
        }
        for (Channel& channel : channels) {
            if (channel.onset >= tick - MELODY_SLACK_TICKS && channel.notesAtOnset == 1) ++channel.syllablesFollowed;
        }
    }
    for (Channel& channel : channels) {
        if (channel.pitchSum < LOWEST_MELODY_PITCH * channel.notes) channel.syllablesFollowed = 0;
    }
    std::uint64_t best = 0;
    for (const Channel& channel : channels) best = std::max(best, channel.syllablesFollowed);
    if (best == 0 || 3 * best < melody.syllables) return melody;
    // Of the channels within a tenth of the best, the highest on average (pitchSum / notes,
    // compared as fractions).
    const Channel* chosen = nullptr;
    for (const Channel& channel : channels) {
        if (10 * channel.syllablesFollowed < 9 * best) continue;
        if (chosen == nullptr || channel.pitchSum * chosen->notes > chosen->pitchSum * channel.notes) chosen = &channel;
    }
    melody.channel = static_cast<int>(chosen - channels.data());
    SungSyllableReader sung(song, reading, melody.channel);
    for (SungSyllable syllable; sung.next(syllable);) melody.syllablesOnNotes += syllable.onMelody() ? 1U : 0U;
    return melody;
}

}  // namespace meldrix
