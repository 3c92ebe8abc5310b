// The whole conversion of a song file, in memory: headers, both sections, conversions, MIDI
// writing, through the library's own entry point.
//
// Each input is a song file, converted by meldrix::convertSong with an observer that checks what
// it hears, as values. What must hold whatever the file holds:
// - the observer hears the calls the file's layout says, in order, with the lengths, stream
//   sizes, decoder findings and decoded sizes the reference decoder gives, and nothing after
//   stopped; progress after every 10 records of the section being converted; record findings
//   only in the music conversion, each naming the record being converted when it comes (the
//   progress so far counts the records before it) or, for the gaps of the last note-offs after
//   the section is converted, the section's record count: an unrecognised kind exactly for the
//   records whose kind names no event, in order, with their kind byte, and gaps only outside 0
//   to 300 ticks; once the music section is converted, nothing more but those last gaps;
// - the conversion stops where the headers say, and only there, with the Stop of that field
//   (reason, section, field, value) heard last, right after the field's stage; otherwise it
//   converts, or stops with a track too long for a MIDI file, which only a sum of delta times
//   past 0x0FFFFFFF can cause;
// - a stopped conversion hands back no MIDI file and the Stop the observer heard; a converted
//   one hands back a MIDI file which a strict reader accepts (chunk lengths exact, every delta
//   time a valid variable-length quantity followed by a whole event, End of Track last), format 1
//   with two tracks each opened by 4/4 and the tempo, a lyric track of Lyric events only, a music
//   track of channel events only, and every note-on ended by a note-off after it;
// - the events are those the records describe, at their ticks, worked out apart from the
//   conversions from the records each section's declared and decoded lengths cover;
// - a track limit just below the longer track's event bytes stops the conversion with a track
//   too long in that track's section and hands back nothing; a limit of exactly those bytes
//   gives the same MIDI file. (A delta time past 0x0FFFFFFF needs over a million records, more
//   than a fuzz input decodes to in good time: the limit is how the fuzzer reaches a track too
//   long.)
// - with a code page of one and two bytes a character chosen by a guess once the words are
//   decoded, a title from the input's own bytes, the .kar and the .lrc: the guess is shown the
//   words' first bytes; the .kar file is well formed and its header lines hold no control byte; the
//   .lrc (line-timed or word-timed, by a bit of the input) is UTF-8, its title tag whole, its
//   lines timed with times that never go back and free of control characters and of markup (the
//   words' own "[" and "<" between WORD JOINERs), it ends with an empty timed line, and its words
//   are the song's as the code page reads them, worked out apart from the records; the UltraStar
//   file, when there is one, is read by the tests' strict reader of the format (grammar and
//   the writer's duties), its notes in time order, no more syllables than the words hold;
// - the model of the song (readSong) stops where the headers say, and holds the records the
//   conversion covers, its events and its length as the records say.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "convert/convert_song.h"
#include "expected_conversion.h"
#include "meldrix/song.h"
#include "support/strict_utf8.h"
#include "fuzz_check.h"
#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "midi/midi_file_writer.h"
#include "support/expected_midi.h"
#include "support/smf_reader.h"
#include "support/ultrastar_reader.h"

namespace {

using namespace meldrix;
using namespace meldrix::fuzzing;
using testing::HeardNote;
using testing::MidiEvent;
using testing::MidiTrack;

// Above this many records, the event-by-event comparison costs more than it finds; the
// structure of the file is still checked whole.
constexpr std::size_t MOST_RECORDS_COMPARED = 200000;

int indexOf(Section section) { return section == Section::Lyrics ? 0 : 1; }

bool sameStop(const Stop& a, const Stop& b) {
    return a.reason == b.reason && a.section == b.section && a.field == b.field && a.value == b.value;
}

// Keeps what a conversion reports, checking what can be checked as it comes.
class CheckingObserver final : public Observer {
public:
    std::vector<std::string> calls;  // the calls with a line (see expected_conversion.h)
    std::vector<std::uint64_t> progress[2];
    std::vector<RecordFinding> unrecognised;  // in the music section
    std::optional<Stop> stop;
    bool converted[2] = {false, false};
    int findings[2] = {0, 0};
    int musicSectionsConverted = 0;       // sectionConverted(Music) calls
    std::uint64_t musicRecordsConverted = 0;  // what the last of them said
    // Calls after sectionConverted(Music) other than the gaps of the last note-offs.
    int callsAfterMusicConverted = 0;

