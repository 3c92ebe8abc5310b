// The code pages of songs' words, by the names people give them.
#include "code_pages.h"

#include <algorithm>
#include <initializer_list>

namespace meldrix::cli {

namespace {

struct Named {
    CodePage page;
    std::initializer_list<std::string_view> aliases;  // in lower case
};

const Named CODE_PAGES[] = {
    {{"windows-1250", "CP1250", 1250}, {"cp1250", "windows-1250"}},
    {{"windows-1251", "CP1251", 1251}, {"cp1251", "windows-1251"}},
    {{"windows-1252", "CP1252", 1252}, {"cp1252", "windows-1252"}},
    {{"windows-1253", "CP1253", 1253}, {"cp1253", "windows-1253"}},
    {{"windows-1254", "CP1254", 1254}, {"cp1254", "windows-1254"}},
    {{"windows-1255", "CP1255", 1255}, {"cp1255", "windows-1255"}},
    {{"windows-1256", "CP1256", 1256}, {"cp1256", "windows-1256"}},
    {{"windows-1257", "CP1257", 1257}, {"cp1257", "windows-1257"}},
    {{"windows-1258", "CP1258", 1258}, {"cp1258", "windows-1258"}},
    {{"koi8-r", "KOI8-R", 20866}, {"koi8-r", "koi8r"}},
    {{"koi8-u", "KOI8-U", 21866}, {"koi8-u", "koi8u"}},
    {{"cp866", "CP866", 866}, {"cp866", "ibm866"}},
    {{"windows-874", "CP874", 874}, {"cp874", "windows-874", "tis-620", "tis620"}},
    {{"shift_jis", "CP932", 932}, {"shift_jis", "shift-jis", "sjis", "cp932", "windows-31j"}},
    {{"gbk", "CP936", 936}, {"gbk", "cp936", "gb2312"}},
    {{"big5", "CP950", 950}, {"big5", "cp950"}},
    {{"euc-kr", "CP949", 949}, {"euc-kr", "cp949", "uhc"}},
    {{"iso-8859-1", "ISO-8859-1", 28591}, {"iso-8859-1", "latin1", "latin-1"}},
    {{"iso-8859-2", "ISO-8859-2", 28592}, {"iso-8859-2", "latin2"}},
    {{"iso-8859-5", "ISO-8859-5", 28595}, {"iso-8859-5"}},
    {{"utf-8", "UTF-8", 65001}, {"utf-8", "utf8"}},
};

}  // namespace

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

std::optional<CodePage> codePageNamed(std::string_view name) {
    const std::string lower = lowerCase(name);
    for (const Named& named : CODE_PAGES) {
        if (std::find(named.aliases.begin(), named.aliases.end(), lower) != named.aliases.end()) return named.page;
    }
    return std::nullopt;
}

CodePageGuess codePageOfGuess(std::string detected, std::span<const std::uint8_t> words) {
    const std::string lower = lowerCase(detected);
    std::string_view name = lower;
    if (lower == "ascii") name = "utf-8";
    if (lower == "iso-8859-1") name = "windows-1252";
    if (lower == "gb18030") name = "gbk";
    const auto beyondAscii = std::count_if(words.begin(), words.end(), [](std::uint8_t byte) { return byte >= 0x80; });
    return {std::move(detected), lower.empty() ? std::nullopt : codePageNamed(name), words.size(),
            static_cast<std::uint64_t>(beyondAscii)};
}

std::string knownCodePageNames() {
    std::string names;
    for (const Named& named : CODE_PAGES) {
        for (const std::string_view alias : named.aliases) names.append(names.empty() ? "" : ", ").append(alias);
    }
    return names;
}

}  // namespace meldrix::cli
