/*
 * Decodes a stream of 12-bit LZW codes with no shortcuts. readCode takes codes most significant
 * bit first from a bit buffer. expand rebuilds a code's string by following prefix links back to
 * front into the end of a fixed stack. The main loop then emits that string and adds a table
 * entry: the previous code's string plus the first byte of the current one. When nextCode passes
 * LAST_TABLE_CODE it restarts at FIRST_TABLE_CODE, and the old entries stay in place. Decoding
 * stops at END_CODE, at the capacity, or with a finding.
 */
#include "support/reference_decoder.h"

#include "lzw/lzw_decoder.h"

namespace meldrix::testing {

ReferenceDecode referenceDecode(std::span<const std::uint8_t> stream, std::uint64_t capacity) {
    // Every entry starts at prefix 0 and byte 0, so a code read before it is assigned expands from
    // those values.
    std::vector<std::uint32_t> prefixCode(TABLE_ENTRIES, 0);
    std::vector<std::uint8_t> appendByte(TABLE_ENTRIES, 0);
    // Room for the chain limit's links, the chain's last byte and a code's extra byte.
    std::vector<std::uint8_t> stack(std::size_t{MAX_CHAIN_LINKS} + 2);
    ReferenceDecode result;

    // A 32-bit bit buffer, filled a byte at a time while it holds at most 24 bits.
    std::uint32_t bitBuffer = 0;
    // bitCount is the number of valid bits, kept at the top of bitBuffer.
    int bitCount = 0;
    std::uint64_t bytesRead = 0;
    auto readCode = [&]() -> std::uint32_t {
        // A byte goes in only while at most 24 bits are held, so the shift 24 - bitCount never
        // goes below 0. From empty, four bytes fill it: shifts of 24, 16, 8 and 0, giving bitCount
        // 32.
        while (bitCount <= 24 && bytesRead < stream.size()) {
            bitBuffer |= std::uint32_t{stream[static_cast<std::size_t>(bytesRead++)]} << (24 - bitCount);
            bitCount += 8;
        }
        // When the input runs out with fewer than 12 bits left, the result is END_CODE, so a
        // stream that stops short ends the same way as one that stops with an explicit end code.
        if (bitCount < 12) return END_CODE;
        // The code is the top 12 bits, and the shift left brings the next bits up to the top.
        const std::uint32_t code = bitBuffer >> 20;
        bitBuffer <<= 12;
        bitCount -= 12;
        return code;
    };
    // Walks `code` into the stack below `end`; the first position, or nothing past the limit.
    auto expand = [&](std::uint32_t code, std::size_t end) -> std::optional<std::size_t> {
        std::size_t position = end;
        // The walk takes each appended byte while the code is above 256. The code left at the end
        // gives the string's first byte.
        for (std::uint32_t links = 0; code > 256; ++links) {
            // At MAX_CHAIN_LINKS links the walk gives up, so a chain that never reaches a code of
            // 256 or less still ends.
            if (links == MAX_CHAIN_LINKS) return std::nullopt;
            stack[--position] = appendByte[code];
            code = prefixCode[code];
        }
        stack[--position] = static_cast<std::uint8_t>(code);
        return position;
    };

    // The first code is emitted as a single byte without any table lookup; capacity >= 1 leaves
    // room for it.
    std::uint32_t previousCode = readCode();
    std::uint8_t firstByte = static_cast<std::uint8_t>(previousCode);
    result.bytes.push_back(firstByte);
    std::uint32_t nextCode = FIRST_TABLE_CODE;
    while (result.bytes.size() < capacity) {
        const std::uint32_t code = readCode();
        if (code == END_CODE) break;
        // The wrap happens before the comparisons below, so a code is judged against the restarted
        // nextCode.
        if (nextCode > LAST_TABLE_CODE) nextCode = FIRST_TABLE_CODE;
        std::optional<std::size_t> first;
        if (code < nextCode) {
            first = expand(code, stack.size());
        } else if (code == nextCode) {
            stack.back() = firstByte;
            first = expand(previousCode, stack.size() - 1);
        } else {
            // The offset is the bytes taken into the bit buffer so far, which may run up to a few
            // bytes past the bad code itself.
            result.finding = DecoderFinding{DecoderFinding::Kind::InvalidCode, bytesRead, code, nextCode};
            break;
        }
        if (!first) {
            result.finding = DecoderFinding{DecoderFinding::Kind::BrokenChain};
            break;
        }
        // The first byte of this string completes the entry being added below, and of the next
        // KwKwK string.
        firstByte = stack[*first];
        // At the capacity the copy stops partway through the string, and the loop ends without
        // reading another code.
        for (std::size_t i = *first; i < stack.size() && result.bytes.size() < capacity; ++i) {
            result.bytes.push_back(stack[i]);
        }
        prefixCode[nextCode] = previousCode;
        appendByte[nextCode] = firstByte;
        ++nextCode;
        previousCode = code;
    }
    return result;
}

bool sameFinding(const std::optional<DecoderFinding>& left, const std::optional<DecoderFinding>& right) {
    // Two absent findings match, and an absent one never matches a present one.
    if (!left || !right) return !left && !right;
    return left->kind == right->kind && left->offset == right->offset && left->code == right->code &&
           left->nextCode == right->nextCode;
}

}  // namespace meldrix::testing
