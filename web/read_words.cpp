#include "read_words.h"

namespace meldrix::web {

void readWords(const SongWords& words, const WordsEncoding& encoding, ReadWords& read, bool keepText) {
    CharacterReader reader(words, {&encoding, true});
    std::int64_t tick = 0;
    for (std::string character; reader.next(tick, character);) {
        if (!keepText) continue;
        read.text += character;
        read.ticks.push_back(static_cast<double>(tick));
    }
    read.notInCodePage = reader.replaced();
}

}  // namespace meldrix::web
