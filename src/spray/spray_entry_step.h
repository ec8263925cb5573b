#pragma once
// SprayEntryStep: what one run of the preparation step does for a player who switched to Spray
// without naming a scenario, decided from what the run found out about him. In this order:
//   - the entry countdown already runs: nothing (its end decides what comes next);
//   - no human player bound: wait for one (reporting the lookup's failure when there was one);
//   - his team unreadable or not T or CT: wait for a team;
//   - on a team and not yet respawned for the entry: respawn him;
//   - alive with his controller and pawn entities there: start the countdown;
//   - else: wait for his spawn.
// A fact the order never reaches need not be read (it stays false). A refused respawn is
// decided again with `respawnRequested` set.
//
// Pure; any thread. Nothing throws and nothing allocates.

#include <cstdint>
#include <string_view>

namespace vorelix::spray {

struct SprayEntryFacts {
    bool countdownScheduled = false;
    bool playerBound = false;
    bool lookupFailed = false;  // the binding came back with a failure text
    bool teamPlayable = false;  // the team could be read and is T or CT
    bool respawnRequested = false;
    bool aliveWithEntities = false;  // alive, and his controller and pawn entities resolve
};

enum class SprayEntryStep : std::uint8_t {
    kAwaitCountdown,
    kWaitForHuman,
    kReportLookupAndWaitForHuman,
    kWaitForTeam,
    kRespawn,
    kStartCountdown,
    kWaitForSpawn,
};

SprayEntryStep DecideSprayEntryStep(const SprayEntryFacts& facts) noexcept;

// The step's name for test messages ("await-countdown", "wait-for-human", ...).
std::string_view SprayEntryStepName(SprayEntryStep step) noexcept;

}  // namespace vorelix::spray
