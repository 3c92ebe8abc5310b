// One conversion, start to end: the lyric section read, decoded and converted into the first
// track, then the music section into the second, the MIDI file written as it is made.
#include <algorithm>
#include <new>
#include <optional>

#include "convert/convert_song.h"
#include "convert/lrc_file.h"
#include "convert/lyric_track.h"
#include "convert/music_conversion.h"
#include "lzw/lzw_decoder.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"
#include "songfile/song_file.h"

namespace meldrix {

namespace {

// The lyric track, then the music track; a .kar file has a track that marks it as one first.
constexpr std::uint16_t TRACK_COUNT = 2;
constexpr std::uint16_t KARAOKE_TRACK_COUNT = 3;

// A section read and decoded: its bytes and how many of them the conversion covers.
struct DecodedPart {
    DecodedSection decoded;
    std::uint64_t coveredLength = 0;  // the smaller of the declared and the produced length
};

// When the music ends: the last record's time, or the end of a note that sounds past it.
std::int64_t musicEndTick(const DecodedSection& section, std::uint64_t coveredLength) {
    const std::uint64_t covered = std::min(coveredLength, section.produced());
    const std::uint8_t* bytes = section.data();
    std::int64_t clock = 0;
    std::int64_t end = 0;
    for (std::uint64_t offset = 0; offset < covered; offset += MUSIC_RECORD_SIZE) {
        // delta, duration, kind: kinds 00-0F are note-ons, which end duration ticks later.
        clock += bytes[offset];
        end = std::max(end, bytes[offset + 2] <= 0x0F ? clock + bytes[offset + 1] : clock);
    }
    return end;
}

// Reads a song's sections in file order, telling the observer of each step, and remembers why
// reading stopped, if it did.
class SectionReader {
public:
    SectionReader(SongReader& song, Observer& observer) : song_(song), observer_(observer) {}

    // Reads one section's header and stream and decodes it; nothing when the run must stop.
    std::optional<DecodedPart> read(Section section) {
        const std::optional<std::uint64_t> compressedLength = readLength(section, LengthField::Compressed);
        if (!compressedLength) return std::nullopt;
        const std::optional<std::uint64_t> decodedLength = readLength(section, LengthField::Decoded);
        if (!decodedLength) return std::nullopt;

        observer_.stageStarted(section, Stage::ReadingStream);
        song_.skip(UNREAD_HEADER_BYTES);
        StreamBytes stream = song_.readStream(*compressedLength);
        observer_.streamRead(section, *compressedLength, stream.size());

        observer_.stageStarted(section, Stage::Decoding);
        DecodeResult result = lzwDecode(stream, *decodedLength + DECODED_SLACK);
        stream = {};  // released before the section is converted
        if (result.finding) observer_.decoderFinding(section, *result.finding);
        const std::uint64_t produced = result.section.produced();
        observer_.sectionDecoded(section, *decodedLength, produced);
        return DecodedPart{std::move(result.section), std::min(*decodedLength, produced)};
    }

    std::nullopt_t stop(const Stop& why) {
        stop_ = why;
        observer_.stopped(why);
        return std::nullopt;
    }
    const std::optional<Stop>& stopped() const { return stop_; }

private:
    std::optional<std::uint64_t> readLength(Section section, LengthField field) {
        observer_.stageStarted(section, field == LengthField::Compressed ? Stage::CompressedLength : Stage::DecodedLength);
        const std::optional<std::int32_t> value = song_.readLengthField();
        if (!value) return stop(Stop{StopReason::EndOfFileInHeader, section, field});
        if (*value < 0) return stop(Stop{StopReason::NegativeLength, section, field, static_cast<std::uint32_t>(*value)});
        observer_.lengthRead(section, field, static_cast<std::uint32_t>(*value));
        return static_cast<std::uint64_t>(*value);
    }

    SongFile song_;
    Observer& observer_;
    std::optional<Stop> stop_;
};

class Run {
public:
    Run(SongReader& song, MidiSink& sink, Observer& observer, const Options& options, std::uint64_t maxTrackBytes)
        : sections_(song, observer), observer_(observer), options_(options), midi_(sink, maxTrackBytes) {}

