/*
 * Reads one song section in stages, each announced on the console: the compressed and decoded
 * length fields, then the compressed stream, then the LZW decode. readSection chains
 * readCompressed and decodeSection. The two are also callable apart, and decodeSection can publish
 * its progress through a DecodeProgress.
 */
#include "driver/section_reading.h"

#include <algorithm>

#include "lzw/lzw_decoder.h"

namespace meldrix {

namespace {

// Reads one length field with its stage line; nothing when the run must stop.
std::optional<std::uint64_t> readLength(SongFile& song, std::uint64_t position, const char* stageText,
                                        const char* badText, Console& console) {
    console.print(stageText);
    // A missing field stops the run. So does a negative one, which badText is given as its
    // unsigned 32-bit bit pattern.
    const std::optional<std::int32_t> field = song.readLengthField(position);
    if (!field) {
        console.print("Unexpected end of input file\n");
        return std::nullopt;
    }
    if (*field < 0) {
        console.printf(badText, static_cast<std::uint32_t>(*field));
        return std::nullopt;
    }
    console.printf("0x%08X\n", static_cast<std::uint32_t>(*field));
    return static_cast<std::uint64_t>(*field);
}

}  // namespace

std::optional<CompressedSection> readCompressed(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                                Console& console) {
    CompressedSection section;
    const auto compressedLength =
        readLength(song, at.compressedLength, texts.gettingCompressed, texts.badCompressed, console);
    if (!compressedLength) return std::nullopt;
    const auto decodedLength = readLength(song, at.decodedLength, texts.gettingDecoded, texts.badDecoded, console);
    if (!decodedLength) return std::nullopt;
    section.compressedLength = *compressedLength;
    section.decodedLength = *decodedLength;

    console.print(texts.reading);
    // A short read is reported but does not stop the run: the section goes on with the bytes that
    // were read, and decoding makes what it can of them.
    section.stream = song.readBlock(at.stream, *compressedLength);
    if (section.stream.size() < *compressedLength) {
        console.printf("Input file too short: expected 0x%08X actual: 0x%08x\n",
                       static_cast<std::uint32_t>(*compressedLength), static_cast<std::uint32_t>(section.stream.size()));
    } else {
        console.print("Done\n");
    }
    return section;
}

Section decodeSection(CompressedSection compressed, const SectionTexts& texts, Console& console,
                      DecodeProgress* progress) {
    Section section;
    section.compressedLength = compressed.compressedLength;
    console.print(texts.decompressing);
    section.decoded =
        LzwDecoder::decode(compressed.stream, compressed.decodedLength + DECODED_SLACK, console, progress);
    const std::uint64_t produced = section.decoded.produced();
    if (produced < compressed.decodedLength) {
        console.printf(texts.shortfall, static_cast<std::uint32_t>(compressed.decodedLength),
                       static_cast<std::uint32_t>(produced));
    }
    // With a declared length of 0x1000, producing 0x0C00 gives 0x0C00 and prints the shortfall
    // above, while producing 0x1010 gives 0x1000.
    section.coveredLength = std::min(compressed.decodedLength, produced);
    // Releases the compressed bytes now that the decoded ones are held, so both are not kept until
    // the caller is done.
    compressed.stream = {};
    console.print("Done\n");
    return section;
}

std::optional<Section> readSection(SongFile& song, const SectionPositions& at, const SectionTexts& texts,
                                   Console& console) {
    std::optional<CompressedSection> compressed = readCompressed(song, at, texts, console);
    if (!compressed) return std::nullopt;
    return decodeSection(std::move(*compressed), texts, console);
}

}  // namespace meldrix
