/*
 * Collects the page's summary from a SongWriter's callbacks. words keeps the whole lyric records,
 * their line count and the reading. music takes the song's length, the melody found with that
 * stored reading, and the count of sounding notes.
 */
#include "page_summary.h"

#include <string>

#include "read_words.h"

namespace meldrix::web {

void PageSummary::words(const SongWords& words, WordsReading reading) {
    reading_ = reading;
    // Whole records: a words section is readable to its last record's end.
    lyricRecords.assign(words.records(), words.records() + words.recordCount() * LYRIC_RECORD_SIZE);
    const std::string characters = words.characterBytes();
    lines = lineCount({reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size()});
}

void PageSummary::music(const Song& song) {
    endTick = song.lengthTicks();
    melody = findMelody(song, reading_);
    MusicReader reader(song.music);
    for (MusicEvent event; reader.next(event);) {
        if (event.kind == MusicEvent::Kind::Note && event.data2 != 0) ++notes;
    }
}

}  // namespace meldrix::web
