// Decodes both sections of a song file and writes their bytes, lyrics first, to standard output:
// the converter's decoder doing what `uncompress -c` does, so that the two can be timed alike.
//
//     decode_song SONG > DECODED
//
// A decoder's finding goes to the error stream. Exits with 1 if the file cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "lzw/decoded_section.h"
#include "lzw/lzw_decoder.h"
#include "songfile/song_file.h"

namespace {

// Decodes the section at `start` and writes its bytes; returns where the next section starts, or
// nothing past the end of the file.
std::size_t decodeSection(std::span<const std::uint8_t> file, std::size_t start) {
    if (file.size() < start + meldrix::SECTION_HEADER_SIZE) return file.size();
    const std::int32_t compressedLength = meldrix::readBigEndian32(&file[start]);
    const std::int32_t decodedLength = meldrix::readBigEndian32(&file[start + 4]);
    if (compressedLength < 0 || decodedLength < 0) return file.size();
    const std::size_t streamStart = start + meldrix::SECTION_HEADER_SIZE;
    const std::size_t streamLength =
        std::min(static_cast<std::size_t>(compressedLength), file.size() - streamStart);
    const meldrix::DecodeResult result =
        meldrix::lzwDecode(file.subspan(streamStart, streamLength),
                                    static_cast<std::uint64_t>(decodedLength) + meldrix::DECODED_SLACK);
    if (result.finding) std::fprintf(stderr, "decode_song: the stream at %zu ends early\n", streamStart);
    std::fwrite(result.section.data(), 1, static_cast<std::size_t>(result.section.produced()), stdout);
    return streamStart + streamLength;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_song SONG > DECODED\n");
        return 2;
    }
    // The file in a buffer left unzeroed, as the converter reads a stream: no page is touched
    // twice.
    std::FILE* in = std::fopen(argv[1], "rb");
    long size = -1;
    if (in != nullptr && std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
    if (in == nullptr || size <= 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "decode_song: cannot read %s\n", argv[1]);
        if (in != nullptr) std::fclose(in);
        return 1;
    }
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    const std::size_t read = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), in);
    std::fclose(in);
    const std::span<const std::uint8_t> file(bytes.get(), read);
    const std::size_t musicStart = decodeSection(file, 0);
    decodeSection(file, musicStart);
    return 0;
}