    void stageStarted(Section section, Stage stage) override {
        heard(stageLine(section, stage));
        if (stage == Stage::Converting) converting_ = section;
    }
    void lengthRead(Section section, LengthField field, std::uint32_t value) override {
        heard(lengthLine(section, field, value));
    }
    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override {
        heard(streamLine(section, declared, read));
    }
    void decoderFinding(Section section, const DecoderFinding& finding) override {
        heard(findingLine(section, finding));
        FUZZ_CHECK(++findings[indexOf(section)] == 1, "more than one decoder finding in a section");
    }
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override {
        heard(decodedLine(section, declared, produced));
    }
    void recordFinding(Section section, const RecordFinding& finding) override {
        FUZZ_CHECK(!stop, "a record finding after the stop");
        FUZZ_CHECK(converting_ == Section::Music && section == Section::Music,
                   "a record finding outside the music conversion");
        // A finding names the record being converted, after the progress of the records before
        // it; once the section is converted, the gaps of its last note-offs name its record count.
        const unsigned long long record = finding.record;
        FUZZ_CHECK(!lastFindingRecord_ || *lastFindingRecord_ <= record, "a finding at record %llu after one at %llu",
                   record, static_cast<unsigned long long>(*lastFindingRecord_));
        lastFindingRecord_ = record;
        if (converted[1]) {
            FUZZ_CHECK(record == musicRecordsConverted, "a finding at record %llu after the %llu records were converted",
                       record, static_cast<unsigned long long>(musicRecordsConverted));
        } else {
            FUZZ_CHECK(progress[1].size() == record / PROGRESS_RECORDS,
                       "a finding at record %llu after %zu progress reports", record, progress[1].size());
        }
        if (finding.kind == RecordFinding::Kind::UnrecognisedKind) {
            FUZZ_CHECK(!converted[1], "an unrecognised record after the music section was converted");
            unrecognised.push_back(finding);
        } else {
            FUZZ_CHECK(finding.kind == RecordFinding::Kind::GapOutOfRange, "a record finding of kind %d",
                       static_cast<int>(finding.kind));
            FUZZ_CHECK(finding.gap < 0 || finding.gap > 300, "a gap of %lld ticks reported",
                       static_cast<long long>(finding.gap));
        }
    }
    void recordsConverted(Section section, std::uint64_t count) override {
        FUZZ_CHECK(!stop, "progress after the stop");
        FUZZ_CHECK(converting_ == section && !converted[indexOf(section)], "progress outside the section's conversion");
        std::vector<std::uint64_t>& counts = progress[indexOf(section)];
        FUZZ_CHECK(count == (counts.size() + 1) * PROGRESS_RECORDS, "progress at %llu records after %zu reports",
                   static_cast<unsigned long long>(count), counts.size());
        counts.push_back(count);
    }
    void sectionConverted(Section section, std::uint64_t records) override {
        heard(convertedLine(section, records));
        converted[indexOf(section)] = true;
        if (section == Section::Music) {
            ++musicSectionsConverted;
            musicRecordsConverted = records;
        }
    }
    void stopped(const Stop& why) override {
        heard(stopLine(why));
        stop = why;
    }

private:
    void heard(std::string line) {
        FUZZ_CHECK(!stop, "'%s' after the stop", line.c_str());
        if (converted[1]) ++callsAfterMusicConverted;
        calls.push_back(std::move(line));
    }

