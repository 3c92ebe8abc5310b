#include "songfile/song_file.h"

#include <algorithm>
#include <array>

#include "songfile/song_layout.h"

namespace meldrix {

namespace {

// A stream of unknown size is read this much at first, then in blocks as large as what it
// already holds (so the copies made in growing stay linear in its size).
constexpr std::size_t FIRST_READ = std::size_t{64} << 10;

}  // namespace

std::size_t SongFile::readFully(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = reader_.read(into.subspan(done));
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::optional<std::int32_t> SongFile::readLengthField() {
    std::array<std::uint8_t, LENGTH_FIELD_SIZE> field{};
    if (readFully(field) < field.size()) return std::nullopt;
    return readBigEndian32(field.data());
}

void SongFile::skip(std::uint64_t count) {
    std::array<std::uint8_t, UNREAD_HEADER_BYTES> ignored{};
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, ignored.size()));
        const std::size_t got = readFully(std::span(ignored).first(want));
        if (got < want) return;
        count -= got;
    }
}

std::vector<std::uint8_t> SongFile::readStream(std::uint64_t length) {
    std::vector<std::uint8_t> stream;
    if (const std::optional<std::uint64_t> left = reader_.bytesLeft()) {
        // The file's size is known: one buffer of the right size.
        stream.resize(static_cast<std::size_t>(std::min(length, *left)));
        stream.resize(readFully(stream));  // a file that shrank meanwhile holds fewer
        return stream;
    }
    while (stream.size() < length) {
        const std::size_t held = stream.size();
        const std::uint64_t step = std::max<std::uint64_t>(FIRST_READ, held);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(step, length - held));
        stream.resize(held + want);
        const std::size_t got = readFully(std::span(stream).subspan(held));
        stream.resize(held + got);
        if (got < want) break;
    }
    return stream;
}

}  // namespace meldrix
