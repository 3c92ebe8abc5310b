// The functions the page's script calls: the code page of the songs' words (as tables), one
// conversion of a song held in the module's memory, its MIDI bytes, its .lrc and UltraStar text,
// its notices, and what it holds, then releasing it.
#include <emscripten/emscripten.h>

#include <algorithm>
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
#include "page_request.h"
#include "page_summary.h"
#include "read_words.h"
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

// Counts the characters of the words that the code page lacks, reading each once: the text files
// write each as U+FFFD, however many of them read the words.
class NotInCodePage final : public meldrix::SongWriter {
public:
    explicit NotInCodePage(const meldrix::WordsEncoding& encoding) : encoding_(encoding) {}
    void words(const meldrix::SongWords& words, meldrix::WordsReading) override {
        meldrix::web::ReadWords read;
        meldrix::web::readWords(words, encoding_, read, false);
        count = read.notInCodePage;
    }
    std::uint64_t count = 0;

private:
    const meldrix::WordsEncoding& encoding_;
};

// Hands the song to each of several writers, in order.
class Writers final : public meldrix::SongWriter {
public:
    void add(meldrix::SongWriter& writer) { writers_.push_back(&writer); }
    bool needsWordsWithMusic() const override {
        return std::any_of(writers_.begin(), writers_.end(), [](const meldrix::SongWriter* w) { return w->needsWordsWithMusic(); });
    }
    void words(const meldrix::SongWords& words, meldrix::WordsReading reading) override {
        for (meldrix::SongWriter* writer : writers_) writer->words(words, reading);
    }
    void music(const meldrix::Song& song) override {
        for (meldrix::SongWriter* writer : writers_) writer->music(song);
    }
    bool finish() override {
        bool finished = true;
        for (meldrix::SongWriter* writer : writers_) finished = writer->finish() && finished;
        return finished;
    }

private:
    std::vector<meldrix::SongWriter*> writers_;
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

// The words read last (meldrix_read_words).
meldrix::web::ReadWords wordsRead;

// The conversions the page has not released yet, by handle (the page converts one at a time).
std::map<int, std::unique_ptr<WebConversion>> conversions;
int lastHandle = 0;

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

// Converts `size` bytes at `song` as `request` asks (page_request.h: one form-encoded text, UTF-8,
// ending in 0). Returns the conversion's handle; 0 when memory ran out; -1 when the request could
// not be read (the script and the module disagree).
EMSCRIPTEN_KEEPALIVE int meldrix_convert(const std::uint8_t* song, std::size_t size, const char* request) {
    try {
        const std::optional<meldrix::web::PageRequest> asked = meldrix::web::pageRequestOf(request);
        if (!asked) return -1;
        auto conversion = std::make_unique<WebConversion>();
        meldrix::Options options;
        if (asked->karaoke) {
            options.lyrics = meldrix::LyricStyle::Karaoke;
            options.title = asked->title;
        }
        StringSink lrcText(conversion->lrc);
        StringSink ultrastarText(conversion->ultrastar);
        Writers writers;
        NotInCodePage notInCodePage(*codePage);
        if (asked->inCodePage) {
            options.wordsEncoding = codePage.get();
            if (asked->lrc) options.lrc = &lrcText;
            if (asked->ultrastar) {
                options.ultrastar = &ultrastarText;
                options.ultrastarHeaders = {asked->title, asked->artist, asked->audio, std::string()};
            }
            writers.add(notInCodePage);
        }
        if (asked->summarise) writers.add(conversion->summary);
        options.writer = &writers;
        ProgressReport facts;
        conversion->outcome =
            meldrix::convertSong(std::span<const std::uint8_t>(song, size), conversion->midi, facts, options);
        if (!conversion->outcome.converted()) {
            conversion->lrc.clear();  // no half file
            conversion->ultrastar.clear();
        }
        if (notInCodePage.count != 0) facts.wordsNotInCodePage(notInCodePage.count);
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
// Reads the lyric records at `records` (`size` bytes, whole records, as meldrix_lyric_records
// gives them) in the code page set last, as the converter reads them for its text files: the
// karaoke view and the words list show these. Returns 0 only when memory ran out (then no words).
EMSCRIPTEN_KEEPALIVE int meldrix_read_words(const std::uint8_t* records, std::size_t size) {
    try {
        wordsRead = {};
        meldrix::web::readWords(meldrix::SongWords(records, size), *codePage, wordsRead);
        return 1;
    } catch (const std::bad_alloc&) {
        wordsRead = {};
        return 0;
    }
}
// Their text (UTF-8, U+FFFD for a character the code page lacks) and each character's tick.
EMSCRIPTEN_KEEPALIVE const char* meldrix_text() { return wordsRead.text.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_text_size() { return wordsRead.text.size(); }
EMSCRIPTEN_KEEPALIVE const double* meldrix_text_ticks() { return wordsRead.ticks.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_text_ticks_size() { return wordsRead.ticks.size(); }
// Their lines (read_words.h: the lines meldrix_lines counts): each line's first character and the
// character past its last, as indices of the ticks, its line break in neither.
EMSCRIPTEN_KEEPALIVE const double* meldrix_line_starts() { return wordsRead.lineStarts.data(); }
EMSCRIPTEN_KEEPALIVE const double* meldrix_line_ends() { return wordsRead.lineEnds.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_lines_read() { return wordsRead.lineStarts.size(); }
// The melody's channel, 0-15; -1 when no channel carries the words.
EMSCRIPTEN_KEEPALIVE int meldrix_melody_channel(int handle) { return conversionOf(handle).summary.melody.channel; }
// The lyric records, whole (meldrix_read_words reads them in a code page; the first byte of each
// is its character).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* meldrix_lyric_records(int handle) { return conversionOf(handle).summary.lyricRecords.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t meldrix_lyric_records_size(int handle) { return conversionOf(handle).summary.lyricRecords.size(); }
// A tick's length in seconds: the song's timing, as the library has it.
EMSCRIPTEN_KEEPALIVE double meldrix_seconds_per_tick() {
    return static_cast<double>(meldrix::MICROSECONDS_PER_QUARTER) / static_cast<double>(meldrix::TICKS_PER_QUARTER) / 1e6;
}

EMSCRIPTEN_KEEPALIVE void meldrix_release(int handle) { conversions.erase(handle); }

}  // extern "C"