    Outcome::Status convert() {
        const bool karaoke = options_.lyrics == LyricStyle::Karaoke;
        // A .kar file states its time signature and tempo once, in its first track.
        const auto timing = karaoke ? MidiFileWriter::Timing::InFirstTrack : MidiFileWriter::Timing::Stated;
        midi_.writeHeader(karaoke ? KARAOKE_TRACK_COUNT : TRACK_COUNT);
        if (karaoke) {
            midi_.beginTrack();
            writeKaraokeHeader(midi_);
            midi_.endTrack();
        }
        {
            std::optional<DecodedPart> lyrics = sections_.read(Section::Lyrics);
            if (!lyrics) return Outcome::Status::Stopped;
            if (options_.guess != nullptr) {
                // The guess reads a sample: its cost does not grow with the song.
                const std::uint64_t sampled = std::min<std::uint64_t>(lyrics->coveredLength, WORDS_SAMPLE_BYTES * LYRIC_RECORD_SIZE);
                const std::string words = wordBytes(lyrics->decoded, sampled);
                const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(words.data()), words.size());
                if (!options_.guess->chooseEncoding(bytes, options_)) {
                    sections_.stop(Stop{StopReason::NoConverter, Section::Lyrics});
                    return Outcome::Status::Stopped;
                }
            }
            observer_.stageStarted(Section::Lyrics, Stage::Converting);
            midi_.beginTrack(timing);
            const LyricTrack words =
                karaoke ? convertKaraokeLyrics(lyrics->decoded, lyrics->coveredLength, options_, midi_, observer_)
                        : convertLyrics(lyrics->decoded, lyrics->coveredLength, options_, midi_, observer_);
            if (trackTooLong(Section::Lyrics)) return Outcome::Status::Stopped;
            midi_.endTrack();
            observer_.sectionConverted(Section::Lyrics, words.records);
            if (words.notInCodePage != 0) observer_.wordsNotInCodePage(words.notInCodePage);
            if (options_.lrc != nullptr && words.timesWentBack != 0) observer_.lyricTimesWentBack(words.timesWentBack);
            if (options_.lrc != nullptr && lrcWords() != nullptr) {
                // Kept for the .lrc file, written once the song's length is known: the decoded
                // records are smaller than the text made from them.
                songTicks_ = words.lastTick;
                lrcLyrics_ = std::move(lyrics);
            }
        }  // the lyric section is no longer needed, but for an .lrc file
        {
            const std::optional<DecodedPart> music = sections_.read(Section::Music);
            if (!music) return Outcome::Status::Stopped;
            // The song's length, for an .lrc file alone.
            if (lrcLyrics_) songTicks_ = std::max(songTicks_, musicEndTick(music->decoded, music->coveredLength));
            observer_.stageStarted(Section::Music, Stage::Converting);
            midi_.beginTrack(timing);
            MusicTrack track(midi_, observer_);
            track.convert(music->decoded, music->coveredLength);
            if (trackTooLong(Section::Music)) return Outcome::Status::Stopped;
            observer_.sectionConverted(Section::Music, track.position().records);
            track.finish();
            if (trackTooLong(Section::Music)) return Outcome::Status::Stopped;
            midi_.endTrack();
        }
        if (!midi_.finish()) return Outcome::Status::SinkFailed;
        if (lrcLyrics_) {
            const std::string header = lrcHeader(options_.title, *lrcWords(), songTicks_);
            const bool written = writeTimedLyrics(lrcLyrics_->decoded, lrcLyrics_->coveredLength, *lrcWords(), header, songTicks_,
                                                  options_.lrcWordTimes, *options_.lrc);
            lrcLyrics_.reset();
            if (!written) return Outcome::Status::SinkFailed;
        }
        return Outcome::Status::Converted;
    }

    // Why the conversion stopped, once it has.
    const std::optional<Stop>& stopped() const { return sections_.stopped(); }

private:
    bool trackTooLong(Section section) {
        if (!midi_.overflowed()) return false;
        sections_.stop(Stop{StopReason::TrackTooLong, section});
        return true;
    }

