#include "page_summary.h"

#include <algorithm>

#include "read_words.h"

namespace meldrix::web {

void PageSummary::words(const SongWords& words, WordsReading reading) {
    reading_ = reading;
    std::vector<std::uint8_t> characters;  // each record's: the lines are counted in them
    characters.reserve(static_cast<std::size_t>(words.recordCount()));
    LyricClock clock;
    for (std::uint64_t offset = 0; offset < words.bytes(); offset += LYRIC_RECORD_SIZE) {
        const std::uint8_t* record = words.records() + offset;
        lastWordTick_ = clock.tickOf(record);
        characters.push_back(record[0]);
    }
    // Whole records: a words section is readable to its last record's end.
    lyricRecords.assign(words.records(), words.records() + words.recordCount() * LYRIC_RECORD_SIZE);
    lines = lineCount(characters);
}

void PageSummary::music(const Song& song) {
    endTick = std::max(lastWordTick_, song.music.endTick());
    melody = findMelody(song, reading_);
    MusicReader reader(song.music);
    for (MusicEvent event; reader.next(event);) {
        if (event.kind == MusicEvent::Kind::Note && event.data2 != 0) ++notes;
    }
}

}  // namespace meldrix::web
