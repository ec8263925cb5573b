// The Nades module's cross-part resets and the calls the plug-in forwards to it. Until the
// throw analysis exists, nobody is bound and nothing is recorded or replayed: the answers are
// neutral.

#include <algorithm>
#include <climits>
#include <string>

#include "nades/core/nades_module.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {

std::optional<players::PlayerRef> NadesModule::ResolveTrainingPlayer(std::string& error) {
    CheckGameThread();
    error.clear();
    return std::nullopt;
}

bool NadesModule::BindTrainingPlayer(const players::PlayerIdentity&, std::string_view) {
    CheckGameThread();
    return false;
}

bool NadesModule::BindInputToMovementServices(const players::PlayerRef&, std::string& error) {
    CheckGameThread();
    error.clear();
    return false;
}

void NadesModule::ApplyManualBotQuota(std::size_t count) {
    CheckGameThread();
    manualBots_.ApplyManualBotQuota(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
}

void NadesModule::StopAllReplayActivity(std::string_view reason, bool discard_recording) {
    CheckGameThread();
    StopReplay(reason, false);
    recording_ = false;
    if (discard_recording) {
        savedRecording_.reset();
    }
}

bool NadesModule::StartReplayPlayback(const players::PlayerIdentity& player,
                                      std::string_view reason) {
    if (!savedRecording_.has_value()) {
        return false;
    }
    return StartReplayPlayback(player, *savedRecording_, reason);
}

bool NadesModule::HandleShortcutAction(const players::PlayerIdentity&, std::string_view) noexcept {
    CheckGameThread();
    return false;
}

void NadesModule::HideHintHud(std::int32_t, std::int32_t) noexcept {
    CheckGameThread();
}

bool NadesModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot, std::string_view,
                                  std::string& error) noexcept {
    CheckGameThread();
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool NadesModule::StartReplayRecording(const players::PlayerIdentity&) noexcept {
    CheckGameThread();
    return false;
}

bool NadesModule::EndReplayRecording(const players::PlayerIdentity&) noexcept {
    CheckGameThread();
    return false;
}

bool NadesModule::StartReplayPlayback(const players::PlayerIdentity&,
                                      const training::BotReplayRecording&,
                                      std::string_view) noexcept {
    CheckGameThread();
    return false;
}

void NadesModule::StopReplay(std::string_view, bool) noexcept {
    CheckGameThread();
}

}  // namespace vorelix::nades
