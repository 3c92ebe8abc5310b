#include "midi/midi_file_writer.h"

namespace meldrix {

namespace {

constexpr std::uint8_t byteOf(std::uint32_t value, int shift) {
    return static_cast<std::uint8_t>((value >> shift) & 0xFFu);
}

constexpr std::size_t CHUNK_HEADER_BYTES = 8;

// What opens every track: delta 0, Time Signature 4/4 (24 clocks per click, 8 thirty-seconds per
// quarter), delta 0, Set Tempo.
constexpr std::array<std::uint8_t, 15> TRACK_PREAMBLE = {
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
    0x00, 0xFF, 0x51, 0x03,
    byteOf(TEMPO_USEC_PER_QUARTER, 16), byteOf(TEMPO_USEC_PER_QUARTER, 8),
    byteOf(TEMPO_USEC_PER_QUARTER, 0)};

constexpr std::array<std::uint8_t, 4> END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

static_assert(TRACK_PREAMBLE.size() + END_OF_TRACK.size() == TRACK_FIXED_BYTES);

std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value) {
    return {byteOf(value, 24), byteOf(value, 16), byteOf(value, 8), byteOf(value, 0)};
}

// The buffer, left as it is: every byte is written before it is handed on, and a page of it is
// touched only once the file reaches it (most of it, for a small file, never is).
std::unique_ptr<std::uint8_t[]> uninitialisedBuffer(std::size_t bytes) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
#else
    return std::make_unique<std::uint8_t[]>(bytes);
#endif
}

}  // namespace

int writeVariableLength(std::int64_t value, std::uint8_t destination[4]) {
    // Masking keeps an out-of-range value to the 4 bytes the destination holds.
    const auto bits = static_cast<std::uint32_t>(value) & 0x0FFFFFFFu;
    int count = 1;
    while (count < 4 && (bits >> (7 * count)) != 0) ++count;
    for (int index = 0; index < count; ++index) {
        const int shift = 7 * (count - 1 - index);
        const auto group = static_cast<std::uint8_t>((bits >> shift) & 0x7Fu);
        const bool more = index + 1 < count;
        destination[index] = static_cast<std::uint8_t>(more ? (group | 0x80u) : group);
    }
    return count;
}

MidiFileWriter::MidiFileWriter(MidiSink& sink, std::uint64_t maxTrackBytes)
    : sink_(sink), maxTrackBytes_(maxTrackBytes), buffer_(uninitialisedBuffer(BUFFER_BYTES)) {
    cursor_ = buffer_.get();
    quickEnd_ = cursor_;  // no track is open
}

void MidiFileWriter::writeHeader(std::uint16_t trackCount) {
    const std::array<std::uint8_t, 14> header = {
        'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06,
        0x00, static_cast<std::uint8_t>(trackCount > 1 ? 1 : 0),
        byteOf(trackCount, 8), byteOf(trackCount, 0),
        byteOf(DIVISION, 8), byteOf(DIVISION, 0)};
    put(header.data(), header.size());
}

void MidiFileWriter::beginTrack(Timing timing) {
    trackStart_ = position();
    const std::array<std::uint8_t, CHUNK_HEADER_BYTES> chunkHeader = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    put(chunkHeader.data(), chunkHeader.size());
    if (timing == Timing::Stated) put(TRACK_PREAMBLE.data(), TRACK_PREAMBLE.size());
    trackEventsStart_ = position();
    updateQuickEnd();
}

bool MidiFileWriter::appendSlowly(std::int64_t delta, TrackEvent event) {
    if (overflowed_) return false;
    // No variable-length quantity carries such a delta: the track cannot be written faithfully.
    if (delta > MAX_VARIABLE_LENGTH) return overflow();
    std::array<std::uint8_t, 8> encoded{};  // a delta time of at most 4 bytes, then the event
    std::size_t count = encodeDelta(delta, encoded.data());
    const std::size_t eventBytes = std::min<std::size_t>(event.count, event.bytes.size());
    std::copy_n(event.bytes.begin(), eventBytes, encoded.begin() + static_cast<std::ptrdiff_t>(count));
    count += eventBytes;
    if (!trackHasRoomFor(count)) return overflow();
    put(encoded.data(), count);
    updateQuickEnd();
    return true;
}

