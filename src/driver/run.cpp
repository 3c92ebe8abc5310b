#include "driver/run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <system_error>

#include "concurrency/helper_thread.h"
#include "convert/lyric_conversion.h"
#include "convert/music_conversion.h"
#include "convert/note_off_schedule.h"
#include "convert/side_by_side_conversion.h"
#include "driver/output_file.h"
#include "lzw/lzw_decoder.h"
#include "midi/midi_file_writer.h"
#include "midi/track_table.h"
#include "songfile/section_header.h"
#include "songfile/song_file.h"

namespace meldrix {

namespace {

constexpr const char* BANNER = "ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version 1.0.0\n\n";
constexpr const char* USAGE = "Usage: MELDRIX inputfilename outputfilename\n";
constexpr const char* TRACK_TOO_LONG = "Track too long for a MIDI file\n";

// The console texts that differ between the lyric and the music section.
struct SectionTexts {
    const char* gettingCompressed;
    const char* badCompressed;
    const char* gettingDecoded;
    const char* badDecoded;
    const char* reading;
    const char* decompressing;
    const char* shortfall;
};

constexpr SectionTexts LYRIC_TEXTS = {
    "Getting lyric compressed length... ",
    "Bad lyric compressed length %08X\n",
    "Getting lyric uncompressed length... ",
    "Bad lyric uncompressed length %08X\n",
    "Reading compressed lyric part into a buffer... ",
    "Decompressing the lyric part... ",
    "Uncompressed lyric sizes don't match expected: 0x%08X actual: 0x%08x\n",
};

constexpr SectionTexts MUSIC_TEXTS = {
    "Getting MIDI compressed length... ",
    "Bad MIDI compressed length %08X\n",
    "Getting MIDI uncompressed length... ",
    "Bad MIDI uncompressed length %08X\n",
    "Reading the MIDI compress data into a buffer... ",
    "Decompressing the MIDI part... ",
    "Uncompressed MIDI sizes don't match expected: 0x%08X actual: 0x%08x\n",
};

// Reads one length field with its stage line; nothing when the run must stop.
std::optional<std::uint64_t> readLength(SongFile& song, std::uint64_t position, const char* stageText,
                                        const char* badText, Console& console) {
    console.print(stageText);
    const std::optional<std::int32_t> field = song.readLengthField(position);
    if (!field) {
        console.print("Unexpected end of input file\n");
        return std::nullopt;
    }
    if (*field < 0) {
        console.printf(badText, static_cast<std::uint32_t>(*field));
        return std::nullopt;
    }
    console.printf("0x%08X\n", static_cast<std::uint32_t>(*field));
    return static_cast<std::uint64_t>(*field);
}

// A section's stream as read from the file, with its lengths.
struct CompressedSection {
    std::uint64_t compressedLength = 0;
    std::uint64_t decodedLength = 0;
    ByteBuffer stream;
};

// A section read and decoded: its bytes and how many of them the conversion covers.
struct Section {
    std::uint64_t compressedLength = 0;
    DecodedSection decoded;
    std::uint64_t coveredLength = 0;  // the smaller of the declared and the produced length
};

// Reads a section's header and stream; nothing when the run must stop.
std::optional<CompressedSection> readCompressed(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                                Console& console) {
    CompressedSection section;
    const auto compressedLength =
        readLength(song, at.compressedLength, texts.gettingCompressed, texts.badCompressed, console);
    if (!compressedLength) return std::nullopt;
    const auto decodedLength = readLength(song, at.decodedLength, texts.gettingDecoded, texts.badDecoded, console);
    if (!decodedLength) return std::nullopt;
    section.compressedLength = *compressedLength;
    section.decodedLength = *decodedLength;

    console.print(texts.reading);
    section.stream = song.readBlock(at.stream, *compressedLength);
    if (section.stream.size() < *compressedLength) {
        console.printf("Input file too short: expected 0x%08X actual: 0x%08x\n",
                       static_cast<std::uint32_t>(*compressedLength), static_cast<std::uint32_t>(section.stream.size()));
    } else {
        console.print("Done\n");
    }
    return section;
}

// Decodes a section's stream, releasing it before the section is converted.
Section decodeSection(CompressedSection compressed, const SectionTexts& texts, Console& console) {
    Section section;
    section.compressedLength = compressed.compressedLength;
    console.print(texts.decompressing);
    section.decoded = LzwDecoder::decode(compressed.stream, compressed.decodedLength + DECODED_SLACK, console);
    const std::uint64_t produced = section.decoded.produced();
    if (produced < compressed.decodedLength) {
        console.printf(texts.shortfall, static_cast<std::uint32_t>(compressed.decodedLength),
                       static_cast<std::uint32_t>(produced));
    }
    section.coveredLength = std::min(compressed.decodedLength, produced);
    compressed.stream = {};
    console.print("Done\n");
    return section;
}

// Reads and decodes a section; nothing when the run must stop.
std::optional<Section> readSection(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                   Console& console) {
    std::optional<CompressedSection> compressed = readCompressed(song, at, texts, console);
    if (!compressed) return std::nullopt;
    return decodeSection(std::move(*compressed), texts, console);
}

// Song files from this size on have their music section read and decoded on a second thread
// while the lyrics are decoded and converted.
constexpr std::uint64_t AHEAD_MIN_FILE_BYTES = 256 * 1024;

// The music section, read and decoded ahead on a second thread, its console text kept to be
// printed in its place. Whichever thread comes first does the reading: should the second
// thread start late, this one reads the section itself when it gets there.
class MusicReadAhead {
public:
    MusicReadAhead(SongFile& song, std::uint64_t lyricCompressedLength)
        : song_(song), at_(musicSectionPositions(lyricCompressedLength)) {
        try {
            thread_.emplace([this] { claimAndRead(); });
        } catch (const std::system_error&) {
            // No second thread: the section is read when it is needed.
        }
    }

