// PlayerService: the read-only questions modules ask: who is connected, which are bots or
// alive, the first human, who owns a controller or pawn, a player's name, life state and team.

#include "engine/entities/entity_system.h"
#include "engine/steam/server_side_client_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::players {
namespace {

struct EnumerationTexts {
    std::string_view notReady;
    std::string_view allocation;
};

}  // namespace

bool PlayerService::Enumerate(Enumeration which, std::vector<PlayerRef>& players,
                              std::string& error) noexcept {
    static constexpr EnumerationTexts kTexts[] = {
        {"Current player enumeration requires a ready game-thread PlayerService.",
         "Current player enumeration allocation failed."},
        {"Bot enumeration requires a ready game-thread PlayerService.",
         "Bot enumeration allocation failed."},
        {"Alive-player enumeration requires a ready game-thread PlayerService.",
         "Alive-player enumeration allocation failed."},
    };
    const EnumerationTexts& texts = kTexts[static_cast<std::size_t>(which)];
    std::uint64_t* attempts = &status_.playerEnumerations;
    std::uint64_t* failures = &status_.playerEnumerationFailures;
    std::uint64_t* lastCount = &status_.lastPlayerCount;
    if (which == Enumeration::kBots) {
        attempts = &status_.botEnumerations;
        failures = &status_.botEnumerationFailures;
        lastCount = &status_.lastBotCount;
    } else if (which == Enumeration::kAlive) {
        attempts = &status_.aliveEnumerations;
        failures = &status_.aliveEnumerationFailures;
        lastCount = &status_.lastAlivePlayerCount;
    }

    players.clear();
    error.clear();
    ++*attempts;
    if (!IsReady()) {
        ++*failures;
        runtime::AssignErrorView(error, texts.notReady);
        return false;
    }
    try {
        players.reserve(static_cast<std::size_t>(activeCount_));
        std::string dropped;
        for (std::int32_t p = 0; p < activeCount_; ++p) {
            const std::int32_t slot = activeSlots_[static_cast<std::size_t>(p)];
            if (!IsPlayerSlot(slot)) {
                continue;
            }
            const PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
            if (!session.registered || (which == Enumeration::kBots && !session.isBot)) {
                continue;
            }
            const std::optional<PlayerRef> player = LookupPlayerBySlot(slot, dropped);
            if (!player) {
                continue;
            }
            if (which == Enumeration::kBots) {
                void* pawn = nullptr;
                bool valid = false;
                if (!CheckPlayerValidity(IdentityOf(*player), pawn, valid, dropped)) {
                    ++*failures;
                    continue;
                }
                if (!valid) {
                    continue;
                }
            } else if (which == Enumeration::kAlive) {
                bool alive = false;
                if (!IsAlive(*player, alive, dropped)) {
                    ++*failures;
                    continue;
                }
                if (!alive) {
                    continue;
                }
            }
            players.push_back(*player);
        }
    } catch (...) {
        players.clear();
        ++*failures;
        runtime::AssignErrorView(error, texts.allocation);
        return false;
    }
    *lastCount = players.size();
    return true;
}

bool PlayerService::ListPlayers(std::vector<PlayerRef>& players, std::string& error) noexcept {
    return Enumerate(Enumeration::kPlayers, players, error);
}

bool PlayerService::ListBots(std::vector<PlayerRef>& players, std::string& error) noexcept {
    return Enumerate(Enumeration::kBots, players, error);
}

bool PlayerService::ListAlivePlayers(std::vector<PlayerRef>& players, std::string& error) noexcept {
    return Enumerate(Enumeration::kAlive, players, error);
}

std::optional<PlayerRef> PlayerService::FindFirstHuman(std::string& error) noexcept {
    error.clear();
    if (!IsReady()) {
        runtime::AssignErrorView(error,
                                 "Player human lookup requires a ready game-thread PlayerService.");
        return std::nullopt;
    }
    std::vector<PlayerRef> players;
    if (!ListPlayers(players, error)) {
        return std::nullopt;
    }
    for (const PlayerRef& player : players) {
        void* pawn = nullptr;
        bool valid = false;
        if (IsHuman(player) && CheckPlayerValidity(IdentityOf(player), pawn, valid, error) &&
            valid) {
            error.clear();
            return player;
        }
    }
    error.clear();
    return std::nullopt;
}

