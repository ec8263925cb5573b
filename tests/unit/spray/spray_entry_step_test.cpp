// What the preparation step does for a player entering Spray without a scenario: the facts it
// found, in the order they count, and the refused respawn decided again.

#include "spray/spray_entry_step.h"

#include <gtest/gtest.h>

namespace vorelix::spray {
namespace {

TEST(SprayEntryStepTest, TheFirstMissingFactDecides) {
    using S = SprayEntryStep;
    const struct {
        const char* name;
        SprayEntryFacts facts;
        SprayEntryStep step;
    } rows[] = {
        {"nobody yet", {}, S::kWaitForHuman},
        {"the lookup failed", {.lookupFailed = true}, S::kReportLookupAndWaitForHuman},
        {"a spectator", {.playerBound = true}, S::kWaitForTeam},
        {"a spectator, respawned and alive before",
         {.playerBound = true, .respawnRequested = true, .aliveWithEntities = true},
         S::kWaitForTeam},
        {"on a team, dead", {.playerBound = true, .teamPlayable = true}, S::kRespawn},
        {"on a team, alive: respawned all the same",
         {.playerBound = true, .teamPlayable = true, .aliveWithEntities = true},
         S::kRespawn},
        {"respawn asked, not spawned yet",
         {.playerBound = true, .teamPlayable = true, .respawnRequested = true},
         S::kWaitForSpawn},
        {"respawn asked, alive",
         {.playerBound = true,
          .teamPlayable = true,
          .respawnRequested = true,
          .aliveWithEntities = true},
         S::kStartCountdown},
        {"a bound player is never a lookup failure",
         {.playerBound = true, .lookupFailed = true, .teamPlayable = true},
         S::kRespawn},
        {"facts past a missing player do not count",
         {.teamPlayable = true, .respawnRequested = true, .aliveWithEntities = true},
         S::kWaitForHuman},
        {"the countdown runs: nothing, whoever is there",
         {.countdownScheduled = true, .playerBound = true, .teamPlayable = true},
         S::kAwaitCountdown},
        {"the countdown runs and he left", {.countdownScheduled = true}, S::kAwaitCountdown},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SprayEntryStepName(DecideSprayEntryStep(row.facts)), SprayEntryStepName(row.step))
            << row.name;
    }
}

// A refused respawn marks the respawn as asked only while he still lives; decided again, the
// living player counts down and the dead one is waited for (and respawned by the next run).
TEST(SprayEntryStepTest, ARefusedRespawnIsDecidedAgain) {
    for (const bool alive : {true, false}) {
        SprayEntryFacts facts{
            .playerBound = true, .teamPlayable = true, .aliveWithEntities = alive};
        ASSERT_EQ(DecideSprayEntryStep(facts), SprayEntryStep::kRespawn);
        facts.respawnRequested = true;
        EXPECT_EQ(DecideSprayEntryStep(facts),
                  alive ? SprayEntryStep::kStartCountdown : SprayEntryStep::kWaitForSpawn)
            << alive;
        facts.respawnRequested = alive;
        facts.aliveWithEntities = alive;
        EXPECT_EQ(DecideSprayEntryStep(facts),
                  alive ? SprayEntryStep::kStartCountdown : SprayEntryStep::kRespawn)
            << "the next run, alive=" << alive;
    }
}

}  // namespace
}  // namespace vorelix::spray
