/*
 * Turns a constant table of texts into rows of coloured, sized cells, then works out where each
 * cell and the panel behind them stand in the world. The row builder and the layout are joined
 * only by the row data, so the layout accepts other rows as well. It makes two passes: the first
 * finds the widest row, which fixes the left edge, and the second walks the cells from that edge.
 * Both passes use the same width estimate and the same gaps, and must go on doing so, or the texts
 * drift from the measured width. No state is kept between calls.
 */
#include "nades/tools/command_wall_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "i18n/normalize_locale.h"
#include "i18n/text_placeholders.h"

namespace vorelix::nades {
namespace {

constexpr std::array<std::uint8_t, 4> kWallCommandColor = {60, 255, 80, 255};
constexpr std::array<std::uint8_t, 4> kWallDescriptionColor = {235, 235, 235, 255};
constexpr std::array<std::uint8_t, 4> kWallTitleColor = {0, 220, 220, 255};

constexpr float kWallRowPitch = 18.0F;
constexpr float kWallLeftMargin = 18.0F;
constexpr float kWallGapAfterEven = 6.0F;
constexpr float kWallGapAfterOdd = 12.0F;
constexpr float kWallTopHeight = 104.0F;
constexpr float kWallPanelOffset = 0.75F;
constexpr float kWallMinRowHeight = 9.0F;
// Pi / 180: the yaw is in degrees, while std::cos and std::sin take radians.
constexpr float kWallDegreesToRadians = 0.017453292F;

// A text of the wall: fixed when the key is empty, else translated with this English fallback.
struct WallText {
    std::string_view key;
    std::string_view english;
};

// One ordinary row: command, description, command, description.
struct WallRowTexts {
    WallText firstCommand;
    WallText firstDescription;
    WallText secondCommand;
    WallText secondDescription;
};

constexpr WallText kWallTitle = {"nades.commandWall.title", "Vorelix Nades Commands"};

// The row count is part of the type: a seventh row needs the 6 raised, and a count above the
// number of entries would add rows of empty texts. Chat commands such as ".back" have an empty
// key, so no translation can change what a player has to type.
constexpr std::array<WallRowTexts, 6> kWallRows = {{
    {{"", "E"},
     {"nades.commandWall.enterCurrent", "Enter/teleport to current lineup"},
     {"", ".m"},
     {"nades.commandWall.toggleSource", "Toggle nade pool"}},
    {{"nades.commandWall.holdR", "Hold R"},
     {"nades.commandWall.followProjectile", "Follow grenade"},
     {"", ".back"},
     {"nades.commandWall.backToLastThrow", "Return to last throw position"}},
    {{"", ".r"},
     {"nades.commandWall.repeatLast", "Repeat previous projectile"},
     {"", ".clear"},
     {"nades.commandWall.clearEffects", "Clear popped smoke/grenade effects"}},
    {{"", ".ct"},
     {"nades.commandWall.addCtBot", "Add CT bot at current position"},
     {"", ".t"},
     {"nades.commandWall.addTBot", "Add T bot at current position"}},
    {{"", ".kick"},
     {"nades.commandWall.kickAimedBot", "Kick bot under crosshair"},
     {"", ".kickall"},
     {"nades.commandWall.kickAllBots", "Kick all bots"}},
    {{"", ".n"},
     {"nades.commandWall.toggleNadePoints", "Show/hide all nade points"},
     {"", ".s"},
     {"nades.commandWall.toggleCommandWall", "Show/hide command wall"}},
}};

std::string WallTextIn(i18n::Localizer* localizer, std::string_view locale, const WallText& text) {
    if (text.key.empty()) {
        return std::string(text.english);
    }
    return i18n::TranslateOrFallback(localizer, locale, text.key, text.english);
}

float WallCellFontSize(const CommandWallCell& cell) noexcept {
    return cell.title ? kCommandWallTitleFontSize : kCommandWallFontSize;
}

// The byte length of the UTF-8 sequence a lead byte of 0x80 or more starts; 1 for a byte that
// starts none.
std::size_t WallSequenceLength(unsigned char lead) noexcept {
    // Only the high bits of the lead byte decide, and the bytes after it are not checked. 0xE7
    // masked with 0xF0 is 0xE0, which gives 3; a stray continuation byte such as 0x83 matches no
    // pattern and gives 1, so the caller still moves forward.
    if ((lead & 0xE0U) == 0xC0U) {
        return 2;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 3;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 4;
    }
    return 1;
}

}  // namespace

CommandWallCell MakeCommandCell(std::string_view text) {
    return CommandWallCell{std::string(text), kWallCommandColor, false};
}

CommandWallCell MakeDescriptionCell(std::string_view text) {
    return CommandWallCell{std::string(text), kWallDescriptionColor, false};
}

CommandWallCell MakeTitleCell(std::string_view text) {
    return CommandWallCell{std::string(text), kWallTitleColor, true};
}

// The size test comes first because front() on an empty row is undefined. A title cell that shares
// its row with others does not make a title row: that row gets the left margin, though the cell
// keeps the title's font size.
bool IsCommandWallTitleRow(const CommandWallRow& row) noexcept {
    return row.size() == 1 && row.front().title;
}

std::string ResolveCommandWallLocale(std::string_view locale) {
    return i18n::NormalizeLocale(locale) == "zh-cn" ? std::string("zh-cn") : std::string("en");
}

std::vector<CommandWallRow> BuildCommandWallLines(i18n::Localizer* localizer,
                                                  std::string_view wall_locale) {
    std::vector<CommandWallRow> rows;
    rows.reserve(kWallRows.size() + 1);
    rows.push_back({MakeTitleCell(WallTextIn(localizer, wall_locale, kWallTitle))});
    for (const WallRowTexts& row : kWallRows) {
        rows.push_back({
            MakeCommandCell(WallTextIn(localizer, wall_locale, row.firstCommand)),
            MakeDescriptionCell(WallTextIn(localizer, wall_locale, row.firstDescription)),
            MakeCommandCell(WallTextIn(localizer, wall_locale, row.secondCommand)),
            MakeDescriptionCell(WallTextIn(localizer, wall_locale, row.secondDescription)),
        });
    }
    return rows;
}

float EstimateCellWidth(const CommandWallCell& cell) noexcept {
    const std::string_view text = cell.text;
    float count = 0.0F;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80U) {
            count += 1.0F;
            ++at;
        } else {
            count += 1.75F;
            at += WallSequenceLength(lead);
        }
    }
    return count * 3.5F * (WallCellFontSize(cell) / 54.0F);
}