std::optional<PlayerRef> PlayerService::FindPlayerByController(const void* controller,
                                                               std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || controller == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player controller lookup requires a ready game-thread "
                                 "PlayerService and a controller.");
        return std::nullopt;
    }
    if (!entitySystem_->IsReady()) {
        runtime::AssignErrorView(error, "Player controller lookup requires a ready EntitySystem.");
        return std::nullopt;
    }
    const std::optional<entities::EntityHandle> handle = entitySystem_->HandleOf(controller);
    if (!handle) {
        runtime::AssignErrorView(error, "Player controller lookup rejected an unbound controller.");
        return std::nullopt;
    }
    const std::int32_t slot = static_cast<std::int32_t>(entities::EntityIndexOf(*handle)) - 1;
    if (*handle == entities::kNoEntityHandle || !IsPlayerSlot(slot)) {
        runtime::AssignErrorView(error, "Player controller lookup resolved outside player slots.");
        return std::nullopt;
    }
    return LookupPlayerBySlot(slot, error);
}

std::optional<PlayerRef> PlayerService::FindPlayerByPawn(const void* pawn,
                                                         std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || pawn == nullptr) {
        runtime::AssignErrorView(
            error, "Player Pawn lookup requires a ready game-thread PlayerService and a Pawn.");
        return std::nullopt;
    }
    if (!entitySystem_->IsReady()) {
        runtime::AssignErrorView(error, "Player Pawn lookup requires a ready EntitySystem.");
        return std::nullopt;
    }
    if (!entitySystem_->HandleOf(pawn)) {
        runtime::AssignErrorView(error, "Player Pawn lookup rejected an unbound Pawn.");
        return std::nullopt;
    }
    std::int32_t controllerHandle = -1;
    if (!ReadField(player_field::kPawnController, pawn, controllerHandle)) {
        runtime::AssignErrorView(error, "Pawn controller field is unreadable.");
        return std::nullopt;
    }
    void* controller =
        controllerHandle == -1
            ? nullptr
            : entitySystem_->LookupHandle(static_cast<entities::EntityHandle>(controllerHandle));
    if (controller == nullptr) {
        runtime::AssignErrorView(error, "Player Pawn is not owned by an active player.");
        return std::nullopt;
    }
    return FindPlayerByController(controller, error);
}

bool PlayerService::GetPlayerName(const PlayerRef& player, std::string& name,
                                  std::string& error) noexcept {
    name.clear();
    error.clear();
    if (clients_ == nullptr) {
        runtime::AssignErrorView(error, "Player name lookup requires ServerSideClientService.");
        return false;
    }
    if (!ResolvePlayerObject(IdentityOf(player), error)) {
        return false;
    }
    return clients_->ReadName(player.slot, name, error);
}

bool PlayerService::IsAlive(const PlayerRef& player, bool& alive, std::string& error) noexcept {
    alive = false;
    error.clear();
    void* pawn = nullptr;
    bool valid = false;
    if (!CheckPlayerValidity(IdentityOf(player), pawn, valid, error)) {
        return false;
    }
    if (!valid) {
        return true;
    }
    if (!IsFieldUsable(player_field::kLifeState)) {
        error.clear();
        return true;
    }
    std::uint8_t lifeState = 0;
    if (!ReadField(player_field::kLifeState, pawn, lifeState)) {
        runtime::AssignErrorView(error, "Controller.Pawn life-state Schema field is unavailable.");
        return false;
    }
    alive = lifeState == 0;
    return true;
}

bool PlayerService::GetTeam(const PlayerRef& player, std::uint8_t& team,
                            std::string& error) noexcept {
    team = 0;
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    if (!ReadField(player_field::kTeamNum, entities.pawn, team)) {
        team = 0;
        runtime::AssignErrorView(error, "Controller.Pawn team Schema field is unavailable.");
        return false;
    }
    return true;
}

bool PlayerService::GetControllerTeam(const PlayerIdentity& identity, std::uint8_t& team,
                                      std::string& error) noexcept {
    team = 0;
    error.clear();
    if (entitySystem_ == nullptr) {
        runtime::AssignErrorView(error, "Player action requires EntitySystem.");
        return false;
    }
    if (!identity.IsComplete()) {
        runtime::AssignErrorView(error,
                                 "PlayerObject lookup requires a complete current PlayerIdentity.");
        return false;
    }
    const std::optional<PlayerRef> player = LookupPlayerBySlot(identity.slot, error);
    if (!player) {
        return false;
    }
    if (player->sessionId != identity.sessionId) {
        runtime::AssignErrorView(error, "PlayerObject lookup rejected a stale or replaced player.");
        return false;
    }
    std::int32_t controllerHandle = -1;
    void* controller = nullptr;
    if (!ResolveController(identity, controllerHandle, controller, error)) {
        return false;
    }
    if (!ReadField(player_field::kTeamNum, controller, team)) {
        team = 0;
        runtime::AssignErrorView(error, "Controller team is unreadable.");
        return false;
    }
    return true;
}

}  // namespace vorelix::players