bool MidiFileWriter::appendMeta(std::int64_t delta, std::uint8_t type, std::span<const std::uint8_t> data) {
    if (overflowed_) return false;
    if (delta > MAX_VARIABLE_LENGTH || data.size() > static_cast<std::uint64_t>(MAX_VARIABLE_LENGTH)) return overflow();
    std::array<std::uint8_t, 10> opening{};  // the delta time, FF, the type, the data's length
    std::size_t count = encodeDelta(delta, opening.data());
    opening[count++] = 0xFF;
    opening[count++] = type;
    count += static_cast<std::size_t>(writeVariableLength(static_cast<std::int64_t>(data.size()), opening.data() + count));
    if (!trackHasRoomFor(count + data.size())) return overflow();
    put(opening.data(), count);
    put(data.data(), data.size());
    updateQuickEnd();
    return true;
}

std::size_t MidiFileWriter::encodeDelta(std::int64_t delta, std::uint8_t* into) {
    if (delta > 127) return static_cast<std::size_t>(writeVariableLength(delta, into));
    into[0] = static_cast<std::uint8_t>(delta & 0xFF);  // a negative delta keeps its low byte
    return 1;
}

bool MidiFileWriter::trackHasRoomFor(std::uint64_t count) const {
    const std::uint64_t held = position() - trackEventsStart_;
    return held <= maxTrackBytes_ && count <= maxTrackBytes_ - held;
}

bool MidiFileWriter::overflow() {
    overflowed_ = true;
    quickEnd_ = cursor_;  // the quick path refuses from now on too
    return false;
}

void MidiFileWriter::endTrack() {
    if (overflowed_) return;
    // Everything after the chunk's 8-byte header: the timing events, if any, the events, End of Track.
    const std::uint64_t chunkLength = position() - trackStart_ - CHUNK_HEADER_BYTES + END_OF_TRACK.size();
    put(END_OF_TRACK.data(), END_OF_TRACK.size());
    quickEnd_ = cursor_;  // no track is open
    const std::array<std::uint8_t, 4> length = bigEndian32(static_cast<std::uint32_t>(chunkLength));
    // The length's bytes already handed to the sink are rewritten there, the rest is still
    // in the buffer.
    const std::uint64_t lengthAt = trackStart_ + 4;
    const auto handedOver = static_cast<std::size_t>(std::min<std::uint64_t>(
        length.size(), flushed_ > lengthAt ? flushed_ - lengthAt : 0));
    if (handedOver != 0 && !sinkFailed_ && !sink_.rewrite(lengthAt, std::span(length).first(handedOver))) {
        sinkFailed_ = true;
    }
    const std::uint64_t bufferedAt = lengthAt + handedOver - flushed_;
    std::copy(length.begin() + static_cast<std::ptrdiff_t>(handedOver), length.end(),
              buffer_.get() + bufferedAt);
}

bool MidiFileWriter::finish() {
    if (!overflowed_) flush();
    return !sinkFailed_;
}

void MidiFileWriter::put(const std::uint8_t* bytes, std::size_t count) {
    if (overflowed_) return;
    while (count > 0) {
        if (cursor_ == buffer_.get() + BUFFER_BYTES) flush();
        const std::size_t room = static_cast<std::size_t>(buffer_.get() + BUFFER_BYTES - cursor_);
        const std::size_t now = std::min(room, count);
        cursor_ = std::copy_n(bytes, now, cursor_);
        bytes += now;
        count -= now;
    }
}

void MidiFileWriter::flush() {
    const auto held = static_cast<std::size_t>(cursor_ - buffer_.get());
    if (held != 0 && !sinkFailed_ && !sink_.write(std::span(buffer_.get(), held))) sinkFailed_ = true;
    flushed_ += held;
    cursor_ = buffer_.get();
    updateQuickEnd();
}

void MidiFileWriter::updateQuickEnd() {
    std::uint8_t* const end = buffer_.get() + BUFFER_BYTES;
    const std::uint64_t held = position() - trackEventsStart_;
    const std::uint64_t trackRoom = held < maxTrackBytes_ ? maxTrackBytes_ - held : 0;
    quickEnd_ = cursor_ + static_cast<std::size_t>(std::min<std::uint64_t>(trackRoom, static_cast<std::uint64_t>(end - cursor_)));
}

}  // namespace meldrix
