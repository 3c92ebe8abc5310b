#include "songfile/song_file.h"

#include <algorithm>
#include <array>


namespace meldrix {

namespace {

// A stream of unknown size (from a pipe) is read in blocks of this size, put together once it
// has ended: it is held once, plus a block, never twice.
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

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

StreamBytes SongFile::readStream(std::uint64_t length) {
    StreamBytes stream;
    if (const std::optional<std::uint64_t> left = reader_.bytesLeft()) {
        // The file's size is known: one buffer of the right size.
        stream.resize(static_cast<std::size_t>(std::min(length, *left)));
        stream.resize(readFully(stream));  // a file that shrank meanwhile holds fewer
        return stream;
    }
    std::vector<StreamBytes> blocks;
    std::uint64_t total = 0;
    while (total < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_BYTES, length - total));
        StreamBytes block(want);
        block.resize(readFully(block));
        total += block.size();
        const bool ended = block.size() < want;
        blocks.push_back(std::move(block));
        if (ended) break;
    }
    stream.reserve(static_cast<std::size_t>(total));
    for (StreamBytes& block : blocks) {
        stream.insert(stream.end(), block.begin(), block.end());
        block = {};
    }
    return stream;
}

}  // namespace meldrix
