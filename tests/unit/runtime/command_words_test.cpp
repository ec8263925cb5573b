#include "runtime/command_words.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::runtime {
namespace {

TEST(CommandWordsTest, SplitsTheCommandWordFromItsArguments) {
    const struct {
        std::string text;
        std::string word;
        std::string arguments;
        std::string afterFirstWord;
    } cases[] = {
        {"  !menu now", "menu", "now", "now"},
        {".logo  set   red \t", "logo", "set   red", "set   red"},
        {"/stop", "stop", "", ""},
        {"menu", "menu", "", ""},
        {"!!menu x", "!menu", "x", "x"},
        {"! menu", "", "", "menu"},
        {"!", "", "", ""},
        {"", "", "", ""},
        {" \t\n ", "", "", ""},
        // A marker inside the line is just part of a word.
        {"say !menu", "say", "!menu", "!menu"},
        // Bytes up to 0x20 separate words; UTF-8 bytes above it belong to them.
        {"!a\x01"
         "b\x7F \xC3\xA9t\xC3\xA9",
         "a", "b\x7F \xC3\xA9t\xC3\xA9", "b\x7F \xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandWord(c.text), c.word) << c.text;
        EXPECT_EQ(CommandArguments(c.text), c.arguments) << c.text;
        EXPECT_EQ(TextAfterFirstWord(c.text), c.afterFirstWord) << c.text;
    }
}

}  // namespace
}  // namespace vorelix::runtime
