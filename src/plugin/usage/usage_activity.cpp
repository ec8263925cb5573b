#include "plugin/usage/usage_activity.h"

namespace vorelix::plugin {

bool UsagePlayerPresent(const players::PlayerIdentity& player, const UsagePlayerLookup& lookup) {
    if (!player.IsComplete() || !lookup) {
        return false;
    }
    const UsagePlayerFacts facts = lookup(player);
    const auto team = static_cast<players::PlayerTeam>(facts.team);
    return facts.current && facts.human && facts.valid && facts.teamKnown &&
           players::IsPlayingTeam(team);
}

UsageActivity DecideUsageActivity(bool period_running, training::TrainingCoordinatorState state,
                                  training::TrainingModule* active_module,
                                  const UsagePlayerLookup& lookup) {
    if (state != training::TrainingCoordinatorState::kActive || active_module == nullptr) {
        return {};
    }
    const training::TrainingPlayerStatus status = active_module->GetTrainingPlayerStatus();
    UsageActivity activity;
    activity.engaged = status.engaged || (period_running && status.restartPending);
    activity.present = UsagePlayerPresent(status.player, lookup);
    return activity;
}

}  // namespace vorelix::plugin
