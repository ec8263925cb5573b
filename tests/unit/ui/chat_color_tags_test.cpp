#include "ui/chat_color_tags.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace vorelix::ui {
namespace {

TEST(ChatColorTagsTest, TurnsEveryTagOfTheTableIntoItsControlByte) {
    const struct {
        const char* tag;
        char byte;
    } rows[] = {
        {"[default]", '\x01'},   {"[/]", '\x01'},           {"[white]", '\x01'},
        {"[darkred]", '\x02'},   {"[lightpurple]", '\x03'}, {"[green]", '\x04'},
        {"[olive]", '\x05'},     {"[lime]", '\x06'},        {"[red]", '\x07'},
        {"[gray]", '\x08'},      {"[grey]", '\x08'},        {"[lightyellow]", '\x09'},
        {"[yellow]", '\x09'},    {"[silver]", '\x0A'},      {"[bluegrey]", '\x0A'},
        {"[lightblue]", '\x0B'}, {"[blue]", '\x0B'},        {"[darkblue]", '\x0C'},
        {"[purple]", '\x0E'},    {"[magenta]", '\x0E'},     {"[lightred]", '\x0F'},
        {"[gold]", '\x10'},      {"[orange]", '\x10'},
    };
    for (const auto& row : rows) {
        // Inside a text (no leading space) and twice, so every occurrence is replaced.
        EXPECT_EQ(FormatChatColorTags(std::string("a") + row.tag + "b" + row.tag),
                  std::string("a") + row.byte + "b" + row.byte)
            << row.tag;
    }
}

TEST(ChatColorTagsTest, FollowsTheLeadingSpaceAndExactMatchRules) {
    const struct {
        const char* text;
        std::string formatted;
    } cases[] = {
        // A leading tag: a space, its byte, the rest.
        {"[green]Welcome", " \x04Welcome"},
        // Only a leading tag gets the space.
        {"[green]Hit", " \x04Hit"},
        {"Hit [red]x", "Hit \x07x"},
        // Capitals are another text, not a tag.
        {"[GREEN]Welcome", " [GREEN]Welcome"},
        {"x[Green]y", "x[Green]y"},
        // A leading '[' that is no tag still gets the space.
        {"[not a tag] hi", " [not a tag] hi"},
        {"[", " ["},
        {"", ""},
        {"plain", "plain"},
        // Tags whose names hold another's name are matched whole.
        {"[lightyellow]a[yellow]b",
         " \x09"
         "a\x09"
         "b"},
        {"[darkblue][blue][lightblue]", " \x0C\x0B\x0B"},
        // A tag cut by the end, or too long to be one, is text.
        {"a[gold", "a[gold"},
        {"a[lightpurplex]", "a[lightpurplex]"},
        {"a[]b[/", "a[]b[/"},
        // A replaced byte never completes a tag with the text around it.
        {"[[/]green]", " [\x01green]"},
        {"x[gree[/]n]", "x[gree\x01n]"},
        // The en bundle's welcome and open hint.
        {"[green]Welcome to Vorelix training.[/]", " \x04Welcome to Vorelix training.\x01"},
        {"Type [green].menu[/] in chat", "Type \x04.menu\x01 in chat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatChatColorTags(c.text), c.formatted) << c.text;
    }
}

// The rule written the long way: each row's tag replaced in turn, left to right.
std::string ChatColorTagsByRows(std::string_view text) {
    std::string result = (!text.empty() && text.front() == '[') ? " " : "";
    result.append(text);
    for (const ChatColorTag& row : kChatColorTags) {
        for (std::size_t at = result.find(row.tag); at != std::string::npos;
             at = result.find(row.tag, at + 1)) {
            result.replace(at, row.tag.size(), 1, row.byte);
        }
    }
    return result;
}

TEST(ChatColorTagsTest, OnePassGivesWhatReplacingRowByRowGives) {
    // Every sequence of up to four pieces: tags, their parts and neighbours.
    const std::array<std::string_view, 12> pieces = {
        "[",        "]", "/",   "green", "[/]", "[red]", "[lightyellow]",
        "[yellow]", "x", "[gr", "een]",  "\x04"};
    std::size_t compared = 0;
    std::string text;
    const auto walk = [&](const auto& self, int depth) -> void {
        EXPECT_EQ(FormatChatColorTags(text), ChatColorTagsByRows(text)) << text;
        ++compared;
        if (depth == 4) {
            return;
        }
        for (const std::string_view piece : pieces) {
            const std::size_t size = text.size();
            text.append(piece);
            self(self, depth + 1);
            text.resize(size);
        }
    };
    walk(walk, 0);
    EXPECT_EQ(compared, 1U + 12U + 144U + 1728U + 20736U);
}

}  // namespace
}  // namespace vorelix::ui
