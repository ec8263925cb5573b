/*
 * Takes a recording from a player's request to a bot that plays it, and reports the end.
 * StartReplayPlayback checks the request, then either reuses a living replay bot or queues a
 * request for one; PrepareReplayViewer starts the playback service once a bot is there. While it
 * runs, ApplyReplayBotCommand fills the bot's commands and passes the frame numbers to the input
 * panel. A demonstration takes precedence throughout: it may claim the bot, take over a stop or
 * absorb a completion, and the plain replay path runs when it does not.
 */
#include "nades/core/throws/replay_playback.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_hint_hud.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_log.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/core/throws/replay_texts.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::nades {
namespace {

// Appended to the caller's source, so the start reason shows that no new bot was requested.
constexpr std::string_view kReusedBotLabel = ":existing-replay-bot";
// StopReplay treats this reason specially: a stop made to replace a playback does not end a
// running demonstration.
constexpr std::string_view kReplaceReason = "replace";
constexpr std::string_view kPlaybackStartFailedReason = "playback-start-failed";
constexpr std::string_view kReplayStopReason = "replay-stop";
// Stop reasons are matched by these two prefixes in OnPlaybackStopped; whatever follows the prefix
// makes no difference there.
constexpr std::string_view kStartGatePrefix = "start-gate-";
constexpr std::string_view kInitialWeaponPrefix = "initial-weapon-";
constexpr std::string_view kStartGateFailedReason = "start-gate-preparation-failed";
constexpr std::string_view kInitialWeaponFailedReason = "initial-weapon-preparation-failed";
constexpr std::string_view kApplyFailedCode = "nades-replay-usercmd-apply-failed";
constexpr std::string_view kInputFailedCode = "replay-input-failed";
// The demonstration's last phase: its owner is being put back.
constexpr std::int32_t kDemonstrationRestoringPhase = 5;
constexpr std::string_view kPlaybackFailed = "Replay playback failed.";
constexpr NadesReplyText kReplayStarted = {"nades.chat.replayStarted",
                                           "[Nades] Replay started with {0} ({1}s)."};
constexpr NadesReplyText kReplayStopped = {"nades.chat.replayStopped", "[Nades] Replay stopped."};
constexpr NadesReplyText kReplayCompleted = {"nades.chat.replayCompleted",
                                             "[Nades] Replay completed: {0} frames, {1}s."};
constexpr NadesReplyText kMapMismatch = {
    "nades.chat.replayMapMismatch", "[Nades] Last recording is for {0}, but current map is {1}."};

// The team the replay bot plays on: the recording's side when it names one, else the player's
// (T when he reads T, CT otherwise).
players::PlayerTeam ChooseReplayTeam(std::int32_t recording_team,
                                     std::uint8_t player_team) noexcept {
    // The comparison uses the recording's full 32-bit value and the cast comes after it, so an
    // unknown number falls through to the player's team instead of being narrowed into a side.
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
                                         const training::BotReplayRecording& recording,
                                         players::PlayerTeam team,
                                         std::vector<players::PlayerRef>&& existing_bots,
                                         std::string_view reason) {
    // The demonstration is offered the bot before anything is stopped or cleared. When it accepts,
    // this method leaves the current playback and the pending bot request untouched. The bot list
    // is moved into the request further down, after this offer has been declined.
    if (owner.has_value() &&
        host_.OfferDemonstrationBot(owner, bot, recording, team, existing_bots)) {
        return;
    }
    // The old playback and the pending bot request both go before the new start, so a request
    // still waiting for its bot cannot start a second playback later.
    static_cast<void>(service_.StopPlayback(kReplaceReason));
    acquisition_.ClearPendingReplayBot();

    const std::optional<NadesDemonstrationPlaybackStart> demonstration =
        owner.has_value() ? host_.DemonstrationPlaybackStart(*owner) : std::nullopt;
    const players::PlayerRef bot_ref{bot.slot, bot.sessionId};
    training::BotReplayPlaybackStartRequest request;
    // The request points at the owner, at the local bot_ref and at the recording, so all three
    // must stay alive until StartPlayback returns.
    request.owner = owner.has_value() ? &*owner : nullptr;
    request.bot = &bot_ref;
    request.recording = &recording;
    request.botTeam = static_cast<std::uint8_t>(team);
    request.existingBots = std::move(existing_bots);
    request.mode = training::kReplayModeInputDrivenSmooth;
    request.reason = reason;
    // Without a demonstration botName keeps its default, and the announcement below falls back to
    // kReplayBotName when that is empty.
    if (demonstration.has_value()) {
        request.botName = demonstration->botName;
        request.sourceGate = demonstration->holdAtSourceGate;
    }
    std::string error;
    if (!service_.StartPlayback(request, error)) {
        // The owner is resolved again, so the failure text is not sent to somebody else who now
        // has the slot. An empty error is replaced by the general text.
        if (owner.has_value()) {
            if (const std::optional<std::int32_t> slot = OwnerSlot(players::IdentityOf(*owner))) {
                ctx_.messages.SendChatMessage(*slot, error.empty() ? kPlaybackFailed : error);
            }
        }
        // A demonstration cannot go on without its playback, so a failed start ends it too.
        if (host_.DemonstrationView().has_value()) {
            host_.StopDemonstration(kPlaybackStartFailedReason);
        }
        return;
    }
    // Tells the demonstration which generation belongs to it, for a start held at the source gate.
    // IsActive is checked again because the session is dereferenced on the next line.
    if (request.sourceGate && host_.DemonstrationView().has_value() && service_.IsActive()) {
        host_.NoteDemonstrationPlayback(service_.Session()->generation);
    }
    // Without an owner there is no viewer for the panel and nobody to tell.
    if (!owner.has_value()) {
        return;
    }
    ctx_.hintHud.HideHintHud(owner->slot, false);
    inputHud_.HideReplayInputHud();
    // Must follow StartPlayback: the panel reads the generation from the active session and does
    // not open without one.
    inputHud_.BeginReplayInputHud(*owner, bot_ref);
    // A start held at the source gate is not announced here.
    if (!request.sourceGate) {
        AnnounceReplayStarted(*owner, recording,
                              request.botName.empty() ? kReplayBotName : request.botName);
    }
}

void ReplayPlayback::AnnounceReplayStarted(const players::PlayerRef& player,
                                           const training::BotReplayRecording& recording,
                                           std::string_view bot_name) {
    // The frame count goes in as a tick count, so one recorded frame counts as one tick of playing
    // time.
    const std::string seconds = training::FormatTicksAsSeconds(recording.frames.size());
    const std::array<std::string_view, 2> arguments = {bot_name, seconds};
    TellOwner(players::IdentityOf(player), kReplayStarted.key, kReplayStarted.fallback, arguments);
}

bool ReplayPlayback::IsReplayPawn(std::uint64_t key) const noexcept {
    // Zero has to be refused first: neutralInputKey_ or the service's pointer may itself be zero,
    // and an empty key would then match.
    if (key == 0) {
        return false;
    }
    return key == neutralInputKey_ ||
           key == static_cast<std::uint64_t>(
                      reinterpret_cast<std::uintptr_t>(service_.MovementServices()));
}

bool ReplayPlayback::ApplyReplayBotCommand(std::uint64_t key,
                                           movement::UserCmdSnapshot& snapshot) noexcept {
    // A pawn under neutral input gets every button word cleared and counts as handled. The service
    // is not asked, so this command does not advance the recording or the input panel.
    if (key != 0 && key == neutralInputKey_) {
        snapshot.buttons.fill(0);
        return true;
    }
    // The value the command slots pass is the pawn's movement services.
    const training::BotReplayUserCmdResult result = service_.ApplyBotUserCmd(
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(key)), snapshot);
    // A failure is logged and reported as not applied, and the panel's frame counter stays where
    // it was.
    if (result.failed) {
        LogReplayEvent(kApplyFailedCode, result.error);
        return false;
    }
    // The frame is reported when it belongs to a new command and a panel is following. The session
    // is checked after the apply call because its generation is read next. The panel's counter is
    // a plain field, hence the thread check before it is written.
    if (result.applied && result.frameIndex.has_value() && result.newCommandFrame &&
        inputHud_.Generation() != 0 && service_.IsActive() && OnGameThread()) {
        inputHud_.NoteAppliedFrame(service_.Session()->generation, *result.frameIndex);
    }
    return result.applied;
}

