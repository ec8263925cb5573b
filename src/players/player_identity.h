#pragma once
// The small value types every module passes around to name a player: `PlayerIdentity` (a
// connected player as of now, with the engine's user id), `PlayerRef` (a registered player a
// module holds on to), the engine's team numbers, and the service's per-slot `PlayerSession`
// record. A session id is issued per connection of a slot and never reused in the process, so a
// reference taken for one connection is told apart from any later one of the same slot.

#include <cstdint>

namespace vorelix::players {

inline constexpr std::int32_t kPlayerSlotCount = 64;

// The slot is one of the game's 64 player slots, 0..63.
constexpr bool IsPlayerSlot(std::int32_t slot) noexcept {
    return slot >= 0 && slot < kPlayerSlotCount;
}

struct PlayerIdentity {
    std::int32_t slot = -1;       // 0..63; -1 when there is no player
    std::int32_t userId = -1;     // the engine's user id 0..65534; -1 while it has none
    std::uint64_t sessionId = 0;  // the connection's session id; 0 when there is none

    // A slot 0..63 and a session id.
    constexpr bool IsComplete() const noexcept { return IsPlayerSlot(slot) && sessionId != 0; }
};

struct PlayerRef {
    std::int32_t slot = -1;
    std::uint64_t sessionId = 0;

    constexpr bool IsComplete() const noexcept { return IsPlayerSlot(slot) && sessionId != 0; }

    // Equal only when both are complete and name the same slot and session: an incomplete
    // reference equals nothing, itself included.
    friend constexpr bool operator==(const PlayerRef& a, const PlayerRef& b) noexcept {
        return a.IsComplete() && b.IsComplete() && a.slot == b.slot && a.sessionId == b.sessionId;
    }
};

// The identity a reference names, without an engine user id (-1).
constexpr PlayerIdentity IdentityOf(const PlayerRef& player) noexcept {
    return PlayerIdentity{player.slot, -1, player.sessionId};
}

// The reference of an identity: its slot and session id.
constexpr PlayerRef RefOf(const PlayerIdentity& player) noexcept {
    return PlayerRef{player.slot, player.sessionId};
}

// The engine's team numbers.
enum class PlayerTeam : std::uint8_t {
    kUnassigned = 0,
    kSpectator = 1,
    kTerrorist = 2,
    kCounterTerrorist = 3,
};

// T or CT: the teams that play a round (`team` as the engine numbers it).
constexpr bool IsPlayingTeam(std::uint8_t team) noexcept {
    return team == static_cast<std::uint8_t>(PlayerTeam::kTerrorist) ||
           team == static_cast<std::uint8_t>(PlayerTeam::kCounterTerrorist);
}
constexpr bool IsPlayingTeam(PlayerTeam team) noexcept {
    return IsPlayingTeam(static_cast<std::uint8_t>(team));
}

// One record per player slot, owned by the PlayerService.
struct PlayerSession {
    std::int32_t slot = -1;
    std::int32_t userId = -1;     // the engine's user id seen at registration; -1 until then
    std::uint64_t sessionId = 0;  // the current session; 0 when none
    std::uint64_t steamId = 0;    // the 64-bit id the client connected with; 0 for bots
    bool authValidated = false;   // Steam confirmed the client's authentication
    bool isBot = false;
    bool registered = false;  // the slot is occupied
};

}  // namespace vorelix::players
