#pragma once
// The game's custom player camera functions, found by byte pattern in server.dll, with the
// arguments the game takes: the pawn's camera entity, its mode, and what it follows.

#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// CCSPlayerPawn::GetCustomCamera (pawn): the pawn's CCSCustomPlayerCamera entity.
using GetCustomCameraFn = void*(VORELIX_GAME_CALL*)(void* pawn);
// CCSCustomPlayerCamera::SetMode (camera, mode): 0 off, 3 following.
using CustomCameraSetModeFn = void(VORELIX_GAME_CALL*)(void* camera, std::int32_t mode);
// CCSCustomPlayerCamera::SetFollowConfig (camera, followed entity, first flag, first vector,
// second vector, second flag, distance); each vector three floats.
using CustomCameraSetFollowConfigFn = void(VORELIX_GAME_CALL*)(void* camera, void* follow,
                                                               bool first_flag,
                                                               const float* first_vector,
                                                               const float* second_vector,
                                                               bool second_flag, float distance);

}  // namespace vorelix::sdk
