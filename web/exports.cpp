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
        meldrix::SongFacts facts;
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
