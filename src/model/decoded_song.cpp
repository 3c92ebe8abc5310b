// A song read and decoded whole, for a caller that wants its model rather than its outputs.
#include <new>

#include "lzw/decoded_section.h"
#include "meldrix/song.h"
#include "songfile/section_reader.h"
#include "songfile/span_reader.h"

namespace meldrix {

// Holds the two decoded parts that song() reads.
struct DecodedSong::Sections {
    DecodedPart lyrics;
    DecodedPart music;
};

DecodedSong::DecodedSong(std::unique_ptr<Sections> sections) : sections_(std::move(sections)) {}
DecodedSong::DecodedSong(DecodedSong&&) noexcept = default;
DecodedSong& DecodedSong::operator=(DecodedSong&&) noexcept = default;
DecodedSong::~DecodedSong() = default;

// Each part is read only up to its coveredLength.
Song DecodedSong::song() const {
    return {sections_->lyrics.decoded.words(sections_->lyrics.coveredLength),
            sections_->music.decoded.music(sections_->music.coveredLength)};
}

// Lyrics are read before music. If a part fails, the function returns at once without reading
// further.
std::optional<DecodedSong> readSong(SongReader& song, Observer& observer) {
    try {
        SectionReader sections(song, observer);
        std::optional<DecodedPart> lyrics = sections.read(Section::Lyrics);
        if (!lyrics) return std::nullopt;
        std::optional<DecodedPart> music = sections.read(Section::Music);
        if (!music) return std::nullopt;
        return DecodedSong(std::make_unique<DecodedSong::Sections>(DecodedSong::Sections{std::move(*lyrics), std::move(*music)}));
    } catch (const std::bad_alloc&) {
        observer.stopped(Stop{StopReason::OutOfMemory});
        return std::nullopt;
    }
}

// Wraps the bytes in a SpanReader and reads them through the overload above.
std::optional<DecodedSong> readSong(std::span<const std::uint8_t> song, Observer& observer) {
    SpanReader reader(song);
    return readSong(reader, observer);
}

}  // namespace meldrix