    std::optional<Section> converting_;
    std::optional<std::uint64_t> lastFindingRecord_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

void checkCalls(const std::vector<std::string>& heard, const std::vector<std::string>& expected) {
    FUZZ_CHECK(heard == expected, "the observer heard:\n%swhere the layout says:\n%s", joined(heard).c_str(),
               joined(expected).c_str());
}

// A track too long stops the music conversion: the calls are those expected up to its start,
// the music section's sectionConverted when the overflow came with the last note-offs, and the
// stop.
void checkCallsOfTrackTooLong(const std::vector<std::string>& heard, const ExpectedConversion& expected) {
    const std::string start = stageLine(Section::Music, Stage::Converting);
    const auto startAt = std::find(expected.calls.begin(), expected.calls.end(), start);
    FUZZ_CHECK(startAt != expected.calls.end(), "no music conversion expected");
    std::vector<std::string> calls(expected.calls.begin(), startAt + 1);
    if (heard.size() == calls.size() + 2) calls.push_back(expected.calls.back());
    calls.push_back(stopLine(Stop{StopReason::TrackTooLong, Section::Music}));
    checkCalls(heard, calls);
}

// Progress comes after every 10 records of a section converted whole.
void checkProgress(const CheckingObserver& observer, const ExpectedConversion& expected) {
    const std::size_t records[2] = {expected.lyricRecords.size() / 4, expected.musicRecords.size() / 5};
    for (int section = 0; section < 2; ++section) {
        if (!observer.converted[section]) continue;
        FUZZ_CHECK(observer.progress[section].size() == records[section] / PROGRESS_RECORDS,
                   "%zu progress reports for %zu records", observer.progress[section].size(), records[section]);
    }
}

// Exactly the records whose kind names no event are reported, in order, with their kind byte.
void checkUnrecognised(const CheckingObserver& observer, const ExpectedConversion& expected) {
    if (!observer.converted[1]) return;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> expectedRecords;
    for (std::size_t at = 0; at < expected.musicRecords.size(); at += 5) {
        const std::uint8_t kind = expected.musicRecords[at + 2];
        if (!isMusicEventKind(kind)) expectedRecords.emplace_back(at / 5, kind);
    }
    std::vector<std::pair<std::uint64_t, std::uint8_t>> heard;
    for (const RecordFinding& finding : observer.unrecognised) heard.emplace_back(finding.record, finding.kindByte);
    FUZZ_CHECK(heard == expectedRecords, "%zu unrecognised records reported, %zu expected", heard.size(),
               expectedRecords.size());
}

// A converted song's music conversion: progress and record findings (checked as they came),
// then sectionConverted once, and after it only the gaps found in the last note-offs.
void checkMusicConversionEnd(const CheckingObserver& observer) {
    FUZZ_CHECK(observer.musicSectionsConverted == 1, "the music section converted %d times",
               observer.musicSectionsConverted);
    FUZZ_CHECK(observer.callsAfterMusicConverted == 0, "%d calls besides gaps after the music section was converted",
               observer.callsAfterMusicConverted);
}

void checkPreamble(const MidiTrack& track, const char* which) {
    FUZZ_CHECK(track.events.size() >= 3, "%s track without its preamble", which);
    const MidiEvent& signature = track.events[0];
    const MidiEvent& tempo = track.events[1];
    FUZZ_CHECK(signature.status == 0xFF && signature.metaType == 0x58 && signature.tick == 0 &&
                   signature.data == std::vector<std::uint8_t>({4, 2, 24, 8}),
               "%s track does not open with 4/4", which);
    FUZZ_CHECK(tempo.status == 0xFF && tempo.metaType == 0x51 && tempo.tick == 0 &&
                   tempo.data == std::vector<std::uint8_t>({0x07, 0x00, 0x00}),
               "%s track does not set the tempo 458752", which);
}

void checkLyricTrack(const MidiTrack& track) {
    checkPreamble(track, "lyric");
    for (std::size_t i = 2; i + 1 < track.events.size(); ++i) {
        const MidiEvent& event = track.events[i];
        FUZZ_CHECK(event.status == 0xFF && event.metaType == 0x05 && event.data.size() == 1,
                   "lyric track event %zu is not a one-character Lyric event", i);
    }
}

// Every note-on (of any velocity) has exactly one note-off on its channel and note after it.
void checkNotesEnd(const MidiTrack& track) {
    std::map<std::pair<int, int>, std::int64_t> sounding;
    for (std::size_t i = 2; i + 1 < track.events.size(); ++i) {
        const MidiEvent& event = track.events[i];
        const int kind = event.status & 0xF0;
        FUZZ_CHECK(event.status < 0xF0 && (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xC0 ||
                                           kind == 0xE0),
                   "music track event %zu has status %02X", i, event.status);
        const auto key = std::make_pair(event.status & 0x0F, int{event.data[0]});
        if (kind == 0x90) ++sounding[key];
        if (kind == 0x80) {
            FUZZ_CHECK(--sounding[key] >= 0, "a note-off of channel %d note %d at tick %lld comes before its note-on",
                       key.first, key.second, static_cast<long long>(event.tick));
        }
    }
    for (const auto& [key, count] : sounding) {
        FUZZ_CHECK(count == 0, "%lld note-ons of channel %d note %d never end", static_cast<long long>(count),
                   key.first, key.second);
    }
    // As a player hears them: a note-on of velocity 0 also ends a note.
    for (const HeardNote& note : testing::notesOf(track)) {
        FUZZ_CHECK(note.offTick != -1, "note %d on channel %d at tick %lld never ends", note.note, note.channel,
                   static_cast<long long>(note.onTick));
    }
}

void checkMidiFile(std::span<const std::uint8_t> bytes, const ExpectedConversion& expected) {
    const testing::MidiReadResult midi = testing::readMidiStrictly(bytes);
    FUZZ_CHECK(midi.file.has_value(), "the MIDI file is refused: %s", midi.error.c_str());
    FUZZ_CHECK(midi.file->format == 1 && midi.file->division == 27, "format %d, division %d", midi.file->format,
               midi.file->division);
    FUZZ_CHECK(midi.file->tracks.size() == 2, "%zu tracks", midi.file->tracks.size());
    const MidiTrack& lyrics = midi.file->tracks[0];
    const MidiTrack& music = midi.file->tracks[1];
    checkLyricTrack(lyrics);
    checkPreamble(music, "music");
    checkNotesEnd(music);

    if (expected.lyricRecords.size() / 4 <= MOST_RECORDS_COMPARED) {
        FUZZ_CHECK(testing::lyricEventsOf(lyrics) == testing::expectedLyricEvents(expected.lyricRecords),
                   "the lyric events differ from the %zu lyric records", expected.lyricRecords.size() / 4);
    }
    if (expected.musicRecords.size() / 5 <= MOST_RECORDS_COMPARED) {
        FUZZ_CHECK(testing::musicEventsOf(music) == testing::expectedMusicEvents(expected.musicRecords),
                   "the music events differ from the %zu music records", expected.musicRecords.size() / 5);
    }
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

// The event bytes of each track of a converted file (the strict reader has accepted it): each
// chunk's length less the opening time signature and tempo and the End of Track.
constexpr std::uint64_t TRACK_FIXED_BYTES = 19;
constexpr std::size_t HEADER_CHUNK = 14;

void checkTrackLimit(std::span<const std::uint8_t> song, const std::vector<std::uint8_t>& midi) {
    const std::uint32_t lyricChunk = bigEndian32(midi, HEADER_CHUNK + 4);
    const std::uint32_t musicChunk = bigEndian32(midi, HEADER_CHUNK + 8 + lyricChunk + 4);
    const std::uint64_t lyricBytes = lyricChunk - TRACK_FIXED_BYTES;
    const std::uint64_t musicBytes = musicChunk - TRACK_FIXED_BYTES;
    const std::uint64_t longest = std::max(lyricBytes, musicBytes);
    Observer quiet;

    std::vector<std::uint8_t> exactMidi;
    const Outcome exact = convertSong(song, exactMidi, quiet, Options{}, longest);
    FUZZ_CHECK(exact.converted() && exactMidi == midi, "a track limit of exactly %llu bytes changes the conversion",
               static_cast<unsigned long long>(longest));
    if (longest == 0) return;
    std::vector<std::uint8_t> underMidi;
    const Outcome under = convertSong(song, underMidi, quiet, Options{}, longest - 1);
    const Section expectedSection = lyricBytes == longest ? Section::Lyrics : Section::Music;
    FUZZ_CHECK(under.status == Outcome::Status::Stopped && under.stop && under.stop->reason == StopReason::TrackTooLong &&
                   under.stop->section == expectedSection && underMidi.empty(),
               "a track limit of %llu bytes, under the %llu lyric and %llu music event bytes, gives outcome %d",
               static_cast<unsigned long long>(longest - 1), static_cast<unsigned long long>(lyricBytes),
               static_cast<unsigned long long>(musicBytes), static_cast<int>(under.status));
}

// The same song for karaoke players: a well-formed file of three tracks whose last is the plain
// file's music track, byte for byte.
void checkKaraokeFile(std::span<const std::uint8_t> song, const std::vector<std::uint8_t>& midi) {
    Observer quiet;
    Options options;
    options.lyrics = LyricStyle::Karaoke;
    options.title = "Fuzz";
    std::vector<std::uint8_t> karaokeMidi;
    const Outcome karaoke = convertSong(song, karaokeMidi, quiet, options);
    FUZZ_CHECK(karaoke.converted(), "the song converts, but not for karaoke players (outcome %d)",
               static_cast<int>(karaoke.status));
    const testing::MidiReadResult read = testing::readMidiStrictly(karaokeMidi);
    FUZZ_CHECK(read.file && read.file->tracks.size() == 3, "the karaoke file is refused: %s", read.error.c_str());
    // The plain file's music track as the .kar file holds it: without the time signature and
    // tempo that open it, which a .kar file states in its first track alone.
    constexpr std::size_t TIMING_BYTES = 15;
    const std::uint32_t lyricChunk = bigEndian32(midi, HEADER_CHUNK + 4);
    const std::size_t plainMusic = HEADER_CHUNK + 8 + lyricChunk;
    std::vector<std::uint8_t> music(midi.begin() + static_cast<std::ptrdiff_t>(plainMusic), midi.end());
    FUZZ_CHECK(music.size() >= 8 + TIMING_BYTES, "the plain file's music track is too short");
    music.erase(music.begin() + 8, music.begin() + 8 + TIMING_BYTES);
    const std::uint32_t length = bigEndian32(music, 4) - TIMING_BYTES;
    for (std::size_t index = 0; index < 4; ++index) {
        music[4 + index] = static_cast<std::uint8_t>(length >> (24 - 8 * index));
    }
    FUZZ_CHECK(karaokeMidi.size() >= music.size() &&
                   std::equal(music.begin(), music.end(), karaokeMidi.end() - static_cast<std::ptrdiff_t>(music.size())),
               "the karaoke file's music track differs from the plain file's");
}

// A code page of one and two bytes a character, for the text outputs: 00-7F are ASCII, A0-DF
// the half-width katakana U+FF60-U+FF9F, a lead byte 81-9F followed by 40-FC a character of the
// CJK block (U+4E00 on); any other byte, or a lead byte cut short, is no character.
class TwoByteCodePage final : public WordsEncoding {
public:
    static bool isLead(std::uint8_t byte) { return byte >= 0x81 && byte <= 0x9F; }
    static bool isTrail(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFC; }

    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override {
        return bytes.size() >= 2 && isLead(bytes[0]) && isTrail(bytes[1]) ? 2 : 1;
    }
    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
        char32_t point = 0;
        if (character.size() == 1 && character[0] < 0x80) {
            point = character[0];
        } else if (character.size() == 1 && character[0] >= 0xA0 && character[0] <= 0xDF) {
            point = 0xFF60 + (character[0] - 0xA0);
        } else if (character.size() == 2 && isLead(character[0]) && isTrail(character[1])) {
            point = 0x4E00 + (character[0] - 0x81) * 0xBD + (character[1] - 0x40);
        } else {
            return std::nullopt;
        }
        return utf8Of(point);
    }
    std::optional<std::string> fromUtf8(std::string_view character) const override {
        if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) return std::string(character);
        return std::nullopt;
    }

