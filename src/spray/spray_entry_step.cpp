/*
 * Maps a snapshot of facts about the player to one step through a chain of early returns, so the
 * first matching case decides and later facts go unread. It acts on nothing and keeps no state; a
 * second function gives each step a fixed text.
 */
#include "spray/spray_entry_step.h"

namespace vorelix::spray {

SprayEntryStep DecideSprayEntryStep(const SprayEntryFacts& facts) noexcept {
    // Tested before the binding, so a running countdown wins even when `playerBound` is false.
    if (facts.countdownScheduled) {
        return SprayEntryStep::kAwaitCountdown;
    }
    if (!facts.playerBound) {
        return facts.lookupFailed ? SprayEntryStep::kReportLookupAndWaitForHuman
                                  : SprayEntryStep::kWaitForHuman;
    }
    if (!facts.teamPlayable) {
        return SprayEntryStep::kWaitForTeam;
    }
    if (!facts.respawnRequested) {
        return SprayEntryStep::kRespawn;
    }
    return facts.aliveWithEntities ? SprayEntryStep::kStartCountdown
                                   : SprayEntryStep::kWaitForSpawn;
}

std::string_view SprayEntryStepName(SprayEntryStep step) noexcept {
    switch (step) {
        case SprayEntryStep::kAwaitCountdown:
            return "await-countdown";
        case SprayEntryStep::kWaitForHuman:
            return "wait-for-human";
        case SprayEntryStep::kReportLookupAndWaitForHuman:
            return "report-lookup-and-wait-for-human";
        case SprayEntryStep::kWaitForTeam:
            return "wait-for-team";
        case SprayEntryStep::kRespawn:
            return "respawn";
        case SprayEntryStep::kStartCountdown:
            return "start-countdown";
        case SprayEntryStep::kWaitForSpawn:
            return "wait-for-spawn";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace vorelix::spray
