#pragma once

#include <string>

#include "console.h"
#include "meldrix/meldrix.h"

namespace meldrix::cli {

// Renders what a conversion reports as the program's console text: each stage starts a line and
// its outcome completes it, a dot for every ten records converted.
class Transcript final : public Observer {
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
    void stopped(const Stop& why) override;

private:
    Console& console_;
};

// The console line of a decoder's finding, with its line end.
std::string describeDecoderFinding(const DecoderFinding& finding);

}  // namespace meldrix::cli
