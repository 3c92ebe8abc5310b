#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>

#include "concurrency/helper_thread.h"
#include "convert/music_conversion.h"
#include "driver/console.h"
#include "driver/section_reading.h"
#include "lzw/decode_progress.h"
#include "songfile/song_file.h"

namespace meldrix {

// Song files from this size on have their music section read and decoded on a second thread
// while the lyrics are decoded and converted.
inline constexpr std::uint64_t AHEAD_MIN_FILE_BYTES = 256 * 1024;

// The music section, read and decoded on a second thread while this one converts the lyrics,
// and converted by this one as it is decoded; its console text is kept to be printed in its
// place. Whichever thread comes first does the reading: should the second thread start late,
// this one reads the section itself when it gets there.
//
// While it lives, nothing else may read from the song file.
class MusicReadAhead {
public:
    MusicReadAhead(SongFile& song, std::uint64_t lyricCompressedLength);

    // Converts the music records as the second thread decodes them, until the decode ends,
    // into the table, schedule and state as one pass would, printing into `console` (whose text
    // belongs after the section's own). Returns the offset the records are converted up to: a
    // multiple of 10 records, and 0 when nothing could be converted early (a section that stops
    // the run, one read here, one too large to be followed).
    std::uint64_t convertWhileDecoding(TrackTable& table, NoteOffSchedule& schedule, MusicTrackState& state,
                                       Console& console);

    // Prints the section's text and gives the section, or nothing when the run must stop;
    // throws what reading it threw. Reads it here if the second thread has not begun to.
    // Reading it ahead failed (out of memory, say, with the lyrics still held) before anything
    // was converted? Then it is read again here, as if it had never been read ahead.
    std::optional<Section> take(Console& console);

private:
    void claimAndRead() noexcept;

    SongFile& song_;
    SectionPositions at_;
    Console console_{nullptr};
    std::optional<Section> section_;
    std::exception_ptr failure_;
    std::uint64_t declaredLength_ = 0;  // set before the decode publishes progress
    DecodeProgress progress_;
    bool convertedEarly_ = false;
    std::atomic<bool> claimed_{false};
    std::optional<HelperThread> thread_;  // last: joined before the members it uses go
};

}  // namespace meldrix
