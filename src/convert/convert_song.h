#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix {

// The conversions of the public header with a lower limit on the event bytes of one track, so
// that tests reach a track's edge with small songs.
Outcome convertSong(SongReader& song, MidiSink& midi, Observer& observer, const Options& options,
                    std::uint64_t maxTrackBytes);
Outcome convertSong(std::span<const std::uint8_t> song, std::vector<std::uint8_t>& midi, Observer& observer,
                    const Options& options, std::uint64_t maxTrackBytes);

}  // namespace meldrix
