/*
 * Checks the complete menu panel that BuildPanel makes from a page, a cursor row and a marquee
 * offset. The title comes first, then a rule, the rows, and, for a page with a footer, a second
 * rule and the footer as a status line. When the rows do not all fit, a window around the cursor
 * is shown and the title gains a position. The outputs are filled with wrong values before the
 * calls wherever the result could otherwise pass by accident, since BuildPanel must set them on
 * success and on refusal alike.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/hud_html.h"
#include "ui/menu_page.h"

namespace vorelix::ui {
namespace {

// Appears above and below the rows in the golden panel, so both places must change together.
constexpr const char* kRule = "──────────────────────────";

// The dot after the number closes the label, so a search for row 1 cannot match row 10. An empty
// footer stands for a page without one, which leaves room for more rows.
MenuPage NumberedPage(std::size_t rows, std::string footer) {
    MenuPage page;
    page.title = "Rows";
    for (std::size_t i = 0; i < rows; ++i) {
        page.items.push_back({"item:" + std::to_string(i), "r" + std::to_string(i) + ".", true});
    }
    page.footer = std::move(footer);
    return page;
}

TEST(HudHtmlBuildPanel, WritesTheGoldenPanelWithEscapedPlayerText) {
    MenuPage page;
    page.title = "Nades <Mirage>";
    page.items = {
        {"smoke", "Smoke A 'site'", true}, {"flash", "Flash & go", false}, {"back", "Back", true}};
    // The separator at the end has nothing after it and must vanish from the panel, as it does in
    // a status line.
    page.footer = "Keys: 1-7 | Back: 8 | ";

    // The old text must be gone afterwards: the panel replaces the string, unlike the HudHtml
    // calls that append to theirs.
    std::string html = "stale";
    bool marqueeActive = true;
    std::string error = "stale";
    // The cursor is zero-based, so 2 is the Back row. The offset of 9 changes nothing because that
    // label is narrow enough to stand still.
    ASSERT_TRUE(HudHtml::BuildPanel(page, 2, 9, html, marqueeActive, error));
    EXPECT_FALSE(marqueeActive);
    EXPECT_EQ(error, "");
    // The cursor row starts with an arrow and the others with three no-break spaces. The row whose
    // third field is false is the one drawn in the grey colour.
    EXPECT_EQ(html,
              std::string("<font class='fontSize-m' color='#FFFFFF'>Nades &lt;Mirage&gt;</font>"
                          "<br><font class='fontSize-s' color='#F59E0B'>") +
                  kRule +
                  "</font><br><font color='#FFFFFF' class='fontSize-sm'>"
                  "\u00A0\u00A0\u00A0<font class='fontSize-m'>Smoke A &#39;site&#39;</font>"
                  "<br>\u00A0\u00A0\u00A0<font class='fontSize-m' color='#64748B'>Flash &amp; "
                  "go</font>"
                  "<br><font color='#F8FAFC' class='fontSize-sm'>\u27A4 </font>"
                  "<font class='fontSize-m'>Back</font>"
                  "</font><br><font class='fontSize-s' color='#F59E0B'>" +
                  kRule +
                  "</font><br><font class='fontSize-s' color='#FFFFFF'>"
                  "<font color='#22C55E'>Keys:</font> 1-7 | <font color='#22C55E'>Back:</font> 8"
                  "</font>");
}

// Seven rows fit without a footer and five with one. In these cases the first row shown is the
// cursor minus half the window, held between 0 and rows minus window: cursor 30 with 5 rows gives
// 30 - 2 = 28, and cursor 63 of 64 with 7 rows gives 60, held to 57.
TEST(HudHtmlBuildPanel, ShowsAWindowOfRowsAroundTheCursorWithItsPosition) {
    const struct {
        const char* name;
        std::size_t rows;
        bool footer;
        std::uint64_t cursor;
        std::size_t first;
        std::size_t shown;
        // Counted from one for the reader, so cursor 4 of eight rows reads [5/8].
        const char* position;  // empty when every row fits
    } cases[] = {
        {"seven rows fit", 7, false, 6, 0, 7, ""},
        {"eight rows, cursor first", 8, false, 0, 0, 7, " [1/8]"},
        {"eight rows, cursor in the middle", 8, false, 4, 1, 7, " [5/8]"},
        {"eight rows, cursor last", 8, false, 7, 1, 7, " [8/8]"},
        {"five rows fit beside a footer", 5, true, 4, 0, 5, ""},
        {"six rows beside a footer", 6, true, 2, 0, 5, " [3/6]"},
        {"64 rows, cursor near the start", 64, true, 1, 0, 5, " [2/64]"},
        {"64 rows, cursor centred", 64, true, 30, 28, 5, " [31/64]"},
        {"64 rows, cursor last", 64, false, 63, 57, 7, " [64/64]"},
        {"one row", 1, false, 0, 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuPage page = NumberedPage(c.rows, c.footer ? "f" : "");
        std::string html;
        bool marqueeActive = true;
        std::string error;
        ASSERT_TRUE(HudHtml::BuildPanel(page, c.cursor, 0, html, marqueeActive, error));
        EXPECT_FALSE(marqueeActive);
        const std::string position = c.position;
        // Position 0 ties the title to the very start of the panel. What follows it is matched
        // too, so a position shown when every row fits would fail here.
        EXPECT_EQ(html.find("<font class='fontSize-m' color='#FFFFFF'>Rows</font>" +
                            (position.empty() ? std::string("<br>")
                                              : "<font class='fontSize-s' color='#FFFFFF'>" +
                                                    position + "</font><br>")),
                  0U);
        // Runs over the hidden rows as well, so a window that is too large fails just like one
        // that is too small.
        for (std::size_t row = 0; row < c.rows; ++row) {
            const std::string label = ">r" + std::to_string(row) + ".</font>";
            const bool shown = row >= c.first && row < c.first + c.shown;
            EXPECT_EQ(html.find(label) != std::string::npos, shown) << "row " << row;
        }
        // The arrow sits right before the cursor row's label.
        EXPECT_NE(html.find("\u27A4 </font><font class='fontSize-m'>r" + std::to_string(c.cursor) +
                            ".</font>"),
                  std::string::npos);
        EXPECT_EQ(html.find("fontSize-s' color='#FFFFFF'>f</font>") != std::string::npos, c.footer);
    }
}

// Both long labels are 230 units, past the 220 that fit, and the offset is 1. The scrolled label
// drops its first 'a' and shows 21 'a' and the 'b', exactly 220; the still one shows 22 'a' and
// cuts the 'b'.
TEST(HudHtmlBuildPanel, ScrollsOnlyTheCursorRowsLongLabel) {
    const std::string longLabel = std::string(22, 'a') + "b";  // 230 units
    MenuPage page = NumberedPage(3, "");
    page.items[0].label = longLabel;
    page.items[1].label = longLabel;

    const struct {
        std::uint64_t cursor;
        bool scrolls;
        std::string firstRow;
        std::string secondRow;
    } cases[] = {
        // The cursor row moves by the offset; the other long row stays at its start.
        {0, true, std::string(21, 'a') + "b", std::string(22, 'a')},
        {1, true, std::string(22, 'a'), std::string(21, 'a') + "b"},
        {2, false, std::string(22, 'a'), std::string(22, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        std::string html;
        // Starts as the opposite of the expected value, so the call has to write it.
        bool marqueeActive = !c.scrolls;
        std::string error;
        ASSERT_TRUE(HudHtml::BuildPanel(page, c.cursor, 1, html, marqueeActive, error));
        EXPECT_EQ(marqueeActive, c.scrolls);
        const std::size_t first = html.find(">" + c.firstRow + "</font>");
        ASSERT_NE(first, std::string::npos);
        // Searching from behind the first match checks the order of the rows, and keeps two equal
        // labels from being satisfied by a single one.
        EXPECT_NE(html.find(">" + c.secondRow + "</font>", first + 1), std::string::npos);
    }
}

// A valid cursor runs from 0 to rows - 1, so an empty page has none. The largest value matters
// because adding one to it wraps to 0, which a careless range check would accept.
TEST(HudHtmlBuildPanel, RefusesAPageWithoutRowsOrACursorPastThem) {
    const struct {
        const char* name;
        std::size_t rows;
        std::uint64_t cursor;
    } cases[] = {
        {"no rows", 0, 0},
        {"cursor at the row count", 3, 3},
        {"cursor far past the rows", 3, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "stale";
        bool marqueeActive = true;
        std::string error;
        EXPECT_FALSE(
            HudHtml::BuildPanel(NumberedPage(c.rows, ""), c.cursor, 0, html, marqueeActive, error));
        // A refusal must also wipe the old panel, so a caller that ignores the result has no
        // outdated markup to show.
        EXPECT_EQ(html, "");
        EXPECT_FALSE(marqueeActive);
        EXPECT_EQ(error, "Menu HTML requires a valid selected item.");
    }
}

}  // namespace
}  // namespace vorelix::ui
