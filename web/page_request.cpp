/*
 * Parses the page's form-encoded request strictly. Pairs are split at '&' and at their first '=',
 * both halves are decoded, and each name is checked against those already given. The pair then
 * goes to set, which fills a bool or text field through a member pointer, and any failure ends the
 * whole parse with nothing.
 */
#include "page_request.h"

#include <set>

namespace meldrix::web {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A name or value as written in the form; nothing for a broken %XX.
std::optional<std::string> decoded(std::string_view written) {
    std::string text;
    text.reserve(written.size());
    for (std::size_t at = 0; at < written.size(); ++at) {
        if (written[at] == '+') {
            text += ' ';
        } else if (written[at] != '%') {
            text += written[at];
        } else {
            if (written.size() - at < 3) return std::nullopt;
            const int high = hexDigit(written[at + 1]);
            const int low = hexDigit(written[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // Two hex digits make one byte: "%C3" gives 12*16+3 = 195.
            text += static_cast<char>(high * 16 + low);
            at += 2;
        }
    }
    return text;
}

std::optional<bool> flag(std::string_view value) {
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

// Sets the field `name` of `request`; false for a name or flag it does not know.
bool set(PageRequest& request, std::string_view name, const std::string& value) {
    // The first name that matches decides: a flag is set only from "1" or "0", and the return says
    // whether the value was one of them.
    for (auto [known, field] : {std::pair{"karaoke", &PageRequest::karaoke}, std::pair{"inCodePage", &PageRequest::inCodePage},
                                std::pair{"lrc", &PageRequest::lrc}, std::pair{"ultrastar", &PageRequest::ultrastar},
                                std::pair{"summarise", &PageRequest::summarise}}) {
        if (name != known) continue;
        const std::optional<bool> on = flag(value);
        if (on) request.*field = *on;
        return on.has_value();
    }
    for (auto [known, field] : {std::pair{"title", &PageRequest::title}, std::pair{"artist", &PageRequest::artist},
                                std::pair{"audio", &PageRequest::audio}}) {
        if (name != known) continue;
        request.*field = value;
        return true;
    }
    return false;
}

}  // namespace

std::optional<PageRequest> pageRequestOf(std::string_view form) {
    PageRequest request;
    std::set<std::string> given;
    while (!form.empty()) {
        const std::size_t end = form.find('&');
        const std::string_view pair = form.substr(0, end);
        form = end == std::string_view::npos ? std::string_view() : form.substr(end + 1);
        // Empty pairs, as in "a=1&&b=0" or after a trailing '&', are skipped, not rejected.
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const std::optional<std::string> name = decoded(pair.substr(0, equals));
        // A pair without '=' has an empty value, so a lone "lrc" fails as a flag while a lone
        // "title" sets an empty title.
        const std::optional<std::string> value =
            decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        // A name seen before makes insert report no insertion, so "lrc=1&lrc=1" fails even though
        // both values agree.
        if (!name || !value || !given.insert(*name).second || !set(request, *name, *value)) return std::nullopt;
    }
    return request;
}

}  // namespace meldrix::web
