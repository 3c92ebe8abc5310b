// The functions the page's script calls: the code page of the songs' words (as tables), one
// conversion of a song held in the module's memory, its MIDI bytes, its .lrc and UltraStar text,
// its notices, and what it holds, then releasing it.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meldrix/meldrix.h"
#include "meldrix/song.h"
#include "page_summary.h"
#include "plain_report.h"
#include "table_encoding.h"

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

// The code page's reading of the words, counting the characters it finds in no code page: the
// .lrc's words are read once each, and those are written as U+FFFD.
class CountingEncoding final : public meldrix::WordsEncoding {
public:
    explicit CountingEncoding(const meldrix::WordsEncoding& encoding) : encoding_(encoding) {}
    std::size_t characterLength(std::span<const std::uint8_t> bytes) const override { return encoding_.characterLength(bytes); }
    std::optional<std::string> toUtf8(std::span<const std::uint8_t> character) const override {
        std::optional<std::string> utf8 = encoding_.toUtf8(character);
        if (!utf8) ++notInCodePage_;
        return utf8;
    }
    std::optional<std::string> fromUtf8(std::string_view character) const override { return encoding_.fromUtf8(character); }
    std::uint64_t notInCodePage() const { return notInCodePage_; }

private:
    const meldrix::WordsEncoding& encoding_;
    mutable std::uint64_t notInCodePage_ = 0;
};

// Text kept in memory.
class StringSink final : public meldrix::TextSink {
public:
    explicit StringSink(std::string& text) : text_(text) {}
    bool write(std::string_view text) override {
        text_.append(text);
        return true;
    }

private:
    std::string& text_;
};

// The code page set last (meldrix_set_code_page); UTF-8 until then.
std::unique_ptr<meldrix::web::TableEncoding> codePage = std::make_unique<meldrix::web::TableEncoding>();

struct WebConversion {
    meldrix::Outcome outcome;
    std::vector<std::uint8_t> midi;
    std::string lrc;  // empty for a song without words, or when not asked for
    std::string ultrastar;  // the UltraStar text file: the same
    // One notice a line: its level ("problem" or "stop"), what it is about ("song" or "words": the
    // words as the chosen code page reads them), its text, separated by tabs.
    std::string notices;
    meldrix::web::PageSummary summary;  // of the song, when asked for
};

// The conversions the page has not released yet, by handle (the page converts one at a time).
std::map<int, std::unique_ptr<WebConversion>> conversions;
int lastHandle = 0;

// The song's UltraStar text in the code page set last, as the program makes it. A conversion of
// its own: the words read for it are not counted again in the notices of the one asked for.
void makeUltraStar(std::span<const std::uint8_t> song, meldrix::UltraStarHeaders headers, std::string& text) {
    StringSink sink(text);
    meldrix::Options options;
    options.wordsEncoding = codePage.get();
    options.ultrastar = &sink;
    options.ultrastarHeaders = std::move(headers);
    std::vector<std::uint8_t> midi;
    meldrix::SongFacts ignored;
    if (!meldrix::convertSong(song, midi, ignored, options).converted()) text.clear();  // ran out of memory: no half file
}

const WebConversion& conversionOf(int handle) { return *conversions.at(handle); }

}  // namespace

