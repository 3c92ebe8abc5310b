#pragma once

#include <string>
#include <string_view>

#include "system.h"

namespace meldrix::cli {

// The one way text reaches the user. Text is kept in a buffer of bounded size and handed to the
// system when the buffer fills and on flush(), so a run that says a great deal never holds more
// than a block of it.
class Console {
public:
    explicit Console(ConsoleWriter& writer) : writer_(writer) {}
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Where the text goes from the next flush on (standard output unless told otherwise).
    void useStream(ConsoleStream stream) { stream_ = stream; }

    void print(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= FLUSH_THRESHOLD) flush();
    }
    void printf(const char* format, ...);

    void flush();

private:
    static constexpr std::size_t FLUSH_THRESHOLD = std::size_t{1} << 16;
    ConsoleWriter& writer_;
    ConsoleStream stream_ = ConsoleStream::Output;
    std::string buffer_;
};

// A file name as printed: what a terminal would obey rather than show (C0 and C1 controls, DEL,
// marks that turn the text's direction) and bytes that are not UTF-8, each byte as \xHH; every
// other character as it is.
std::string printableName(std::string_view name);

}  // namespace meldrix::cli
