#include "writers/ultrastar_writer.h"

#include "text/safe_text.h"
#include "writers/piece_writer.h"

namespace meldrix {

namespace {

// The format lets a header's value run to 255 characters.
constexpr std::size_t MOST_HEADER_CHARACTERS = 255;
// The pitch numbers of the format count half steps from middle C.
constexpr int MIDDLE_C = 60;

// A header's value: one line of UTF-8 of at most 255 characters, its controls spaces.
std::string headerValue(std::string_view value, const WordsEncoding& encoding) {
    std::string text = titleInUtf8(value, &encoding);
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A character starts at each byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80 && ++characters > MOST_HEADER_CHARACTERS) {
            text.resize(index);
            break;
        }
    }
    return text;
}

// A value that must not be empty (the games drop a song without a title or an artist): a name of
// spaces and controls alone gives `none`.
std::string requiredValue(std::string_view value, const WordsEncoding& encoding, std::string_view none) {
    std::string text = headerValue(value, encoding);
    return text.find_first_not_of(' ') == std::string::npos ? std::string(none) : text;
}

std::string headers(const UltraStarHeaders& headers, const WordsEncoding& encoding) {
    const std::string audio = headerValue(headers.audio, encoding);
    std::string text = "#VERSION:1.1.0\n#TITLE:" + requiredValue(headers.title, encoding, "Untitled") + "\n#ARTIST:" +
                       requiredValue(headers.artist, encoding, "Unknown") + "\n#AUDIO:" + audio + "\n#MP3:" + audio + "\n";
    if (!headers.instrumental.empty()) text += "#INSTRUMENTAL:" + headerValue(headers.instrumental, encoding) + "\n";
    text += "#BPM:" + std::string(ULTRASTAR_BPM) + "\n#GAP:0\n";
    return text;
}

std::string noteLine(const SungNote& note, std::string_view text) {
    const bool free = note.pitch < 0;
    return std::string(free ? "F " : ": ") + std::to_string(note.start) + " " + std::to_string(note.end - note.start) +
           " " + std::to_string(free ? 0 : note.pitch - MIDDLE_C) + " " + std::string(text) + "\n";
}

}  // namespace

bool UltraStarWriter::finish() {
    const WordsReading reading{&encoding_, true};
    melody_ = findMelody(song_, reading);
    if (melody_.syllables == 0) return true;  // no words: no file
    PieceWriter file(sink_);
    file.add(headers(headers_, encoding_));
    // A syllable's notes are written once the next one is known: a phrase end may need room.
    SungSyllable held;
    bool holding = false;
    const auto writeHeld = [&] {
        for (std::size_t index = 0; index < held.notes.size(); ++index) {
            file.add(noteLine(held.notes[index], index == 0 ? std::string_view(held.syllable.text) : "~"));
        }
    };
    SungSyllableReader syllables(song_, reading, melody_.channel);
    for (SungSyllable sung; syllables.next(sung);) {
        if (holding && sung.syllable.startsLine()) {
            SungNote& last = held.notes.back();
            // A phrase end inside a note is out of place: the note before ends a beat early.
            if (last.end >= sung.syllable.tick && last.end - last.start > 1) last.end = sung.syllable.tick - 1;
            writeHeld();
            file.add("- " + std::to_string(std::min(last.end, sung.syllable.tick)) + "\n");
        } else if (holding) {
            writeHeld();
        }
        std::swap(held, sung);
        holding = true;
    }
    writeHeld();
    file.add("E\n");
    return file.finish();
}

}  // namespace meldrix