void ReplayPlayback::StopReplay(std::string_view reason, bool announce) {
    const std::optional<NadesDemonstrationView> demonstration = host_.DemonstrationView();
    // A demonstration that is still running is stopped as a whole through the host, and announce
    // has no effect on that path. In phase 5, or for a replacement, the playback alone is stopped
    // here.
    if (demonstration.has_value() && demonstration->phase != kDemonstrationRestoringPhase &&
        reason != kReplaceReason) {
        host_.StopDemonstration(reason);
        return;
    }
    const std::optional<training::BotReplayPlaybackStopSummary> summary =
        service_.StopPlayback(reason);
    // The owner comes from the returned summary, since the session has been stopped by now. With
    // no summary there is nothing to announce.
    if (summary.has_value() && announce) {
        TellOwner(summary->session.owner, kReplayStopped.key, kReplayStopped.fallback);
    }
}

// Ends each activity that could show or start a replay. The pending bot request and the pending
// exchange requests are cleared as well, because a bot or a load answer arriving later could
// otherwise begin a new playback. The last recording survives unless discard_recording is set.
void ReplayPlayback::StopAllReplayActivity(std::string_view reason, bool discard_recording) {
    inputHud_.HideReplayInputHud();
    host_.StopDemonstration(reason);
    recorder_.CancelReplayRecording(reason, false);
    static_cast<void>(service_.StopPlayback(reason));
    acquisition_.ClearPendingReplayBot();
    exchange_.ClearPendingRequests();
    if (discard_recording) {
        recorder_.ClearLastRecording();
    }
}

