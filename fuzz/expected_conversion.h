#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix::fuzzing {

// One call an Observer hears, as a line of text, so that what a conversion reports and what it
// must report compare as lists with readable differences. The calls made record by record
// (recordsConverted, recordFinding) have no line: they are checked on their own.
std::string stageLine(Section section, Stage stage);
std::string lengthLine(Section section, LengthField field, std::uint32_t value);
std::string streamLine(Section section, std::uint64_t declared, std::uint64_t read);
std::string findingLine(Section section, const DecoderFinding& finding);
std::string decodedLine(Section section, std::uint64_t declared, std::uint64_t produced);
std::string convertedLine(Section section, std::uint64_t records);
std::string stopLine(const Stop& why);

// What converting a song file must give, worked out from the file's layout apart from the
// library: the sections one after the other, each a 12-byte header and its stream, decoded by
// the plain reference decoder.
struct ExpectedConversion {
    // The calls the observer must hear, in order (see above). Without a header stop they end with
    // the music section's sectionConverted; a track too long for a MIDI file cuts them short in
    // the music section's conversion, which the layout alone cannot tell.
    std::vector<std::string> calls;
    // Where the headers make the run stop: a length field the file does not hold whole, or a
    // negative one. The conversion then stops there: the calls end with the field's stage and
    // stopped with this Stop.
    std::optional<Stop> headerStop;
    // The records each conversion reads, whole, a last partial record filled with zeros past the
    // decoded bytes; for a section the run does not reach, none.
    std::vector<std::uint8_t> lyricRecords;
    std::vector<std::uint8_t> musicRecords;
};

ExpectedConversion expectConversion(std::span<const std::uint8_t> songFile);

// The sum of the music records' delta times: a bound on every delta time the music track needs.
std::int64_t musicDeltaSum(std::span<const std::uint8_t> musicRecords);

// Whether a music record's kind byte names an event: note-on (00-0F), control change (B0-BF),
// program change (C0-CF) or pitch bend (E0-EF).
bool isMusicEventKind(std::uint8_t kind);

}  // namespace meldrix::fuzzing
