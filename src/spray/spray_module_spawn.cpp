// SprayControlModule: every player_spawn of a session: the training player prepared again after
// his spawn (three queued operations, or one synchronous pass), the fallback placement, the
// restart that waited for the spawn, and a bot's spawn that invalidates the wave.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

void SprayControlModule::HandlePlayerSpawnEvent(const events::PlayerSpawnEvent&) noexcept {}

void SprayControlModule::ScheduleTrainingPlayerPreparationAfterSpawn(std::int32_t, std::string_view,
                                                                     bool) noexcept {}

bool SprayControlModule::PrepareTrainingPlayerAfterSpawn(std::int32_t, std::uint64_t,
                                                         const std::string&, bool) noexcept {
    return false;
}

bool SprayControlModule::QueueTrainingPlayerPreparationOnSpawn(std::int32_t, std::string_view, bool,
                                                               std::uint64_t) noexcept {
    return false;
}

std::optional<players::PlayerRef> SprayControlModule::ValidateQueuedSpawnPreparation(
    std::uint64_t, std::uint64_t, const players::PlayerRef&, std::uint64_t, std::string&) noexcept {
    return std::nullopt;
}

void SprayControlModule::FailQueuedSpawnPreparation(std::uint64_t, const QueuedSpawnPreparation&,
                                                    std::string_view, std::string_view) noexcept {}

bool SprayControlModule::TeleportTrainingPlayerToScenarioSpawn(std::int32_t,
                                                               std::string_view) noexcept {
    return false;
}

void SprayControlModule::ScheduleRestartAfterSpawnPreparation(std::string_view,
                                                              std::uint64_t) noexcept {}

}  // namespace vorelix::spray
