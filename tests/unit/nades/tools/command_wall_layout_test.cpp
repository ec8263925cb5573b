// The command wall layout: its rows in English and Chinese, the width and height estimates, and
// where the texts and the panel stand around a placement.

#include "nades/tools/command_wall_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"

namespace vorelix::nades {
namespace {

// Expected lengths in the tests are written with few decimals, such as 102.67 for 102.666..., so
// they are compared with this slack instead of exactly.
constexpr float kWallTolerance = 0.01F;
constexpr std::array<std::uint8_t, 4> kWallGreenCell = {60, 255, 80, 255};
constexpr std::array<std::uint8_t, 4> kWallWhiteCell = {235, 235, 235, 255};
constexpr std::array<std::uint8_t, 4> kWallCyanTitle = {0, 220, 220, 255};

// Copies the cell texts and keeps the row structure, so one comparison with nested literals checks
// row count, cell count, order and wording together. An empty row stays as an empty list, which
// keeps row indices aligned. The reference `out` stays valid because `texts` does not grow during
// the inner loop.
std::vector<std::vector<std::string>> WallCellTexts(const std::vector<CommandWallRow>& rows) {
    std::vector<std::vector<std::string>> texts;
    for (const CommandWallRow& row : rows) {
        std::vector<std::string>& out = texts.emplace_back();
        for (const CommandWallCell& cell : row) {
            out.push_back(cell.text);
        }
    }
    return texts;
}

TEST(CommandWallLayoutTest, EnglishRowsWithTheirColoursAndWidths) {
    // A null localizer is accepted and yields the English texts; the placement test further down
    // builds its rows the same way.
    const std::vector<CommandWallRow> rows = BuildCommandWallLines(nullptr, "en");
    const std::vector<std::vector<std::string>> expected = {
        {"Vorelix Nades Commands"},
        {"E", "Enter/teleport to current lineup", ".m", "Toggle nade pool"},
        {"Hold R", "Follow grenade", ".back", "Return to last throw position"},
        {".r", "Repeat previous projectile", ".clear", "Clear popped smoke/grenade effects"},
        {".ct", "Add CT bot at current position", ".t", "Add T bot at current position"},
        {".kick", "Kick bot under crosshair", ".kickall", "Kick all bots"},
        {".n", "Show/hide all nade points", ".s", "Show/hide command wall"},
    };
    // This has to be an ASSERT: the checks below index `rows[0][0]` and a seven-entry width table,
    // so a wrong row count must end the test here.
    ASSERT_EQ(WallCellTexts(rows), expected);

    EXPECT_TRUE(IsCommandWallTitleRow(rows[0]));
    EXPECT_EQ(rows[0][0].color, kWallCyanTitle);
    // Below the title, cells alternate between command and description, so an even index must be
    // green and an odd one white.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_FALSE(IsCommandWallTitleRow(rows[i])) << i;
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            EXPECT_FALSE(rows[i][j].title);
            EXPECT_EQ(rows[i][j].color, j % 2 == 0 ? kWallGreenCell : kWallWhiteCell)
                << i << "," << j;
        }
    }

    // A plain row is its character count times 3.5 * 60 / 54 = 3.8889, plus 6 after a command, 12
    // between two pairs and a fixed 18. The "E" row has 1 + 32 + 2 + 16 = 51 characters, so 198.33
    // + 24 + 18 = 240.33. The title gets no extra: 22 * 3.5 * 72 / 54 = 102.67. The widest row,
    // 306.44, also sets the left edge expected in the placement test, so rewording it changes both
    // tests.
    const float widths[] = {102.67F, 240.33F, 252.0F, 306.44F, 290.89F, 236.44F, 240.33F};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(MeasureRowWidth(rows[i]), widths[i], kWallTolerance) << i;
    }
    // Rows stand 18 apart from centre to centre. Seven rows make six steps, 108, plus half the
    // title's 10.8 and half the last row's 9.0: 117.9.
    EXPECT_NEAR(MeasureBlockHeight(rows), 117.9F, kWallTolerance);
}

