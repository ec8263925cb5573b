// The command table as the Markdown reference page writes it: headings a contents line can link
// to, synopses as code, help text that Markdown shows as written.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/program/command_reference.h"
#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

bool Never(ScriptSession&, const ScriptArguments&, std::string&) {
    return false;
}

// What a paragraph of help text must keep literal: markup characters escaped, underscores
// inside a word (names such as say_team) left alone since they never start emphasis.
TEST(CommandReferenceMarkdown, EscapesWhatMarkdownWouldTakeForMarkup) {
    const struct {
        std::string_view text;
        std::string_view markdown;
    } kCases[] = {
        {"say_team weapon_ak47 de_dust2", "say_team weapon_ak47 de_dust2"},
        {"_lead trail_ _", "\\_lead trail\\_ \\_"},
        {"a*b **bold**", "a\\*b \\*\\*bold\\*\\*"},
        {"[sim] center slot=N: <b>x</b>", "\\[sim\\] center slot=N: \\<b\\>x\\</b\\>"},
        {"`code` and a\\b", "\\`code\\` and a\\\\b"},
        {"none|spec|t|ct 1703 (x) #5", "none|spec|t|ct 1703 (x) #5"},
    };
    for (const auto& row : kCases) {
        EXPECT_EQ(MarkdownText(row.text), row.markdown) << row.text;
    }
}

// Per row a heading with its name, the contents line linking to it, the synopsis as code and the
// help as one paragraph, its blanks and line breaks collapsed, in the table's order.
TEST(CommandReferenceMarkdown, WritesEachRowUnderItsOwnHeading) {
    static constexpr std::array kRows = {
        ScriptCommand{"team", "SLOT none|spec|t|ct", "Puts the player\n  in a *team*.", 2, 2,
                      &Never},
        ScriptCommand{"players", "", "Lists the players.", 0, 0, &Never},
    };
    std::ostringstream out;
    WriteCommandMarkdown(out, kRows);
    EXPECT_EQ(out.str(),
              "[team](#team) · [players](#players)\n"
              "\n### team\n\n`team SLOT none|spec|t|ct`\n\nPuts the player in a \\*team\\*.\n"
              "\n### players\n\n`players`\n\nLists the players.\n");
}

// The page: the usage text in a code block as given, then every command of the table under its
// heading, in its order. The contents line's links hold only while each name is its heading's
// anchor (lowercase letters and digits), and a synopsis shown as code must hold no backquote.
TEST(CommandReferenceMarkdown, PageHoldsTheUsageAndEveryCommand) {
    std::ostringstream out;
    WriteReferenceMarkdown(out, "Usage: vorelix_sim [SCRIPT]\n  --help  show *this*\n");
    const std::string page = out.str();
    EXPECT_NE(page.find("\n```text\nUsage: vorelix_sim [SCRIPT]\n  --help  show *this*\n```\n"),
              std::string::npos)
        << page;
    std::size_t at = page.find("## Script commands");
    ASSERT_NE(at, std::string::npos);
    for (const ScriptCommand& command : ScriptCommands()) {
        SCOPED_TRACE(command.name);
        for (const char c : command.name) {
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) ||
                        std::isdigit(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(CommandSynopsis(command).find('`'), std::string::npos);
        EXPECT_NE(page.find("](#" + std::string(command.name) + ")"), std::string::npos);
        const std::size_t heading = page.find(
            "\n### " + std::string(command.name) + "\n\n`" + CommandSynopsis(command) + "`\n", at);
        ASSERT_NE(heading, std::string::npos);
        at = heading + 1;
    }
}

}  // namespace
}  // namespace vorelix::sim::program
