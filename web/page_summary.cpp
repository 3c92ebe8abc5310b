#include "page_summary.h"

#include <algorithm>

namespace meldrix::web {

void PageSummary::words(const SongWords& words, WordsReading reading) {
    reading_ = reading;
    wordBytes.reserve(static_cast<std::size_t>(words.recordCount()));
    LyricClock clock;
    for (std::uint64_t offset = 0; offset < words.bytes(); offset += LYRIC_RECORD_SIZE) {
        const std::uint8_t* record = words.records() + offset;
        lastWordTick_ = clock.tickOf(record);
        wordBytes.push_back(record[0]);
    }
    // Whole records: a words section is readable to its last record's end.
    lyricRecords.assign(words.records(), words.records() + words.recordCount() * LYRIC_RECORD_SIZE);
    lines = lineCount(wordBytes);
}

void PageSummary::music(const Song& song) {
    endTick = std::max(lastWordTick_, song.music.endTick());
    melody = findMelody(song, reading_);
    MusicReader reader(song.music);
    for (MusicEvent event; reader.next(event);) {
        if (event.kind == MusicEvent::Kind::Note && event.data2 != 0) ++notes;
    }
}

std::uint64_t lineCount(std::span<const std::uint8_t> words) {
    std::uint64_t count = 0;
    bool lineOpen = false;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::uint8_t byte = words[at];
        if (byte == '\r' || byte == '\n') {
            ++count;
            lineOpen = false;
            if (byte == '\r' && at + 1 < words.size() && words[at + 1] == '\n') ++at;
        } else {
            lineOpen = true;
        }
    }
    return count + (lineOpen ? 1 : 0);
}

}  // namespace meldrix::web
