// TrainingMovementFreeze: the freeze and its release over the port, and the port over the
// PlayerService.

#include "spray/training_movement_freeze.h"

#include <string_view>

#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kMovementFreezeNeedsLivePawn =
    "Training movement freeze requires a live human Pawn.";

// The port over the real service: the reference's identity (slot and session) is what the
// service's writes take.
class PlayerServiceMovementFreezePort final : public TrainingMovementFreezePort {
  public:
    explicit PlayerServiceMovementFreezePort(players::PlayerService& players) noexcept
        : players_(players) {}

    bool IsBot(const players::PlayerRef& player) override { return players_.IsBot(player); }
    bool IsAlive(const players::PlayerRef& player, bool& alive, std::string& error) override {
        return players_.IsAlive(player, alive, error);
    }
    bool IsCurrent(const players::PlayerRef& player) override {
        const players::PlayerIdentity current = players_.CurrentIdentity(player);
        return current.IsComplete() && current.slot == player.slot &&
               current.sessionId == player.sessionId;
    }
    bool GetPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                       std::string& error) override {
        return players_.GetPawnHandle(player, handle, error);
    }
    bool LookupEntity(std::int32_t handle) override { return players_.LookupEntity(handle); }
    bool ZeroVelocity(const players::PlayerRef& player, std::string& error) override {
        return players_.SetVelocity(players::IdentityOf(player), players::PlayerVector{}, error);
    }
    bool ClearBaseVelocity(const players::PlayerRef& player, std::string& error) override {
        return players_.ClearBaseVelocity(players::IdentityOf(player), error);
    }
    bool SetMoveType(const players::PlayerRef& player, std::uint8_t move_type,
                     std::string& error) override {
        return players_.SetMoveType(players::IdentityOf(player), move_type, error);
    }

  private:
    players::PlayerService& players_;
};

}  // namespace

bool TrainingMovementFreeze::Freeze(TrainingMovementFreezePort& port,
                                    const players::PlayerRef& player, std::string& error) noexcept {
    error.clear();
    // A live human with a live Pawn.
    bool alive = false;
    std::int32_t pawn = -1;
    if (port.IsBot(player) || !port.IsAlive(player, alive, error) || !alive ||
        !port.GetPawnHandle(player, pawn, error) || !port.LookupEntity(pawn)) {
        runtime::AssignErrorIfEmpty(error, kMovementFreezeNeedsLivePawn);
        return false;
    }
    if (frozen && player_ == player && pawnHandle_ == pawn) {
        return true;
    }
    // Another player, or a new Pawn of the same one: the old freeze goes first.
    if (!Release(port, error)) {
        return false;
    }
    player_ = player;
    pawnHandle_ = pawn;
    frozen = true;
    if (port.ZeroVelocity(player, error) && port.ClearBaseVelocity(player, error) &&
        port.SetMoveType(player, kFrozenMoveType, error)) {
        return true;
    }
    // Half a freeze is undone as far as it goes; the caller hears the failing step.
    std::string release_error;
    static_cast<void>(Release(port, release_error));
    return false;
}

bool TrainingMovementFreeze::Release(TrainingMovementFreezePort& port,
                                     std::string& error) noexcept {
    error.clear();
    if (!frozen) {
        return true;
    }
    if (!port.IsCurrent(player_)) {
        // The player left: his Pawn is not ours to touch any more.
        frozen = false;
        return true;
    }
    std::int32_t pawn = -1;
    if (!port.GetPawnHandle(player_, pawn, error)) {
        return false;
    }
    if (pawn == pawnHandle_ && port.LookupEntity(pawn) &&
        !port.SetMoveType(player_, kReleasedMoveType, error)) {
        return false;
    }
    frozen = false;
    return true;
}

bool TrainingMovementFreeze::Freeze(players::PlayerService& players,
                                    const players::PlayerRef& player, std::string& error) noexcept {
    PlayerServiceMovementFreezePort port(players);
    return Freeze(port, player, error);
}

bool TrainingMovementFreeze::Release(players::PlayerService& players, std::string& error) noexcept {
    PlayerServiceMovementFreezePort port(players);
    return Release(port, error);
}

}  // namespace vorelix::spray
