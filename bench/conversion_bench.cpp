// Speed of the conversions, in records per second: lyric records into the lyric track, music
// records into the music track (with the note-off schedule), the schedule alone with every note
// sounding at once, and whole songs converted in memory.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "convert/lyric_track.h"
#include "convert/music_conversion.h"
#include "convert/note_off_schedule.h"
#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"
#include "support/song_builder.h"

namespace meldrix::bench {
namespace {

// Takes the MIDI file's blocks and drops them, as a sink that costs nothing.
class DiscardingSink final : public MidiSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        return true;
    }
    bool rewrite(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
};

void convertLyricRecords(benchmark::State& state) {
    const DecodedSection section(realisticLyrics().decoded);
    Observer quiet;
    for (auto _ : state) {
        DiscardingSink sink;
        MidiFileWriter track(sink, MAX_TRACK_BYTES);
        track.beginTrack();
        benchmark::DoNotOptimize(convertLyrics(section.words(section.produced()), Options{}, track, quiet));
        track.endTrack();
        track.finish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(section.produced() / LYRIC_RECORD_SIZE));
}
BENCHMARK(convertLyricRecords)->Unit(benchmark::kMillisecond);

// Converts the music records and flushes the note-offs left.
void convertMusicRecords(benchmark::State& state, const SectionData& (*data)()) {
    const DecodedSection section(data().decoded);
    Observer quiet;
    for (auto _ : state) {
        DiscardingSink sink;
        MidiFileWriter track(sink, MAX_TRACK_BYTES);
        track.beginTrack();
        MusicTrack music(track, quiet);
        music.convert(section.music(section.produced()));
        music.finish();
        track.endTrack();
        track.finish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(section.produced() / MUSIC_RECORD_SIZE));
}
BENCHMARK_CAPTURE(convertMusicRecords, realistic, realisticMusic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertMusicRecords, all_notes_at_once, allNotesAtOnceMusic)->Unit(benchmark::kMillisecond);

// The schedule alone: state.range(0) notes added at one time, then all taken out.
void scheduleNotesSoundingAtOnce(benchmark::State& state) {
    const auto notes = state.range(0);
    for (auto _ : state) {
        NoteOffSchedule schedule;
        for (std::int64_t i = 0; i < notes; ++i) {
            schedule.addNoteOff(255, static_cast<std::uint8_t>(i % 128), 100, static_cast<std::uint8_t>(i % 16));
        }
        while (const auto due = schedule.takeEarliestDue(255)) benchmark::DoNotOptimize(due->note);
    }
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(scheduleNotesSoundingAtOnce)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A whole song in memory, as another program or the browser page converts it: reading,
// decoding, converting and writing, in records per second.
void convertWholeSong(benchmark::State& state) {
    const std::vector<std::uint8_t> song = testing::songFileBytes(
        songSectionOf(realisticLyrics()), songSectionOf(realisticMusic()));
    for (auto _ : state) {
        std::vector<std::uint8_t> midi;
        convertSong(song, midi);
        benchmark::DoNotOptimize(midi.data());
    }
    const auto records = realisticLyrics().decoded.size() / LYRIC_RECORD_SIZE + realisticMusic().decoded.size() / MUSIC_RECORD_SIZE;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(convertWholeSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meldrix::bench
