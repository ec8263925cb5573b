#pragma once
// The Prefire module's records of its managed bots: each bot it keeps on a target
// (ManagedBotBinding) with what was last applied to it, and the lists around them (bots being
// removed, bots waiting to be adopted, team corrections in flight, provisioning state). Plain
// records; the module's bot operations fill them.
//
// Identities of bots are kept with user id -1: slot and session id name a bot. Two identities
// are the same bot when both are complete and their slots and session ids are equal
// (IsSameBot); an identity is usable when it has a slot 0..63 or a user id 0..65534.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "entities/entity_token.h"
#include "players/player_identity.h"

namespace vorelix::preaim {

// What the last successful placement was made for; cleared: pawn -1, the rest 0.
struct BotPlacementStamp {
    std::int32_t pawn = -1;
    std::uint64_t sessionId = 0;
    std::uint64_t cycleGeneration = 0;
    std::uint64_t targetIndex = 0;
};

// What the last successful equipment was made for; cleared: pawn -1, the rest 0.
struct BotEquipmentStamp {
    std::int32_t pawn = -1;
    std::int64_t botWeapon = 0;
    std::int64_t botAiDifficulty = 0;
};

// A bot being moved to the team opposite the training player.
struct BotTeamCorrection {
    players::PlayerIdentity bot;  // user id -1
    players::PlayerTeam expectedTeam = players::PlayerTeam::kUnassigned;
    std::uint64_t targetIndex = 0;  // the bot's binding's target, 0 without one
    std::uint64_t sessionId = 0;    // the module session it belongs to
    std::int32_t attempts = 0;      // 1 at the first switch
    std::int64_t startedAt = 0;     // steady-clock ns of the first switch
};

struct ManagedBotBinding {
    players::PlayerIdentity bot;  // user id -1
    std::uint64_t targetIndex = 0;
    BotPlacementStamp placement;
    BotEquipmentStamp equipment;
    bool setupParked = false;
    bool layoutPending = false;
    bool respawnPending = false;
    std::uint64_t respawnGeneration = 0;
    std::uint64_t spawnCount = 0;     // raised at every player_spawn of the bot
    std::uint64_t respawnTaskId = 0;  // on the module scope's tick group
    std::int64_t notBefore = 0;       // steady-clock ns
    std::int32_t movementPawn = -1;
    std::optional<std::uint8_t> appliedMoveType;
    std::optional<bool> appliedCrouching;
    entities::EntityToken debugLabel;  // released when the binding goes
    std::int32_t glowPawn = -1;
    bool glowApplied = false;

    void ClearPlacement() noexcept { placement = BotPlacementStamp{}; }
    void ClearEquipment() noexcept { equipment = BotEquipmentStamp{}; }
    // Both stamps cleared and the movement values forgotten.
    void ForgetSetup() noexcept {
        ClearPlacement();
        ClearEquipment();
        movementPawn = -1;
        appliedMoveType.reset();
        appliedCrouching.reset();
    }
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

// A slot 0..63 or a user id 0..65534.
constexpr bool IsUsableBotIdentity(const players::PlayerIdentity& bot) noexcept {
    return players::IsPlayerSlot(bot.slot) || (bot.userId >= 0 && bot.userId <= 65534);
}

// Both complete, same slot and session id; the user id is not compared.
constexpr bool IsSameBot(const players::PlayerIdentity& a,
                         const players::PlayerIdentity& b) noexcept {
    return a.IsComplete() && b.IsComplete() && a.slot == b.slot && a.sessionId == b.sessionId;
}

// The identity kept for a bot: its slot and session, user id -1.
constexpr players::PlayerIdentity StoredBotIdentity(const players::PlayerIdentity& bot) noexcept {
    return players::PlayerIdentity{bot.slot, -1, bot.sessionId};
}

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

// The listed player of the bot's slot when it carries the bot's session; none otherwise.
inline std::optional<players::PlayerRef> ListedBot(const PlayerSlotIndex& index,
                                                   const players::PlayerIdentity& bot) noexcept {
    if (!players::IsPlayerSlot(bot.slot)) {
        return std::nullopt;
    }
    const std::optional<players::PlayerRef>& entry = index[static_cast<std::size_t>(bot.slot)];
    if (!entry.has_value() || entry->sessionId != bot.sessionId) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace vorelix::preaim
