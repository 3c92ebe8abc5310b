#pragma once

#include <cstdint>
#include <vector>

#include "meldrix/song.h"

namespace meldrix::web {

// What a song's card and its karaoke view show, taken from the song as the conversion reads it
// (fed as Options::writer).
class PageSummary final : public SongWriter {
public:
    // The melody is found from the words with the music.
    bool needsWordsWithMusic() const override { return true; }
    void words(const SongWords& words, WordsReading reading) override;
    void music(const Song& song) override;

    std::int64_t endTick = 0;   // the song's length (Song::lengthTicks)
    std::uint64_t notes = 0;    // notes that sound (velocity above 0)
    // The lyric records, whole: the page reads them in the code page chosen, which may change
    // after the conversion (read_words.h), and guesses that code page from their characters (the
    // first byte of each record).
    std::vector<std::uint8_t> lyricRecords;
    std::uint64_t lines = 0;        // lines of the words (LineReader, read_words.h), in the records' bytes
    Melody melody;                  // the channel the words are sung on, as the UltraStar song finds it

private:
    WordsReading reading_{};
};

}  // namespace meldrix::web
