#pragma once
// The training coordinator's map-change handler: a level change asked for by a start whose map
// is not the active one. The map name comes from outside (the desktop link, a menu), so it
// reaches the console only after IsValidMapName accepted it; nothing else of it is ever part of
// a command. Game thread only (the engine service refuses any other).

#include <string>
#include <string_view>

#include "engine/server/engine_service.h"

namespace vorelix::plugin {

inline constexpr const char* kUnsupportedMapNameText = "Map name contains unsupported characters.";

// Sends "changelevel <map_name>" through `engine`. A name IsValidMapName refuses gives
// kUnsupportedMapNameText and sends nothing; otherwise the result and `error` are
// EngineService::ExecuteCommand's.
bool RequestTrainingMapChange(const engine::EngineService& engine, std::string_view map_name,
                              std::string& error) noexcept;

}  // namespace vorelix::plugin
