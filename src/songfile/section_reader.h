#pragma once

#include <cstdint>
#include <optional>

#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "songfile/song_file.h"

namespace meldrix {

// A section read and decoded: its bytes and how many of them the conversion covers.
struct DecodedPart {
    DecodedSection decoded;
    std::uint64_t coveredLength = 0;  // the smaller of the declared and the produced length
};

// Reads a song's sections in file order, telling the observer of each step, and remembers why
// reading stopped, if it did.
class SectionReader {
public:
    SectionReader(SongReader& song, Observer& observer) : song_(song), observer_(observer) {}

    // Reads one section's header and stream and decodes it; nothing when the run must stop.
    std::optional<DecodedPart> read(Section section);

    // Stops the run for `why`, telling the observer.
    std::nullopt_t stop(const Stop& why);
    const std::optional<Stop>& stopped() const { return stop_; }

private:
    std::optional<std::uint64_t> readLength(Section section, LengthField field);

    SongFile song_;
    Observer& observer_;
    std::optional<Stop> stop_;
};

}  // namespace meldrix
