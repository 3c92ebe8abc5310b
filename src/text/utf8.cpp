/*
 * Decodes, checks and encodes UTF-8. firstUtf8Character reads one well-formed character from the
 * front of a string, giving length 0 for anything invalid or cut short; isUtf8 walks a whole
 * string with it, and appendUtf8 writes a code point out as one to four bytes.
 */
#include "meldrix/utf8.h"

#include <string>

namespace meldrix {

Utf8Character firstUtf8Character(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, lead};
    // The sequence's length, and the range its second byte must fall in (which rules out
    // overlong forms, surrogates and points above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms, and F5 and
    // above would start points beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be A0 or more, or the form is overlong; after ED it must
        // be at most 9F, which stops short of the surrogates D800-DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    // Keeps the lead's payload bits, masking with 0x1F, 0x0F or 0x07 for lengths 2, 3 or 4: C3 A9
    // gives (0x03 << 6) | 0x29 = U+00E9.
    char32_t point = lead & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < (index == 1 ? low : 0x80) || byte > (index == 1 ? high : 0xBF)) return {};
        point = point << 6 | (byte & 0x3F);
    }
    return {length, point};
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Character character = firstUtf8Character(text);
        if (character.length == 0) return false;
        text.remove_prefix(character.length);
    }
    return true;
}

// The point is taken as valid: 0xFFFD is below 0x10000 and so becomes the three bytes EF BF BD.
void appendUtf8(std::string& text, char32_t point) {
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | point >> 6);
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | point >> 12);
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | point >> 18);
        text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace meldrix
