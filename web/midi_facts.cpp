/*
 * Gathers the facts a song's card shows from a MIDI file's bytes. readMidiFacts walks the chunks
 * and gives each MTrk chunk its own ByteReader, bounded to that chunk. readTrack then adds that
 * track's sounding note-ons, and its Lyric bytes with their ticks, to the one shared MidiFacts.
 * Words from several tracks are appended in file order, not merged by tick, and a short read ends
 * the walk but keeps what was gathered.
 */
#include "midi_facts.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace meldrix::web {
namespace {

constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t LYRIC = 0x05;
constexpr std::uint8_t SYSEX = 0xF0;
constexpr std::uint8_t SYSEX_CONTINUED = 0xF7;

// Reads big-endian numbers and variable-length quantities; every read past the end fails (an
// empty optional), and then the reader stays at the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return at_ >= bytes_.size(); }
    std::size_t position() const { return at_; }

    std::optional<std::uint8_t> byte() {
        if (atEnd()) return std::nullopt;
        return bytes_[at_++];
    }
    std::optional<std::uint8_t> peek() const {
        if (atEnd()) return std::nullopt;
        return bytes_[at_];
    }
    std::optional<std::uint32_t> uint32() {
        // Compares with what is left rather than with at_ + 4, so the check cannot overflow.
        if (bytes_.size() - at_ < 4) return fail();
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | bytes_[at_++];
        return value;
    }
    std::optional<std::uint32_t> variableLength() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::optional<std::uint8_t> next = byte();
            if (!next) return std::nullopt;
            // Seven bits per byte, high bits first: 0x81 0x00 gives 1 << 7 | 0 = 128, and a byte
            // with a clear top bit ends the number.
            value = value << 7 | (*next & 0x7F);
            if ((*next & 0x80) == 0) return value;
        }
        return fail();  // longer than 4 bytes: no MIDI file has one
    }
    // The next `count` bytes, or nothing when fewer are left.
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count) {
        if (count > bytes_.size() - at_) return fail();
        const std::span<const std::uint8_t> taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }

private:
    // Parking at the end makes every later read fail too, so loops on atEnd() stop.
    std::nullopt_t fail() {
        at_ = bytes_.size();
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Compares the four type bytes with the name's four letters, leaving out the literal's terminating
// zero.
bool isChunk(std::span<const std::uint8_t> type, const char (&name)[5]) {
    return std::equal(type.begin(), type.end(), name, name + 4);
}

// One track chunk's events, its notes and words added to `facts`; returns the tick it ends at.
std::uint64_t readTrack(ByteReader track, MidiFacts& facts) {
    std::uint64_t tick = 0;
    std::uint8_t status = 0;
    while (!track.atEnd()) {
        const std::optional<std::uint32_t> delta = track.variableLength();
        if (!delta) break;
        tick += *delta;
        const std::optional<std::uint8_t> next = track.peek();
        // A data byte (top bit clear) is left in place for the event, which reuses the last
        // status.
        if (next && (*next & 0x80) != 0) status = *track.byte();  // otherwise running status
        if (status == META) {
            const std::optional<std::uint8_t> type = track.byte();
            const std::optional<std::uint32_t> length = track.variableLength();
            if (!type || !length) break;
            const auto data = track.bytes(*length);
            if (!data) break;
            if (*type == LYRIC) {
                facts.words.insert(facts.words.end(), data->begin(), data->end());
                // One tick per byte keeps wordTicks as long as words: a 3-byte lyric at tick 960
                // adds 960 three times.
                facts.wordTicks.insert(facts.wordTicks.end(), data->size(), static_cast<double>(tick));
            }
        } else if (status == SYSEX || status == SYSEX_CONTINUED) {
            const std::optional<std::uint32_t> length = track.variableLength();
            if (!length || !track.bytes(*length)) break;
        } else {
            // Program change (0xC) and channel pressure (0xD) carry one data byte; other channel
            // messages carry two.
            const std::uint8_t kind = status >> 4;
            const auto data = track.bytes(kind == 0xC || kind == 0xD ? 1 : 2);
            if (!data) break;
            // A note-on whose velocity, the second data byte, is 0 acts as a note-off, so it is
            // not counted.
            if (kind == 0x9 && (*data)[1] > 0) ++facts.notes;
        }
    }
    return tick;
}

}  // namespace

MidiFacts readMidiFacts(std::span<const std::uint8_t> midi) {
    MidiFacts facts;
    ByteReader file(midi);
    for (bool first = true; !file.atEnd(); first = false) {
        const auto type = file.bytes(4);
        const std::optional<std::uint32_t> length = file.uint32();
        if (!type || !length || (first && !isChunk(*type, "MThd"))) break;
        // A length past the file's end is clamped to what is left, so a cut-short last track is
        // still read; this read cannot fail.
        const auto chunk = file.bytes(std::min<std::size_t>(*length, midi.size() - file.position()));
        if (isChunk(*type, "MTrk")) facts.endTick = std::max(facts.endTick, readTrack(ByteReader(*chunk), facts));
    }
    facts.lines = lineCount(facts.words);
    return facts;
}

// CR, LF and CR LF each make one break, and text after the last break makes one more line:
// "a\r\nb\n" gives 2 and "a\n\nb" gives 3.
std::uint64_t lineCount(std::span<const std::uint8_t> words) {
    std::uint64_t lines = 0;
    bool lineOpen = false;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::uint8_t byte = words[at];
        if (byte == '\r' || byte == '\n') {
            ++lines;
            lineOpen = false;
            if (byte == '\r' && at + 1 < words.size() && words[at + 1] == '\n') ++at;
        } else {
            lineOpen = true;
        }
    }
    return lines + (lineOpen ? 1 : 0);
}

}  // namespace meldrix::web
