#include "read_words.h"

namespace meldrix::web {

namespace {

bool isLineBreak(std::uint8_t unit) { return unit == '\r' || unit == '\n'; }

}  // namespace

bool LineReader::next(Line& line) {
    if (at_ >= units_.size()) return false;
    line.start = at_;
    while (at_ < units_.size() && !isLineBreak(units_[at_])) ++at_;
    line.end = at_;
    if (at_ < units_.size()) {
        const bool crLf = units_[at_] == '\r' && at_ + 1 < units_.size() && units_[at_ + 1] == '\n';
        at_ += crLf ? 2 : 1;
    }
    return true;
}

std::uint64_t lineCount(std::span<const std::uint8_t> units) {
    std::uint64_t count = 0;
    LineReader lines(units);
    for (Line line; lines.next(line);) ++count;
    return count;
}

void readWords(const SongWords& words, const WordsEncoding& encoding, ReadWords& read, bool keepText) {
    CharacterReader reader(words, {&encoding, true});
    std::int64_t tick = 0;
    // Each character's first byte in UTF-8: CR and LF for those two, something else for any other.
    std::vector<std::uint8_t> units;
    for (std::string character; reader.next(tick, character);) {
        if (!keepText) continue;
        read.text += character;
        read.ticks.push_back(static_cast<double>(tick));
        units.push_back(character.empty() ? 0 : static_cast<std::uint8_t>(character.front()));
    }
    read.notInCodePage = reader.replaced();
    // CR and LF are one byte in every code page the page offers, each a character of its own read
    // as itself: ASCII's, never the lead byte of a pair (a lead is no character alone) nor its
    // trail (0x30 and above), never inside a UTF-8 character (whose further bytes are 0x80 and
    // above). So these lines, of the characters, are the lines of the records' bytes that the
    // summary counts (PageSummary::lines), in whatever code page the words are read.
    LineReader lines(units);
    for (Line line; lines.next(line);) {
        read.lineStarts.push_back(static_cast<double>(line.start));
        read.lineEnds.push_back(static_cast<double>(line.end));
    }
}

}  // namespace meldrix::web
