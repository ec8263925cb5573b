// Chat and HUD text as vorelix_sim prints it for a person: the game's colour bytes by the names
// the plug-in's colour tags give them, every other byte as the console-safe form has it.

#include <gtest/gtest.h>

#include <string>

#include "sim/program/chat_text.h"
#include "ui/chat_color_tags.h"

namespace vorelix::sim::program {
namespace {

TEST(ChatText, ColourBytesReadByTheNamesOfThePluginsTags) {
    int named = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view name = ChatColourName(static_cast<char>(byte));
        if (name.empty()) {
            continue;
        }
        ++named;
        SCOPED_TRACE(name);
        // The tag of that name is the byte (after the space before a leading tag).
        EXPECT_EQ(ui::FormatChatColorTags("[" + std::string(name) + "]"),
                  std::string(" ") + static_cast<char>(byte));
    }
    // Every colour byte the plug-in's tags write has a name.
    for (const char* tag : {"[default]", "[darkred]", "[lightpurple]", "[green]", "[olive]",
                            "[lime]", "[red]", "[gray]", "[yellow]", "[silver]", "[blue]",
                            "[darkblue]", "[purple]", "[lightred]", "[gold]"}) {
        const std::string byte = ui::FormatChatColorTags(tag);
        ASSERT_EQ(byte.size(), 2u) << tag;
        EXPECT_FALSE(ChatColourName(byte[1]).empty()) << tag;
    }
    EXPECT_EQ(named, 15);
}

TEST(ChatText, NamesColoursAndEscapesTheRest) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {" \x04Welcome.\x01",
         " {green}Welcome."
         "{default}"},
        {"Type \x04.menu\x01 now", "Type {green}.menu{default} now"},
        {"\x10\x0E\x0C", "{gold}{purple}{darkblue}"},
        {"no colour", "no colour"},
        {"", ""},
        // The bytes that are no colours stay escaped; 0x0A is the silver colour byte in chat.
        {"a\rb\x1b[2J\x0d", "a\\x0Db\\x1B[2J\\x0D"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"line\n[VORELIX] forged", "line{silver}[VORELIX] forged"},
        {"back\\slash \xC3\xA9", "back\\\\slash \xC3\xA9"},
        {"\x7F\xFF", "\\x7F\\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChatText(c.text), c.shown);
    }
}

}  // namespace
}  // namespace vorelix::sim::program
