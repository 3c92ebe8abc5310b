/*
 * Makes a song's title and words fit for one line of a text output. A title that is not UTF-8 is
 * first converted a character at a time through the code page, and the result is then checked
 * character by character: bytes that start no character become U+FFFD, and controls become spaces.
 * Words instead keep invalid bytes as they are and drop their controls, except a tab, which
 * becomes a space. titleAsBytes only blanks C0 controls and DEL.
 */
#include "text/safe_text.h"

#include <algorithm>

#include "meldrix/utf8.h"

namespace meldrix {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// C0 and C1 controls, DEL, and the two separators some readers end a line at.
bool breaksText(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

// The name read in the code page, a character at a time.
std::string inCodePage(std::string_view name, const WordsEncoding& codePage) {
    std::string text;
    while (!name.empty()) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        // At least one byte, so the loop always advances, and never past the name's end.
        const std::size_t length = std::clamp<std::size_t>(codePage.characterLength(bytes), 1, name.size());
        const std::optional<std::string> character = codePage.toUtf8(bytes.first(length));
        // The code page's output is checked as well, so a failed or malformed conversion gives a
        // single U+FFFD for the whole character.
        if (character && isUtf8(*character)) {
            text += *character;
        } else {
            appendUtf8(text, REPLACEMENT_CHARACTER);
        }
        name.remove_prefix(length);
    }
    return text;
}

}  // namespace

std::string titleInUtf8(std::string_view name, const WordsEncoding* codePage) {
    const std::string read = !isUtf8(name) && codePage != nullptr ? inCodePage(name, *codePage) : std::string(name);
    std::string_view rest = read;
    std::string title;
    title.reserve(read.size());
    while (!rest.empty()) {
        const Utf8Character character = firstUtf8Character(rest);
        // Only the one bad byte is replaced before the next byte is tried: C0 followed by 'A'
        // gives U+FFFD then 'A'.
        if (character.length == 0) {
            appendUtf8(title, REPLACEMENT_CHARACTER);
            rest.remove_prefix(1);
            continue;
        }
        if (breaksText(character.point)) {
            title += ' ';
        } else {
            title.append(rest.substr(0, character.length));
        }
        rest.remove_prefix(character.length);
    }
    return title;
}

std::string wordsInLine(std::string_view words) {
    std::string line;
    line.reserve(words.size());
    while (!words.empty()) {
        const Utf8Character character = firstUtf8Character(words);
        // A byte that starts no character has length 0, and it is stepped over alone and copied as
        // it is by the branch below.
        const std::size_t length = std::max<std::size_t>(character.length, 1);
        if (character.point == '\t') {
            line += ' ';
        } else if (character.length == 0 || !breaksText(character.point)) {
            line.append(words.substr(0, length));
        }
        words.remove_prefix(length);
    }
    return line;
}

std::string titleAsBytes(std::string_view name) {
    std::string title(name);
    for (char& byte : title) {
        // Bytes from 0x80 up, C1 controls among them, are kept as they are.
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) byte = ' ';
    }
    return title;
}

}  // namespace meldrix
