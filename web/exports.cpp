// The functions the page's script calls: one conversion of a song held in the module's memory,
// its MIDI bytes and its notices, then releasing it.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "meldrix/meldrix.h"
#include "plain_report.h"

namespace {

// Tells the page's script how far a conversion has got, at most every PROGRESS_STEP records:
// Module.onProgress(section, fraction of that section converted), if the script set it. A big
// song takes seconds; the page shows this while it waits.
EM_JS(void, meldrix_report_progress, (int section, double fraction), {
    if (Module.onProgress) Module.onProgress(section, fraction);
});

constexpr std::uint64_t PROGRESS_STEP = 1 << 16;
constexpr std::uint64_t LYRIC_RECORD_BYTES = 4;
constexpr std::uint64_t MUSIC_RECORD_BYTES = 5;

// The facts of a conversion for its notices, and the records converted told to the script.
class ProgressReport final : public meldrix::SongFacts {
public:
    void sectionDecoded(meldrix::Section s, std::uint64_t declared, std::uint64_t produced) override {
        SongFacts::sectionDecoded(s, declared, produced);
        const std::uint64_t bytes = declared < produced ? declared : produced;
        expected_ = bytes / (s == meldrix::Section::Lyrics ? LYRIC_RECORD_BYTES : MUSIC_RECORD_BYTES);
        reported_ = 0;
    }
    void recordsConverted(meldrix::Section s, std::uint64_t count) override {
        if (count - reported_ < PROGRESS_STEP || expected_ == 0) return;
        reported_ = count;
        meldrix_report_progress(s == meldrix::Section::Lyrics ? 0 : 1, static_cast<double>(count) / static_cast<double>(expected_));
    }

private:
    std::uint64_t expected_ = 0;
    std::uint64_t reported_ = 0;
};

struct WebConversion {
    meldrix::Outcome outcome;
    std::vector<std::uint8_t> midi;
    // One notice a line: "problem\t<text>" or "stop\t<text>".
    std::string notices;
};

// The conversions the page has not released yet, by handle (the page converts one at a time).
std::map<int, std::unique_ptr<WebConversion>> conversions;
int lastHandle = 0;

const WebConversion& conversionOf(int handle) { return *conversions.at(handle); }

}  // namespace

extern "C" {

// Converts `size` bytes at `song`; karaoke != 0 writes the lyrics for karaoke players, with
// `title` (UTF-8, may be empty) as the song's title. Returns the conversion's handle, or 0 only
// when memory ran out.
EMSCRIPTEN_KEEPALIVE int meldrix_convert(const std::uint8_t* song, std::size_t size, int karaoke, const char* title) {
    try {
        auto conversion = std::make_unique<WebConversion>();
        meldrix::Options options;
        if (karaoke != 0) {
            options.lyrics = meldrix::LyricStyle::Karaoke;
            options.title = title;
        }
        ProgressReport facts;
        conversion->outcome =
            meldrix::convertSong(std::span<const std::uint8_t>(song, size), conversion->midi, facts, options);
        for (const meldrix::web::Notice& notice : meldrix::web::noticesOf(facts, conversion->outcome.stop)) {
            conversion->notices += notice.level == meldrix::web::Notice::Level::Stop ? "stop\t" : "problem\t";
            conversion->notices += notice.text;
            conversion->notices += '\n';
        }
        conversions[++lastHandle] = std::move(conversion);
        return lastHandle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The MIDI file; no bytes unless the song was converted.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* meldrix_midi(int handle) { return conversionOf(handle).midi.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_midi_size(int handle) { return conversionOf(handle).midi.size(); }
EMSCRIPTEN_KEEPALIVE int meldrix_converted(int handle) { return conversionOf(handle).outcome.converted() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* meldrix_notices(int handle) { return conversionOf(handle).notices.c_str(); }

EMSCRIPTEN_KEEPALIVE void meldrix_release(int handle) { conversions.erase(handle); }

}  // extern "C"
