// One conversion, start to end: the lyric section read, decoded and made into the MIDI file's
// lyric track (and handed to the other writers), then the music section into the music track,
// the MIDI file written as it is made.
#include <algorithm>
#include <new>
#include <optional>

#include "convert/convert_song.h"
#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "songfile/section_reader.h"
#include "songfile/span_reader.h"
#include "writers/lrc_writer.h"
#include "writers/midi_writer.h"
#include "writers/ultrastar_writer.h"

namespace meldrix {

namespace {

// Reads the song section after section and hands each to what is made of it: the MIDI file first,
// then the .lrc file, the UltraStar file and the caller's writer (Options::writer).
class Run {
public:
    Run(SongReader& song, MidiSink& sink, Observer& observer, const Options& options, std::uint64_t maxTrackBytes)
        : sections_(song, observer), observer_(observer), options_(options), midi_(sink, observer, maxTrackBytes) {}

    Outcome::Status convert() {
        midi_.begin(options_);
        std::optional<DecodedPart> lyrics = sections_.read(Section::Lyrics);
        if (!lyrics) return Outcome::Status::Stopped;
        const SongWords words = lyrics->decoded.words(lyrics->coveredLength);
        if (options_.guess != nullptr && !chooseEncoding(words)) return Outcome::Status::Stopped;
        // The text files' words are read in their code page, or in the one given for them alone.
        const WordsEncoding* textWords = options_.wordsEncoding != nullptr ? options_.wordsEncoding : options_.textEncoding;
        if (options_.lrc != nullptr && textWords != nullptr) {
            lrc_.emplace(*options_.lrc, *textWords, options_.title, options_.lrcWordTimes);
            writers_.push_back(&*lrc_);
        }
        if (options_.ultrastar != nullptr && textWords != nullptr) {
            ultrastar_.emplace(*options_.ultrastar, *textWords, options_.ultrastarHeaders);
            writers_.push_back(&*ultrastar_);
        }
        if (options_.writer != nullptr) writers_.push_back(options_.writer);

        observer_.stageStarted(Section::Lyrics, Stage::Converting);
        if (!midi_.words(words, options_)) return tooLong(Section::Lyrics);
        for (SongWriter* writer : writers_) writer->words(words, {options_.wordsEncoding, options_.utf8Words});
        // The decoded records are smaller than what is made of them: kept for a writer that
        // needs the words with the music, released before the music is read otherwise.
        const bool keepWords = std::any_of(writers_.begin(), writers_.end(), [](SongWriter* w) { return w->needsWordsWithMusic(); });
        if (!keepWords) lyrics.reset();

        const std::optional<DecodedPart> music = sections_.read(Section::Music);
        if (!music) return Outcome::Status::Stopped;
        const Song song{keepWords ? words : SongWords{}, music->decoded.music(music->coveredLength)};
        observer_.stageStarted(Section::Music, Stage::Converting);
        if (!midi_.music(song.music)) return tooLong(Section::Music);
        for (SongWriter* writer : writers_) writer->music(song);
        if (!midi_.finish()) return Outcome::Status::SinkFailed;
        bool written = true;
        for (SongWriter* writer : writers_) {
            written = writer->finish() && written;
            if (ultrastar_ && writer == &*ultrastar_) observer_.melodyFound(ultrastar_->melody());
        }
        return written ? Outcome::Status::Converted : Outcome::Status::SinkFailed;
    }

    // Why the conversion stopped, once it has.
    const std::optional<Stop>& stopped() const { return sections_.stopped(); }

private:
    // The guess reads a sample of the words: its cost does not grow with the song.
    bool chooseEncoding(const SongWords& words) {
        const std::string sample = words.characterBytes(WORDS_SAMPLE_BYTES);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size());
        if (options_.guess->chooseEncoding(bytes, options_)) return true;
        sections_.stop(Stop{StopReason::NoConverter, Section::Lyrics});
        return false;
    }

    Outcome::Status tooLong(Section section) {
        sections_.stop(Stop{StopReason::TrackTooLong, section});
        return Outcome::Status::Stopped;
    }

    SectionReader sections_;
    Observer& observer_;
    Options options_;  // a copy: a guess may set how the words are read
    MidiWriter midi_;
    std::optional<LrcWriter> lrc_;
    std::optional<UltraStarWriter> ultrastar_;
    std::vector<SongWriter*> writers_;  // besides the MIDI file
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
        return lyrics ? lyrics->decoded.words(lyrics->coveredLength).characterBytes() : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string songWords(std::span<const std::uint8_t> song) {
    SpanReader reader(song);
    return songWords(reader);
}

}  // namespace meldrix
