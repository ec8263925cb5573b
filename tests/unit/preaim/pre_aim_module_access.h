#pragma once
// What the Prefire module tests reach that no entry point of this work calls yet: the quota
// re-sync, a re-plan, the bot event line and the progress publish (later Prefire work calls
// them from bot refresh, restarts, deaths and the entry), the managed bot list, the death
// restart flag the player death handler sets, and the steps the player spawn handler takes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

struct PreAimModuleAccess {
    static void ScheduleQuotaSync(PreAimModule& m, std::uint64_t count, std::string_view label) {
        m.ScheduleTrainingBotQuotaSync(count, label);
    }
    static bool Replan(PreAimModule& m, bool reuse_bots, bool keep_selection, std::string& error) {
        return m.PlanBotCycle(m.payload_, m.state_.sessionId, error, reuse_bots, keep_selection);
    }
    static void TraceBotEvent(PreAimModule& m, std::string_view event, players::PlayerIdentity bot,
                              std::uint64_t target, std::string_view error) {
        m.TraceBotEvent(event, bot, target, error, "test-reason");
    }
    static void PublishProgress(PreAimModule& m, std::int32_t percent, std::string_view text) {
        m.PublishProgress(percent, text);
    }
    static std::vector<ManagedBotBinding>& ManagedBots(PreAimModule& m) {
        return m.roster_.managedBots;
    }
    static const PreAimTargetSelection& Selection(const PreAimModule& m) {
        return m.targetSelection_;
    }
    static std::uint64_t CycleGeneration(const PreAimModule& m) { return m.cycleGeneration_; }
    static bool& DeathRestartPending(PreAimModule& m) { return m.playerDeathRestartPending_; }
    // What the training player's spawn does to his entry: readiness and preload reset, then the
    // entry's step.
    static void TrainingPlayerSpawned(PreAimModule& m) {
        m.ResetPreloadedLoadout();
        m.ResetPlayerReadiness();
        m.ScheduleModuleEntryCountdown();
        m.BindPlayerSurface();
    }
};

}  // namespace vorelix::preaim
