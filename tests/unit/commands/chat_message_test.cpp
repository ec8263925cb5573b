#include "commands/chat_message.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::commands {
namespace {

struct TrimCase {
    const char* what;
    std::string line;
    std::string text;
};

TEST(TrimChatLineTest, TrimsBlanksThenOnePairOfOuterQuotes) {
    const TrimCase cases[] = {
        {"empty", "", ""},
        {"blanks", " \t\r\n\v\f ", ""},
        {"plain", "hello", "hello"},
        {"blanks at the ends", "\t\r\n hello world \v\f", "hello world"},
        {"quoted word with blanks around the quotes", "  \"hello\"  ", "hello"},
        {"blanks inside the quotes stay", "\"  hi there \"", "  hi there "},
        {"two quotes alone", "\"\"", ""},
        {"two quotes among blanks", "  \"\"  ", ""},
        {"a quoted blank is not trimmed again", "\" \"", " "},
        {"one quote alone", "\"", "\""},
        {"opening quote only", "\"abc", "\"abc"},
        {"closing quote only", "abc\"", "abc\""},
        {"only one pair removed", "\"\"x\"\"", "\"x\""},
        {"quotes not at both ends", "\"a\" b", "\"a\" b"},
        {"other bytes kept", "\x01h\xC3\xA9\x7F", "\x01h\xC3\xA9\x7F"},
    };
    for (const TrimCase& c : cases) {
        const std::string_view text = TrimChatLine(c.line);
        EXPECT_EQ(text, c.text) << c.what;
        if (!text.empty()) {
            // A view into the line.
            EXPECT_GE(text.data(), c.line.data()) << c.what;
            EXPECT_LE(text.data() + text.size(), c.line.data() + c.line.size()) << c.what;
        }
    }
}

}  // namespace
}  // namespace vorelix::commands
