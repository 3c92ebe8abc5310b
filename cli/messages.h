#pragma once

#include <optional>
#include <string>

#include "console.h"
#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "song_conversion.h"

// Every word the program says of a conversion: a single run's stage texts and last line, a
// collection's line for each song, and the exit status.
namespace meldrix::cli {

// Renders what a conversion reports as the program's console text: each stage starts a line and
// its outcome completes it, a dot for every ten records converted.
class Transcript final : public SongObserver {
public:
    explicit Transcript(Console& console) : console_(console) {}

    void stageStarted(Section section, Stage stage) override;
    void lengthRead(Section section, LengthField field, std::uint32_t value) override;
    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override;
    void decoderFinding(Section section, const DecoderFinding& finding) override;
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override;
    void recordFinding(Section section, const RecordFinding& finding) override;
    void recordsConverted(Section section, std::uint64_t count) override;
    void sectionConverted(Section section, std::uint64_t records) override;
    void wordsNotInCodePage(std::uint64_t characters) override;
    void lyricTimesWentBack(std::uint64_t records) override;
    void stopped(const Stop& why) override;
    void codePageGuessed(const CodePageGuess& guess) override { guess_ = guess; }

private:
    Console& console_;
    std::optional<CodePageGuess> guess_;  // told once the lyrics are converted
};

// What a single run says of the guess of the words' code page, with its line end.
std::string describeGuess(const CodePageGuess& guess);

// A collection's column for the guess: "windows-1251", "windows-1252?" for a weak guess,
// "ascii", "unknown".
std::string guessColumn(const CodePageGuess& guess);

// The line that tells what melody an UltraStar song follows, without its line end:
// "melody: channel 4, 212 of 214 syllables on its notes" (channels numbered 1-16).
std::string melodyLine(const Melody& melody);

// A collection's column for the UltraStar song's melody: "ch 4 212/214", "no melody", "no words".
std::string melodyColumn(const SongResult& result);

// Said once by a run of UltraStar songs in a build without audio.
inline constexpr const char* NO_AUDIO_IN_THIS_BUILD = "This build of MELDRIX makes no audio: the UltraStar songs have their text alone";

// A collection's words for a guess the program does not read ("bytes kept" in its column).
std::string keptWordsLine(const CodePageGuess& guess);

// The console line of a decoder's finding, with its line end.
std::string describeDecoderFinding(const DecoderFinding& finding);


// How the program ends.
inline constexpr int EXIT_DONE = 0;               // every song asked for converted (or the help shown)
inline constexpr int EXIT_NOT_CONVERTED = 1;      // a song not converted, or a folder not searched
inline constexpr int EXIT_WRONG_COMMAND_LINE = 2;  // nothing was done

// How far a song's failure goes: here alone every failure is worded and given its exit status.
int exitStatusOf(const SongResult& result);

// A single run's last line, after the conversion's own stage texts (empty when the stop printed
// its own).
std::string singleRunEnding(const SongResult& result, const SongTask& task);

// A collection's line for a song, without the song's name; empty for a song converted cleanly.
std::string collectionLine(const SongResult& result, const SongFacts& facts, const SongTask& task);

}  // namespace meldrix::cli
