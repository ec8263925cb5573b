// The Nades chat classification: exact dot commands, the module word and the text after tokens.

#include "nades/core/nades_chat_syntax.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vorelix::nades {
namespace {

TEST(NadesChatSyntaxTest, DotCommandIsExactlyDotAndWord) {
    struct Case {
        std::string_view text;
        std::string_view word;
        bool matches;
    };
    const Case cases[] = {
        {".clear", "clear", true},
        {"  .CLEAR\t", "clear", true},
        {".Kick", "kick", true},
        {"!clear", "clear", false},
        {"/clear", "clear", false},
        {"clear", "clear", false},
        {".clear now", "clear", false},
        {". clear", "clear", false},
        {".clea", "clear", false},
        {".kickall", "kick", false},
        {".", "", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesDotCommand(c.text, c.word), c.matches) << c.text << " / " << c.word;
    }
}

TEST(NadesChatSyntaxTest, ModuleWordIsTheFirstTokenOnly) {
    struct Case {
        std::string_view line;
        std::size_t alias;
    };
    const Case cases[] = {
        {"!nades", 1}, {"NADE save", 1}, {"/css_nades x", 1},
        {".Nades", 1}, {"nadesx", 0},    {"save nades", 0},
        {"", 0},       {"!", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNadesCommandAlias(commands::ParseChatCommandTokens(c.line)), c.alias) << c.line;
    }
}

TEST(NadesChatSyntaxTest, RestAfterTokensIsTrimmedRemainder) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view rest;
    };
    const Case cases[] = {
        {".nadedebug export  smoke  run ", 2, "smoke  run"},
        {"!nades nadedebug export jump throw", 3, "jump throw"},
        {"  /a\tb c  ", 1, "b c"},
        {".nadedebug export", 2, ""},
        {".nadedebug", 2, ""},
        {"text", 0, "text"},
        {"..x y", 1, "y"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatRestAfterTokens(c.text, c.count), c.rest) << c.text << " / " << c.count;
    }
}

}  // namespace
}  // namespace vorelix::nades
