#pragma once
// TrainingMovementFreeze: holds the training player's Pawn still while a wave is prepared and
// counted down (velocity and base velocity 0, move type 0 "none"), and lets it walk again (move
// type 2) on release. At most one freeze is in force: freezing another player, or the same
// player after a respawn gave him a new Pawn, releases the old freeze first.
//
// The freeze acts through TrainingMovementFreezePort, the few PlayerService operations it needs,
// so it is tested without the game; the PlayerService overloads wrap the service in that port.
// Game thread only. Every refusal answers false with one sentence in `error`: the failing
// call's own, or this type's when that call left none. A release that cannot finish keeps the
// freeze, and a later release tries again.

#include <cstdint>
#include <string>

#include "players/player_identity.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::spray {

// What the freeze asks of the player services; each operation answers as the PlayerService's
// operation of the same name (false with its sentence).
class TrainingMovementFreezePort {
  public:
    virtual ~TrainingMovementFreezePort() = default;
    virtual bool IsBot(const players::PlayerRef& player) = 0;
    virtual bool IsAlive(const players::PlayerRef& player, bool& alive, std::string& error) = 0;
    // The reference names the slot's current session.
    virtual bool IsCurrent(const players::PlayerRef& player) = 0;
    virtual bool GetPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                               std::string& error) = 0;
    // The handle resolves to a live entity.
    virtual bool LookupEntity(std::int32_t handle) = 0;
    // The Pawn's velocity to (0, 0, 0); its base velocity cleared; its move type.
    virtual bool ZeroVelocity(const players::PlayerRef& player, std::string& error) = 0;
    virtual bool ClearBaseVelocity(const players::PlayerRef& player, std::string& error) = 0;
    virtual bool SetMoveType(const players::PlayerRef& player, std::uint8_t move_type,
                             std::string& error) = 0;
};

class TrainingMovementFreeze {
  public:
    static constexpr std::uint8_t kFrozenMoveType = 0;    // none
    static constexpr std::uint8_t kReleasedMoveType = 2;  // walk

    // Stops `player`'s Pawn; true when it is frozen now (at once when it already was).
    bool Freeze(TrainingMovementFreezePort& port, const players::PlayerRef& player,
                std::string& error) noexcept;
    bool Freeze(players::PlayerService& players, const players::PlayerRef& player,
                std::string& error) noexcept;
    // Lets the frozen Pawn walk again; true when no freeze is left. A player who left, or a
    // Pawn that is no longer his, is let go without touching any Pawn.
    bool Release(TrainingMovementFreezePort& port, std::string& error) noexcept;
    bool Release(players::PlayerService& players, std::string& error) noexcept;

    const players::PlayerRef& Player() const noexcept { return player_; }
    std::int32_t PawnHandle() const noexcept { return pawnHandle_; }

    bool frozen = false;

  private:
    players::PlayerRef player_;
    std::int32_t pawnHandle_ = -1;
};

}  // namespace vorelix::spray
