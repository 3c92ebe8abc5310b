// MELDRIX: karaoke song files (ZUNO) to Standard MIDI Files.
//
// A song file holds a lyric section and then a music section, each a 12-byte header (two
// big-endian lengths) and an LZW stream with fixed 12-bit codes. A conversion decodes both and
// makes a format-1 MIDI file of two tracks: the lyric records as Lyric meta events, then the
// music records as channel events with a note-off for every note.
//
// The library is plain standard C++: it reads the song through a SongReader, writes the MIDI file
// through a MidiSink, and tells what happens through an Observer, as it happens. It prints
// nothing, opens no file, starts no thread and keeps no state between calls.
//
//     std::vector<std::uint8_t> song = ...;            // the bytes of a .zuno file
//     std::vector<std::uint8_t> midi;
//     if (meldrix::convertSong(song, midi).converted()) save(midi);  // the bytes of a .mid file
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace meldrix {

// The version of the library and of the program, in the banner and in the .lrc files they write.
inline constexpr const char* VERSION = "1.0.0";

// The two sections of a song file, in file order.
enum class Section { Lyrics, Music };

// The steps of one section, in the order they start. For each section the observer hears
// stageStarted for each step reached, in this order.
enum class Stage {
    CompressedLength,  // reading the header's first length field
    DecodedLength,     // reading the header's second length field
    ReadingStream,     // reading the compressed stream
    Decoding,          // decoding it
    Converting,        // turning the decoded records into track events
};

enum class LengthField { Compressed, Decoded };

// Why a conversion stopped before making a MIDI file.
enum class StopReason {
    EndOfFileInHeader,  // the song file ends before a length field
    NegativeLength,     // a length field is negative (above 0x7FFFFFFF read unsigned)
    TrackTooLong,       // a track passes what a MIDI track chunk or a delta time can hold
    OutOfMemory,        // memory ran out; everything the run held is released
    NoConverter,        // the caller's WordsGuess had no converter for the code page it chose
};

struct Stop {
    StopReason reason;
    Section section = Section::Lyrics;    // where it stopped
    LengthField field = LengthField::Compressed;  // for the two header reasons
    std::uint32_t value = 0;              // for NegativeLength: the field as read
};

// Why a decode ended before its stream did. Decoding stops there; the bytes decoded before it
// are kept and converted.
struct DecoderFinding {
    enum class Kind {
        InvalidCode,  // a code above the next table entry
        BrokenChain,  // a chain of codes that leads back into itself
    };
    Kind kind;
    std::uint64_t offset = 0;    // InvalidCode: stream bytes taken in so far
    std::uint32_t code = 0;      // InvalidCode: the code read
    std::uint32_t nextCode = 0;  // InvalidCode: the entry the code should not pass
};

// Something odd about one record; the conversion goes on with the next one.
struct RecordFinding {
    enum class Kind {
        UnrecognisedKind,  // a music record of no known kind: no event is written for it, and its
                           // ticks go into the next delta time written
        GapOutOfRange,     // a note-off gap below 0 or above 300 ticks; written all the same
    };
    Kind kind;
    std::uint64_t record = 0;  // index of the record in its section, from 0
    std::uint8_t kindByte = 0;  // UnrecognisedKind: the record's kind byte
    std::int64_t gap = 0;       // GapOutOfRange: the gap in ticks
};

// What happens during a conversion, as it happens. Every call has a default that does nothing;
// a caller overrides what it wants to show. The calls come in file order: for each section,
// stageStarted(CompressedLength), lengthRead, stageStarted(DecodedLength), lengthRead,
// stageStarted(ReadingStream), streamRead, stageStarted(Decoding), decoderFinding (at most one),
// sectionDecoded, stageStarted(Converting), recordsConverted and recordFinding interleaved,
// sectionConverted (and for the lyrics, wordsNotInCodePage); stopped at most once, after which
// nothing more comes.
struct Melody;

class Observer {
public:
    virtual ~Observer() = default;
    virtual void stageStarted(Section, Stage) {}
    virtual void lengthRead(Section, LengthField, std::uint32_t /*value*/) {}
    // declared: the header's compressedLength; read: the stream bytes the file held (fewer when
    // it ends first).
    virtual void streamRead(Section, std::uint64_t /*declared*/, std::uint64_t /*read*/) {}
    virtual void decoderFinding(Section, const DecoderFinding&) {}
    // declared: the header's decodedLength; produced: the bytes the stream decoded to, at most
    // declared + DECODED_SLACK. Only the records inside both are converted.
    virtual void sectionDecoded(Section, std::uint64_t /*declared*/, std::uint64_t /*produced*/) {}
    virtual void recordFinding(Section, const RecordFinding&) {}
    // After every PROGRESS_RECORDS records converted; count is the section's total so far.
    virtual void recordsConverted(Section, std::uint64_t /*count*/) {}
    virtual void sectionConverted(Section, std::uint64_t /*records*/) {}
    // Only when the words are written as UTF-8 (Options::utf8Words), after the lyric section's
    // sectionConverted and only if there were any: how many characters were no character of the
    // words' code page, each written as U+FFFD.
    virtual void wordsNotInCodePage(std::uint64_t /*characters*/) {}
    // Only when an .lrc file is asked for (Options::lrc), after the lyric section's
    // sectionConverted and wordsNotInCodePage, and only if there were any: how many lyric records
    // had a time lower than the time already reached, each taken as that time (their characters
    // share a time with those before them in every output).
    virtual void lyricTimesWentBack(std::uint64_t /*records*/) {}
    // Only when an UltraStar file is asked for (Options::ultrastar), once it is written: the
    // melody its notes follow (see findMelody in song.h), and how many syllables are sung on it.
    virtual void melodyFound(const Melody&) {}
    virtual void stopped(const Stop&) {}
};

inline constexpr std::uint64_t PROGRESS_RECORDS = 10;
// Bytes a section may decode to beyond its declared length; a last partial record may use them.
inline constexpr std::uint64_t DECODED_SLACK = 10;
// The most event bytes one track may hold: its chunk length must fit 32 bits.
inline constexpr std::uint64_t MAX_TRACK_BYTES = 0xFFFFFFFFull - 19;

// Where the song's bytes come from, in file order.
class SongReader {
public:
    virtual ~SongReader() = default;
    // Fills `into` (or its start) from the next bytes of the song; returns how many it filled:
    // at least 1 while the song goes on, 0 once it has ended.
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
    // The bytes still to come, when known (a regular file); lets a section's buffer be sized
    // once. Nothing when unknown (a pipe).
    virtual std::optional<std::uint64_t> bytesLeft() const { return std::nullopt; }
};

// Where the MIDI file goes, as it is made. The library writes it in blocks from a fixed buffer,
// each block after the one before, and rewrites a track chunk's 4 length bytes once the track
// is done. A sink that fails keeps failing: the library stops writing and reports it in the
// result, never on the console.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    // Appends bytes at the end of the file. False if they could not be written.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // Overwrites bytes already written, from `offset` bytes after the file's start. False if
    // that failed.
    virtual bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// How a conversion ended: what every form of convertSong returns.
struct Outcome {
    enum class Status {
        Converted,   // the whole MIDI file was handed to the sink
        Stopped,     // stopped early (`stop` says why); what the sink holds is to be thrown away
        SinkFailed,  // the conversion finished but a sink (the MIDI file's or the .lrc's) refused a write
    };
    Status status = Status::Stopped;
    std::optional<Stop> stop;  // why it stopped, when it did
    bool converted() const { return status == Status::Converted; }
};

// An Observer that keeps what a conversion found as values and counts, never as text: a caller
// puts it into its own words once the conversion has ended. Its size does not grow with the song.
class SongFacts : public Observer {
public:
    struct SectionFacts {
        std::uint64_t declaredStream = 0;  // compressed bytes the header declares
        std::uint64_t readStream = 0;      // of them, the bytes the file held
        std::optional<DecoderFinding> decoderFinding;
        std::uint64_t declaredBytes = 0;  // decoded bytes the header declares
        std::uint64_t decodedBytes = 0;   // the bytes the stream decoded to
        std::uint64_t declaredRecords = 0;  // records the declared bytes hold (a last partial one counts)
        std::optional<std::uint64_t> records;  // records converted, once the section is

        bool cutShort() const { return readStream < declaredStream; }
        bool shortfall() const { return decodedBytes < declaredBytes; }
    };
    // How many different kinds of unrecognised music record are remembered.
    static constexpr std::size_t KINDS_KEPT = 4;

    const SectionFacts& of(Section section) const { return section == Section::Lyrics ? lyrics_ : music_; }
    std::uint64_t unrecognisedRecords() const { return unrecognised_; }
    // The first KINDS_KEPT different kind bytes of the unrecognised records, in the order met.
    std::span<const std::uint8_t> unrecognisedKinds() const { return {kinds_.data(), kindCount_}; }
    bool moreUnrecognisedKinds() const { return moreKinds_; }
    std::uint64_t oddGaps() const { return oddGaps_; }
    std::uint64_t wordsNotInCodePage() const { return notInCodePage_; }

    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override;
    void decoderFinding(Section section, const DecoderFinding& finding) override;
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override;
    void recordFinding(Section section, const RecordFinding& finding) override;
    void sectionConverted(Section section, std::uint64_t records) override;
    void wordsNotInCodePage(std::uint64_t characters) override { notInCodePage_ = characters; }

private:
    SectionFacts& facts(Section section) { return section == Section::Lyrics ? lyrics_ : music_; }

    SectionFacts lyrics_;
    SectionFacts music_;
    std::uint64_t unrecognised_ = 0;
    std::array<std::uint8_t, KINDS_KEPT> kinds_{};
    std::size_t kindCount_ = 0;
    bool moreKinds_ = false;
    std::uint64_t oddGaps_ = 0;
    std::uint64_t notInCodePage_ = 0;
};

// The code page of a song's words, as the caller's converter knows it: the library stays plain
// C++, and a program hands it its platform's converter. Each call takes one character.
class WordsEncoding {
public:
    virtual ~WordsEncoding() = default;
    // How many bytes the character that starts `bytes` takes, from 1 to bytes.size() (at most
    // 4): 1 in a code page of one byte a character, and for a byte that starts no character.
    virtual std::size_t characterLength(std::span<const std::uint8_t> bytes) const = 0;
    // One character's bytes in UTF-8; nothing if they are no character of the code page.
    virtual std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const = 0;
    // One character, given in UTF-8, in the code page; nothing if the code page lacks it.
    virtual std::optional<std::string> fromUtf8(std::string_view character) const = 0;
};

// How the lyric track is written.
enum class LyricStyle {
    // One Lyric meta event (FF 05) per lyric record, one character each.
    CharacterLyrics,
    // For karaoke players (the .kar convention): the characters that share a tick form one
    // syllable; Text events (FF 01) with the @ header lines, "/" before a syllable that starts a
    // line and "\" before one that starts a paragraph.
    Karaoke,
};

// Where a text output goes (an .lrc file), as it is made, piece after piece. A sink that fails
// keeps failing: the library stops writing to it and reports it in the result (SinkFailed).
class TextSink {
public:
    virtual ~TextSink() = default;
    // Appends the text. False if it could not be written.
    virtual bool write(std::string_view text) = 0;
};

struct Options;
class SongWriter;

// What an UltraStar file names besides its words: the song's title and artist, and its audio
// files (names relative to the text file; an empty instrumental names none).
struct UltraStarHeaders {
    // Neither is ever empty in the file: "Untitled" and "Unknown" for names of spaces and
    // controls alone. Read in the words' code page when not UTF-8.
    std::string title;   // the song file's name
    std::string artist;
    std::string audio;
    std::string instrumental;
};

// The most bytes of the words a WordsGuess is shown: enough to tell a code page, however long
// the song.
inline constexpr std::size_t WORDS_SAMPLE_BYTES = 64 * 1024;

// Chooses how a song's words are read from the words themselves, for a caller that guesses their
// code page: the song is read once, and the guess made from the words the conversion decodes.
class WordsGuess {
public:
    virtual ~WordsGuess() = default;
    // Called once the lyric section is decoded, before any word is converted. `words`: the
    // words' first bytes, at most WORDS_SAMPLE_BYTES, one a lyric record, as songWords gives them.
    // Sets the options' wordsEncoding, utf8Words and textEncoding as it chooses (what they point
    // at must outlive the conversion). Returns false to stop the conversion
    // (StopReason::NoConverter), when it has no converter for the code page it chose.
    virtual bool chooseEncoding(std::span<const std::uint8_t> words, Options& options) = 0;
};

// How a conversion is made. The defaults give the program's plain MIDI file.
struct Options {
    LyricStyle lyrics = LyricStyle::CharacterLyrics;
    // For LyricStyle::Karaoke: the song's title for the @T line, in UTF-8 (written as it is
    // without wordsEncoding); empty for none.
    std::string title;
    // The words' code page, when known: a character of several bytes is written whole, in one
    // Lyric event of the plain file and never split between syllables; a .kar title is written
    // in the code page (a character it lacks as "?"). Without it, the words are their bytes.
    const WordsEncoding* wordsEncoding = nullptr;
    // With wordsEncoding: the words, and a .kar title, written as UTF-8 rather than the song's
    // own bytes (which older players want).
    bool utf8Words = false;
    // When set, receives the words as an .lrc file in UTF-8, decoded by wordsEncoding, or by
    // textEncoding without one (one of them is needed): "[ti:<title>]", "[length:mm:ss]",
    // "[re:MELDRIX ...]", then a line for each line of the song, "[mm:ss.xx]" at its first
    // syllable, an empty timed line between stanzas and one at the song's end. Written as it is
    // made, once the MIDI file is complete; nothing at all for a song without words.
    TextSink* lrc = nullptr;
    // The code page the text outputs (.lrc, UltraStar) read the words in without wordsEncoding.
    const WordsEncoding* textEncoding = nullptr;
    // With lrc: each syllable after its own time "<mm:ss.xx>", the word-timed form karaoke players
    // read; without, the lines' words alone, which every reader shows.
    bool lrcWordTimes = false;
    // When set, receives the song as an UltraStar text file for singing games (format 1.1.0, in
    // UTF-8, the words read as the .lrc file's): its notes on the melody (see UltraStarWriter).
    // Nothing at all for a song without words.
    TextSink* ultrastar = nullptr;
    UltraStarHeaders ultrastarHeaders;
    // When set, asked to choose the three above from the words once they are decoded.
    WordsGuess* guess = nullptr;
    // When set, fed the song as it is read, beside the MIDI file (see SongWriter in song.h).
    SongWriter* writer = nullptr;
};

// Converts a song read from `song`, writing the MIDI file into `midi` as it is made and telling
// `observer` what happens.
//
// Requires nothing of the song: any bytes are safe. Guarantees: when converted, the sink holds a
// well-formed Standard MIDI File (format 1, two tracks, 27 ticks per quarter note); otherwise
// what it holds is to be thrown away. Memory grows with the bytes the song really holds and
// decodes to, never with what a header claims; the MIDI file goes through a fixed buffer. Throws
// nothing: running out of memory is a stop (StopReason::OutOfMemory).
Outcome convertSong(SongReader& song, MidiSink& midi, Observer& observer, const Options& options = {});

// Converts a song held in memory, with the same guarantees. `midi` is emptied first and holds
// the MIDI file when converted, nothing otherwise.
Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi, Observer& observer,
                    const Options& options = {});
Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi);

// The song's words as their own bytes: the character of each lyric record, in order, as the
// plain MIDI file holds them. For a caller that guesses their code page before converting.
// Reads the lyric section alone, never the music section. A damaged section gives the words
// decoded before the damage; a song whose lyric header cannot be read gives none. Throws nothing:
// with no memory to be had, gives none.
std::string songWords(SongReader& song);
std::string songWords(std::span<const std::uint8_t> song);

}  // namespace meldrix
