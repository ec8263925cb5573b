#pragma once
// The six recoil training modes and their constant table. A mode picks the dataset whose
// scenarios are loaded, how many targets a wave must have, whether the bots start at their peek
// positions, how they peek and whether they hold fire until they reach their peek. The module,
// its menus and chat command, and the scene editor all read this one table.
//
// The table's order is the search order of every lookup. Constant data; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/scenario/spray_dataset.h"

namespace vorelix::spray {

// The datasets and their names are content's: the scenario files are read per dataset.
using content::SprayDataset;
using content::SprayDatasetName;

enum class SprayMode : std::uint8_t {
    kNovice = 0,
    kBeginner = 1,
    kNormal = 2,
    kAdvanced = 3,
    kExpert = 4,
    kTransfer = 5,
};

// The mode of an idle module and of a start that names none.
inline constexpr SprayMode kDefaultSprayMode = SprayMode::kTransfer;

// How the targets of a wave peek (SprayModeDefinition::peekStyle).
inline constexpr std::uint8_t kSprayPeekAllAtOnce = 0;        // every target at once
inline constexpr std::uint8_t kSprayPeekFirstTwo = 1;         // the first two at once
inline constexpr std::uint8_t kSprayPeekOneAfterAnother = 2;  // each next after the previous

struct SprayModeDefinition {
    SprayMode id = kDefaultSprayMode;
    // Also the mode's key in start payloads, chat and localization ("spray.mode." + name).
    std::string_view name;
    SprayDataset dataset = SprayDataset::kTransfer;
    // Non-zero: a wave must have exactly this many targets, else it fails; 0: the scenario
    // decides.
    std::uint64_t fixedTargetCount = 0;
    // The bots are placed at their peek positions and count as there at once.
    bool holdPosition = false;
    std::uint8_t peekStyle = kSprayPeekAllAtOnce;
    // The bots' shooting gate stays closed until a bot reaches its peek.
    bool holdFireUntilPeek = false;
};

inline constexpr std::array<SprayModeDefinition, 6> kSprayModeTable = {{
    {SprayMode::kNovice, "novice", SprayDataset::kNoviceBeginner, 2, false, kSprayPeekAllAtOnce,
     true},
    {SprayMode::kBeginner, "beginner", SprayDataset::kNoviceBeginner, 3, false, kSprayPeekFirstTwo,
     true},
    {SprayMode::kNormal, "normal", SprayDataset::kNormal, 3, true, kSprayPeekAllAtOnce, false},
    {SprayMode::kAdvanced, "advanced", SprayDataset::kAdvanced, 3, false, kSprayPeekFirstTwo, true},
    {SprayMode::kExpert, "expert", SprayDataset::kExpert, 3, false, kSprayPeekFirstTwo, true},
    {SprayMode::kTransfer, "transfer", SprayDataset::kTransfer, 0, false, kSprayPeekOneAfterAnother,
     true},
}};

// The rows, in table order.
inline constexpr std::span<const SprayModeDefinition> SprayModeTable() noexcept {
    return kSprayModeTable;
}

// The id of the first row whose name equals `name` byte for byte (letter case counts); none
// otherwise.
std::optional<SprayMode> FindSprayModeByName(std::string_view name) noexcept;

// The row with `id`; the "transfer" row for a value no row has.
const SprayModeDefinition& FindSprayModeById(SprayMode id) noexcept;

}  // namespace vorelix::spray
