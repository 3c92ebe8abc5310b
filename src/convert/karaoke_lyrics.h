#pragma once

#include <cstdint>
#include <string>

#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"
#include "midi/midi_file_writer.h"

namespace meldrix {

// The lyric records written for karaoke players, as two tracks of a .kar file.
//
// writeKaraokeHeader fills the open track with what marks a .kar file: Text events (FF 01)
// "@KMIDI KARAOKE FILE", "@V0100" and "@I" with the converter's name, at time 0.
//
// convertKaraokeLyrics fills the open track with the words: "@T<title>" (when there is a title)
// at time 0, then one event per syllable. The characters of the records that share a tick
// (see LyricClock) form the syllables of that tick; a line break among them (CR, LF or CR LF)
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
// Converts the records, reports progress and returns their count as convertLyrics does.
void writeKaraokeHeader(MidiFileWriter& track);
std::uint64_t convertKaraokeLyrics(const DecodedSection& section, std::uint64_t coveredLength, const std::string& title,
                                   MidiFileWriter& track, Observer& observer);

}  // namespace meldrix
