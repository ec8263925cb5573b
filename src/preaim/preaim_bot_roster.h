#pragma once
// The Prefire module's records of its managed bots: each bot it keeps on a target
// (ManagedBotBinding) with what was last applied to it, and the lists around them (bots being
// removed, bots waiting to be adopted, team corrections in flight, provisioning state). Plain
// records; the module's bot operations fill them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "entities/entity_token.h"
#include "players/player_identity.h"

namespace vorelix::preaim {

// Where and how a bot was last placed; cleared: pawn -1, the rest 0.
struct BotPlacementStamp {
    std::int32_t pawn = -1;
    std::uint64_t target = 0;
    std::uint64_t layoutGeneration = 0;
    std::int64_t placedAt = 0;
};

// A bot whose team is being corrected.
struct BotTeamCorrection {
    players::PlayerIdentity bot;
    std::int32_t team = 0;
    std::int64_t deadline = 0;
};

struct ManagedBotBinding {
    players::PlayerIdentity bot;
    std::uint64_t targetIndex = 0;
    BotPlacementStamp placement;
    bool setupParked = false;
    bool layoutPending = false;
    bool respawnPending = false;
    std::uint64_t respawnGeneration = 0;
    std::uint64_t respawnTaskId = 0;  // on the module scope's tick group
    std::int64_t notBefore = 0;       // steady-clock ns
    std::int32_t movementPawn = -1;
    std::optional<std::uint8_t> appliedMoveType;
    std::optional<bool> appliedCrouching;
    entities::EntityToken debugLabel;  // released when the binding goes
    std::int32_t glowPawn = -1;
    bool glowApplied = false;
    std::uint64_t spawnCount = 0;  // raised at every player_spawn of the bot

    void ClearPlacement() noexcept { placement = BotPlacementStamp{}; }
};

struct PreAimBotRoster {
    std::vector<ManagedBotBinding> managedBots;
    std::vector<players::PlayerIdentity> removedBots;
    std::vector<players::PlayerIdentity> availabilityPending;
    std::vector<BotTeamCorrection> teamCorrections;
    bool refreshScheduled = false;
    bool provisioningPending = false;
    std::int64_t provisioningDeadline = 0;  // steady-clock ns
};

// The listed players by slot: entry s holds the player on slot s, none for an empty slot.
using PlayerSlotIndex = std::array<std::optional<players::PlayerRef>, players::kPlayerSlotCount>;

inline PlayerSlotIndex IndexPlayersBySlot(std::span<const players::PlayerRef> players) noexcept {
    PlayerSlotIndex index;
    for (const players::PlayerRef& player : players) {
        if (players::IsPlayerSlot(player.slot)) {
            index[static_cast<std::size_t>(player.slot)] = player;
        }
    }
    return index;
}

}  // namespace vorelix::preaim