    // Prints the section's text and gives the section, or nothing when the run must stop;
    // throws what reading it threw. Reads it here if the second thread has not begun to.
    // Reading it ahead failed (out of memory, say, with the lyrics still held)? Then it is
    // read again here, now that they are released, as if it had never been read ahead.
    std::optional<Section> take(Console& console) {
        claimAndRead();
        thread_.reset();  // waits for the second thread's reading
        if (failure_) {
            failure_ = nullptr;
            return readSection(song_, at_, MUSIC_TEXTS, console);
        }
        console.print(console_.recorded());
        return std::move(section_);
    }

private:
    void claimAndRead() noexcept {
        if (claimed_.exchange(true)) return;
        try {
            section_ = readSection(song_, at_, MUSIC_TEXTS, console_);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    SongFile& song_;
    SectionPositions at_;
    Console console_{nullptr};
    std::optional<Section> section_;
    std::exception_ptr failure_;
    std::atomic<bool> claimed_{false};
    std::optional<HelperThread> thread_;  // last: joined before the members it uses go
};

// Completes a conversion's stage line: "Done\n", or the stop when a track no longer fits.
bool finishConversion(const TrackTable& table, Console& console) {
    if (table.overflowed()) {
        console.print(TRACK_TOO_LONG);
        return false;
    }
    console.print("Done\n");
    return true;
}

int convert(const std::string& inputPath, const std::string& outputPath, Console& console) {
    std::optional<SongFile> song = SongFile::open(inputPath);
    if (!song) {
        console.printf("Cannot open input file %s\n", inputPath.c_str());
        return EXIT_STOPPED;
    }
    std::optional<OutputFile> output = OutputFile::prepare(outputPath);
    if (!output) {
        console.printf("Cannot open output file %s\n", outputPath.c_str());
        return EXIT_STOPPED;
    }
    TrackTable table;
    table.clear();
    // Both tracks are written even when a section yields no event.
    table.openTrack(LYRIC_TRACK);
    table.openTrack(MUSIC_TRACK);

    std::optional<MusicReadAhead> musicAhead;
    std::uint64_t lyricCompressedLength = 0;
    {
        std::optional<CompressedSection> compressed =
            readCompressed(*song, lyricSectionPositions(), LYRIC_TEXTS, console);
        if (!compressed) return EXIT_STOPPED;
        lyricCompressedLength = compressed->compressedLength;
        // From here on this thread reads nothing more from the file until the music section.
        if (song->knownSize().value_or(0) >= AHEAD_MIN_FILE_BYTES && HelperThread::worthStarting()) {
            musicAhead.emplace(*song, lyricCompressedLength);
        }
        const Section lyrics = decodeSection(std::move(*compressed), LYRIC_TEXTS, console);
        console.print("Converting the lyric into MIDI format");
        convertLyrics(lyrics.decoded, lyrics.coveredLength, table, console);
        if (!finishConversion(table, console)) return EXIT_STOPPED;
    }  // the lyric section is no longer needed

    {
        std::optional<Section> music =
            musicAhead ? musicAhead->take(console)
                       : readSection(*song, musicSectionPositions(lyricCompressedLength), MUSIC_TEXTS, console);
        musicAhead.reset();
        if (!music) return EXIT_STOPPED;
        console.print("Converting the MIDI part to MIDI format");
        NoteOffSchedule schedule;
        MusicTrackState state;
        convertMusicSideBySide(music->decoded, music->coveredLength, table, schedule, state, console);
        if (!finishConversion(table, console)) return EXIT_STOPPED;
        flushNoteOffs(table, schedule, state, console);
        if (table.overflowed()) {
            console.print(TRACK_TOO_LONG);
            return EXIT_STOPPED;
        }
    }

    console.print("Writing the MIDI buffer to the file... ");
    console.flush();  // the MIDI file may be the console itself (/dev/stdout)
    const bool written = output->commit([&table](std::FILE* stream) { return MidiFileWriter::write(stream, table); });
    if (!written) {
        console.printf("Cannot write output file %s\n", outputPath.c_str());
        return EXIT_STOPPED;
    }
    console.print("Done\n");
    return EXIT_CONVERTED;
}

}  // namespace

int runConverter(const std::vector<std::string>& arguments, Console& console) {
    console.print(BANNER);
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        console.print(USAGE);
        return EXIT_CONVERTED;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") return EXIT_CONVERTED;
    if (arguments.size() < 2) {
        console.print(USAGE);
        return EXIT_USAGE;
    }
    try {
        return convert(arguments[0], arguments[1], console);
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out; the output is untouched.
        console.print("Out of memory\n");
        return EXIT_STOPPED;
    }
}

}  // namespace meldrix