void ReplayPlayback::OnPlaybackDiagnostic(std::uint8_t severity, std::string_view code,
                                          std::string_view message) noexcept {
    // Severity 2 and below is dropped; 3 is the lowest that reaches the console.
    if (severity > 2) {
        LogReplayEvent(code, message);
    }
}

void ReplayPlayback::OnPlaybackStopped(const training::BotReplayPlaybackStopSummary& summary) {
    // The generations must match, so a late stop cannot close a newer panel: with the panel on
    // generation 8, a summary for 7 leaves it open.
    if (inputHud_.IsActive() && inputHud_.State()->generation == summary.session.generation) {
        inputHud_.HideReplayInputHud();
    }
    const training::BotReplayStopStatistics& statistics = summary.statistics;
    // One nonzero counter among the four is enough for a log line, which carries the stop reason
    // and not the counts.
    if (statistics.applyFailures != 0 || statistics.movementInputWriteFailures != 0 ||
        statistics.input.inputMutationFailures != 0 ||
        statistics.input.movementInputWriteFailures != 0) {
        LogReplayEvent(kInputFailedCode, summary.stopReason);
    }
    // Runs for every stop, before the reason is examined, so the early return below does not skip
    // it.
    host_.ConfigureManualBot(kReplayStopReason);
    const std::string_view reason = summary.stopReason;
    const bool gate = reason.starts_with(kStartGatePrefix);
    if (!gate && !reason.starts_with(kInitialWeaponPrefix)) {
        return;
    }
    const std::optional<NadesDemonstrationView> demonstration = host_.DemonstrationView();
    // Only the demonstration's own bot counts, matched by slot and session id; a failed
    // preparation of another bot leaves it running. Phase 5 is left out because the demonstration
    // is already ending.
    if (demonstration.has_value() && demonstration->phase != kDemonstrationRestoringPhase &&
        demonstration->bot.has_value() && demonstration->bot->slot == summary.session.bot.slot &&
        demonstration->bot->sessionId == summary.session.bot.sessionId) {
        host_.StopDemonstration(gate ? kStartGateFailedReason : kInitialWeaponFailedReason);
    }
}

void ReplayPlayback::OnPlaybackCompleted(const training::BotReplayPlaybackStopSummary& summary) {
    inputHud_.HideReplayInputHud();
    // When the demonstration takes the completion, the owner gets no completion line from here.
    if (host_.CompleteDemonstrationPlayback(summary)) {
        return;
    }
    // Both numbers in the message come from the recording's length, not from a count of the frames
    // applied.
    const std::size_t frames = summary.session.recording.frames.size();
    const std::string count = std::to_string(frames);
    const std::string seconds = training::FormatTicksAsSeconds(frames);
    const std::array<std::string_view, 2> arguments = {count, seconds};
    TellOwner(summary.session.owner, kReplayCompleted.key, kReplayCompleted.fallback, arguments);
}

void ReplayPlayback::TellOwner(const players::PlayerIdentity& owner, std::string_view key,
                               std::string_view fallback,
                               std::span<const std::string_view> arguments) {
    // An owner who can no longer be resolved is passed over in silence.
    if (const std::optional<std::int32_t> slot = OwnerSlot(owner)) {
        ctx_.messages.SendLocalizedChat(*slot, CurrentLocale(), key, fallback, arguments);
    }
}

