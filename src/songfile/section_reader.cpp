/*
 * Reads one section at a time through a SongFile: the two length fields, then the unread header
 * bytes and the compressed stream, then an LZW decode, telling the observer as each stage starts
 * and ends. A missing or negative length records a Stop and returns nothing, while a short stream
 * is still decoded. The part's covered length is never more than both the declared and the
 * produced length.
 */
#include "songfile/section_reader.h"

#include <algorithm>

#include "lzw/lzw_decoder.h"

namespace meldrix {

std::optional<DecodedPart> SectionReader::read(Section section) {
    const std::optional<std::uint64_t> compressedLength = readLength(section, LengthField::Compressed);
    if (!compressedLength) return std::nullopt;
    const std::optional<std::uint64_t> decodedLength = readLength(section, LengthField::Decoded);
    if (!decodedLength) return std::nullopt;

    observer_.stageStarted(section, Stage::ReadingStream);
    // The stream only starts after the 4 header bytes that follow the two length fields, so these
    // must be passed over first.
    song_.skip(UNREAD_HEADER_BYTES);
    StreamBytes stream = song_.readStream(*compressedLength);
    observer_.streamRead(section, *compressedLength, stream.size());

    observer_.stageStarted(section, Stage::Decoding);
    DecodeResult result = lzwDecode(stream, *decodedLength + DECODED_SLACK);
    stream = {};  // released before the section is converted
    if (result.finding) observer_.decoderFinding(section, *result.finding);
    const std::uint64_t produced = result.section.produced();
    observer_.sectionDecoded(section, *decodedLength, produced);
    // Coverage is capped at the declared length, so bytes the decoder produced beyond it are kept
    // but never converted.
    return DecodedPart{std::move(result.section), std::min(*decodedLength, produced)};
}

// Always gives nullopt, so any function returning an optional can end with `return stop(...)`.
std::nullopt_t SectionReader::stop(const Stop& why) {
    stop_ = why;
    observer_.stopped(why);
    return std::nullopt;
}

std::optional<std::uint64_t> SectionReader::readLength(Section section, LengthField field) {
    observer_.stageStarted(section, field == LengthField::Compressed ? Stage::CompressedLength : Stage::DecodedLength);
    const std::optional<std::int32_t> value = song_.readLengthField();
    if (!value) return stop(Stop{StopReason::EndOfFileInHeader, section, field});
    // The negative value is kept as its 32-bit pattern: -1 is reported as 4294967295.
    if (*value < 0) return stop(Stop{StopReason::NegativeLength, section, field, static_cast<std::uint32_t>(*value)});
    observer_.lengthRead(section, field, static_cast<std::uint32_t>(*value));
    return static_cast<std::uint64_t>(*value);
}

}  // namespace meldrix
