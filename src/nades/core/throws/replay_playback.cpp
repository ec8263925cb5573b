#include "nades/core/throws/replay_playback.h"

#include <array>
#include <cstdint>
#include <string>

#include "engine/server/engine_service.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/core/throws/replay_texts.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kReusedBotLabel = ":existing-replay-bot";
constexpr NadesReplyText kMapMismatch = {
    "nades.chat.replayMapMismatch", "[Nades] Last recording is for {0}, but current map is {1}."};

// The team the replay bot plays on: the recording's side when it names one, else the player's
// (T when he reads T, CT otherwise).
players::PlayerTeam ChooseReplayTeam(std::int32_t recording_team,
                                     std::uint8_t player_team) noexcept {
    if (recording_team == static_cast<std::int32_t>(players::PlayerTeam::kTerrorist) ||
        recording_team == static_cast<std::int32_t>(players::PlayerTeam::kCounterTerrorist)) {
        return static_cast<players::PlayerTeam>(recording_team);
    }
    return player_team == static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist)
               ? players::PlayerTeam::kTerrorist
               : players::PlayerTeam::kCounterTerrorist;
}

}  // namespace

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

void ReplayPlayback::PrepareReplayViewer(const std::optional<players::PlayerRef>& owner,
                                         const players::PlayerIdentity& bot,
                                         const training::BotReplayRecording&,
                                         players::PlayerTeam team,
                                         std::vector<players::PlayerRef>&&,
                                         std::string_view reason) {
    ++viewerRequests_;
    lastViewerRequest_ = ReplayViewerRequest{owner, bot, team, std::string(reason)};
}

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

void ReplayPlayback::StartReplayPlayback(const players::PlayerRef& player,
                                         const training::BotReplayRecording& recording,
                                         std::string_view source) {
    const std::string_view locale = CurrentLocale();
    const auto refuse = [&](const NadesReplyText& text) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, text);
    };
    if (recorder_.IsRecording()) {
        refuse(replay_text::kRecordingMustEnd);
        return;
    }
    if (service_.IsActive() || acquisition_.IsPending() || exchange_.PendingLoad().has_value()) {
        refuse(replay_text::kPlaybackActiveShort);
        return;
    }
    if (recording.frames.size() < training::kBotReplayMinFrames) {
        refuse(replay_text::kNoRecordingShort);
        return;
    }
    const std::string current_map = CurrentMapName();
    if (!runtime::EqualsIgnoreCase(current_map, recording.map)) {
        const std::array<std::string_view, 2> names = {recording.map, current_map};
        ctx_.messages.SendLocalizedChat(player.slot, locale, kMapMismatch, names);
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    if (players == nullptr || !players->IsAlive(player, alive, error) || !alive ||
        !players->GetTeam(player, team, error) || !players::IsPlayingTeam(team)) {
        refuse(replay_text::kMustBeAlive);
        return;
    }
    if (!host_.CaptureDemonstrationOwner(player)) {
        return;
    }
    const players::PlayerTeam bot_team = ChooseReplayTeam(recording.team, team);
    if (const std::optional<players::PlayerRef> bot = FindLiveReplayBot(bot_team)) {
        std::string label(source);
        label.append(kReusedBotLabel);
        host_.PrepareReplayViewer(player, players->CurrentIdentity(*bot), recording, bot_team,
                                  acquisition_.SnapshotReplayBots(), label);
        return;
    }
    acquisition_.QueueReplayBotRequest(player, recording, bot_team);
}

std::string ReplayPlayback::CurrentMapName() const {
    std::string map;
    if (ctx_.bindings.engine != nullptr) {
        map = ctx_.bindings.engine->GetMapName();
    }
    if (map.empty()) {
        map = ctx_.session.payload.map;
    }
    return map;
}

std::optional<players::PlayerRef> ReplayPlayback::FindLiveReplayBot(players::PlayerTeam team) {
    players::PlayerService* players = ctx_.bindings.players;
    std::vector<players::PlayerRef> alive;
    std::string error;
    if (players == nullptr || !players->ListAlivePlayers(alive, error)) {
        return std::nullopt;
    }
    std::string name;
    for (const players::PlayerRef& candidate : alive) {
        std::uint8_t candidate_team = 0;
        if (!players->IsHuman(candidate) && players->GetTeam(candidate, candidate_team, error) &&
            candidate_team == static_cast<std::uint8_t>(team) &&
            players->GetPlayerName(candidate, name, error) && IsReplayBotName(name)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string_view ReplayPlayback::CurrentLocale() const noexcept {
    return ctx_.status.locale.empty() ? std::string_view("en")
                                      : std::string_view(ctx_.status.locale);
}

}  // namespace vorelix::nades
