#pragma once

#include <cstdint>
#include <span>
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

    std::int64_t endTick = 0;   // the song's length: its last lyric record, or its last note's end
    std::uint64_t notes = 0;    // notes that sound (velocity above 0)
    // The character of each lyric record, in order: the page guesses their code page from them.
    std::vector<std::uint8_t> wordBytes;
    // The lyric records themselves, whole: the page reads them in the code page chosen, which may
    // change after the conversion (read_words.h).
    std::vector<std::uint8_t> lyricRecords;
    std::uint64_t lines = 0;        // lines of the words (breaks CR, LF or CR LF)
    Melody melody;                  // the channel the words are sung on, as the UltraStar song finds it

private:
    std::int64_t lastWordTick_ = 0;
    WordsReading reading_{};
};

// The lines words make, whatever their code page: CR and LF are one byte in each. The empty line
// a final line break leaves is not one.
std::uint64_t lineCount(std::span<const std::uint8_t> words);

}  // namespace meldrix::web