    static std::string utf8Of(char32_t point) {
        std::string text;
        if (point < 0x80) {
            text += static_cast<char>(point);
        } else {  // every other point of this code page takes three bytes
            text += static_cast<char>(0xE0 | point >> 12);
            text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (point & 0x3F));
        }
        return text;
    }
};

// Chooses the code page above once the words are known, as a program that guesses would.
class ChoosingGuess final : public WordsGuess {
public:
    explicit ChoosingGuess(const WordsEncoding& page, bool utf8) : page_(page), utf8_(utf8) {}
    bool chooseEncoding(std::span<const std::uint8_t> words, Options& options) override {
        sampled = words.size();
        options.wordsEncoding = &page_;
        options.utf8Words = utf8_;
        return true;
    }
    std::size_t sampled = 0;

private:
    const WordsEncoding& page_;
    bool utf8_;
};

class StringSink final : public TextSink {
public:
    bool write(std::string_view piece) override {
        text.append(piece);
        return true;
    }
    std::string text;
};

constexpr std::string_view WORD_JOINER = "\xE2\x81\xA0";

// The song's words as the code page above reads them, in UTF-8, line breaks left out: what the
// .lrc's syllables hold, one after the other. Worked out from the records alone.
std::string expectedWords(const std::vector<std::uint8_t>& lyricRecords) {
    std::vector<std::uint8_t> characters;
    for (std::size_t at = 0; at < lyricRecords.size(); at += 4) characters.push_back(lyricRecords[at]);
    const TwoByteCodePage page;
    std::string words;
    for (std::size_t at = 0; at < characters.size();) {
        const std::size_t length = at + 1 < characters.size() ? page.characterLength({&characters[at], 2}) : 1;
        const std::span<const std::uint8_t> character(&characters[at], length);
        at += length;
        if (length == 1 && (character[0] == '\r' || character[0] == '\n')) continue;
        // A tab is a space in an .lrc line, and no other control character reaches one.
        if (length == 1 && character[0] == '\t') words += ' ';
        if (length == 1 && (character[0] < 0x20 || character[0] == 0x7F)) continue;
        words += page.toUtf8(character).value_or("\xEF\xBF\xBD");
    }
    return words;
}