TEST(CommandWallLayoutTest, OnlyChineseLocalesGetTheChineseWall) {
    // Case is ignored and both "-" and "_" may follow "zh". "zhx!" shows that starting with the
    // two letters is not enough, and the empty locale falls to English.
    const struct {
        std::string_view locale;
        std::string_view wall;
    } cases[] = {{"zh", "zh-cn"},    {"zh-TW", "zh-cn"}, {"ZH_cn", "zh-cn"},
                 {"zh-cn", "zh-cn"}, {"en", "en"},       {"", "en"},
                 {"de", "en"},       {"pt-BR", "en"},    {"zhx!", "en"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveCommandWallLocale(c.locale), c.wall) << c.locale;
    }

    i18n::Localizer localizer;
    std::string error;
    // The bundle holds just three keys, so one wall shows translated and untranslated cells side
    // by side: the title lands in row 0, "holdR" in row 2 and "toggleSource" in the last cell of
    // row 1.
    ASSERT_TRUE(localizer.StoreBundle("zh-cn",
                                      R"({"nades.commandWall.title": "投掷物命令",
                                          "nades.commandWall.holdR": "按住R",
                                          "nades.commandWall.toggleSource": "切换"})",
                                      error))
        << error;
    const std::vector<CommandWallRow> chinese = BuildCommandWallLines(&localizer, "zh-cn");
    EXPECT_EQ(chinese[0][0].text, "投掷物命令");
    EXPECT_TRUE(chinese[0][0].title);
    // A translated command stays a command cell; an untranslated text keeps its English.
    EXPECT_EQ(chinese[2][0].text, "按住R");
    EXPECT_EQ(chinese[2][0].color, kWallGreenCell);
    EXPECT_EQ(chinese[1][3].text, "切换");
    EXPECT_EQ(chinese[1][1].text, "Enter/teleport to current lineup");
    // Five Chinese characters in a title: 5 * 1.75 counts.
    EXPECT_NEAR(MeasureRowWidth(chinese[0]), 5 * 1.75F * 3.5F * 72.0F / 54.0F, kWallTolerance);
    // The same localizer asked in English gives the English wall.
    EXPECT_EQ(BuildCommandWallLines(&localizer, "en")[0][0].text, "Vorelix Nades Commands");
}

TEST(CommandWallLayoutTest, WidthsCountBytesByTheirUtf8LeadAndHeightsByTheTallestCell) {
    // One ASCII byte counts 1 and a multi-byte character 1.75, whatever its length. A byte that
    // starts no valid sequence, or a sequence cut short, also counts 1.75, so "\x80\x80" gives
    // 3.5. A count is 3.8889 wide in a plain cell and 4.6667 in a title. The "\xFF" literal is
    // split from its "a" because the hex escape would otherwise take the letter as another digit.
    const struct {
        CommandWallCell cell;
        float width;
    } cases[] = {
        {MakeTitleCell("ab"), 9.3333F},
        {MakeTitleCell("\xE4\xB8\xAD\xE6\x96\x87"), 16.3333F},  // two three-byte characters
        {MakeCommandCell("a"), 3.8889F},
        {MakeDescriptionCell(""), 0.0F},
        {MakeCommandCell("\xC3\xA9"), 1.75F * 3.8889F},          // two bytes
        {MakeCommandCell("\xF0\x9F\x98\x80"), 1.75F * 3.8889F},  // four bytes
        {MakeCommandCell("\x80\x80"), 3.5F * 3.8889F},           // stray continuations
        {MakeCommandCell("a\xE4"), (1.0F + 1.75F) * 3.8889F},    // cut at the end
        {MakeCommandCell("\xFF"
                         "a"),
         (1.75F + 1.0F) * 3.8889F},  // no sequence at all
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(EstimateCellWidth(c.cell), c.width, 0.001F) << c.cell.text;
    }

    const CommandWallRow title = {MakeTitleCell("T")};
    const CommandWallRow plain = {MakeCommandCell("a"), MakeDescriptionCell("b")};
    const CommandWallRow empty;
    // The height is 0.15 of the font size: 72 gives 10.8 and 60 gives 9.0. A row without cells
    // still takes the plain height and, in width, the fixed 18.
    EXPECT_NEAR(MeasureRowHeight(title), 10.8F, 0.001F);
    EXPECT_NEAR(MeasureRowHeight(plain), 9.0F, 0.001F);
    EXPECT_NEAR(MeasureRowHeight(empty), 9.0F, 0.001F);
    EXPECT_NEAR(MeasureRowWidth(empty), 18.0F, 0.001F);
    // No rows means no height at all, and a single row has no 18-unit step to add.
    EXPECT_EQ(MeasureBlockHeight({}), 0.0F);
    const std::vector<CommandWallRow> one = {title};
    EXPECT_NEAR(MeasureBlockHeight(one), 10.8F, 0.001F);
    // A title cell among others does not make a title row.
    EXPECT_FALSE(IsCommandWallTitleRow({MakeTitleCell("a"), MakeCommandCell("b")}));
}

