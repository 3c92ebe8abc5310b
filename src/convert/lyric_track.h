#pragma once

#include <cstdint>
#include <string>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "midi/midi_file_writer.h"

// The lyric track: the lyric records as one Lyric event a character (the plain MIDI file), or as
// the syllables karaoke players show (a .kar file).
namespace meldrix {

// What converting the lyric records made: the records converted, and the characters written as
// U+FFFD for being no character of the words' code page (with Options::utf8Words only).
struct LyricTrack {
    std::uint64_t records = 0;
    std::uint64_t notInCodePage = 0;
    std::int64_t lastTick = 0;  // of the last character
    std::uint64_t timesWentBack = 0;  // records whose time was lower than the time reached
};

// Turns the lyric records into Lyric meta events of the open track.
//
// Converts every record of the words; a last partial record is read whole, its missing bytes
// reading as 0. Each record
// appends its delta time (see LyricClock) and FF 05 01 <character>; with the words' code page
// known (options.wordsEncoding), the records of one character of several bytes append one event
// that holds them all, at the first one's tick, and with options.utf8Words each event holds its
// character in UTF-8. Tells the observer of every PROGRESS_RECORDS records.
LyricTrack convertLyrics(const SongWords& words, const Options& options, MidiFileWriter& track, Observer& observer);

// The lyric records written for karaoke players, as two tracks of a .kar file.
//
// writeKaraokeHeader fills the open track with what marks a .kar file: Text events (FF 01)
// "@KMIDI KARAOKE FILE", "@V0100" and "@I" with the converter's name, at time 0.
//
// convertKaraokeLyrics fills the open track with the words: "@T<title>" (when there is a title,
// in the words' code page when it is known and the words are not written as UTF-8) at time 0,
// then one event per syllable. The characters of the records that share a tick (see LyricClock;
// a character of several bytes whole, as convertLyrics takes it) form the syllables of that tick; a line break among them (CR, LF or CR LF)
// ends a syllable and is not part of any. Each syllable is written twice at its tick:
//   - a Text event in the .kar convention: "/" before a syllable that starts a line, "\" before
//     one that starts a paragraph (after an empty line), nothing before the song's first; a
//     syllable without such a mark that starts with "/", "\" or "@" (which readers of the
//     convention would take for a mark) gets a space before it;
//   - a Lyric event (FF 05), one syllable each as RP-017 recommends: the syllable followed by
//     LF when a line ends after it, by two when a paragraph does. (RP-017 asks for CR at a
//     line's end, but TiMidity, which shows Lyric events line by line, breaks lines at LF and
//     takes CR as a return to the line's start, writing the next line over it.)
// Players of the .kar convention show the Text events; players that follow RP-017 show the
// Lyric events (TiMidity shows those alone, once, even with the Text events beside them).
// Converts the records and reports progress as convertLyrics does.
void writeKaraokeHeader(MidiFileWriter& track);
LyricTrack convertKaraokeLyrics(const SongWords& words, const Options& options, MidiFileWriter& track, Observer& observer);

}  // namespace meldrix
