#pragma once
// The client commands that put a player onto a lineup, rebuilt from the lineup's pose text: each
// ';'-separated piece that starts with "setpos" or "setang" (any case) and carries three numbers
// becomes "setpos X Y Z" (Z lowered by the height offset) or "setang P Y R", numbers printed by
// FloatToString (6 significant digits). Pieces that do not parse and every other piece are
// dropped, so no text of the lineup data reaches the console as it was sent. A "setpos" piece of
// three numbers that give no place in the world (not finite, beyond a float's range, or beyond
// runtime::IsFiniteWorldPosition's bounds once lowered) makes the whole pose unusable: no command
// at all, so the teleport refuses the lineup instead of only turning the player.
//
// Pure; any thread. Only std::bad_alloc leaves BuildLineupTeleportCommands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_math.h"

namespace vorelix::nades {

struct LineupTeleportCommands {
    // In the order of their pieces.
    std::vector<std::string> commands;
    // The position of the last "setpos" built, with z already lowered; none without one.
    std::optional<NadesFloatVector3> position;
};

// How far the lineup's eye height lies above the position the player is put at: 64 for a lineup
// from world coordinates or of source type "pro" (any case), 44 otherwise.
float LineupTeleportHeightOffset(const NadesItem& item) noexcept;

LineupTeleportCommands BuildLineupTeleportCommands(std::string_view pos, float height_offset);

}  // namespace vorelix::nades
