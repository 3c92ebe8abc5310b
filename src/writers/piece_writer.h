#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "meldrix/meldrix.h"

namespace meldrix {

// The text goes to the sink in pieces of about this size: memory stays flat however long the song.
inline constexpr std::size_t PIECE_BYTES = 64 * 1024;

// The text of the file, gathered and handed to the sink in pieces.
class PieceWriter {
public:
    explicit PieceWriter(TextSink& sink) : sink_(sink) {}
    void add(std::string_view text) {
        if (text_.size() + text.size() < PIECE_BYTES) {
            text_ += text;
            return;
        }
        // A long text (a syllable of a whole song) goes to the sink as it is, not copied first.
        written_ = written_ && sink_.write(text_) && sink_.write(text);
        text_.clear();
    }
    bool finish() { return written_ && (text_.empty() || sink_.write(text_)); }

private:
    TextSink& sink_;
    std::string text_;
    bool written_ = true;
};

}  // namespace meldrix
