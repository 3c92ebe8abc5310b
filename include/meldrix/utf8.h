// UTF-8 read strictly, in one place for the library, the program and the page.
#pragma once

#include <cstddef>
#include <string_view>

namespace meldrix {

// One character at the start of UTF-8 text, read strictly: no overlong form, no surrogate,
// nothing above U+10FFFF.
struct Utf8Character {
    std::size_t length = 0;  // its bytes, from 1 to 4; 0 when the text starts with no character
    char32_t point = 0;
};
Utf8Character firstUtf8Character(std::string_view text);

// Whether the whole text is UTF-8.
bool isUtf8(std::string_view text);

// A character in UTF-8.
void appendUtf8(std::string& text, char32_t point);

}  // namespace meldrix
