#pragma once
// PlayerServiceStatus: the PlayerService's readiness and counters, copied out whole by
// GetStatus. An attempt counter is raised on entry to its operation, before any check; its
// failure counter once for a call that returns false. Shutdown zeroes it all.

#include <cstdint>

namespace vorelix::players {

struct PlayerServiceStatus {
    bool ready = false;
    // The plug-in registered the auth callback with Steam (PlayerAuthCallback::MarkRegistered).
    bool authCallbackRegistered = false;

    // The 34 counters, in this order.
    std::uint64_t authCallbacksReceived = 0;
    std::uint64_t authCallbacksMatched = 0;
    std::uint64_t authChanges = 0;  // changes of a session's authValidated
    std::uint64_t playerEnumerations = 0;
    std::uint64_t playerEnumerationFailures = 0;
    std::uint64_t botEnumerations = 0;
    std::uint64_t botEnumerationFailures = 0;
    std::uint64_t aliveEnumerations = 0;
    std::uint64_t aliveEnumerationFailures = 0;
    std::uint64_t teleports = 0;
    std::uint64_t teleportFailures = 0;
    std::uint64_t weaponRemovals = 0;
    std::uint64_t itemGives = 0;
    std::uint64_t weaponSelections = 0;
    std::uint64_t weaponFailures = 0;
    std::uint64_t clientCommands = 0;
    std::uint64_t clientCommandFailures = 0;
    std::uint64_t botAdditions = 0;
    std::uint64_t botAdditionFailures = 0;
    std::uint64_t botKicks = 0;
    std::uint64_t botKickFailures = 0;
    std::uint64_t teamSwitches = 0;
    std::uint64_t teamSwitchFailures = 0;
    std::uint64_t respawns = 0;
    std::uint64_t respawnFailures = 0;
    std::uint64_t forcedDeaths = 0;
    std::uint64_t forcedDeathFailures = 0;
    std::uint64_t forcedRevivals = 0;
    std::uint64_t forcedRevivalFailures = 0;
    std::uint64_t movementServicesLookups = 0;
    std::uint64_t movementServicesFailures = 0;
    std::uint64_t lastPlayerCount = 0;
    std::uint64_t lastBotCount = 0;
    std::uint64_t lastAlivePlayerCount = 0;
};

}  // namespace vorelix::players