float MeasureRowHeight(const CommandWallRow& row) noexcept {
    float height = kWallMinRowHeight;
    for (const CommandWallCell& cell : row) {
        height = std::max(height, WallCellFontSize(cell) * kCommandWallUnitsPerPixel);
    }
    return height;
}

// The pitch runs from row centre to row centre, so only the outer halves of the first and last
// rows are added. A title and six ordinary rows give 4.5 + 5.4 + 18 * 6 = 117.9. The early return
// also keeps size() - 1 from wrapping around.
float MeasureBlockHeight(std::span<const CommandWallRow> rows) noexcept {
    if (rows.empty()) {
        return 0.0F;
    }
    return MeasureRowHeight(rows.back()) / 2.0F + MeasureRowHeight(rows.front()) / 2.0F +
           kWallRowPitch * static_cast<float>(rows.size() - 1);
}

float MeasureRowWidth(const CommandWallRow& row) noexcept {
    float width = IsCommandWallTitleRow(row) ? 0.0F : kWallLeftMargin;
    for (std::size_t j = 0; j < row.size(); ++j) {
        width += EstimateCellWidth(row[j]);
        // No gap follows the last cell. A row of four cells thus has 18 + 6 + 12 + 6 = 42 units
        // besides its texts.
        if (j + 1 < row.size()) {
            width += j % 2 == 0 ? kWallGapAfterEven : kWallGapAfterOdd;
        }
    }
    return width;
}

CommandWallLayout LayoutCommandWall(const CommandWallPlacement& placement,
                                    std::span<const CommandWallRow> rows) {
    const float a = placement.yaw * kWallDegreesToRadians;
    const float b = (placement.yaw + 90.0F) * kWallDegreesToRadians;
    const float cos_a = std::cos(a);
    const float sin_a = std::sin(a);
    float widest = 0.0F;
    for (const CommandWallRow& row : rows) {
        widest = std::max(widest, MeasureRowWidth(row));
    }
    // Half the widest row is both the distance back from the placement to the left edge and the
    // offset of a title, so a title lands exactly on the placement.
    const float half = widest / 2.0F;
    const float left_x = placement.x - cos_a * half;
    const float left_y = placement.y - sin_a * half;
    const float top_z = placement.z + kWallTopHeight;
    // The distance from the first row's centre down to the middle of the block. For the built rows
    // it is 117.9 / 2 - 5.4 = 53.55, which puts the panel at z + 104 - 53.55 = z + 50.45. Without
    // rows it is 0, and front() must not be called.
    const float raise =
        rows.empty() ? 0.0F
                     : MeasureBlockHeight(rows) / 2.0F - MeasureRowHeight(rows.front()) / 2.0F;

    CommandWallLayout layout;
    layout.panelPosition = {placement.x + kWallPanelOffset * std::cos(b),
                            placement.y + kWallPanelOffset * std::sin(b), top_z - raise};
    const float panel_yaw = placement.yaw - 90.0F;
    // A yaw of -180 gives -270, which is brought back to 90. When no normalized angle comes back,
    // the raw value is kept.
    layout.panelAngles = {0.0F, NormalizeAngle180(panel_yaw).value_or(panel_yaw), 0.0F};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CommandWallRow& row = rows[i];
        const float row_z = top_z - kWallRowPitch * static_cast<float>(i);
        float offset = IsCommandWallTitleRow(row) ? half : kWallLeftMargin;
        for (std::size_t j = 0; j < row.size(); ++j) {
            const CommandWallCell& cell = row[j];
            layout.texts.push_back(CommandWallTextPlacement{
                i,
                j,
                {left_x + cos_a * offset, left_y + sin_a * offset, row_z},
                {0.0F, placement.yaw, 90.0F},
                WallCellFontSize(cell),
                cell.title ? 1 : 0,
            });
            // The gap is added after the last cell too, without effect, since the offset starts
            // anew with each row.
            offset += EstimateCellWidth(cell) + (j % 2 == 0 ? kWallGapAfterEven : kWallGapAfterOdd);
        }
    }
    return layout;
}

}  // namespace vorelix::nades
