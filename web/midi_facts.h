#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace meldrix::web {

// What a converted song holds, read from its MIDI file: what a song's card and its karaoke view
// show.
struct MidiFacts {
    std::uint64_t endTick = 0;  // where the longest track ends
    std::uint64_t notes = 0;    // note-ons that sound (velocity above 0)
    // The bytes of the Lyric events, in order, and each byte's tick: the page reads them in the
    // code page chosen, which may change after the conversion.
    std::vector<std::uint8_t> words;
    std::vector<double> wordTicks;  // doubles: the script reads them as numbers, exact to 2^53
    std::uint64_t lines = 0;        // lines of the words (breaks CR, LF or CR LF)
};

// Reads a Standard MIDI File. Requires nothing of the bytes: a file that ends early or is not a
// MIDI file gives the facts of what was read before.
MidiFacts readMidiFacts(std::span<const std::uint8_t> midi);

// The lines words make, whatever their code page: CR and LF are one byte in each. The empty line
// a final line break leaves is not one.
std::uint64_t lineCount(std::span<const std::uint8_t> words);

}  // namespace meldrix::web