// The UltraStar file (none for a song without words to show): what the format allows, its notes
// in time order, each syllable a note at most (the others continuations).
void checkUltraStar(const std::string& text, const ExpectedConversion& expected) {
    if (text.empty()) return;
    FUZZ_CHECK(testing::isStrictUtf8(text), "the UltraStar file is not UTF-8");
    const auto read = testing::readUltraStar(text);
    const std::string* why = std::get_if<std::string>(&read);
    FUZZ_CHECK(why == nullptr, "the UltraStar file breaks the format: %s", why != nullptr ? why->c_str() : "");
    const testing::UltraStarSong& sung = std::get<testing::UltraStarSong>(read);
    std::int64_t last = -1;
    std::size_t syllables = 0;
    for (const testing::UltraStarNote& note : sung.notes) {
        FUZZ_CHECK(note.start >= last, "an UltraStar note starts before the one before it");
        last = note.start;
        syllables += note.text == "~" ? 0 : 1;
    }
    FUZZ_CHECK(!sung.notes.empty() && syllables <= expected.lyricRecords.size() / LYRIC_RECORD_SIZE,
               "the UltraStar file has %zu syllables for %zu lyric records", syllables, expected.lyricRecords.size() / LYRIC_RECORD_SIZE);
}

// Every text output of the song, with a code page guessed once its words are decoded and a
// title taken from the song's own bytes (which may hold anything): the .kar file is well formed
// with a title that starts no line; the .lrc is UTF-8, its title tag whole, each line of the
// song a timed line whose times never go back, and its syllables are the words, whole.
void checkTextOutputs(std::span<const std::uint8_t> song, const ExpectedConversion& expected) {
    const TwoByteCodePage page;
    const bool utf8 = !song.empty() && (song.back() & 1) != 0;
    ChoosingGuess guess(page, utf8);
    StringSink lrc;
    StringSink ultrastar;
    Options options;
    options.lyrics = LyricStyle::Karaoke;
    options.title.assign(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(song.size(), 12)));
    options.guess = &guess;
    options.lrc = &lrc;
    options.ultrastar = &ultrastar;
    options.ultrastarHeaders = {options.title, options.title, "song.ogg", "song (instrumental).ogg"};
    const bool wordTimes = song.size() >= 2 && (song[song.size() - 2] & 1) != 0;
    options.lrcWordTimes = wordTimes;
    Observer quiet;
    std::vector<std::uint8_t> kar;
    const Outcome outcome = convertSong(song, kar, quiet, options);
    FUZZ_CHECK(outcome.converted(), "the song converts, but not with its text outputs (outcome %d)", static_cast<int>(outcome.status));
    FUZZ_CHECK(guess.sampled == std::min(expected.lyricRecords.size() / 4, WORDS_SAMPLE_BYTES),
               "the guess was shown %zu bytes of the words", guess.sampled);
    const testing::MidiReadResult read = testing::readMidiStrictly(kar);
    FUZZ_CHECK(read.file && read.file->tracks.size() == 3, "the .kar file is refused: %s", read.error.c_str());
    for (const testing::MidiEvent& event : read.file->tracks[1].events) {
        if (event.status != 0xFF || event.metaType != 0x01 || event.data.size() < 2 || event.data[0] != '@') continue;
        FUZZ_CHECK(std::none_of(event.data.begin(), event.data.end(), [](std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }),
                   "a .kar header line holds a control byte");
        FUZZ_CHECK(!utf8 || testing::isStrictUtf8(std::string(event.data.begin(), event.data.end())), "a UTF-8 .kar title is not UTF-8");
    }

    checkUltraStar(ultrastar.text, expected);
    const std::string& text = lrc.text;
    const std::string words = expectedWords(expected.lyricRecords);
    FUZZ_CHECK(testing::isStrictUtf8(text), "the .lrc is not UTF-8");
    if (text.empty()) {
        FUZZ_CHECK(words.empty(), "no .lrc for a song with words");
        return;
    }
    FUZZ_CHECK(text.ends_with('\n'), "the .lrc's last line is not ended");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.emplace_back(text.data() + start, end - start);
    }
    FUZZ_CHECK(lines.size() >= 4 && lines[0].starts_with("[ti:") && lines[0].ends_with(']') &&
                   lines[1].starts_with("[length:") && lines[2].starts_with("[re:MELDRIX "),
               "the .lrc's header is not three tags");
    const std::string_view title = lines[0].substr(4, lines[0].size() - 5);
    FUZZ_CHECK(title.find_first_of("[]") == std::string_view::npos &&
                   std::none_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
               "the .lrc's title holds a bracket or a control character");
    // "[mm:ss.xx]" then "<mm:ss.xx>syllable"...; times as hundredths, never going back.
    const auto timeAt = [](std::string_view line, std::size_t at, char open, char close) -> std::optional<long> {
        if (line.size() < at + 10 || line[at] != open || line[at + 9] != close || line[at + 3] != ':' || line[at + 6] != '.') return std::nullopt;
        long value = 0;
        for (const std::size_t digit : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{5}, std::size_t{7}, std::size_t{8}}) {
            const char c = line[at + digit];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;  // mmssxx: orders as time does
    };
    long last = 0;
    std::string syllables;
    for (std::size_t index = 3; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        FUZZ_CHECK(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
                   "line %zu of the .lrc holds a control character", index + 1);
        const std::optional<long> lineTime = timeAt(line, 0, '[', ']');
        FUZZ_CHECK(lineTime && *lineTime >= last, "line %zu of the .lrc has no time, or one that goes back", index + 1);
        last = *lineTime;
        // The words' own "[" and "<" stand between WORD JOINERs: no reader takes them for markup.
        for (std::size_t at = line.find_first_of("[<", 10); at != std::string_view::npos; at = line.find_first_of("[<", at + 1)) {
            const bool joined = at >= 13 && line.substr(at - 3, 3) == WORD_JOINER && line.substr(at + 1, 3) == WORD_JOINER;
            FUZZ_CHECK(joined || (wordTimes && timeAt(line, at, '<', '>')), "line %zu of the .lrc holds markup", index + 1);
        }
        if (!wordTimes) {
            syllables.append(line.substr(10));
            continue;
        }
        for (std::size_t at = 10; at < line.size();) {
            const std::optional<long> time = timeAt(line, at, '<', '>');
            FUZZ_CHECK(time && *time >= last, "a syllable of line %zu has no time, or one that goes back", index + 1);
            last = *time;
            std::size_t next = line.find('<', at + 10);
            while (next != std::string_view::npos && !timeAt(line, next, '<', '>')) next = line.find('<', next + 1);
            syllables.append(line.substr(at + 10, (next == std::string_view::npos ? line.size() : next) - at - 10));
            at = next == std::string_view::npos ? line.size() : next;
        }
    }
    FUZZ_CHECK(lines.back().size() == 10, "the .lrc does not end with an empty timed line");
    for (std::size_t joiner = syllables.find(WORD_JOINER); joiner != std::string::npos; joiner = syllables.find(WORD_JOINER)) {
        syllables.erase(joiner, WORD_JOINER.size());
    }
    FUZZ_CHECK(syllables == words, "the .lrc's syllables are not the song's words");
}

