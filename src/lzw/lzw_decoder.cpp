// The section decoder: the string table, the area the bytes are decoded into, and the loop that
// reads codes and writes their strings.
#include "lzw/lzw_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace meldrix {

namespace {

// ---- The string table

// Room the decode stack needs for everything the chain limit admits: MAX_CHAIN_LINKS appended
// bytes, the final byte of the chain, and the extra byte of a code that names the entry it
// assigns. A chain without a loop fits in DECODE_STACK_SIZE (it meets each entry 257-4095 at
// most once); only a looping chain, stopped by the limit, gets further. It is also the longest
// string one code can write.
constexpr std::size_t DECODE_STACK_ROOM = std::size_t{MAX_CHAIN_LINKS} + 2;
static_assert(DECODE_STACK_ROOM >= DECODE_STACK_SIZE);

// Bytes readable past the start of any string copy (see TableEntry::copyAt): a short string may
// be moved as a whole block of this size.
constexpr std::size_t COPY_READ_AHEAD = 16;

// The one-byte strings of the codes not above 256 (256 stands for 00), followed by
// COPY_READ_AHEAD - 1 readable bytes. They open every decoded area, so that a literal is copied
// like any other string, from where the area holds it.
constexpr std::array<std::uint8_t, 257 + COPY_READ_AHEAD> LITERAL_BYTES = [] {
    std::array<std::uint8_t, 257 + COPY_READ_AHEAD> bytes{};
    for (std::size_t code = 0; code < 256; ++code) bytes[code] = static_cast<std::uint8_t>(code);
    return bytes;
}();

// One entry of the string table, 8 bytes: the table takes 32 KiB, half what a pointer would.
//
// Entry n stands for the string of code prefixCode followed by the byte appendBytes[n] (kept
// apart, as only a walk reads it). Besides those links, it may say where a copy of its string
// already lies: copyLength bytes from copyAt, counted from the first byte of the decoded area
// (where LITERAL_BYTES lie). A copyLength of 0 means no copy can be trusted, and the chain must
// be walked.
struct TableEntry {
    std::uint32_t copyAt = 0;
    std::uint16_t copyLength = 0;  // at most DECODE_STACK_ROOM + 1
    std::uint16_t prefixCode = 0;  // a 12-bit code
};
static_assert(sizeof(TableEntry) == 8 && DECODE_STACK_ROOM + 1 <= 0xFFFF);

// The farthest decoded position a copy may end at: its offset, counted from the area's first
// byte, fits 32 bits. (A section that long is walked from there on.)
constexpr std::size_t FARTHEST_COPY = 0xFFFFFFFFu - LITERAL_BYTES.size();

// The decoder's string table, indexed by code, 0 to END_CODE. Codes not above 256 stand for
// their low 8 bits: their entries carry a copy in LITERAL_BYTES and are never assigned. Every
// other entry starts as prefix 0, byte 0, no copy, so an expansion through an entry never
// assigned reads zeros and stays inside the table; every prefix is a 12-bit code, so every link
// stays inside it.
struct StringTable {
    StringTable() : entries(CODE_VALUES), appendBytes(CODE_VALUES, 0) {
        for (std::uint16_t code = 0; code <= 256; ++code) entries[code] = {code, 1, 0};
    }
    std::vector<TableEntry> entries;
    std::vector<std::uint8_t> appendBytes;
};

// Writes the string of `code` into decodeStack back to front, its last byte at end - 1, and
// returns the position of its first byte: the string is decodeStack[first, end).
// Requires code <= END_CODE and MAX_CHAIN_LINKS + 1 <= end <= decodeStack.size(), so that
// everything the chain limit admits fits below end.
// Returns nothing when the chain needs more than MAX_CHAIN_LINKS links (a chain that leads
// back into itself); the bytes written below end are then meaningless.
std::optional<std::size_t> expandCode(const StringTable& table, std::uint32_t code,
                                      std::span<std::uint8_t> decodeStack, std::size_t end) {
    std::size_t position = end;
    std::uint32_t linksFollowed = 0;
    while (code > 256) {
        // Only a loop gets this far: a chain without one meets each entry 257-4095 at most once.
        if (linksFollowed == MAX_CHAIN_LINKS) return std::nullopt;
        ++linksFollowed;
        decodeStack[--position] = table.appendBytes[code];
        code = table.entries[code].prefixCode;
    }
    decodeStack[--position] = static_cast<std::uint8_t>(code);
    return position;
}

// ---- The decoded area

// The smallest first reservation.
constexpr std::size_t FIRST_RESERVE = std::size_t{64} << 10;

// A song's sections decode to about twice their compressed length; a first reservation of up to
// this many times the compressed length is sure to be mostly used by an honest stream.
constexpr std::uint64_t LIKELY_EXPANSION = 8;

// About the most bytes a stream of that many bytes decodes to: the n-th code stands for at most
// n + 1 bytes (each table entry is one byte longer than an earlier string, and an entry never
// assigned, which only the first code can name, stands for 2), and no code for more than
// longestString bytes. Only a first size: the area grows should a stream decode to more.
std::uint64_t mostDecodedBytes(std::uint64_t compressedBytes, std::uint64_t longestString) {
    const std::uint64_t codes = compressedBytes * 8 / 12;
    if (codes < longestString) return codes * (codes + 3) / 2;
    return longestString * longestString + (codes - longestString + 1) * longestString;
}

// Each growth makes the area this many times larger: few growths, and copies that add up to
// less than the bytes finally produced.
constexpr std::size_t GROWTH_FACTOR = 4;

// A capacity beyond any allocation keeps the size arithmetic below from overflowing; such a
// section fails to allocate long before it gets near it.
constexpr std::size_t LARGEST_CAPACITY = std::numeric_limits<std::size_t>::max() / 8;

// The memory the decoder writes a section into, grown as bytes arrive: LITERAL_BYTES, then the
// decoded bytes.
//
// The capacity may come from a header claim of up to 2 GiB while the real data is tiny, so the
// area is first sized by what the compressed stream can decode to, which for an honest header
// is the capacity itself: one allocation, no copy. Should the stream decode to more than that
// first guess, the area grows by a constant factor as bytes arrive, never beyond the capacity.
// Memory follows the bytes produced, and the bytes are left uninitialised until written. Past
// the current write position it always has room for one whole string (stringRoom bytes) and the
// padding a DecodedSection adds, so the decoder writes a string with plain copies and no check
// per byte, even when the string runs past the capacity: release() keeps only what fits.
// Positions count decoded bytes; the literals lie before position 0.
class DecodedArea {
public:
    static constexpr std::size_t LITERALS = LITERAL_BYTES.size();

