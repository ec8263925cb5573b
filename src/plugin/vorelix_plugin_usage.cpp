// The plug-in's usage glue: Load's preparation of the usage tracker, the 1 s tick, the activity
// refresh (also the event publisher's activity callback), the report callback, and the pause
// when the training player leaves. Game thread only.

#include <string>

#include "bridge/envelope_names.h"
#include "plugin/usage/training_usage_report.h"
#include "plugin/usage/usage_activity.h"
#include "plugin/usage/usage_flush_rule.h"
#include "plugin/usage/usage_player_facts.h"
#include "plugin/vorelix_plugin.h"
#include "training/session/wall_clock.h"

namespace vorelix::plugin {
namespace {

constexpr std::int64_t kUsageTickNs = 1'000'000'000;

UsageLinkStatus ReadUsageLinkStatus(const bridge::PluginBridge& bridge) {
    const bridge::BridgeStatus status = bridge.GetStatus();
    return {status.state == bridge::BridgeState::kConnected, status.connections};
}

}  // namespace

void VorelixPlugin::PrepareTrainingUsage() {
    // A second preparation leaves one tick: the group's tasks go first.
    pluginTaskGroup_.CancelAll();
    trainingUsage_.Reset();
    trainingUsage_.SetReportCallback([this](const training::TrainingUsageRecord& record) {
        return SendTrainingUsageReport(record);
    });
    // The coordinator closes usage periods when it stops.
    trainingCoordinator_.LinkUsageTracker(&trainingUsage_);
    trainingEvents_.SetActivityCallback([this] { RefreshTrainingUsageActivity(); });
    try {
        pluginTaskGroup_.ScheduleRepeating(kUsageTickNs, [this] { TrainingUsageTick(); });
    } catch (...) {
        // Out of memory for the task: usage is then refreshed only by the publisher's activity.
    }
}

void VorelixPlugin::ApplyUsageFlushRule(const training::WallClockStamp& now) {
    if (TakeUsageFlushTurn(trainingUsage_, ReadUsageLinkStatus(bridge_), now.steadyNs)) {
        trainingUsage_.Flush(now);
    }
}

void VorelixPlugin::RefreshTrainingUsageActivity() {
    const training::WallClockStamp now = training::WallClock::NowMs();
    try {
        ApplyUsageFlushRule(now);
        const UsageActivity activity = DecideUsageActivity(
            trainingUsage_.Running(), trainingCoordinator_.Status().state, ActiveTrainingModule(),
            [this](const players::PlayerIdentity& player) {
                return ReadUsagePlayerFacts(players_, player);
            });
        trainingUsage_.SetActive(activity.engaged, activity.present, now);
    } catch (...) {
        // A module or the report that threw: the running period stops rather than counting on.
        try {
            trainingUsage_.Stop(now);
        } catch (...) {
            // Out of memory for the publication: the period has stopped all the same.
        }
    }
}

void VorelixPlugin::TrainingUsageTick() noexcept {
    RefreshTrainingUsageActivity();
    try {
        ApplyUsageFlushRule(training::WallClock::NowMs());
    } catch (...) {
        // Out of memory for a report: it stays pending for the next flush.
    }
}

bool VorelixPlugin::SendTrainingUsageReport(const training::TrainingUsageRecord& record) {
    // Not connected: nothing is built, the report stays pending in the tracker.
    if (bridge_.GetStatus().state != bridge::BridgeState::kConnected) {
        return false;
    }
    const std::string payload = WriteTrainingUsageJson(record);
    std::string error;
    return bridge_.Send(bridge::envelope_name::kTrainingUsage, payload, /*droppable=*/true, error);
}

void VorelixPlugin::PauseUsageForDisconnect(std::int32_t slot,
                                            training::TrainingModule& module) noexcept {
    try {
        if (module.GetTrainingPlayerStatus().player.slot != slot) {
            return;
        }
        const training::WallClockStamp now = training::WallClock::NowMs();
        const bool was_running = trainingUsage_.Running();
        trainingUsage_.SetActive(false, false, now);
        if (was_running) {
            trainingUsage_.Flush(now);
        }
    } catch (...) {
        // A module that threw, or no memory for the report: the next refresh decides again.
    }
}

}  // namespace vorelix::plugin