std::optional<std::int32_t> ReplayPlayback::OwnerSlot(const players::PlayerIdentity& owner) {
    players::PlayerService* players = ctx_.bindings.players;
    // A missing player service or an incomplete identity gives no slot, so callers need no check
    // of their own. The lookup is repeated on each call because a stored slot may have passed to
    // another player.
    if (players == nullptr || !owner.IsComplete()) {
        return std::nullopt;
    }
    std::string error;
    const std::optional<players::PlayerRef> found = players->ResolvePlayerObject(owner, error);
    if (!found.has_value()) {
        return std::nullopt;
    }
    return found->slot;
}

bool ReplayPlayback::OnGameThread() const noexcept {
    return ctx_.bindings.gameThread != 0 && os::CurrentThreadId() == ctx_.bindings.gameThread;
}

void ReplayPlayback::StartReplayPlayback(const players::PlayerRef& player,
                                         const training::BotReplayRecording& recording,
                                         std::string_view source) {
    const std::string_view locale = CurrentLocale();
    const auto refuse = [&](const NadesReplyText& text) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, text);
    };
    // The checks run from here in order and the first that fails gives the reply. Nothing is
    // stopped, queued or captured until all of them have passed.
    if (recorder_.IsRecording()) {
        refuse(replay_text::kRecordingMustEnd);
        return;
    }
    // Playing, waiting for a bot and waiting for a load all count as busy. Code that plays a
    // loaded recording through this method must therefore clear the pending load first, or the
    // start is refused.
    if (service_.IsActive() || acquisition_.IsPending() || exchange_.PendingLoad().has_value()) {
        refuse(replay_text::kPlaybackActiveShort);
        return;
    }
    if (recording.frames.size() < training::kBotReplayMinFrames) {
        refuse(replay_text::kNoRecordingShort);
        return;
    }
    const std::string current_map = CurrentMapName();
    // Letter case is ignored, so "de_Mirage" and "de_mirage" are the same map. The reply names the
    // recording's map first and the current one second.
    if (!runtime::EqualsIgnoreCase(current_map, recording.map)) {
        const std::array<std::string_view, 2> names = {recording.map, current_map};
        ctx_.messages.SendLocalizedChat(player.slot, locale, kMapMismatch, names);
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    // The team is read only for a living player, and a failed lookup is answered like a dead one.
    // Past this point players is not null, which the bot reuse below relies on.
    if (players == nullptr || !players->IsAlive(player, alive, error) || !alive ||
        !players->GetTeam(player, team, error) || !players::IsPlayingTeam(team)) {
        refuse(replay_text::kMustBeAlive);
        return;
    }
    // A refusal here ends the start without a reply from this method. It comes before the bot is
    // chosen, so no bot has been claimed or queued by then.
    if (!host_.CaptureDemonstrationOwner(player)) {
        return;
    }
    const players::PlayerTeam bot_team = ChooseReplayTeam(recording.team, team);
    // A living bot on the right team is used at once; otherwise the start continues when the
    // acquisition has found one.
    if (const std::optional<players::PlayerRef> bot = FindLiveReplayBot(bot_team)) {
        std::string label(source);
        label.append(kReusedBotLabel);
        // Goes through the host instead of calling this class's method directly; label is a local
        // and lasts for the call.
        host_.PrepareReplayViewer(player, players->CurrentIdentity(*bot), recording, bot_team,
                                  acquisition_.SnapshotReplayBots(), label);
        return;
    }
    acquisition_.QueueReplayBotRequest(player, recording, bot_team);
}

std::string ReplayPlayback::CurrentMapName() const {
    std::string map;
    // The engine's answer comes first and the session's map fills in when it is missing or empty.
    // The result can still be empty, which then matches a recording without a map name.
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
        // A candidate must be a bot, on the team and carry a replay bot's name; the name test
        // keeps other bots from being taken over. A failed lookup skips that candidate, and the
        // first match in list order wins.
        if (!players->IsHuman(candidate) && players->GetTeam(candidate, candidate_team, error) &&
            candidate_team == static_cast<std::uint8_t>(team) &&
            players->GetPlayerName(candidate, name, error) && IsReplayBotName(name)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string_view ReplayPlayback::CurrentLocale() const noexcept {
    // The view points into the status's own string, so it must not be kept past a change of
    // locale.
    return ctx_.status.locale.empty() ? std::string_view("en")
                                      : std::string_view(ctx_.status.locale);
}

}  // namespace vorelix::nades
