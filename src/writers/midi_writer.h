#pragma once

#include <cstdint>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "midi/midi_file_writer.h"

// The MIDI file: the plain one (a Lyric event a character) or the one for karaoke players (.kar).
namespace meldrix {

// Writes the song's MIDI file into a sink as the song is read: the header (and a .kar file's
// first track) at once, the lyric track from the words, the music track from the music. Tells the
// observer of each track's records, findings and end, as the conversion's stages go.
class MidiWriter {
public:
    MidiWriter(MidiSink& sink, Observer& observer, std::uint64_t maxTrackBytes) : observer_(observer), midi_(sink, maxTrackBytes) {}

    // The header, and for a .kar file the track that marks it as one.
    void begin(const Options& options);
    // The lyric track, the words read as `options` says. False when the track is too long for a
    // MIDI file (nothing more may be written then).
    bool words(const SongWords& words, const Options& options);
    // The music track. False when it is too long.
    bool music(const SongMusic& music);
    // False if the sink failed.
    bool finish() { return midi_.finish(); }

private:
    Observer& observer_;
    MidiFileWriter midi_;
    MidiFileWriter::Timing timing_ = MidiFileWriter::Timing::Stated;
};

}  // namespace meldrix
