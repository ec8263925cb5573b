// The scene editor's text rules: the HUD line's tag stripping, the English fallback's placeholder
// filling and the help lines of each scene type.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_text.h"

namespace vorelix::dev {
namespace {

TEST(EditorKitTextTest, StripsTheHudNamesOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[Editor] [lime]Prefire bot count updated.[/]", " Prefire bot count updated."},
        {"[yellow][[/]", "["},
        {"[yellow]][/]", "]"},
        {"[pink]x[/]", "x"},                         // stripped here though chat has no pink
        {"[darkred]x[gold]y", "[darkred]x[gold]y"},  // chat tags that are not HUD names stay
        {"[Lime]x[RED]", "[Lime]x[RED]"},            // case-sensitive
        {"[Editor/Prefire] [Editor/Spray][Editor/Sniper]a", " a"},
        {"[Editor/Other]a", "[Editor/Other]a"},
        {"[1] [Mouse4]", "[1] [Mouse4]"},
        {"[red", "[red"},
        {"red]", "red]"},
        {"[[red]]", "[]"},
        {"[re[red]d]", "[red]"},  // the erase joins the text; the search goes on after it
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(StripColorTags(text), expected);
    }
}

TEST(EditorKitTextTest, FallbackPlaceholders) {
    struct Case {
        std::string_view fallback;
        std::vector<std::string_view> arguments;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Added: {0} · Updated: {1} · Unchanged: {2}",
         {"1", "0", "3"},
         "Added: 1 · Updated: 0 · Unchanged: 3"},
        {"{0} and {0}", {"x"}, "x and x"},
        {"{0}", {"{1}", "y"}, "y"},  // a later index sees what an earlier argument brought
        {"{1}", {"{0}", "z"}, "z"},
        {"{0}", {"{0}{0}"}, "{0}{0}"},         // the search goes on after the inserted text
        {"{{0}} {2}", {"a", "b"}, "{a} {2}"},  // no escape; unfilled placeholders stay
        {"{0}", {}, "{0}"},
        {"no placeholders", {"a"}, "no placeholders"},
        {"{10}{1}", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "K"}, "Kb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fallback));
        EXPECT_EQ(FormatEditorFallback(c.fallback, c.arguments), c.expected);
    }
}

std::vector<std::string_view> EditorKitHelpKeys(EditorSceneType type) {
    std::vector<std::string_view> keys;
    for (const EditorText& line : EditorHelpLines(type)) {
        keys.push_back(line.key);
    }
    return keys;
}

TEST(EditorKitTextTest, HelpLinesPerSceneType) {
    using Keys = std::vector<std::string_view>;
    EXPECT_EQ(
        EditorKitHelpKeys(EditorSceneType::kPrefire),
        (Keys{"editor.help.prefire.marks", "editor.help.prefire.order",
              "editor.help.prefire.settings", "editor.help.common.bots",
              "editor.help.common.newScene", "editor.help.common.line", "editor.help.common.save",
              "editor.help.common.list", "editor.help.common.undo"}));
    EXPECT_EQ(
        EditorKitHelpKeys(EditorSceneType::kSpray),
        (Keys{"editor.help.spray.marks", "editor.help.spray.relationship",
              "editor.help.spray.delete", "editor.help.spray.replay", "editor.help.common.bots",
              "editor.help.common.newScene", "editor.help.common.save", "editor.help.common.list",
              "editor.help.common.undo"}));
    EXPECT_EQ(
        EditorKitHelpKeys(EditorSceneType::kSniper),
        (Keys{"editor.help.sniper.marks", "editor.help.sniper.replay", "editor.help.sniper.reset",
              "editor.help.common.bots", "editor.help.common.newScene",
              "editor.help.common.boundary", "editor.help.common.save", "editor.help.common.list",
              "editor.help.common.undo"}));
    EXPECT_TRUE(EditorHelpLines(EditorSceneType::kNone).empty());
    // The rows carry their fallbacks.
    EXPECT_EQ(EditorHelpLines(EditorSceneType::kSpray).front().fallback,
              kHelpSprayMarksText.fallback);
}

}  // namespace
}  // namespace vorelix::dev
