#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "meldrix/meldrix.h"
#include "web/page_summary.h"

namespace meldrix::testing {

// A song converted as the page converts it for a card: with no code page known, its summary made
// alongside (fed as the conversion's writer). For the tests of the page's C++ (web/), which build
// it with the project's root on their include path; header only, so the test support library and
// its Windows build need nothing of web/.
struct SummarisedConversion {
    bool converted = false;
    std::vector<std::uint8_t> midi;
    web::PageSummary summary;
};

inline SummarisedConversion convertSummarising(std::span<const std::uint8_t> song) {
    SummarisedConversion result;
    Options options;
    options.writer = &result.summary;
    Observer quiet;
    result.converted = convertSong(song, result.midi, quiet, options).converted();
    return result;
}

}  // namespace meldrix::testing
