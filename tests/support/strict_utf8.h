#pragma once

#include <string_view>

namespace meldrix::testing {

// Whether every byte of the text is part of a UTF-8 character in its strict form: no overlong
// form, no surrogate, nothing above U+10FFFF. Written apart from the library's reader, to check it.
inline bool isStrictUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return false;
        }
        // The second byte's range where the lead alone does not rule out an overlong form, a
        // surrogate or a code point past U+10FFFF.
        const auto second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0x80;
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F)) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace meldrix::testing
