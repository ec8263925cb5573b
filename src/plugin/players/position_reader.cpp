/*
 * Adapts the player service to the set of callables the position command reads through, so the
 * command itself needs no access to the service.
 */
#include "plugin/players/position_reader.h"

#include "players/player_service.h"

namespace vorelix::plugin {

PositionReader PositionReaderOf(players::PlayerService& players) {
    // Capturing the reference parameter binds each lambda to the service object itself, so they
    // stay usable after this function returns. The two angle reads and the position read share one
    // signature: swapping them would still compile, and designated initialisers must keep the
    // order of the struct's fields.
    return {
        .resolve = [&players](
                       const players::PlayerIdentity& speaker,
                       std::string& error) { return players.ResolvePlayerObject(speaker, error); },
        .isBot = [&players](const players::PlayerRef& player) { return players.IsBot(player); },
        .isAlive = [&players](const players::PlayerRef& player, bool& alive,
                              std::string& error) { return players.IsAlive(player, alive, error); },
        .eyeAngles =
            [&players](const players::PlayerRef& player, players::PlayerVector& angles,
                       std::string& error) { return players.GetEyeAngles(player, angles, error); },
        .viewAngles =
            [&players](const players::PlayerRef& player, players::PlayerVector& angles,
                       std::string& error) { return players.GetViewAngles(player, angles, error); },
        .position =
            [&players](const players::PlayerRef& player, players::PlayerVector& position,
                       std::string& error) { return players.GetPosition(player, position, error); },
    };
}

}  // namespace vorelix::plugin
