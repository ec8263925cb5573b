/*
 * Fills a HubPlayers table with lambdas that turn the hub's questions about players into
 * PlayerService calls. The lambdas hold the service by reference, so the table must not be used
 * once the service is gone. The validity answers go through IsValidIdentity, and the chat and menu
 * tests add their own bot or human test. Where the caller only gets a yes, a no or an empty
 * optional, the service's error text ends in a local string.
 */
#include "plugin/menu/hub_players.h"

#include <string>

#include "players/player_service.h"

namespace vorelix::plugin::menu {
namespace {

// Two answers must agree: the check itself has to succeed, and it has to report the player valid.
// A check that succeeds with `valid` still false therefore gives false. The pawn is only there
// because the call fills it in.
bool IsValidIdentity(players::PlayerService& players, const players::PlayerIdentity& identity,
                     std::string& error) {
    void* pawn = nullptr;
    bool valid = false;
    return players.CheckPlayerValidity(identity, pawn, valid, error) && valid;
}

}  // namespace

HubPlayers HubPlayersOf(players::PlayerService& players) {
    HubPlayers hub;
    hub.isChatPlayer = [&players](const players::PlayerIdentity& speaker) {
        // The look-up's own sentences are not for the player.
        std::string lookup_error;
        const std::optional<players::PlayerRef> player =
            players.ResolvePlayerObject(speaker, lookup_error);
        // The first test guards the dereference: a speaker who resolves to nobody is refused
        // before the validity and bot tests run.
        return player && IsValidIdentity(players, speaker, lookup_error) && !players.IsBot(*player);
    };
    hub.isMenuPlayer = [&players](const players::PlayerRef& player) {
        if (!player.IsComplete()) {
            return false;
        }
        const players::PlayerIdentity identity = players.CurrentIdentity(player);
        if (!identity.IsComplete()) {
            return false;
        }
        std::string ignored;
        return IsValidIdentity(players, identity, ignored) && players.IsHuman(player);
    };
    hub.find = [&players](std::int32_t slot, std::string& error) {
        return players.FindPlayer(slot, error);
    };
    hub.lookup = [&players](std::int32_t slot,
                            std::string& error) -> std::optional<players::PlayerRef> {
        if (!players.IsReady()) {
            error = "Player lookup requires a ready game-thread PlayerService.";
            return std::nullopt;
        }
        return players.LookupPlayerBySlot(slot, error);
    };
    hub.resolveEvent = [&players](std::int32_t slot) -> std::optional<players::PlayerIdentity> {
        std::string error;
        const std::optional<players::PlayerRef> player = players.ResolveEventPlayer(slot, error);
        if (!player) {
            return std::nullopt;
        }
        const players::PlayerIdentity identity = players.CurrentIdentity(*player);
        // A player without a complete identity counts as no player, so the hub's event path
        // neither schedules a refresh nor notifies anyone.
        if (!identity.IsComplete()) {
            return std::nullopt;
        }
        return identity;
    };
    hub.list = [&players](std::vector<players::PlayerRef>& listed, std::string& error) {
        return players.ListPlayers(listed, error);
    };
    hub.isValid = [&players](const players::PlayerRef& player) {
        std::string error;
        return IsValidIdentity(players, players.CurrentIdentity(player), error);
    };
    hub.isBot = [&players](const players::PlayerRef& player) { return players.IsBot(player); };
    hub.movementServices = [&players](const players::PlayerRef& player, void*& services,
                                      std::string& error) {
        return players.GetMovementServices(player, services, error);
    };
    return hub;
}

}  // namespace vorelix::plugin::menu
