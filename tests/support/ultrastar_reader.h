#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace meldrix::testing {

// A strict reader of UltraStar song files (format version 1.1.0), written from the format's
// public description alone to check the files the program writes. It refuses not only what the
// grammar forbids but also what the format asks writers not to do (its SHOULDs);
// ultrastar_reader.cpp says at each rule which of the two it is.

struct UltraStarNote {
    char type = ':';          // ':' normal, '*' golden, 'F' freestyle, 'R' rap, 'G' golden rap
    std::int64_t start = 0;   // beats after #GAP
    std::int64_t length = 0;  // beats, at least 1
    int pitch = 0;            // half-steps above C4 (middle C); negative below it
    std::string text;         // as written, "~" for a continuation, leading or trailing spaces kept
};

// One line of the body in the order read: a note (its index in notes) or a phrase end (its index
// in phraseEnds).
struct UltraStarBodyLine {
    enum class Kind { Note, PhraseEnd };
    Kind kind = Kind::Note;
    std::size_t index = 0;
};

struct UltraStarSong {
    // Every header in file order: keys upper-cased, keys and values without the whitespace
    // around them.
    std::vector<std::pair<std::string, std::string>> headers;
    // A header's value by key (any case); none when absent or empty, which the format treats
    // alike.
    std::optional<std::string> header(std::string_view key) const;

    double bpm = 0;    // #BPM as the file gives it (a quarter of the beats per minute)
    double gapMs = 0;  // #GAP, milliseconds from the audio's start to beat 0; 0 when absent
    std::vector<UltraStarNote> notes;
    std::vector<std::int64_t> phraseEnds;  // beats
    std::vector<UltraStarBodyLine> body;

    // Seconds into the audio of a beat: #GAP plus beat / (4 * #BPM) minutes, the format
    // quadrupling the #BPM value.
    double secondsAt(double beat) const;
    // MIDI note number of a pitch: C4 is MIDI note 60.
    static int midiNoteOf(int pitch);
};

// The song, or "line N: why" for the first thing that breaks the format (line 0 when the fault is
// the file as a whole, such as a required header missing).
std::variant<UltraStarSong, std::string> readUltraStar(std::string_view text);

}  // namespace meldrix::testing