extern "C" {

// The code page of the words from now on: UTF-8 when utf8 != 0, otherwise the code point of each
// byte alone (256 at `singles`) and, when pairs is not null, of each lead byte * 256 + trail byte
// (65536); 0xFFFFFFFF for none. Returns 0 only when memory ran out (the code page is as before).
EMSCRIPTEN_KEEPALIVE int meldrix_set_code_page(int utf8, const std::uint32_t* singles, const std::uint32_t* pairs) {
    try {
        if (utf8 != 0) {
            codePage = std::make_unique<meldrix::web::TableEncoding>();
        } else {
            constexpr std::size_t SINGLES = 256;
            constexpr std::size_t PAIRS = 65536;
            std::vector<std::uint32_t> pairTable;
            if (pairs != nullptr) pairTable.assign(pairs, pairs + PAIRS);
            codePage = std::make_unique<meldrix::web::TableEncoding>(std::vector<std::uint32_t>(singles, singles + SINGLES),
                                                                    std::move(pairTable));
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Converts `size` bytes at `song`; karaoke != 0 writes the lyrics for karaoke players, with
// `title` (UTF-8, may be empty) as the song's title. With inCodePage != 0 the words are read in
// the code page set last (a character of several bytes whole, the .kar title in it), and with
// lrc != 0 their .lrc text is made too, and with `artist` not null their UltraStar text, its
// title `title`, its artist `artist` and its audio `audio` (UTF-8 each; an empty artist is written
// "Unknown"); with summarise != 0, what the song holds is kept (meldrix_end_tick and the calls
// after it). Returns the conversion's handle, or 0 only when memory ran out.
EMSCRIPTEN_KEEPALIVE int meldrix_convert(const std::uint8_t* song, std::size_t size, int karaoke, const char* title,
                                         int inCodePage, int lrc, const char* artist, const char* audio, int summarise) {
    try {
        auto conversion = std::make_unique<WebConversion>();
        const CountingEncoding words(*codePage);
        meldrix::Options options;
        if (karaoke != 0) {
            options.lyrics = meldrix::LyricStyle::Karaoke;
            options.title = title;
        }
        if (inCodePage != 0) options.wordsEncoding = &words;
        StringSink lrcText(conversion->lrc);
        if (lrc != 0) {
            options.lrc = &lrcText;
            options.textEncoding = &words;
        }
        if (summarise != 0) options.writer = &conversion->summary;
        ProgressReport facts;
        conversion->outcome =
            meldrix::convertSong(std::span<const std::uint8_t>(song, size), conversion->midi, facts, options);
        if (words.notInCodePage() != 0) facts.wordsNotInCodePage(words.notInCodePage());
        if (artist != nullptr && inCodePage != 0 && conversion->outcome.converted()) {
            makeUltraStar(std::span<const std::uint8_t>(song, size), {title, artist, audio, std::string()}, conversion->ultrastar);
        }
        for (const meldrix::web::Notice& notice : meldrix::web::noticesOf(facts, conversion->outcome.stop)) {
            conversion->notices += notice.level == meldrix::web::Notice::Level::Stop ? "stop\t" : "problem\t";
            conversion->notices += notice.about == meldrix::web::Notice::About::Words ? "words\t" : "song\t";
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
// The .lrc file's text (UTF-8); empty without words.
EMSCRIPTEN_KEEPALIVE const char* meldrix_lrc(int handle) { return conversionOf(handle).lrc.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_lrc_size(int handle) { return conversionOf(handle).lrc.size(); }
// The UltraStar text file (UTF-8); empty without words.
EMSCRIPTEN_KEEPALIVE const char* meldrix_ultrastar(int handle) { return conversionOf(handle).ultrastar.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_ultrastar_size(int handle) { return conversionOf(handle).ultrastar.size(); }

// What the song holds (page_summary.h); numbers as doubles, which the script reads exactly.
EMSCRIPTEN_KEEPALIVE double meldrix_end_tick(int handle) { return static_cast<double>(conversionOf(handle).summary.endTick); }
EMSCRIPTEN_KEEPALIVE double meldrix_notes(int handle) { return static_cast<double>(conversionOf(handle).summary.notes); }
EMSCRIPTEN_KEEPALIVE double meldrix_lines(int handle) { return static_cast<double>(conversionOf(handle).summary.lines); }
// The melody's channel, 0-15; -1 when no channel carries the words.
EMSCRIPTEN_KEEPALIVE int meldrix_melody_channel(int handle) { return conversionOf(handle).summary.melody.channel; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* meldrix_words(int handle) { return conversionOf(handle).summary.wordBytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_words_size(int handle) { return conversionOf(handle).summary.wordBytes.size(); }
// Each of the words' bytes' tick, as many as meldrix_words_size.
EMSCRIPTEN_KEEPALIVE const double* meldrix_word_ticks(int handle) { return conversionOf(handle).summary.wordTicks.data(); }
// A tick's length in seconds: the song's timing, as the library has it.
EMSCRIPTEN_KEEPALIVE double meldrix_seconds_per_tick() {
    return static_cast<double>(meldrix::MICROSECONDS_PER_QUARTER) / static_cast<double>(meldrix::TICKS_PER_QUARTER) / 1e6;
}

EMSCRIPTEN_KEEPALIVE void meldrix_release(int handle) { conversions.erase(handle); }

}  // extern "C"
