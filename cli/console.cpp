#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "meldrix/utf8.h"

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
        const auto [length, point] = firstUtf8Character(name);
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
