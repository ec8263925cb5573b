#pragma once
// SimBotThrows: a bot throws the grenade in its hand when one of its commands releases attack, as
// the game does for a bot whose commands someone else writes (a replay driving it).
//
// It listens to the commands the game's RunCommand ran for the players' pawns
// (SimUserCommands::SetCommandObserver). For a bot (not an HLTV client), a command whose first
// button word of the message (as the game read it, after any hook changed it) no longer holds
// attack (0x1) after the bot's previous command did is a release: when the weapon in the hand of
// its living player pawn is a grenade, the throw of SimProjectiles::Throw happens with that
// weapon ("grenade_thrown", the projectile at once), and the observer hears of it (thrown or
// refused, with the reason). A command of a play (SimThrowPlays throws by its own rule) neither
// throws nor counts as holding attack; a new controller in the slot (another client) starts with
// attack released. Humans throw by "throw" and plays only. One at a time; game thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/server/sim_players.h"
#include "sim/server/sim_projectiles.h"
#include "sim/server/sim_server.h"
#include "sim/server/sim_throw_plays.h"
#include "sim/server/sim_user_commands.h"

namespace vorelix::sim::server {

class SimBotThrows {
  public:
    // Listens to `server`'s user commands from now on; `world` names the weapons. `server` and
    // `projectiles` must outlive this; the destructor stops listening.
    SimBotThrows(PlayerWorld world, SimServer& server, SimProjectiles& projectiles);
    ~SimBotThrows();
    SimBotThrows(const SimBotThrows&) = delete;
    SimBotThrows& operator=(const SimBotThrows&) = delete;

    // Who hears of each throw a release makes (empty: nobody).
    void SetObserver(std::function<void(const SimThrowPlayed&)> observer) {
        observer_ = std::move(observer);
    }

  private:
    // What the bot in a slot held in its last command, and whose controller that was.
    struct Held {
        std::uint32_t controller = sdk::kInvalidEntityHandle;
        bool attack = false;
    };

    void CommandRan(std::int32_t slot, const RunCommandRecord& record);
    // The designer name of the weapon in the hand of the player pawn `pawn`; empty for none.
    std::string WeaponInHand(std::uint32_t pawn) const;

    PlayerWorld world_;
    SimServer& server_;
    SimProjectiles& projectiles_;
    std::array<Held, SimPlayers::kMaxPlayers> held_{};
    std::function<void(const SimThrowPlayed&)> observer_;
};

}  // namespace vorelix::sim::server
