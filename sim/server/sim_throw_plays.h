#pragma once
// SimThrowPlays: a client throws a grenade through its own commands, as a player does: it
// selects the grenade, plays a script of commands (SimUserCommands::Play) and the game keeps the
// grenade weapon's throw fields from what those commands hold, then throws it at the script's
// creation tick.
//
// Start checks that the slot's player pawn lives and holds the grenade weapon (by designer
// name), puts it in hand at once, and resets the weapon's throw fields (CBaseCSGrenade:
// m_bPinPulled clear, m_fThrowTime 0, m_flThrowStrength 1). From the client's next frame on, its
// commands play the script; after each played command ran:
// - a command that holds attack (0x1 in its held word) leaves the pin pulled;
// - the first command that no longer holds it after one that did (the release) puts the pin in
//   and sets the throw time to the server time of the creation tick and the strength to 1;
// - after the last command of the creation tick the throw of SimProjectiles::Throw happens
//   ("grenade_thrown" at once, the projectile at once or `delay` ticks later), whatever the
//   weapon's fields say; the observer hears of it (thrown or refused, with the reason). The
//   weapon is then a fresh grenade again: pin in, throw time 0.
// Fields the served Schema lacks are left alone. A play started while another plays for the
// same slot replaces it. One at a time; game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/server/sim_game_server.h"
#include "sim/server/sim_players.h"
#include "sim/server/sim_projectiles.h"
#include "sim/server/sim_server.h"
#include "sim/server/sim_user_commands.h"

namespace vorelix::sim::server {

// What a client plays to throw: its commands per tick and the tick (an index of `ticks`) after
// whose last command the grenade is thrown.
struct SimThrowScript {
    PlayedTicks ticks;
    std::size_t creationTick = 0;
};

// A throw a play made at its creation tick.
struct SimThrowPlayed {
    std::int32_t slot = -1;
    std::string weapon;            // "weapon_smokegrenade"
    std::uint32_t delayTicks = 0;  // the projectile's wait after the throw
    bool thrown = false;
    SimThrow result;      // when thrown
    std::string refusal;  // when not
};

class SimThrowPlays {
  public:
    // `world` finds the weapon and its fields; the others must outlive this.
    SimThrowPlays(PlayerWorld world, SimServer& server, SimProjectiles& projectiles,
                  const SimGameServer& game_server);
    SimThrowPlays(const SimThrowPlays&) = delete;
    SimThrowPlays& operator=(const SimThrowPlays&) = delete;

    // Starts the play (above). False with a sentence in `error`, nothing started, for a slot
    // without a living pawn, a weapon that is no grenade or one the pawn does not hold, a
    // script without commands or whose creation tick is not one of its ticks.
    bool Start(std::int32_t slot, std::string_view weapon, SimThrowScript script,
               std::uint32_t delay_ticks, std::string& error);

    // Who hears of each throw a play makes (empty: nobody).
    void SetObserver(std::function<void(const SimThrowPlayed&)> observer) {
        observer_ = std::move(observer);
    }

  private:
    struct Play;

    // The weapon entity `weapon` of the pawn, or the invalid handle.
    std::uint32_t HeldWeapon(std::uint32_t pawn, std::string_view weapon) const;
    template <class T>
    void SetField(std::uint32_t weapon, std::string_view field_name, T value) const;
    // After the play's command `index` ran.
    void CommandRan(const Play& play, std::size_t index);

    PlayerWorld world_;
    SimServer& server_;
    SimProjectiles& projectiles_;
    const SimGameServer& gameServer_;
    std::function<void(const SimThrowPlayed&)> observer_;
};

}  // namespace vorelix::sim::server
