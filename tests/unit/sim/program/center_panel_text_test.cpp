// The lines vorelix_sim prints of a centre panel: the plug-in's own menu panels (built by the
// plug-in's panel builder, so that a change of its HTML shows here) read as title, rows with the
// cursor marked and footer; anything else reads as its text without tags.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/program/center_panel_text.h"
#include "ui/hud_html.h"
#include "ui/menu_page.h"

namespace vorelix::sim::program {
namespace {

using Lines = std::vector<std::string>;

// Returns the built HTML by value, so a failed build is reported with EXPECT_TRUE: gtest's fatal
// ASSERT macros need a function that returns void. After such a failure the caller still compares
// whatever html holds, so read the builder's error first.
std::string MenuHtml(const ui::MenuPage& page, std::uint64_t cursor) {
    std::string html;
    std::string error;
    // Filled by the builder and dropped here; these tests compare only the text.
    bool scrolls = false;
    EXPECT_TRUE(ui::HudHtml::BuildPanel(page, cursor, 0, html, scrolls, error)) << error;
    return html;
}

// Leaving out the footer gives an empty one, for which the reader is expected to print no footer
// line at all.
ui::MenuPage Page(std::string title, std::vector<ui::MenuItem> items, std::string footer = {}) {
    return {std::move(title), std::move(items), std::move(footer)};
}

// Every row shares the id "id", which is harmless here because no expected line shows an id.
ui::MenuItem Row(std::string label, bool enabled = true) {
    return {"id", std::move(label), enabled};
}

TEST(CenterPanelText, TheMenuPanelReadsAsTitleRowsAndFooter) {
    // Nine rows overflow the panel: with the cursor at 6, only Row 5 to Row 9 are expected, two on
    // either side of the cursor's row.
    std::vector<ui::MenuItem> nine;
    for (int row = 1; row <= 9; ++row) {
        nine.push_back(Row("Row " + std::to_string(row)));
    }
    const struct {
        const char* name;
        ui::MenuPage page;
        // Zero-based index into the page's items: 6 marks "Row 7" and reads as [7/9] in the title.
        std::uint64_t cursor;
        // Title first, then the rows, each behind four characters: "  > " at the cursor, otherwise
        // four spaces.
        Lines lines;
    } cases[] = {
        {"one row, no footer",
         Page("Training", {Row("Switch training")}),
         0,
         {"Training", "  > Switch training"}},
        {"cursor below the first row, a disabled row, a footer with colons",
         Page("Switch training", {Row("Prefire"), Row("Nades"), Row("Spray", false)},
              "W/S: move | E: pick | Ctrl: back"),
         1,
         {"Switch training", "    Prefire", "  > Nades", "    Spray (disabled)",
          "  footer: W/S: move | E: pick | Ctrl: back"}},
        {"more rows than fit: the position and the rows around the cursor",
         Page("Maps", nine, "E: pick"),
         6,
         {"Maps [7/9]", "    Row 5", "    Row 6", "  > Row 7", "    Row 8", "    Row 9",
          "  footer: E: pick"}},
        {"the plug-in's escaping undone, once",
         Page("<b>&amp;\"'", {Row("a<br>b &lt; c")}),
         0,
         {"<b>&amp;\"'", "  > a<br>b &lt; c"}},
        {"control bytes and backslashes in the console-safe form",
         Page("Ti\ntle", {Row("x\\x0A[VORELIX] y")}, "f\x1b[2J"),
         0,
         {"Ti\\x0Atle", "  > x\\\\x0A[VORELIX] y", "  footer: f\\x1B[2J"}},
        {"a label too wide for the panel as far as the panel draws it",
         Page("T", {Row("Short"), Row("A label far too wide to be drawn whole")}),
         0,
         {"T", "  > Short", "    A label far too wide to "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CenterPanelText(MenuHtml(c.page, c.cursor)), c.lines);
    }
}

// Each <br> ends a line and empty lines are dropped, so "one<br><br>two" gives two lines; a panel
// with no text still gives one empty line, not an empty list. A raw newline byte does not split a
// line but is escaped as \x0A, and an unclosed tag is dropped from its "<" on.
TEST(CenterPanelText, OtherHtmlReadsAsItsTextWithoutTags) {
    const struct {
        const char* html;
        Lines lines;
    } cases[] = {
        {"<font color='red'>Menu</font>", {"Menu"}},
        {"plain", {"plain"}},
        {"", {""}},
        {"<br><font></font><br>", {""}},
        {"one<br><br>two &amp; <i>three</i>", {"one", "two & three"}},
        // A menu's shape broken (no closing rule) is not read as a menu.
        {"<font>T</font><br><font>\xE2\x94\x80</font><br>\xE2\x9E\xA4 row",
         {"T", "\xE2\x94\x80", "\xE2\x9E\xA4 row"}},
        {"cut <font", {"cut "}},
        {"line\n[VORELIX] forged", {"line\\x0A[VORELIX] forged"}},
    };
    for (const auto& c : cases) {
        // These cases have no name, so the HTML itself identifies a failing one.
        SCOPED_TRACE(c.html);
        EXPECT_EQ(CenterPanelText(c.html), c.lines);
    }
}

}  // namespace
}  // namespace vorelix::sim::program
