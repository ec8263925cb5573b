#include "nades/core/throws/replay_playback.h"

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_recorder.h"

namespace vorelix::nades {

ReplayPlayback::ReplayPlayback(NadesModuleContext& ctx, NadesFeatureHost& host,
                               training::BotReplayPlaybackService& service,
                               ReplayInputHud& input_hud, ReplayRecorder& recorder,
                               ReplayBotAcquisition& acquisition, ReplayExchange& exchange) noexcept
    : ctx_(ctx),
      host_(host),
      service_(service),
      inputHud_(input_hud),
      recorder_(recorder),
      acquisition_(acquisition),
      exchange_(exchange) {}

void ReplayPlayback::PrepareReplayViewer(const std::optional<players::PlayerRef>&,
                                         const players::PlayerIdentity&,
                                         const training::BotReplayRecording&, players::PlayerTeam,
                                         std::vector<players::PlayerRef>&&, std::string_view) {}

void ReplayPlayback::AnnounceReplayStarted(const players::PlayerRef&,
                                           const training::BotReplayRecording&, std::string_view) {}

bool ReplayPlayback::IsReplayPawn(std::uint64_t) const noexcept {
    return false;
}

bool ReplayPlayback::ApplyReplayBotCommand(std::uint64_t, movement::UserCmdSnapshot&) noexcept {
    return false;
}

void ReplayPlayback::StopReplay(std::string_view, bool) {}

void ReplayPlayback::StopAllReplayActivity(std::string_view reason, bool discard_recording) {
    host_.StopDemonstration(reason);
    acquisition_.ClearPendingReplayBot();
    exchange_.ClearPendingRequests();
    inputHud_.HideReplayInputHud();
    recorder_.CancelReplayRecording(reason, false);
    StopReplay(reason, false);
    if (discard_recording) {
        recorder_.ClearLastRecording();
    }
}

void ReplayPlayback::StartReplayPlayback(const players::PlayerRef&,
                                         const training::BotReplayRecording&, std::string_view) {}

std::string_view ReplayPlayback::CurrentLocale() const noexcept {
    return ctx_.status.locale.empty() ? std::string_view("en")
                                      : std::string_view(ctx_.status.locale);
}

}  // namespace vorelix::nades
