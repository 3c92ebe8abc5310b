#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace meldrix::cli {

void Console::printf(const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) return;
    if (static_cast<std::size_t>(needed) < sizeof small) {
        print(std::string_view(small, static_cast<std::size_t>(needed)));
        return;
    }
    // A long text (a long name in a message): format again into a buffer of the right size.
    std::string large(static_cast<std::size_t>(needed) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.pop_back();
    print(large);
}

void Console::flush() {
    if (buffer_.empty()) return;
    writer_.writeConsole(stream_, buffer_);
    buffer_.clear();
}

namespace {

// The length of the UTF-8 sequence at the start of `text`, and its code point; a length of 0 for
// bytes that are not UTF-8 (a stray continuation byte, an overlong or cut sequence, a surrogate).
std::pair<std::size_t, char32_t> utf8Sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, lead};
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length) return {0, 0};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[index]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        point = (point << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
    return {length, point};
}

// Characters a terminal obeys rather than shows: C0 and C1 controls, DEL, and the marks that
// turn the direction of the text (which could show a name as another).
bool isControl(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string printableName(std::string_view name) {
    std::string printable;
    printable.reserve(name.size());
    while (!name.empty()) {
        const auto [length, point] = utf8Sequence(name);
        const std::size_t taken = length == 0 ? 1 : length;
        if (length == 0 || isControl(point)) {
            for (const char character : name.substr(0, taken)) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(character));
                printable += escaped;
            }
        } else {
            printable += name.substr(0, taken);
        }
        name.remove_prefix(taken);
    }
    return printable;
}

}  // namespace meldrix::cli
