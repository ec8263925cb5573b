#pragma once
// The layout of one command wall: a title row and six rows that each name two chat commands with
// a short description, the texts localized with English fallbacks (Chinese or English only), and
// where each text and the backing panel stand around a wall placement. Widths are estimated from
// the number of characters and the font size, without measuring glyphs: an ASCII byte counts 1,
// any other UTF-8 sequence 1.75, and one count is 3.5 * (font size / 54) world units wide.
//
// The texts run along the placement's yaw from the left edge of the widest row; the title is
// centred on the placement, the ordinary rows begin 18 units in. The first row stands 104 units
// above the placement and each next one 18 lower. The panel faces the texts 0.75 units behind
// them (towards yaw + 90), centred on the placement and halfway up the block of rows.
//
// Pure; any thread. Only running out of memory throws (std::bad_alloc).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/command_wall_config.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::nades {

inline constexpr std::string_view kCommandWallPanelModel = "models/vorelix/command_wall_panel.vmdl";
inline constexpr std::uint8_t kCommandWallPanelAlpha = 195;
inline constexpr float kCommandWallPanelScale = 1.0F;
inline constexpr float kCommandWallTitleFontSize = 72.0F;
inline constexpr float kCommandWallFontSize = 60.0F;
inline constexpr float kCommandWallUnitsPerPixel = 0.15F;

struct CommandWallCell {
    std::string text;
    std::array<std::uint8_t, 4> color{};  // red, green, blue, alpha
    bool title = false;
};

// A row is a title row when it is exactly one title cell.
using CommandWallRow = std::vector<CommandWallCell>;

CommandWallCell MakeCommandCell(std::string_view text);
CommandWallCell MakeDescriptionCell(std::string_view text);
CommandWallCell MakeTitleCell(std::string_view text);
bool IsCommandWallTitleRow(const CommandWallRow& row) noexcept;

// "zh-cn" when the locale normalizes to it ("zh", "zh-TW", "ZH_cn"), otherwise "en".
std::string ResolveCommandWallLocale(std::string_view locale);

// The seven rows, each text with a key translated into `wall_locale` or left in English (also
// without a localizer).
std::vector<CommandWallRow> BuildCommandWallLines(i18n::Localizer* localizer,
                                                  std::string_view wall_locale);

float EstimateCellWidth(const CommandWallCell& cell) noexcept;
// The tallest cell's font size times 0.15, at least 9.
float MeasureRowHeight(const CommandWallRow& row) noexcept;
// Half the first and half the last row's height plus 18 per step between rows; 0 without rows.
float MeasureBlockHeight(std::span<const CommandWallRow> rows) noexcept;
// 0 for a title row; otherwise the 18-unit margin, the cells' widths and the gaps between them
// (6 after a cell at an even position, 12 after one at an odd position).
float MeasureRowWidth(const CommandWallRow& row) noexcept;

// Where one cell's text stands and how it is drawn.
struct CommandWallTextPlacement {
    std::size_t row = 0;
    std::size_t cell = 0;
    std::array<float, 3> position{};
    std::array<float, 3> angles{};  // (0, yaw, 90)
    float fontSize = 0.0F;
    std::int32_t justifyHorizontal = 0;  // 1 (centred) for a title, else 0
};

struct CommandWallLayout {
    std::array<float, 3> panelPosition{};
    std::array<float, 3> panelAngles{};  // (0, yaw - 90 kept in [-180, 180], 0)
    // Every cell of every row, rows in order and cells in order within a row.
    std::vector<CommandWallTextPlacement> texts;
};

CommandWallLayout LayoutCommandWall(const CommandWallPlacement& placement,
                                    std::span<const CommandWallRow> rows);

}  // namespace vorelix::nades
