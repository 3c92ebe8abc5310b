// The model of a song, as every output reads it: its words as characters and syllables with their
// ticks, its music as channel events with their ticks, its length, and the time of a tick.
//
// The model is a set of views over the decoded sections, read as they are needed: a song of
// millions of records never becomes millions of objects. A view is valid while what it views
// (a DecodedSong, or the conversion that hands it to a SongWriter) lives.
//
//     std::optional<meldrix::DecodedSong> song = meldrix::readSong(bytes, observer);
//     for (meldrix::SyllableReader syllables(song->words()); syllables.next(syllable);) ...
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix {

// ---- Time

// The MIDI file's timing, and the song's: 27 ticks a quarter note, 458752 us a quarter note.
inline constexpr std::int64_t TICKS_PER_QUARTER = 27;
inline constexpr std::int64_t MICROSECONDS_PER_QUARTER = 458752;

// A tick's time in microseconds, rounded to the nearest. Exact for every tick a song reaches
// (below 2^42).
constexpr std::int64_t microsecondsAt(std::int64_t tick) {
    return (2 * tick * MICROSECONDS_PER_QUARTER + TICKS_PER_QUARTER) / (2 * TICKS_PER_QUARTER);
}

// ---- The words

// Bytes of one lyric record: the character, a byte never read, and its time in ticks as an
// unsigned 16-bit little-endian number, 0 meaning "at the time of the record before".
inline constexpr std::uint64_t LYRIC_RECORD_SIZE = 4;

// The tick of each lyric record, record after record. A time lower than the time already
// reached is taken as that time, so the records' ticks never go back.
class LyricClock {
public:
    // The tick of the record whose 4 bytes start at `record`.
    std::int64_t tickOf(const std::uint8_t* record) {
        const std::int64_t time = record[2] | (record[3] << 8);
        if (time != 0 && time >= reached_) reached_ = time;
        if (time != 0 && time < reached_) ++wentBack_;
        return reached_;
    }
    // How many records' times were lower than the time already reached.
    std::uint64_t wentBack() const { return wentBack_; }

private:
    std::int64_t reached_ = 0;
    std::uint64_t wentBack_ = 0;
};

// The lyric records of a song: a view.
class SongWords {
public:
    SongWords() = default;
    // Requires `records` to be readable for `bytes` rounded up to a whole record (a last partial
    // record reads whole, its missing bytes 0), as a decoded section is.
    SongWords(const std::uint8_t* records, std::uint64_t bytes) : records_(records), bytes_(bytes) {}

    const std::uint8_t* records() const { return records_; }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t recordCount() const { return (bytes_ + LYRIC_RECORD_SIZE - 1) / LYRIC_RECORD_SIZE; }
    bool empty() const { return bytes_ == 0; }
    // The character of each record, in order: the words' own bytes. The first `records` of them
    // with a limit.
    std::string characterBytes(std::uint64_t records = std::numeric_limits<std::uint64_t>::max()) const;
    // The tick of the last record (0 for none).
    std::int64_t lastTick() const;

private:
    const std::uint8_t* records_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// How the words are read: their code page, when known (a character of several bytes is taken
// whole), and whether each character is given in UTF-8 (a character that is none of the code
// page as U+FFFD) rather than as its bytes.
struct WordsReading {
    const WordsEncoding* encoding = nullptr;
    bool utf8 = false;
};

// The words' characters, record after record. With the code page known, the bytes of one
// character of several (one a record) are taken together, at the tick of the first; the records
// they come from still move the clock.
class CharacterReader {
public:
    CharacterReader(const SongWords& words, WordsReading reading)
        : words_(words), encoding_(reading.encoding), utf8_(reading.utf8 && reading.encoding != nullptr) {}

    // The next character's tick and text; false when none is left.
    bool next(std::int64_t& tick, std::string& text);

    std::uint64_t records() const { return offset_ / LYRIC_RECORD_SIZE; }  // read so far
    std::uint64_t replaced() const { return replaced_; }  // characters given as U+FFFD
    std::int64_t lastTick() const { return lastTick_; }
    std::uint64_t timesWentBack() const { return clock_.wentBack(); }

private:
    SongWords words_;
    const WordsEncoding* encoding_;
    bool utf8_;
    LyricClock clock_;
    std::uint64_t offset_ = 0;
    std::uint64_t replaced_ = 0;
    std::int64_t lastTick_ = 0;
};

// A syllable: the characters that share a tick, a line break among them (CR, LF or CR LF)
// ending one and part of none.
struct Syllable {
    std::int64_t tick = 0;
    std::string text;
    int lineBreaksBefore = 0;  // since the syllable before: 1 starts a line, 2 or more a paragraph
    bool startsLine() const { return lineBreaksBefore >= 1; }
    bool startsParagraph() const { return lineBreaksBefore >= 2; }
};

// The syllables of the words, one after the other.
class SyllableReader {
public:
    explicit SyllableReader(const SongWords& words, WordsReading reading = {}) : characters_(words, reading) {}

    // The next syllable; false when none is left.
    bool next(Syllable& syllable);

    const CharacterReader& characters() const { return characters_; }

private:
    CharacterReader characters_;
    // The character read past the syllable before, which starts the next one.
    bool held_ = false;
    std::int64_t heldTick_ = 0;
    std::int64_t tick_ = 0;  // of the syllable being gathered
    std::string heldCharacter_;
    int lineBreaks_ = 0;  // before the syllable being gathered
    bool afterCarriageReturn_ = false;
};

// ---- The music

// Bytes of one music record: delta (ticks since the record before), duration (of a note), kind,
// data1, data2.
inline constexpr std::uint64_t MUSIC_RECORD_SIZE = 5;

// One music record as an event of the song.
struct MusicEvent {
    enum class Kind {
        Note,          // kinds 00-0F: a note on channel kind & 0x0F, `length` ticks long
        Control,       // B0-BF: a control change
        Program,       // C0-CF: a program change (data1 only)
        PitchBend,     // E0-EF
        Unrecognised,  // any other kind: no event
    };
    Kind kind = Kind::Unrecognised;
    std::int64_t tick = 0;    // the sum of the deltas up to this record
    std::uint8_t kindByte = 0;
    std::uint8_t channel = 0;  // 0-15
    std::uint8_t data1 = 0;    // clamped to 0x7F, as the MIDI file holds it
    std::uint8_t data2 = 0;    // clamped to 0x7F
    std::int64_t length = 0;   // a note's duration in ticks; 0 for the other kinds
};

// The music records of a song: a view.
class SongMusic {
public:
    SongMusic() = default;
    // Requires `records` to be readable for `bytes` rounded up to a whole record.
    SongMusic(const std::uint8_t* records, std::uint64_t bytes) : records_(records), bytes_(bytes) {}

    const std::uint8_t* records() const { return records_; }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t recordCount() const { return (bytes_ + MUSIC_RECORD_SIZE - 1) / MUSIC_RECORD_SIZE; }
    // When the music ends: the last record's tick, or the end of a note that sounds past it.
    std::int64_t endTick() const;

private:
    const std::uint8_t* records_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// The music's events, record after record.
class MusicReader {
public:
    explicit MusicReader(const SongMusic& music) : music_(music) {}
    // The next record's event; false when none is left.
    bool next(MusicEvent& event);

private:
    SongMusic music_;
    std::uint64_t offset_ = 0;
    std::int64_t clock_ = 0;
};

// ---- The song

struct Song {
    SongWords words;
    SongMusic music;
    // The song's length in ticks: its last syllable, or the end of its last note if later.
    std::int64_t lengthTicks() const { return std::max(words.lastTick(), music.endTick()); }
};

// ---- The melody

// How far (in ticks, before or after) a melody note may start from its syllable and still be
// taken as sung on it: the words and the music of a song are timed by hand.
inline constexpr std::int64_t MELODY_SLACK_TICKS = 1;

// The channel that carries the sung melody, as the words follow it.
struct Melody {
    int channel = -1;  // 0-15; -1 when no channel carries it
    std::uint64_t syllables = 0;         // the syllables of the words
    std::uint64_t syllablesOnNotes = 0;  // of them, sung on a note of the channel (see SungSyllableReader)
    bool found() const { return channel >= 0; }
};

// Finds the melody (the words read as `reading` says, which decides which syllables are
// visible): of the channels other than the drums' (channel 10, numbered 9 here), the one most of
// whose single notes start with the syllables. A chord (several notes starting at once) follows
// no voice, nor does a bass (a channel whose notes average below C3). Among the channels that
// follow the syllables almost as well as the best (a chord's top line on the same beats), the
// highest sounding wins. None when the best follows fewer than a third of the syllables.
Melody findMelody(const Song& song, WordsReading reading = {});

// One note sung on a syllable: from `start` to `end` (ticks, end > start), at a MIDI pitch;
// no pitch for a syllable sung on no note of the melody.
struct SungNote {
    std::int64_t start = 0;
    std::int64_t end = 0;
    int pitch = -1;  // 0-127; -1 for none
};

// A syllable with the melody under it: its first note starts at the syllable's tick, on the
// melody's note sounding then (or starting within MELODY_SLACK_TICKS); each melody note that
// starts after it, before the next syllable, continues the syllable (a melisma). The notes never
// overlap and end by the next syllable's tick; a syllable on no note has one note without pitch,
// up to the next syllable (a half note at most). A syllable that shares its tick with the one
// before (a line break between them) is joined to it, a space between.
struct SungSyllable {
    Syllable syllable;
    std::vector<SungNote> notes;  // at least one; at most MAX_NOTES_PER_SYLLABLE
    bool onMelody() const { return notes.front().pitch >= 0; }
};

// The most notes one syllable is sung on: a run of more than this is held on the last.
inline constexpr std::size_t MAX_NOTES_PER_SYLLABLE = 64;

// The syllables of the words with the melody under them, one after the other, reading the words
// and the music once. Syllables without a visible character (control characters alone) are left
// out, their line breaks kept for the next.
class SungSyllableReader {
public:
    SungSyllableReader(const Song& song, WordsReading reading, int melodyChannel);
    bool next(SungSyllable& sung);

private:
    bool nextVisible(Syllable& syllable);
    // The melody's next note, read ahead; false when none is left.
    bool peekNote();

    SyllableReader syllables_;
    MusicReader music_;
    int channel_;
    bool utf8_;
    bool haveNext_ = false;  // a syllable read ahead: the next one's tick ends this one
    Syllable next_;
    bool notePeeked_ = false;
    SungNote peeked_;
    SungNote sounding_;  // the latest melody note started so far (pitch -1 before the first)
};

// ---- What is made of a song

// Something made from a song as a conversion reads it, beside the MIDI file (an .lrc file, a
// page's summary of the song): the conversion hands it the words once the lyric section is
// decoded and their code page chosen, then the song once its music is decoded, then asks it to
// finish once the MIDI file is complete. Nothing is handed to it after a stop.
class SongWriter {
public:
    virtual ~SongWriter() = default;
    // Whether music() needs the words beside the music: the lyric section is then kept, until
    // finish(), rather than released before the music section is read.
    virtual bool needsWordsWithMusic() const { return false; }
    // The words, and how the conversion reads them.
    virtual void words(const SongWords& /*words*/, WordsReading /*reading*/) {}
    // The song, its music decoded; its words empty unless needsWordsWithMusic(). The song's views
    // stay valid until finish() returns.
    virtual void music(const Song& /*song*/) {}
    // After the MIDI file is complete. False if what it writes to failed (Outcome::SinkFailed).
    virtual bool finish() { return true; }
};

// A song read and decoded, holding its sections. Move-only.
class DecodedSong {
public:
    DecodedSong(DecodedSong&&) noexcept;
    DecodedSong& operator=(DecodedSong&&) noexcept;
    ~DecodedSong();

    Song song() const;

    struct Sections;  // the decoded bytes

private:
    friend std::optional<DecodedSong> readSong(SongReader& song, Observer& observer);
    explicit DecodedSong(std::unique_ptr<Sections> sections);
    std::unique_ptr<Sections> sections_;
};

// Reads and decodes both sections of a song, telling `observer` of each step as a conversion
// does up to its Converting stages (which it never starts). Nothing when the song stops before
// its music is decoded (observer.stopped says why). Requires nothing of the bytes; throws
// nothing (running out of memory is a stop).
std::optional<DecodedSong> readSong(SongReader& song, Observer& observer);
std::optional<DecodedSong> readSong(std::span<const std::uint8_t> song, Observer& observer);

}  // namespace meldrix
