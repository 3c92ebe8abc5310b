#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meldrix/meldrix.h"

namespace meldrix::web {

// One thing the page tells about a song: a problem the conversion worked around, or why it
// stopped (then no MIDI file was made).
struct Notice {
    enum class Level { Problem, Stop };
    Level level;
    std::string text;
};

// Turns what a conversion reports into sentences for people who have never seen a song file's
// insides: what was wrong with a damaged song and what was salvaged. It keeps counts only, so
// its size does not grow with the song; the sentences are made once the conversion has ended.
class PlainReport final : public Observer {
public:
    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override;
    void decoderFinding(Section section, const DecoderFinding& finding) override;
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override;
    void recordFinding(Section section, const RecordFinding& finding) override;
    void sectionConverted(Section section, std::uint64_t records) override;
    void stopped(const Stop& why) override { stop_ = why; }

    // Lyric section first, then the music section, then why the conversion stopped.
    std::vector<Notice> notices() const;

private:
    struct SectionFacts {
        bool cutShort = false;
        std::optional<DecoderFinding> finding;
        std::uint64_t declaredBytes = 0;
        std::uint64_t decodedBytes = 0;
        std::optional<std::uint64_t> records;  // once converted
    };
    SectionFacts& facts(Section section) { return section == Section::Lyrics ? lyrics_ : music_; }
    static void describeSection(Section section, const SectionFacts& facts, std::vector<Notice>& notices);

    SectionFacts lyrics_;
    SectionFacts music_;
    std::uint64_t unrecognised_ = 0;
    std::vector<std::uint8_t> unrecognisedKinds_;  // the first few distinct kind bytes
    bool moreKinds_ = false;                       // and whether there were others
    std::uint64_t oddGaps_ = 0;
    std::optional<Stop> stop_;
};

}  // namespace meldrix::web
