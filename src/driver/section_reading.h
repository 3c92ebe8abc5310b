#pragma once

#include <cstdint>
#include <optional>

#include "driver/console.h"
#include "lzw/decode_progress.h"
#include "lzw/decoded_section.h"
#include "memory/huge_pages.h"
#include "songfile/section_header.h"
#include "songfile/song_file.h"

namespace meldrix {

// The console texts that differ between the lyric and the music section.
struct SectionTexts {
    const char* gettingCompressed;
    const char* badCompressed;
    const char* gettingDecoded;
    const char* badDecoded;
    const char* reading;
    const char* decompressing;
    const char* shortfall;
};

inline constexpr SectionTexts LYRIC_TEXTS = {
    "Getting lyric compressed length... ",
    "Bad lyric compressed length %08X\n",
    "Getting lyric uncompressed length... ",
    "Bad lyric uncompressed length %08X\n",
    "Reading compressed lyric part into a buffer... ",
    "Decompressing the lyric part... ",
    "Uncompressed lyric sizes don't match expected: 0x%08X actual: 0x%08x\n",
};

inline constexpr SectionTexts MUSIC_TEXTS = {
    "Getting MIDI compressed length... ",
    "Bad MIDI compressed length %08X\n",
    "Getting MIDI uncompressed length... ",
    "Bad MIDI uncompressed length %08X\n",
    "Reading the MIDI compress data into a buffer... ",
    "Decompressing the MIDI part... ",
    "Uncompressed MIDI sizes don't match expected: 0x%08X actual: 0x%08x\n",
};

// A section's stream as read from the file, with its lengths.
struct CompressedSection {
    std::uint64_t compressedLength = 0;
    std::uint64_t decodedLength = 0;
    ByteBuffer stream;
};

// A section read and decoded: its bytes and how many of them the conversion covers.
struct Section {
    std::uint64_t compressedLength = 0;
    DecodedSection decoded;
    std::uint64_t coveredLength = 0;  // the smaller of the declared and the produced length
};

// Reads a section's header fields and stream, each with its stage text; nothing when the run
// must stop (the text says why).
std::optional<CompressedSection> readCompressed(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                                Console& console);

// Decodes a section's stream with its stage text, releasing the stream before the section is
// converted. With `progress`, a reader on another thread may follow the decode (see
// LzwDecoder::decode); ending the progress is the caller's.
Section decodeSection(CompressedSection compressed, const SectionTexts& texts, Console& console,
                      DecodeProgress* progress = nullptr);

// Reads and decodes a section; nothing when the run must stop.
std::optional<Section> readSection(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                   Console& console);

}  // namespace meldrix
