// The section decoder over any stream, with any capacity a header can give it, held to the plain
// reference decoder of the test support.
//
// Input: 4 bytes that give the capacity (big-endian, the sign bit ignored, plus 1: from 1 byte to
// 2^31, a header's length after its sign test), then the compressed stream. What must hold
// whatever the stream holds:
// - the decoder gives the same bytes and the same finding, every number of it, as the reference
//   decoder, which walks every string's chain and trusts no copy: with the capacity given and
//   with one no stream of a fuzz input can fill;
// - it stores at least 1 byte and never more than the capacity, with zero padding after them,
//   and its finding makes sense: an invalid code above the next entry, in the table's range, at
//   an offset within the stream, or a broken chain without numbers;
// - a smaller capacity only cuts the bytes short: they are a prefix of what a larger one gives,
//   and when the capacity is not reached, exactly the same bytes and finding; when it is, no
//   finding (no later code is read).
// (Round trips through the project's encoder are left to the unit tests: the encoder clears a
// 2 MB table per call, which would be most of every run here.)
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "lzw/decoded_section.h"
#include "lzw/lzw_decoder.h"
#include "support/reference_decoder.h"

namespace {

using meldrix::DecodedSection;
using meldrix::DecodeResult;
using meldrix::DecoderFinding;

constexpr std::size_t CAPACITY_BYTES = 4;
// Far more than any stream of a fuzz input's size can decode to (4095 bytes per 12-bit code),
// so a decode with it is never cut short by the capacity; memory follows the bytes produced.
constexpr std::uint64_t UNBOUNDED = std::uint64_t{1} << 40;

// The decoder requires a capacity of at least 1; a conversion gives a declared length + 10.
std::uint64_t capacityFrom(const std::uint8_t* field) {
    const std::uint32_t length = (std::uint32_t{field[0]} << 24 | std::uint32_t{field[1]} << 16 |
                                  std::uint32_t{field[2]} << 8 | std::uint32_t{field[3]}) &
                                 0x7FFFFFFFu;
    return std::uint64_t{length} + 1;
}

// A finding's values, for the messages.
std::string text(const std::optional<DecoderFinding>& finding) {
    if (!finding) return "no finding";
    if (finding->kind == DecoderFinding::Kind::BrokenChain) return "a broken chain";
    char values[96];
    std::snprintf(values, sizeof values, "invalid code %X at offset %" PRIu64 ", next %X", finding->code, finding->offset,
                  finding->nextCode);
    return values;
}

void checkFinding(const std::optional<DecoderFinding>& finding, std::size_t streamSize) {
    if (!finding) return;
    if (finding->kind == DecoderFinding::Kind::BrokenChain) {
        FUZZ_CHECK(finding->offset == 0 && finding->code == 0 && finding->nextCode == 0,
                   "a broken chain with numbers: offset %" PRIu64 " code %X next %X", finding->offset, finding->code,
                   finding->nextCode);
        return;
    }
    FUZZ_CHECK(finding->kind == DecoderFinding::Kind::InvalidCode, "a finding of kind %d",
               static_cast<int>(finding->kind));
    FUZZ_CHECK(finding->offset <= streamSize, "%s  offset past a stream of %zu bytes", text(finding).c_str(),
               streamSize);
    FUZZ_CHECK(finding->nextCode >= meldrix::FIRST_TABLE_CODE && finding->nextCode <= meldrix::LAST_TABLE_CODE, "%s",
               text(finding).c_str());
    FUZZ_CHECK(finding->code > finding->nextCode && finding->code < meldrix::END_CODE, "%s", text(finding).c_str());
}

void checkSection(const DecodedSection& section, std::uint64_t capacity) {
    FUZZ_CHECK(section.produced() >= 1, "nothing produced");
    FUZZ_CHECK(section.produced() <= capacity, "%" PRIu64 " bytes stored in a capacity of %" PRIu64,
               section.produced(), capacity);
    FUZZ_CHECK(section.bytes().size() == section.produced(), "bytes() disagrees with produced()");
    FUZZ_CHECK(section.bytes().data() == section.data(), "bytes() does not start at data()");
    for (std::size_t i = 0; i < meldrix::RECORD_PADDING; ++i) {
        FUZZ_CHECK(section.data()[section.produced() + i] == 0, "padding byte %zu is not 0", i);
    }
}

bool sameBytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin());
}

// Decodes with the library and with the reference; both must agree exactly.
DecodeResult decodeAsTheReferenceDoes(std::span<const std::uint8_t> stream, std::uint64_t capacity) {
    DecodeResult result = meldrix::lzwDecode(stream, capacity);
    checkSection(result.section, capacity);
    checkFinding(result.finding, stream.size());
    const meldrix::testing::ReferenceDecode expected = meldrix::testing::referenceDecode(stream, capacity);
    if (!sameBytes(result.section.bytes(), expected.bytes)) {
        const auto [at, expectedAt] = std::mismatch(result.section.bytes().begin(), result.section.bytes().end(),
                                                    expected.bytes.begin(), expected.bytes.end());
        FUZZ_CHECK(false, "capacity %" PRIu64 ": %" PRIu64 " bytes where the reference gives %zu, first difference at %zu",
                   capacity, result.section.produced(), expected.bytes.size(),
                   static_cast<std::size_t>(at - result.section.bytes().begin()));
    }
    FUZZ_CHECK(meldrix::testing::sameFinding(result.finding, expected.finding),
               "capacity %" PRIu64 ": the decoder says %s  the reference %s", capacity, text(result.finding).c_str(),
               text(expected.finding).c_str());
    return result;
}

void checkCapacityOnlyCuts(std::span<const std::uint8_t> stream, std::uint64_t capacity) {
    const DecodeResult bounded = decodeAsTheReferenceDoes(stream, capacity);
    const DecodeResult unbounded = decodeAsTheReferenceDoes(stream, UNBOUNDED);
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, unbounded.section.produced()));
    FUZZ_CHECK(sameBytes(bounded.section.bytes(), unbounded.section.bytes().first(kept)),
               "capacity %" PRIu64 " gives %" PRIu64 " bytes that are not the first of the %" PRIu64 " decoded",
               capacity, bounded.section.produced(), unbounded.section.produced());
    if (bounded.section.produced() < capacity) {
        FUZZ_CHECK(meldrix::testing::sameFinding(bounded.finding, unbounded.finding), "findings differ: %s  and %s",
                   text(bounded.finding).c_str(), text(unbounded.finding).c_str());
    } else {
        // Decoding stops once the area is full: no later code is judged or reported.
        FUZZ_CHECK(!bounded.finding, "a full area still reported %s", text(bounded.finding).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < CAPACITY_BYTES) return 0;
    const std::span<const std::uint8_t> stream(data + CAPACITY_BYTES, size - CAPACITY_BYTES);
    checkCapacityOnlyCuts(stream, capacityFrom(data));
    return 0;
}
