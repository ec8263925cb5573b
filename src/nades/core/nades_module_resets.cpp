// The Nades module's cross-part resets and the calls the plug-in forwards to it. The recording,
// replay and hint calls go to their parts; their answers stay neutral until those parts are
// built.

#include <algorithm>
#include <climits>
#include <string>

#include "nades/core/nades_module.h"

namespace vorelix::nades {

void NadesModule::ApplyManualBotQuota(std::size_t count) {
    CheckGameThread();
    manualBots_.ApplyManualBotQuota(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
}

void NadesModule::StopAllReplayActivity(std::string_view reason, bool discard_recording) {
    CheckGameThread();
    replayPlayback_.StopAllReplayActivity(reason, discard_recording);
}

bool NadesModule::StartReplayPlayback(const players::PlayerIdentity& player,
                                      std::string_view reason) {
    const std::optional<training::BotReplayRecording>& last = replayRecorder_.LastRecording();
    if (!last.has_value()) {
        return false;
    }
    return StartReplayPlayback(player, *last, reason);
}

void NadesModule::ResetThrowParts() noexcept {
    demonstration_.StopDemonstration("runtime-reset");
    replayBotAcquisition_.ClearPendingReplayBot();
    replayInputHud_.HideReplayInputHud();
    replayRecorder_.CancelReplayRecording("runtime-reset", false);
    replayRecorder_.ClearLastRecording();
    liveThrowCapture_.ResetLiveThrowCapture();
    debugMode_.ClearActiveInteraction(true);
}

bool NadesModule::HandleShortcutAction(const players::PlayerIdentity& player,
                                       std::string_view action) noexcept {
    CheckGameThread();
    const players::PlayerRef ref{player.slot, player.sessionId};
    if (action == "nades.addTBot" || action == "nades.addCtBot") {
        manualBots_.AddManualNadesBot(ref, action == "nades.addTBot" ? 2 : 3);
        return true;
    }
    if (action == "nades.kickBot") {
        manualBots_.KickAimedNadesBot(ref);
        return true;
    }
    return false;
}

void NadesModule::HideHintHud(std::int32_t slot, std::int32_t flag) noexcept {
    CheckGameThread();
    ctx_.hintHud.HideHintHud(slot, flag != 0);
}

bool NadesModule::StartReplayRecording(const players::PlayerIdentity& player) noexcept {
    CheckGameThread();
    replayRecorder_.StartReplayRecording(players::PlayerRef{player.slot, player.sessionId});
    return replayRecorder_.IsRecording();
}

bool NadesModule::EndReplayRecording(const players::PlayerIdentity& player) noexcept {
    CheckGameThread();
    const bool was_recording = replayRecorder_.IsRecording();
    replayRecorder_.EndReplayRecording(players::PlayerRef{player.slot, player.sessionId});
    return was_recording && !replayRecorder_.IsRecording();
}

bool NadesModule::StartReplayPlayback(const players::PlayerIdentity& player,
                                      const training::BotReplayRecording& recording,
                                      std::string_view reason) noexcept {
    CheckGameThread();
    replayPlayback_.StartReplayPlayback(players::PlayerRef{player.slot, player.sessionId},
                                        recording, reason);
    return playback_.IsActive() || replayBotAcquisition_.IsPending();
}

void NadesModule::StopReplay(std::string_view reason, bool announce) noexcept {
    CheckGameThread();
    replayPlayback_.StopReplay(reason, announce);
}

}  // namespace vorelix::nades
