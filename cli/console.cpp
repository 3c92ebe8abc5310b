#include "console.h"

#include <cstdarg>
#include <cstdio>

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
    system_.writeConsole(stream_, buffer_);
    buffer_.clear();
}

std::string printableName(std::string_view name) {
    std::string printable;
    printable.reserve(name.size());
    for (const char character : name) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printable += escaped;
        } else {
            printable += character;
        }
    }
    return printable;
}

}  // namespace meldrix::cli
