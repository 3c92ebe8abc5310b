/*
 * Runs the converter from its arguments: runConverter prints the banner, handles help, version and
 * usage errors, and calls convert, turning out-of-memory into a stop. convert opens the input and
 * prepares the output, then reads, decodes and converts the lyric section into the shared
 * TrackTable. It then does the music section, either from a MusicReadAhead that read and partly
 * converted it on a second thread, or by reading it here. Finally it flushes pending note-offs and
 * commits the MIDI file. The lyric section must come first, since the music section's positions
 * depend on its compressed length.
 */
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
#include "driver/music_read_ahead.h"
#include "driver/output_file.h"
#include "driver/section_reading.h"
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

// Completes a conversion's stage line: "Done\n", or the stop when a track no longer fits.
bool finishConversion(const TrackTable& table, Console& console) {
    // Checked after each conversion, so that a track too long for a MIDI file stops the run before
    // anything is written.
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
        // Kept past this block because the music section's positions are derived from it.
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
        NoteOffSchedule schedule;
        MusicTrackState state;
        // Records converted while the music section was still being decoded, and their text.
        std::uint64_t convertedEarly = 0;
        Console earlyText(nullptr);
        std::optional<Section> music;
        if (musicAhead) {
            // The early conversion's text goes to earlyText rather than console, because it
            // belongs after the music section's own stage text, which take prints next.
            convertedEarly = musicAhead->convertWhileDecoding(table, schedule, state, earlyText);
            music = musicAhead->take(console);
            // Frees the read-ahead; its second thread was already waited for inside take.
            musicAhead.reset();
        } else {
            music = readSection(*song, musicSectionPositions(lyricCompressedLength), MUSIC_TEXTS, console);
        }
        if (!music) return EXIT_STOPPED;
        console.print("Converting the MIDI part to MIDI format");
        // Printed right after the stage line, so the early records' progress dots fall where one
        // pass would have put them.
        console.print(earlyText.recorded());
        // Resumes at convertedEarly, a multiple of 10 records or 0, with the schedule and state
        // the early pass left behind.
        convertMusicSideBySide(music->decoded, convertedEarly, music->coveredLength, table, schedule, state, console);
        if (!finishConversion(table, console)) return EXIT_STOPPED;
        // Note-offs still pending after the last record are written here. This can push a track
        // past its limit, hence the check that follows.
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
    // A lone -h or --help prints usage and counts as success; a lone --version prints only the
    // banner.
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        console.print(USAGE);
        return EXIT_CONVERTED;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") return EXIT_CONVERTED;
    // Fewer than two arguments is a usage error; any arguments past the second are ignored.
    if (arguments.size() < 2) {
        console.print(USAGE);
        return EXIT_USAGE;
    }
    // Only std::bad_alloc is caught here; any other exception leaves runConverter.
    try {
        return convert(arguments[0], arguments[1], console);
    } catch (const std::bad_alloc&) {
        // Everything the run held has been released on the way out; the output is untouched.
        console.print("Out of memory\n");
        return EXIT_STOPPED;
    }
}

}  // namespace meldrix
