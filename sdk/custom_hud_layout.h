#pragma once
// server.dll's per-player functions of a Panorama custom HUD layout (CCSCustomHudLayout), found
// by byte pattern, as the system calls them and the simulated server answers them. Each takes
// the layout entity and the player slot first; texts are the engine's single-pointer strings
// (sdk/engine_memory.h). None reports anything. Game thread only.

#include <cstdint>

#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sdk {

// (layout, slot, panel id by reference, variable name, value).
using SetDialogVariableStringForPlayerFn = void(VORELIX_GAME_CALL*)(void* layout, std::int32_t slot,
                                                                    const EngineString* panel,
                                                                    EngineString name,
                                                                    EngineString value);
// (layout, slot, panel id by reference, class name, on).
using SetHasClassForPlayerFn = void(VORELIX_GAME_CALL*)(void* layout, std::int32_t slot,
                                                        const EngineString* panel,
                                                        EngineString class_name, bool on);
// (layout, slot, on): the player's input goes to the layout while on.
using SetInputCaptureEnabledFn = void(VORELIX_GAME_CALL*)(void* layout, std::int32_t slot, bool on);

}  // namespace vorelix::sdk
