#include "writers/midi_writer.h"

#include "convert/lyric_track.h"
#include "convert/music_conversion.h"

namespace meldrix {

namespace {

// The lyric track, then the music track; a .kar file has a track that marks it as one first.
constexpr std::uint16_t TRACK_COUNT = 2;
constexpr std::uint16_t KARAOKE_TRACK_COUNT = 3;

}  // namespace

void MidiWriter::begin(const Options& options) {
    const bool karaoke = options.lyrics == LyricStyle::Karaoke;
    // A .kar file states its time signature and tempo once, in its first track.
    timing_ = karaoke ? MidiFileWriter::Timing::InFirstTrack : MidiFileWriter::Timing::Stated;
    midi_.writeHeader(karaoke ? KARAOKE_TRACK_COUNT : TRACK_COUNT);
    if (karaoke) {
        midi_.beginTrack();
        writeKaraokeHeader(midi_);
        midi_.endTrack();
    }
}

bool MidiWriter::words(const SongWords& words, const Options& options) {
    midi_.beginTrack(timing_);
    const LyricTrack track = options.lyrics == LyricStyle::Karaoke ? convertKaraokeLyrics(words, options, midi_, observer_)
                                                                    : convertLyrics(words, options, midi_, observer_);
    if (midi_.overflowed()) return false;
    midi_.endTrack();
    observer_.sectionConverted(Section::Lyrics, track.records);
    if (track.notInCodePage != 0) observer_.wordsNotInCodePage(track.notInCodePage);
    if (options.lrc != nullptr && track.timesWentBack != 0) observer_.lyricTimesWentBack(track.timesWentBack);
    return true;
}

bool MidiWriter::music(const SongMusic& music) {
    midi_.beginTrack(timing_);
    MusicTrack track(midi_, observer_);
    track.convert(music);
    if (midi_.overflowed()) return false;
    observer_.sectionConverted(Section::Music, track.position().records);
    track.finish();
    if (midi_.overflowed()) return false;
    midi_.endTrack();
    return true;
}

}  // namespace meldrix