    // capacity: the most bytes kept. stringRoom: the longest string written in one go, which is
    // also the longest string one code can stand for. compressedBytes: the stream's length.
    DecodedArea(std::uint64_t capacity, std::size_t stringRoom, std::uint64_t compressedBytes)
        : capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, LARGEST_CAPACITY))),
          stringRoom_(stringRoom) {
        // The first code always gives one byte, even from an empty stream.
        const std::uint64_t possible = std::max<std::uint64_t>(1, mostDecodedBytes(compressedBytes, stringRoom));
        const std::uint64_t likely = std::max<std::uint64_t>(FIRST_RESERVE, LIKELY_EXPANSION * compressedBytes);
        writable_ = static_cast<std::size_t>(std::min({std::uint64_t{capacity_}, possible, likely})) + stringRoom_;
        bytes_ = uninitialisedBytes(LITERALS + writable_ + RECORD_PADDING);
        std::copy(LITERAL_BYTES.begin(), LITERAL_BYTES.end(), bytes_.get());
    }

    std::size_t capacity() const { return capacity_; }

    // A string of stringRoom bytes may be written from any position up to this one.
    std::size_t roomyUpTo() const { return writable_ - stringRoom_; }

    // Makes sure stringRoom bytes can be written from `position`, keeping the bytes before it.
    // Requires position <= capacity(). Pointers into the area are invalid afterwards.
    void makeRoomAt(std::size_t position) {
        if (position <= roomyUpTo()) return;
        const std::size_t wanted = std::max(GROWTH_FACTOR * (writable_ - stringRoom_), position);
        const std::size_t writable = std::min(wanted, capacity_) + stringRoom_;
        auto grown = uninitialisedBytes(LITERALS + writable + RECORD_PADDING);
        std::memcpy(grown.get(), bytes_.get(), LITERALS + position);
        bytes_ = std::move(grown);
        writable_ = writable;
    }

    // The area's first byte: LITERAL_BYTES, then position 0 at LITERALS. Valid up to the
    // position given to the last makeRoomAt + stringRoom.
    std::uint8_t* data() { return bytes_.get(); }

    // Hands the first min(written, capacity()) bytes over as a section; the area is empty then.
    DecodedSection release(std::size_t written) {
        // Whatever was written past the capacity stays in the room beyond it and is dropped.
        writable_ = stringRoom_;
        return DecodedSection(std::move(bytes_), LITERALS, std::min(written, capacity_));
    }

