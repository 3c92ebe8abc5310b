#pragma once

#include <cstdint>
#include <string>

#include "lzw/decoded_section.h"
#include "meldrix/meldrix.h"

// The .lrc file: the words as timed lines of text.
namespace meldrix {

// What opens an .lrc file: "[ti:<title>]", "[length:mm:ss]" (the song's length to the nearest
// second) and "[re:MELDRIX ...]", a line each. The title is made UTF-8 (a name that is not read
// in the words' code page), its controls spaces and its square brackets round ones.
std::string lrcHeader(const std::string& title, const WordsEncoding& codePage, std::int64_t songTicks);

// Writes the words as an .lrc file into `sink`, in UTF-8 (decoded by `encoding`), as they are
// made: `header`, then each line of the song "[mm:ss.xx]" at its first syllable and its words;
// with wordTimes, each syllable (as the .kar file's) after its own time "<mm:ss.xx>". Times are
// rounded to the nearest hundredth of a second. An empty line of the song (between stanzas) is an
// empty timed line of its own time, between the lines around it; the file ends with an empty
// timed line at the song's end (songTicks), at least two seconds after the last line starts, so
// that the last line is shown for a time. A "[" or "<" of the words is written between two
// invisible WORD JOINERs, so that no reader takes it for markup; control characters are left out
// (a tab is a space). Writes nothing at all for a song without words. False if the sink failed.
bool writeTimedLyrics(const DecodedSection& section, std::uint64_t coveredLength, const WordsEncoding& encoding,
                      const std::string& header, std::int64_t songTicks, bool wordTimes, TextSink& sink);

}  // namespace meldrix
