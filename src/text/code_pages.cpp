// The table of code pages, generated from src/text/code_pages.tsv, and the lookups over it.
#include "meldrix/code_pages.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace meldrix {

namespace {

struct Row {
    CodePage page;
    std::initializer_list<std::string_view> aliases;  // in lower case
    std::initializer_list<std::string_view> answers;  // detectors' answers beyond the aliases
    std::string_view twin;  // what an answer of this page means for words holding a byte 80-9F; empty: none
};

const Row ROWS[] = {
#include "code_page_table.inc"
};

const auto PAGES = [] {
    std::array<CodePage, std::size(ROWS)> pages{};
    for (std::size_t index = 0; index < std::size(ROWS); ++index) pages[index] = ROWS[index].page;
    return pages;
}();

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// A detector's name as answers are compared: lower case, without "-" and "_".
std::string answerKey(std::string_view answer) {
    std::string key = lowerCase(answer);
    std::erase_if(key, [](char c) { return c == '-' || c == '_'; });
    return key;
}

}  // namespace

std::span<const CodePage> codePages() { return PAGES; }

std::optional<CodePage> codePageNamed(std::string_view name) {
    const std::string lower = lowerCase(name);
    for (const Row& row : ROWS) {
        if (std::find(row.aliases.begin(), row.aliases.end(), lower) != row.aliases.end()) return row.page;
    }
    return std::nullopt;
}

// The row a detector's answer means; null for none.
const Row* rowOfDetectorAnswer(std::string_view answer) {
    const std::string key = answerKey(answer);
    if (key.empty()) return nullptr;
    const auto names = [&](std::initializer_list<std::string_view> list) {
        return std::any_of(list.begin(), list.end(), [&](std::string_view name) { return answerKey(name) == key; });
    };
    // An answer of its own first: "ISO-8859-1" is Windows-1252's, though also an alias.
    for (const Row& row : ROWS) {
        if (names(row.answers)) return &row;
    }
    for (const Row& row : ROWS) {
        if (names(row.aliases)) return &row;
    }
    return nullptr;
}

std::optional<CodePage> codePageOfDetectorAnswer(std::string_view answer) {
    const Row* row = rowOfDetectorAnswer(answer);
    if (row == nullptr) return std::nullopt;
    return row->page;
}

std::optional<CodePage> codePageOfDetectorAnswer(std::string_view answer, std::span<const std::uint8_t> words) {
    const Row* row = rowOfDetectorAnswer(answer);
    if (row == nullptr) return std::nullopt;
    const bool controls = std::any_of(words.begin(), words.end(), [](std::uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; });
    if (controls && !row->twin.empty()) return codePageNamed(row->twin);
    return row->page;
}

std::string knownCodePageNames() {
    std::string names;
    for (const Row& row : ROWS) {
        for (const std::string_view alias : row.aliases) names.append(names.empty() ? "" : ", ").append(alias);
    }
    return names;
}

}  // namespace meldrix