private:
    std::size_t capacity_;
    std::size_t stringRoom_;
    std::size_t writable_;  // bytes that may be written; the padding lies beyond them
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// ---- The loop

// Strings up to this length are copied as one fixed-size block, which costs less than a call to
// memcpy with a variable length.
constexpr std::size_t SHORT_STRING = COPY_READ_AHEAD;
static_assert(SHORT_STRING == 16 && SHORT_STRING <= DECODE_STACK_ROOM);

// Copies `length` bytes from `source` to `destination`. Requires: the source is a table entry's
// copy (in the area's LITERAL_BYTES, or among its decoded bytes with source + length <=
// destination) and the area has room for a whole string at destination. A short string is moved
// as SHORT_STRING bytes: the bytes past `length` are read from the readable bytes after the
// literals or from inside the area (source + SHORT_STRING <= destination + SHORT_STRING), and
// written into the room past the string, which the next string overwrites.
inline void copyString(std::uint8_t* destination, const std::uint8_t* source, std::size_t length) {
    if (length <= SHORT_STRING) {
        // Both halves are read before either is written, so that a source that runs into the
        // destination is well defined; the compiler keeps them in registers.
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, source, 8);
        std::memcpy(&high, source + 8, 8);
        std::memcpy(destination, &low, 8);
        std::memcpy(destination + 8, &high, 8);
    } else {
        std::memcpy(destination, source, length);
    }
}

// Walks the chain of `code`, appends `lastByte` (when given) after it, and writes the string at
// `destination`, which has room for DECODE_STACK_ROOM bytes. Returns the string's length, or
// nothing when the chain limit stops the walk (nothing is written then).
std::optional<std::size_t> walkString(const StringTable& table, std::span<std::uint8_t> decodeStack,
                                      std::uint32_t code, std::optional<std::uint8_t> lastByte,
                                      std::uint8_t* destination) {
    std::size_t end = decodeStack.size();
    if (lastByte) decodeStack[--end] = *lastByte;
    const std::optional<std::size_t> first = expandCode(table, code, decodeStack, end);
    if (!first) return std::nullopt;
    const std::size_t length = decodeStack.size() - *first;
    std::memcpy(destination, decodeStack.data() + *first, length);
    return length;
}

