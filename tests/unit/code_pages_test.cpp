// The one table of code pages: every name and detector's answer in it, and the answers listed for
// both sides' tests (tests/code_page_answers.tsv), come to the code page they should.
#include "meldrix/code_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace meldrix {
namespace {

const std::filesystem::path SOURCE_DIR = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// The lines of a tab-separated file, comments left out, each split at its tabs.
std::vector<std::vector<std::string>> rowsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (line.ends_with('\t')) fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::string> namesOf(const std::string& list) {
    std::vector<std::string> names;
    if (list == "-") return names;
    std::stringstream split(list);
    for (std::string name; std::getline(split, name, ',');) names.push_back(name);
    return names;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// An answer as both sides compare them: lower case, without "-" and "_".
std::string keyOf(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    std::erase_if(text, [](char c) { return c == '-' || c == '_'; });
    return text;
}

std::string answerOf(std::string_view answer) {
    const std::optional<CodePage> page = codePageOfDetectorAnswer(answer);
    return page ? std::string(page->name) : "-";
}

// The answer for words that hold this byte (given in hex; none: plain ASCII words).
std::string answerOf(std::string_view answer, const std::string& heldByte) {
    std::vector<std::uint8_t> words{'l', 'a'};
    if (!heldByte.empty()) words.push_back(static_cast<std::uint8_t>(std::stoul(heldByte, nullptr, 16)));
    const std::optional<CodePage> page = codePageOfDetectorAnswer(answer, words);
    return page ? std::string(page->name) : "-";
}

TEST(CodePages, EveryNameAndAnswerOfTheTableIsItsCodePage) {
    const auto table = rowsOf(SOURCE_DIR / "src/text/code_pages.tsv");
    ASSERT_EQ(table.size(), codePages().size());
    std::vector<std::string> answers;  // every row's own answers, which come before aliases
    for (const auto& row : table) {
        for (const std::string& answer : namesOf(row.at(7))) answers.push_back(keyOf(answer));
    }
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto& row = table[index];
        ASSERT_EQ(row.size(), 9u) << row.at(0);
        EXPECT_EQ(codePages()[index].name, row[0]);
        for (const std::string& alias : namesOf(row[1])) {
            EXPECT_EQ(codePageNamed(alias)->name, row[0]) << alias;
            EXPECT_EQ(codePageNamed(upperCase(alias))->name, row[0]) << alias;
            // As a detector's answer, an alias is its code page, unless a row answers for it.
            if (std::find(answers.begin(), answers.end(), keyOf(alias)) == answers.end()) {
                EXPECT_EQ(answerOf(upperCase(alias)), row[0]) << alias;
            }
        }
        for (const std::string& answer : namesOf(row[7])) EXPECT_EQ(answerOf(upperCase(answer)), row[0]) << answer;
    }
}

TEST(CodePages, TheDetectorsAnswersListedForBothSidesComeToTheirCodePages) {
    for (const auto& row : rowsOf(SOURCE_DIR / "tests/code_page_answers.tsv")) {
        ASSERT_GE(row.size(), 2u);
        const std::string heldByte = row.size() > 2 ? row[2] : "";
        EXPECT_EQ(answerOf(row[0], heldByte), row[1]) << "the answer \"" << row[0] << "\" for words holding " << heldByte;
        if (heldByte.empty()) {
            EXPECT_EQ(answerOf(row[0]), row[1]) << "the answer \"" << row[0] << "\"";
        }
    }
}

}  // namespace
}  // namespace meldrix