    // How an .lrc file's words are read: in their code page, or in the one given for it alone.
    const WordsEncoding* lrcWords() const {
        return options_.wordsEncoding != nullptr ? options_.wordsEncoding : options_.lrcEncoding;
    }

    SectionReader sections_;
    std::optional<DecodedPart> lrcLyrics_;  // the lyric section, kept for an .lrc file
    std::int64_t songTicks_ = 0;  // the song's length: its last lyric, or the end of its last note
    Observer& observer_;
    Options options_;  // a copy: a guess may set how the words are read
    MidiFileWriter midi_;
};

// Collects the MIDI file in memory.
class VectorSink final : public MidiSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool rewrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return false;
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

// Reads a song held in memory.
class SpanReader final : public SongReader {
public:
    explicit SpanReader(std::span<const std::uint8_t> song) : rest_(song) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), rest_.size());
        std::copy_n(rest_.begin(), count, into.begin());
        rest_ = rest_.subspan(count);
        return count;
    }
    std::optional<std::uint64_t> bytesLeft() const override { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace

// ---- What a conversion found, kept as counts

void SongFacts::streamRead(Section section, std::uint64_t declared, std::uint64_t read) {
    facts(section).declaredStream = declared;
    facts(section).readStream = read;
}

void SongFacts::decoderFinding(Section section, const DecoderFinding& finding) { facts(section).decoderFinding = finding; }

void SongFacts::sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) {
    const std::uint64_t recordBytes = section == Section::Lyrics ? LYRIC_RECORD_SIZE : MUSIC_RECORD_SIZE;
    facts(section).declaredBytes = declared;
    facts(section).decodedBytes = produced;
    facts(section).declaredRecords = (declared + recordBytes - 1) / recordBytes;
}

void SongFacts::recordFinding(Section, const RecordFinding& finding) {
    if (finding.kind == RecordFinding::Kind::GapOutOfRange) {
        ++oddGaps_;
        return;
    }
    ++unrecognised_;
    const auto kept = kinds_.begin() + static_cast<std::ptrdiff_t>(kindCount_);
    if (std::find(kinds_.begin(), kept, finding.kindByte) != kept) return;
    if (kindCount_ < KINDS_KEPT) {
        kinds_[kindCount_++] = finding.kindByte;
    } else {
        moreKinds_ = true;
    }
}

void SongFacts::sectionConverted(Section section, std::uint64_t records) { facts(section).records = records; }

// ---- The conversion's forms

Outcome convertSong(SongReader& song, MidiSink& midi, Observer& observer, const Options& options,
                    std::uint64_t maxTrackBytes) {
    try {
        Run run(song, midi, observer, options, maxTrackBytes);
        const Outcome::Status status = run.convert();
        return {status, run.stopped()};
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out.
        const Stop outOfMemory{StopReason::OutOfMemory};
        observer.stopped(outOfMemory);
        return {Outcome::Status::Stopped, outOfMemory};
    }
}

Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi, Observer& observer,
                    const Options& options, std::uint64_t maxTrackBytes) {
    midi.clear();
    SpanReader reader(song);
    VectorSink sink(midi);
    const Outcome outcome = convertSong(reader, sink, observer, options, maxTrackBytes);
    if (!outcome.converted()) {
        midi.clear();
        midi.shrink_to_fit();
    }
    return outcome;
}

Outcome convertSong(SongReader& song, MidiSink& midi, Observer& observer, const Options& options) {
    return convertSong(song, midi, observer, options, MAX_TRACK_BYTES);
}

Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi, Observer& observer,
                    const Options& options) {
    return convertSong(song, midi, observer, options, MAX_TRACK_BYTES);
}

Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi) {
    Observer quiet;
    return convertSong(song, midi, quiet);
}

std::string songWords(SongReader& song) {
    try {
        Observer quiet;
        SectionReader sections(song, quiet);
        const std::optional<DecodedPart> lyrics = sections.read(Section::Lyrics);
        return lyrics ? wordBytes(lyrics->decoded, lyrics->coveredLength) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string songWords(std::span<const std::uint8_t> song) {
    SpanReader reader(song);
    return songWords(reader);
}

}  // namespace meldrix
