#pragma once
// WalkMove: how the game moves a walking pawn through one tick, as the simulated game runs it.
// The one walking rule that every mover shares: the simulated game's RunCommand, and the
// generator of the official replays, whose frames therefore are what a pawn given their commands
// does. Nothing in the plug-in calls it.
//
// Across the floor: with move input (a forward or left move other than 0) the horizontal
// velocity becomes kWalkSpeed × the input turned into world axes by the view yaw y (degrees ×
// 0.017453292):
//   x = cos y · forward − sin y · left,  y = sin y · forward + cos y · left.
// Without it ground friction slows the horizontal velocity: its speed drops by
// max(speed, kStopSpeed) × kGroundFriction × the tick, down to rest and never past it. Then the
// origin moves by the horizontal velocity × the tick. The pawn steers so in the air as well.
//
// Up and down: the floor is flat and holds a pawn wherever it stands, so a pawn without vertical
// velocity never falls. A jump (the input's jump while on the floor) sets the vertical velocity
// to kJumpSpeed; a pawn on the floor with a vertical velocity other than 0 (a jump, or one
// written into it) leaves the floor at its height. In the air the height moves by the tick's arc
// (vertical velocity × tick − kGravity × tick² / 2) and gravity takes kGravity × the tick off the
// vertical velocity, until the pawn is back at the height it left from: there it lands (that
// height, vertical velocity 0, on the floor). A pawn put elsewhere in the air still lands at the
// height it left from; whoever places a pawn on the floor clears its take-off height.
//
// Pure: no state, any thread. A tick that is not finite or not above 0, or a step that would
// leave a number that is not finite, leaves the motion as it was.

#include <array>
#include <optional>

namespace vorelix::movement {

struct WalkInput {
    float forward = 0.0F;  // +1 forward, −1 back
    float left = 0.0F;     // +1 left, −1 right
    float yawDegrees = 0.0F;
    bool jump = false;
};

struct WalkMotion {
    std::array<float, 3> origin{};
    std::array<float, 3> velocity{};
    // Set while in the air: the height the pawn left the floor at, where it lands.
    std::optional<float> takeOffHeight;

    bool operator==(const WalkMotion&) const = default;
};

class WalkMove {
  public:
    static constexpr float kWalkSpeed = 250.0F;
    static constexpr float kGroundFriction = 5.2F;
    static constexpr float kStopSpeed = 80.0F;
    static constexpr float kJumpSpeed = 301.0F;
    static constexpr float kGravity = 800.0F;
    static constexpr float kRadiansPerDegree = 0.017453292F;

    // `motion` one tick of `seconds` later under `input`.
    static WalkMotion Step(const WalkMotion& motion, const WalkInput& input,
                           float seconds) noexcept;
};

}  // namespace vorelix::movement
