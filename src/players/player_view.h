#pragma once
// The values the PlayerService's view, observer and camera operations take and give: angles and
// positions as three floats, a spectator's observer state, the custom camera's follow
// configuration and the binding an observer watches it through. Entity handles are the game's
// 32-bit handles, -1 for none.

#include <array>
#include <cstdint>

namespace vorelix::players {

// x, y, z; or pitch, yaw, roll in degrees.
using PlayerVector = std::array<float, 3>;

// The game's observer-mode numbers. SetObserverView takes the two that follow a target (in-eye
// and chase) and roaming, which needs none.
enum class ObserverMode : std::uint8_t {
    kNone = 0,
    kFixed = 1,
    kInEye = 2,
    kChase = 3,
    kRoaming = 4,
};

// A spectator's observer pawn, what it watches and how; the defaults when nothing was read.
struct ObserverState {
    std::int32_t pawnHandle = -1;
    std::int32_t targetHandle = -1;
    std::uint8_t mode = 0;
    void* movementServices = nullptr;
};

// What the custom camera follows, handed to the game's SetFollowConfig as given.
struct CustomCameraFollow {
    std::int32_t followHandle = -1;
    PlayerVector firstVector{};
    PlayerVector secondVector{};
    float distance = 0.0F;  // finite and not negative
    std::uint8_t firstFlag = 0;
    std::uint8_t secondFlag = 0;
};

// An observer bound to another player's custom camera: enough to give the camera its input
// pawn back.
struct CustomCameraBinding {
    std::int32_t cameraHandle = -1;
    std::int32_t previousInputPawnHandle = -1;   // the camera's m_hPawn before the binding
    std::int32_t observerPawnHandle = -1;        // written into the camera's m_hPawn
    std::int32_t observerViewEntityHandle = -1;  // the observer's view entity before the binding
};

}  // namespace vorelix::players
