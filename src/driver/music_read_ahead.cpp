#include "driver/music_read_ahead.h"

#include <algorithm>
#include <system_error>

#include "lzw/lzw_decoder.h"

namespace meldrix {

namespace {

// Conversions while decoding end on a multiple of ten records, so that the dots fall as in one
// pass.
constexpr std::uint64_t CONVERT_STEP_BYTES = 10 * MUSIC_RECORD_SIZE;
// Decoded records are converted a chunk at a time, a quarter of the decoder's progress step
// (some 13000 records, a fraction of a millisecond): this thread notices the end of the decode
// soon after it comes, and the records left go to both threads instead of this one.
constexpr std::uint64_t CONVERT_CHUNK_BYTES = DECODE_PROGRESS_STEP / 4;
// A section is followed as it is decoded only if its whole declared length may be reserved at
// once without claiming much more than its stream could decode to in a real song.
constexpr std::uint64_t FOLLOWED_EXPANSION = 16;
constexpr std::uint64_t FOLLOWED_EXTRA_BYTES = std::uint64_t{1} << 20;
// Room for the section's stage texts and the one message a decoder may print.
constexpr std::size_t SECTION_TEXT_ROOM = 4096;

}  // namespace

MusicReadAhead::MusicReadAhead(SongFile& song, std::uint64_t lyricCompressedLength)
    : song_(song), at_(musicSectionPositions(lyricCompressedLength)) {
    console_.reserve(SECTION_TEXT_ROOM);
    try {
        thread_.emplace([this] { claimAndRead(); });
    } catch (const std::system_error&) {
        // No second thread: the section is read when it is needed.
    }
}

void MusicReadAhead::claimAndRead() noexcept {
    if (claimed_.exchange(true)) return;
    struct EndProgress {  // whatever happens, the reader stops waiting
        DecodeProgress& progress;
        ~EndProgress() { progress.end(); }
    } endProgress{progress_};
    try {
        std::optional<CompressedSection> compressed = readCompressed(song_, at_, MUSIC_TEXTS, console_);
        if (!compressed) return;
        declaredLength_ = compressed->decodedLength;
        const bool followed =
            compressed->decodedLength <= FOLLOWED_EXPANSION * compressed->stream.size() + FOLLOWED_EXTRA_BYTES;
        section_ = decodeSection(std::move(*compressed), MUSIC_TEXTS, console_, followed ? &progress_ : nullptr);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

std::uint64_t MusicReadAhead::convertWhileDecoding(TrackTable& table, NoteOffSchedule& schedule,
                                                   MusicTrackState& state, Console& console) {
    claimAndRead();  // reads the section here if the second thread has not begun to
    std::uint64_t converted = 0;
    while (true) {
        const std::size_t decoded = progress_.waitFor(converted + CONVERT_CHUNK_BYTES);
        if (progress_.ended()) return converted;
        // Only records wholly decoded, and inside the declared length; a chunk at a time, so
        // that the records left once the decode ends are shared with the second thread.
        const std::uint64_t end = std::min<std::uint64_t>({decoded, declaredLength_, converted + CONVERT_CHUNK_BYTES}) /
                                  CONVERT_STEP_BYTES * CONVERT_STEP_BYTES;
        if (end > converted) {
            convertedEarly_ = true;
            convertMusicRecords(progress_.start(), converted, end, table, schedule, state, console);
            converted = end;
        }
    }
}

std::optional<Section> MusicReadAhead::take(Console& console) {
    claimAndRead();
    thread_.reset();  // waits for the second thread's reading
    if (failure_) {
        if (convertedEarly_) std::rethrow_exception(failure_);
        failure_ = nullptr;
        return readSection(song_, at_, MUSIC_TEXTS, console);
    }
    console.print(console_.recorded());
    return std::move(section_);
}

}  // namespace meldrix
