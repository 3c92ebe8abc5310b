// The music of a song read from its music records, as every output reads it.
#include "lzw/decoded_section.h"
#include "meldrix/song.h"

namespace meldrix {

namespace {

constexpr std::uint8_t MAX_DATA_BYTE = 0x7F;
static_assert(MUSIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

}  // namespace

std::int64_t SongMusic::endTick() const {
    std::int64_t clock = 0;
    std::int64_t end = 0;
    for (std::uint64_t offset = 0; offset < bytes_; offset += MUSIC_RECORD_SIZE) {
        // delta, duration, kind: kinds 00-0F are notes, which end duration ticks later.
        clock += records_[offset];
        end = std::max(end, records_[offset + 2] <= 0x0F ? clock + records_[offset + 1] : clock);
    }
    return end;
}

bool MusicReader::next(MusicEvent& event) {
    if (offset_ >= music_.bytes()) return false;
    // A record that starts below the covered bytes lies inside the zero padding at worst.
    const std::uint8_t* record = music_.records() + offset_;
    offset_ += MUSIC_RECORD_SIZE;
    clock_ += record[0];
    event.tick = clock_;
    event.kindByte = record[2];
    event.channel = static_cast<std::uint8_t>(record[2] & 0x0F);
    event.data1 = std::min(record[3], MAX_DATA_BYTE);
    event.data2 = std::min(record[4], MAX_DATA_BYTE);
    event.length = 0;
    switch (record[2] >> 4) {
    case 0x0:
        event.kind = MusicEvent::Kind::Note;
        event.length = record[1];
        break;
    case 0xB: event.kind = MusicEvent::Kind::Control; break;
    case 0xC:
        event.kind = MusicEvent::Kind::Program;
        event.data2 = 0;
        break;
    case 0xE: event.kind = MusicEvent::Kind::PitchBend; break;
    default: event.kind = MusicEvent::Kind::Unrecognised; break;
    }
    return true;
}

}  // namespace meldrix
