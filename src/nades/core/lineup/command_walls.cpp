#include "nades/core/lineup/command_walls.h"

namespace vorelix::nades {

CommandWalls::CommandWalls(NadesModuleContext& context, NadesFeatureHost& host,
                           NadesMarkerSet& markers, BoundaryCapture& captures) noexcept
    : ctx_(context), host_(host), markers_(markers), captures_(captures) {}

bool CommandWalls::ToggleCommandWall(bool&, std::string&) noexcept {
    return false;
}

bool CommandWalls::RefreshCommandWall(std::string_view, std::string&) noexcept {
    return false;
}

void CommandWalls::ClearCommandWall(std::string_view) noexcept {}

void CommandWalls::HandleWallMark(const players::PlayerRef&, std::uint64_t, bool) noexcept {}

void CommandWalls::HandleWallOutput(const players::PlayerRef&) noexcept {}

bool CommandWalls::HandleWallNudge(const players::PlayerRef&, char, float) noexcept {
    return false;
}

void CommandWalls::ClearCommandWallEdit(std::string_view, bool) noexcept {}

bool CommandWalls::RefreshCommandWallEditPreview(std::string_view, std::string&) noexcept {
    return false;
}

}  // namespace vorelix::nades