// The words a guesser of code pages reads: each lyric record's character, whatever follows the
// lyric section.

void checkSongWords(std::span<const std::uint8_t> song, const ExpectedConversion& expected) {
    std::string characters;
    for (std::size_t at = 0; at < expected.lyricRecords.size(); at += 4) characters += static_cast<char>(expected.lyricRecords[at]);
    FUZZ_CHECK(songWords(song) == characters, "the song's words are not its lyric records' characters");
}

// The model read whole (readSong) against the records worked out apart: it stops where the
// headers say, its views hold the records the conversion covers (a last partial record read whole,
// zeros past the decoded bytes), its music's events carry the running sum of the deltas, and its
// length is its last lyric record's tick or its last note's end, whichever is later.
void checkModel(std::span<const std::uint8_t> song, const ExpectedConversion& expected) {
    Observer quiet;
    const std::optional<DecodedSong> decoded = readSong(song, quiet);
    FUZZ_CHECK(decoded.has_value() == !expected.headerStop, "readSong and the headers disagree on a stop");
    if (!decoded) return;
    const Song model = decoded->song();
    const auto wholeRecords = [](const std::uint8_t* bytes, std::uint64_t count, std::uint64_t recordSize) {
        return std::vector<std::uint8_t>(bytes, bytes + (count + recordSize - 1) / recordSize * recordSize);
    };
    FUZZ_CHECK(wholeRecords(model.words.records(), model.words.bytes(), LYRIC_RECORD_SIZE) == expected.lyricRecords,
               "the model's lyric records are not the conversion's");
    FUZZ_CHECK(wholeRecords(model.music.records(), model.music.bytes(), MUSIC_RECORD_SIZE) == expected.musicRecords,
               "the model's music records are not the conversion's");
    std::int64_t clock = 0;
    std::int64_t musicEnd = 0;
    std::uint64_t events = 0;
    MusicReader reader(model.music);
    for (MusicEvent event; reader.next(event); ++events) {
        const std::uint8_t* record = expected.musicRecords.data() + events * MUSIC_RECORD_SIZE;
        clock += record[0];
        FUZZ_CHECK(event.tick == clock && event.kindByte == record[2], "music event %llu is not its record's",
                   static_cast<unsigned long long>(events));
        FUZZ_CHECK(event.data1 <= 0x7F && event.data2 <= 0x7F, "a music event's data byte reads as a status byte");
        const bool note = record[2] <= 0x0F;
        FUZZ_CHECK(note == (event.kind == MusicEvent::Kind::Note) && event.length == (note ? record[1] : 0),
                   "music event %llu is not its record's", static_cast<unsigned long long>(events));
        musicEnd = std::max(musicEnd, clock + event.length);
    }
    FUZZ_CHECK(events == expected.musicRecords.size() / MUSIC_RECORD_SIZE, "the model's music has %llu events",
               static_cast<unsigned long long>(events));
    std::int64_t lyricTick = 0;
    for (std::size_t at = 0; at < expected.lyricRecords.size(); at += LYRIC_RECORD_SIZE) {
        const std::int64_t time = expected.lyricRecords[at + 2] | (expected.lyricRecords[at + 3] << 8);
        lyricTick = std::max(lyricTick, time);
    }
    FUZZ_CHECK(model.music.endTick() == musicEnd && model.lengthTicks() == std::max(lyricTick, musicEnd),
               "the model's length is not its records'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> song(data, size);
    CheckingObserver observer;
    std::vector<std::uint8_t> midi;
    const Outcome conversion = convertSong(song, midi, observer);
    const ExpectedConversion expected = expectConversion(song);

    FUZZ_CHECK(conversion.status != Outcome::Status::SinkFailed, "memory refused the MIDI file");
    FUZZ_CHECK(conversion.converted() == !conversion.stop.has_value(), "a stop reported with outcome %d",
               static_cast<int>(conversion.status));
    FUZZ_CHECK(conversion.converted() || midi.empty(), "a stopped conversion hands back %zu MIDI bytes", midi.size());
    FUZZ_CHECK(conversion.stop.has_value() == observer.stop.has_value() &&
                   (!conversion.stop || sameStop(*conversion.stop, *observer.stop)),
               "the result's stop is not the one the observer heard");

    if (expected.headerStop) {
        // The calls end with the field's stage and the stop; the result holds the same stop.
        checkCalls(observer.calls, expected.calls);
        FUZZ_CHECK(conversion.stop && sameStop(*conversion.stop, *expected.headerStop), "the run stopped otherwise: %s",
                   conversion.stop ? stopLine(*conversion.stop).c_str() : "not at all");
    } else if (!conversion.converted()) {
        FUZZ_CHECK(conversion.stop->reason == StopReason::TrackTooLong, "a run with valid headers stopped: %s",
                   stopLine(*conversion.stop).c_str());
        // The calls end with the stop: a track too long in the music section.
        checkCallsOfTrackTooLong(observer.calls, expected);
        FUZZ_CHECK(musicDeltaSum(expected.musicRecords) > MAX_VARIABLE_LENGTH,
                   "a track too long although no delta time can pass the limit");
    } else {
        checkCalls(observer.calls, expected.calls);
        checkMusicConversionEnd(observer);
    }
    checkProgress(observer, expected);
    checkUnrecognised(observer, expected);
    checkSongWords(song, expected);
    checkModel(song, expected);
    if (conversion.converted()) {
        checkMidiFile(midi, expected);
        checkTrackLimit(song, midi);
        checkKaraokeFile(song, midi);
        checkTextOutputs(song, expected);
    }
    return 0;
}
