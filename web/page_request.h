#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meldrix::web {

// What the page asks of one conversion, as its script hands it over: one value, every field named.
struct PageRequest {
    bool karaoke = false;     // the lyrics for karaoke players (.kar), titled `title`
    std::string title;        // UTF-8; the .kar's and the UltraStar text's title
    bool inCodePage = false;  // the words read in the code page set last (a character whole)
    bool lrc = false;         // the .lrc text too (needs inCodePage)
    bool ultrastar = false;   // the UltraStar text too (needs inCodePage), with:
    std::string artist;       // UTF-8; written "Unknown" when empty
    std::string audio;        // UTF-8; the audio file the text names
    bool summarise = false;   // what the song holds, kept for the page (PageSummary)
};

// The request written as an HTML form encodes it (application/x-www-form-urlencoded, as the
// script's URLSearchParams writes it): `name=value` pairs joined by '&', '+' a space, a byte
// written %XX. A flag is "1" (on) or "0" (off); a field not given keeps its default. Nothing for
// a name it does not know, a flag of another value, a broken %XX, or a field given twice: the
// script and the module disagree, and the conversion must not guess.
std::optional<PageRequest> pageRequestOf(std::string_view form);

}  // namespace meldrix::web
