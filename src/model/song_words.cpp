// The words of a song read from its lyric records: character by character, and syllable by
// syllable, as every output reads them.
#include <optional>
#include <span>
#include <string_view>

#include "lzw/decoded_section.h"
#include "meldrix/song.h"

namespace meldrix {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// The most bytes one character can take, and so the most records CharacterReader gathers before
// asking the encoding how long the character is.
constexpr std::size_t MAX_CHARACTER_BYTES = 4;
constexpr char CARRIAGE_RETURN = '\r';
constexpr char LINE_FEED = '\n';

static_assert(LYRIC_RECORD_SIZE <= RECORD_PADDING, "a partial record must be readable whole");

}  // namespace

// Takes the first byte of each of the first `records` records, or of every record when `records`
// reaches recordCount(); 3 records give a 3-character string.
std::string SongWords::characterBytes(std::uint64_t records) const {
    const std::uint64_t covered = records >= recordCount() ? bytes_ : records * LYRIC_RECORD_SIZE;
    std::string words;
    // Rounds up, so a partial record at the end of the covered bytes still gives its byte.
    words.reserve(static_cast<std::size_t>((covered + LYRIC_RECORD_SIZE - 1) / LYRIC_RECORD_SIZE));
    for (std::uint64_t offset = 0; offset < covered; offset += LYRIC_RECORD_SIZE) words += static_cast<char>(records_[offset]);
    return words;
}

// A fresh LyricClock is run over every record, so the result is the tick of the last record, or 0
// when there are none.
std::int64_t SongWords::lastTick() const {
    LyricClock clock;
    std::int64_t tick = 0;
    for (std::uint64_t offset = 0; offset < bytes_; offset += LYRIC_RECORD_SIZE) tick = clock.tickOf(records_ + offset);
    return tick;
}

// The returned tick is that of the character's first record; with an encoding set, one character
// may take several records.
bool CharacterReader::next(std::int64_t& tick, std::string& text) {
    const std::uint64_t covered = words_.bytes();
    const std::uint8_t* bytes = words_.records();
    if (offset_ >= covered) return false;
    // A record that starts below the covered bytes lies inside the zero padding at worst.
    tick = clock_.tickOf(bytes + offset_);
    lastTick_ = tick;
    std::uint8_t character[MAX_CHARACTER_BYTES] = {bytes[offset_]};
    std::size_t length = 1;
    if (encoding_ != nullptr) {
        std::size_t available = 1;
        // Gathers the first bytes of the following records, at most MAX_CHARACTER_BYTES in all,
        // never reaching past the covered bytes.
        while (available < MAX_CHARACTER_BYTES && offset_ + available * LYRIC_RECORD_SIZE < covered) {
            character[available] = bytes[offset_ + available * LYRIC_RECORD_SIZE];
            ++available;
        }
        // The clamp makes a character take at least its own record and never more than were
        // gathered: with 3 available, a length of 0 gives 1 and 6 gives 3.
        length = std::clamp<std::size_t>(encoding_->characterLength({character, available}), 1, available);
    }
    for (std::size_t taken = 0; taken < length; ++taken) {
        // Each later record of the character still passes through the clock so its state keeps
        // step with the records, but only the first record's tick is returned.
        if (taken != 0) clock_.tickOf(bytes + offset_);
        offset_ += LYRIC_RECORD_SIZE;
    }
    const std::span<const std::uint8_t> characterBytes(character, length);
    // Without UTF-8 output the bytes are passed on as they are; a sequence the encoding cannot
    // convert becomes U+FFFD and is counted in replaced_.
    if (!utf8_) {
        text.assign(characterBytes.begin(), characterBytes.end());
    } else if (std::optional<std::string> utf8 = encoding_->toUtf8(characterBytes)) {
        text = std::move(*utf8);
    } else {
        text = REPLACEMENT_CHARACTER;
        ++replaced_;
    }
    return true;
}

// Joins consecutive characters of one tick into a syllable; a character of a new tick is held for
// the next call, and CR or LF ends the syllable.
bool SyllableReader::next(Syllable& syllable) {
    std::string text;
    // Hands the syllable gathered so far out; the line breaks after it count for the next one.
    const auto give = [&] {
        syllable.tick = tick_;
        syllable.text = std::move(text);
        syllable.lineBreaksBefore = lineBreaks_;
        lineBreaks_ = 0;
        return true;
    };
    while (true) {
        std::int64_t tick = 0;
        std::string character;
        if (held_) {
            held_ = false;
            tick = heldTick_;
            character = std::move(heldCharacter_);
        } else if (!characters_.next(tick, character)) {
            // At the end, a last non-empty syllable is still given; only then does next return
            // false.
            return !text.empty() && give();
        }
        if (tick != tick_ && !text.empty()) {
            // A new tick starts the next syllable.
            held_ = true;
            heldTick_ = tick;
            heldCharacter_ = std::move(character);
            return give();
        }
        tick_ = tick;
        const bool carriageReturn = character.size() == 1 && character[0] == CARRIAGE_RETURN;
        const bool lineFeed = character.size() == 1 && character[0] == LINE_FEED;
        if (carriageReturn || lineFeed) {
            // give() resets lineBreaks_ before the break is counted, so the break belongs to the
            // following syllable.
            const bool given = !text.empty() && give();
            // CR LF is one line break.
            if (!(lineFeed && afterCarriageReturn_)) ++lineBreaks_;
            // A CR is remembered so that an LF right after it adds no second break, while CR CR
            // counts two.
            afterCarriageReturn_ = carriageReturn;
            if (given) return true;
        } else {
            text += character;
            afterCarriageReturn_ = false;
        }
    }
}

}  // namespace meldrix
