#include "commands/chat_command_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorelix::commands {
namespace {

struct TokensCase {
    const char* what;
    std::string line;
    std::vector<std::string> tokens;
};

TEST(ParseChatCommandTokensTest, DropsOnePrefixAndSplitsAtRunsOfBlanks) {
    const TokensCase cases[] = {
        {"empty", "", {}},
        {"blanks", " \t\r\n\v\f ", {}},
        {"exclamation mark alone", "!", {}},
        {"dot alone", ".", {}},
        {"slash alone", "  /  ", {}},
        {"three words", "!nades   save \t a", {"nades", "save", "a"}},
        {"dot prefix and blanks at the ends", "  .help  ", {"help"}},
        {"slash prefix", "/spray on", {"spray", "on"}},
        {"no prefix", "nades list", {"nades", "list"}},
        {"blank after the prefix", "! spaced", {"spaced"}},
        {"only one prefix dropped", "!!x .y", {"!x", ".y"}},
        {"other punctuation is no prefix", "?x", {"?x"}},
        {"prefix only at the start", "a !b", {"a", "!b"}},
        {"quotes are ordinary bytes", "!say \"two words\"", {"say", "\"two", "words\""}},
        {"every C blank separates", "a\tb\rc\nd\ve\ff", {"a", "b", "c", "d", "e", "f"}},
        {"eight words", "!1 2 3 4 5 6 7 8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"ten words give eight", "!1 2 3 4 5 6 7 8 9 10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"other bytes kept", ".n\xC3\xA9 \x01", {"n\xC3\xA9", "\x01"}},
    };
    for (const TokensCase& c : cases) {
        const ChatCommandTokens parsed = ParseChatCommandTokens(c.line);
        std::vector<std::string> tokens;
        for (std::size_t i = 0; i < parsed.count; ++i) {
            tokens.emplace_back(parsed.tokens[i]);
            // Views into the line, not copies.
            EXPECT_GE(parsed.tokens[i].data(), c.line.data()) << c.what;
            EXPECT_LE(parsed.tokens[i].data() + parsed.tokens[i].size(),
                      c.line.data() + c.line.size())
                << c.what;
        }
        EXPECT_EQ(tokens, c.tokens) << c.what;
        // The first token alone, without the split.
        EXPECT_EQ(FirstChatCommandToken(c.line), tokens.empty() ? "" : tokens.front()) << c.what;
    }
}

}  // namespace
}  // namespace vorelix::commands