// Decodes one stream. Nothing outlives the call, so the lyric section and the music section
// never share anything. Everything the loop changes is a local, so that the compiler keeps it in
// registers although the loop stores bytes through pointers.
//
// How strings are found: a code's string is, by definition, its chain walked as the table
// stands when the code is expanded. Walking costs one step per byte, so each entry may also say
// where its string already lies in the decoded area, and the string is copied from there in one
// block. That copy is recorded only for an entry whose chain is sure to stay as it is for as
// long as a code can name the entry:
//   - entries are assigned in order, 257 upwards, so in the current cycle every entry below
//     nextCode has been (re)assigned in this cycle, and an accepted code names one of them;
//     the entries of this cycle are not re-assigned before the next wrap;
//   - an entry above 257 takes as prefix the code read just before, which was accepted when
//     nextCode was one lower: a literal or an entry of this cycle below the new one;
//   - so an entry whose prefix is a literal, or an entry of this cycle that has a copy, has a
//     chain made only of entries of this cycle, and its string stays fixed until the wrap. Its
//     copy is the previous string followed by the first byte of the current one, which lie side
//     by side in the decoded area.
// Entry 257 takes as prefix the last code of the cycle before, whose chain runs through entries
// that this cycle re-assigns one by one, so 257 has a copy only when that prefix is a literal.
// Every entry without a copy, and the code that names its own entry right after the wrap (whose
// prefix is of the cycle before), is walked link by link under the chain limit.
DecodeResult decodeStream(std::span<const std::uint8_t> compressed, std::uint64_t capacity) {
    CodeReader reader(compressed);
    StringTable table;
    TableEntry* const entries = table.entries.data();
    std::uint8_t* const appendBytes = table.appendBytes.data();
    // One walked string at a time, built back to front so that it can be copied out in one block.
    // Left as it is: a byte of it is written before it is read, and most streams never walk.
    const std::unique_ptr<std::uint8_t[]> decodeStackBytes = uninitialisedBytes(DECODE_STACK_ROOM);
    const std::span<std::uint8_t> decodeStack(decodeStackBytes.get(), DECODE_STACK_ROOM);
    DecodedArea output(capacity, DECODE_STACK_ROOM, compressed.size());
    // Copies are found from the area's first byte; the decoded bytes start LITERALS after it.
    std::uint8_t* base = output.data();
    std::uint8_t* area = base + DecodedArea::LITERALS;
    // Below this, a code needs no check: the area is not full and has room for a whole string.
    std::size_t quickUpTo = std::min(output.capacity(), output.roomyUpTo() + 1);
    std::optional<DecoderFinding> finding;

    // The first code is not judged: its low 8 bits are the first byte, whatever it is.
    std::uint32_t previousCode = reader.readCode();
    std::uint8_t firstByte = static_cast<std::uint8_t>(previousCode);
    area[0] = firstByte;
    // The string written last ends at `produced`; firstByte is its first byte.
    std::size_t previousLength = 1;
    std::size_t produced = 1;
    // The entry the next accepted code assigns: FIRST_TABLE_CODE to LAST_TABLE_CODE, or one past
    // it right after entry LAST_TABLE_CODE was assigned (the wrap happens before the next code).
    std::uint32_t nextCode = FIRST_TABLE_CODE;

    while (true) {
        if (produced >= quickUpTo) {
            if (produced >= output.capacity()) break;
            // The area may move: the copies are offsets into it, so the entries stay valid.
            output.makeRoomAt(produced);
            base = output.data();
            area = base + DecodedArea::LITERALS;
            quickUpTo = std::min(output.capacity(), output.roomyUpTo() + 1);
        }
        const std::uint32_t code = reader.readCode();
        if (code == END_CODE) break;
        if (nextCode > LAST_TABLE_CODE) {
            nextCode = FIRST_TABLE_CODE;
            // previousCode is an entry of the cycle that just ended (or a literal): its copy is
            // not to be trusted any more, and no code consults it again before it is re-assigned.
            if (previousCode > 256) entries[previousCode].copyLength = 0;
        }
        std::uint8_t* const destination = area + produced;
        std::uint8_t* const previousString = destination - previousLength;
        // Whether previousCode's string is fixed for this cycle (a literal, or an entry of this
        // cycle with a copy); only then may the entry this code assigns get a copy.
        const bool previousIsFixed = entries[previousCode].copyLength != 0;

        std::size_t length = 0;
        if (code < nextCode) {
            const TableEntry entry = entries[code];
            if (entry.copyLength != 0) {
                const std::uint8_t* const copy = base + entry.copyAt;
                firstByte = *copy;
                copyString(destination, copy, entry.copyLength);
                length = entry.copyLength;
            } else {
                const std::optional<std::size_t> walked = walkString(table, decodeStack, code, std::nullopt, destination);
                if (!walked) {
                    finding = DecoderFinding{DecoderFinding::Kind::BrokenChain};
                    break;
                }
                firstByte = *destination;
                length = *walked;
            }
        } else if (code == nextCode) {
            // The code names the entry this very step assigns: previousCode's string, as the table
            // stands now, followed by the first byte of the string written last.
            if (previousIsFixed) {
                // That string is the one written last, unchanged since: firstByte stays.
                copyString(destination, previousString, previousLength);
                destination[previousLength] = firstByte;
                length = previousLength + 1;
            } else {
                const std::optional<std::size_t> walked =
                    walkString(table, decodeStack, previousCode, firstByte, destination);
                if (!walked) {
                    finding = DecoderFinding{DecoderFinding::Kind::BrokenChain};
                    break;
                }
                // The chain as it stands now may begin otherwise than the string written last.
                firstByte = *destination;
                length = *walked;
            }
        } else {
            finding = DecoderFinding{DecoderFinding::Kind::InvalidCode, reader.bytesRead(), code, nextCode};
            break;
        }

        // The new entry is the previous string followed by this string's first byte: the two lie
        // side by side (a copy too far into the area for its offset is left out).
        const bool copyable = previousIsFixed && produced <= FARTHEST_COPY;
        entries[nextCode] = TableEntry{copyable ? static_cast<std::uint32_t>(previousString - base) : 0,
                                       copyable ? static_cast<std::uint16_t>(previousLength + 1) : std::uint16_t{0},
                                       static_cast<std::uint16_t>(previousCode)};
        appendBytes[nextCode] = firstByte;
        ++nextCode;
        previousCode = code;
        previousLength = length;
        produced += length;
    }
    return DecodeResult{output.release(produced), finding};
}

}  // namespace

DecodeResult lzwDecode(std::span<const std::uint8_t> compressed, std::uint64_t capacity) {
    if (capacity == 0) return DecodeResult{};  // outside the contract: nothing may be stored
    return decodeStream(compressed, capacity);
}

}  // namespace meldrix
