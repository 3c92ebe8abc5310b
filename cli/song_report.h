#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meldrix/meldrix.h"

namespace meldrix::cli {

// What a conversion found, kept as counts (never as text that grows with the song), and told in
// plain words: for the one line a damaged or stopped song gets in a collection's report.
class SongReport final : public Observer {
public:
    void streamRead(Section section, std::uint64_t declared, std::uint64_t read) override;
    void decoderFinding(Section section, const DecoderFinding& finding) override;
    void sectionDecoded(Section section, std::uint64_t declared, std::uint64_t produced) override;
    void recordFinding(Section section, const RecordFinding& finding) override;
    void sectionConverted(Section section, std::uint64_t records) override;
    void stopped(const Stop& why) override { stop_ = why; }

    // What was wrong and what was salvaged, in plain words; empty when nothing was.
    std::string damage() const;
    // Why the conversion stopped, in plain words; empty when it did not.
    std::string stopReason() const;

private:
    struct SectionFacts {
        std::uint64_t declaredStream = 0, readStream = 0;
        std::uint64_t declaredBytes = 0, decodedBytes = 0;
        bool decoderStopped = false;
        std::uint64_t records = 0;
    };
    SectionFacts& facts(Section section) { return section == Section::Lyrics ? lyrics_ : music_; }

    SectionFacts lyrics_;
    SectionFacts music_;
    std::uint64_t unrecognised_ = 0;
    std::uint64_t badGaps_ = 0;
    std::optional<Stop> stop_;
};

}  // namespace meldrix::cli