// Compares axis by axis without stopping, so a wrong position reports each differing coordinate
// with its index and the name given in `what`.
void ExpectWallLayoutPoint(const std::array<float, 3>& actual, const std::array<float, 3>& expected,
                           std::string_view what) {
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], kWallTolerance) << what << " [" << k << "]";
    }
}

TEST(CommandWallLayoutTest, TextsAndPanelStandAroundThePlacement) {
    const std::vector<CommandWallRow> rows = BuildCommandWallLines(nullptr, "en");
    // The placement is x, y, z and yaw. With everything at zero, the expected values are the
    // layout's own offsets.
    const CommandWallLayout facing_x = LayoutCommandWall({0.0F, 0.0F, 0.0F, 0.0F}, rows);
    // One title cell plus six rows of four cells. Later checks index up to 21, so a shorter list
    // must stop the test.
    ASSERT_EQ(facing_x.texts.size(), 25U);
    const CommandWallTextPlacement& title = facing_x.texts[0];
    // The title sits on the placement's own axis, with justification 1, while the other cells are
    // given by their left edge, with justification 0.
    ExpectWallLayoutPoint(title.position, {0.0F, 0.0F, 104.0F}, "title");
    EXPECT_EQ(title.fontSize, 72.0F);
    EXPECT_EQ(title.justifyHorizontal, 1);
    const CommandWallTextPlacement& enter = facing_x.texts[1];
    EXPECT_EQ(enter.row, 1U);
    EXPECT_EQ(enter.cell, 0U);
    // The left edge is half the widest row plus the 18 inset: -306.44 / 2 + 18 = -135.22. The row
    // is one 18-unit step below the title: 104 - 18 = 86.
    ExpectWallLayoutPoint(enter.position, {-135.22F, 0.0F, 86.0F}, "E");
    EXPECT_EQ(enter.fontSize, 60.0F);
    EXPECT_EQ(enter.justifyHorizontal, 0);
    ExpectWallLayoutPoint(enter.angles, {0.0F, 0.0F, 90.0F}, "E angles");
    // The description after "E" and its 6-unit gap; ".m" after the description's 12.
    ExpectWallLayoutPoint(facing_x.texts[2].position, {-135.22F + 3.8889F + 6.0F, 0.0F, 86.0F},
                          "desc");
    ExpectWallLayoutPoint(facing_x.texts[3].position,
                          {-135.22F + 3.8889F + 6.0F + 32 * 3.8889F + 12.0F, 0.0F, 86.0F}, ".m");
    // Index 21 is 1 + 5 * 4, the first cell of the last row, six steps down: 104 - 6 * 18 = -4.
    ExpectWallLayoutPoint(facing_x.texts[21].position, {-135.22F, 0.0F, -4.0F}, ".n");
    // The panel is centred on the block's height: the top is 104 + 5.4 = 109.4, the bottom -4 -
    // 4.5 = -8.5, and their middle 50.45. It is set 0.75 off the text plane.
    ExpectWallLayoutPoint(facing_x.panelPosition, {0.0F, 0.75F, 50.45F}, "panel");
    ExpectWallLayoutPoint(facing_x.panelAngles, {0.0F, -90.0F, 0.0F}, "panel angles");

    // Turned by 90 degrees and moved: the texts run along +y, the panel sits towards -x.
    const CommandWallLayout facing_y = LayoutCommandWall({100.0F, 200.0F, 10.0F, 90.0F}, rows);
    // The same offsets turned: -135.22 now applies to y, and the placement's z of 10 lifts 86 to
    // 96.
    ExpectWallLayoutPoint(facing_y.texts[1].position, {100.0F, 200.0F - 135.22F, 96.0F}, "E at 90");
    ExpectWallLayoutPoint(facing_y.panelPosition, {99.25F, 200.0F, 60.45F}, "panel at 90");
    ExpectWallLayoutPoint(facing_y.panelAngles, {0.0F, 0.0F, 0.0F}, "panel angles at 90");
    // A yaw of -135 keeps the panel's yaw inside [-180, 180].
    EXPECT_NEAR(LayoutCommandWall({0.0F, 0.0F, 0.0F, -135.0F}, rows).panelAngles[1], 135.0F,
                kWallTolerance);

    // Without rows there is no block to centre on, so the panel takes the title's height, 3 + 104
    // = 107, and keeps its 0.75 offset.
    const CommandWallLayout none = LayoutCommandWall({1.0F, 2.0F, 3.0F, 0.0F}, {});
    EXPECT_TRUE(none.texts.empty());
    ExpectWallLayoutPoint(none.panelPosition, {1.0F, 2.75F, 107.0F}, "panel without rows");
}

}  // namespace
}  // namespace vorelix::nades
