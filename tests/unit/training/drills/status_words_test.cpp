// The words of a module's status line: text values console-safe, quoted when they hold a
// blank, `none` when empty, so a value never splits into two words or breaks the line.

#include <gtest/gtest.h>

#include <string>

#include "training/drills/status_words.h"

namespace vorelix::training {
namespace {

TEST(StatusWordsTest, TextValuesStayOneWordOnOneLine) {
    const struct {
        std::string text;
        std::string word;
    } cases[] = {
        {"", "none"},        {"de_inferno", "de_inferno"}, {"Banana to pit", "\"Banana to pit\""},
        {"a\nb", "a\\x0Ab"}, {"x y\rz", "\"x y\\x0Dz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string word = StatusTextWord(c.text);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(word.find('\n'), std::string::npos);
    }
    std::string line;
    AppendStatusWord(line, "active", "yes");
    AppendStatusTextWord(line, "map", "");
    AppendStatusTextWord(line, "practice", "A long");
    EXPECT_EQ(line, "active=yes map=none practice=\"A long\"");
}

}  // namespace
}  // namespace vorelix::training
