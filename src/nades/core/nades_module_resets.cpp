// The Nades module's cross-part resets and the calls the plug-in forwards to it: what a leaving
// or changing player leaves behind (OnPlayerSlotReleased), the training player's transient
// interaction (ResetPlayerTransientState), the shortcut actions, and the recording, replay and
// hint calls, which go to their parts.

#include <algorithm>
#include <climits>
#include <string>

#include "events/game_event_readers.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/replay_log.h"
#include "players/player_service.h"

namespace vorelix::nades {

void NadesModule::OnPlayerSlotReleased(const players::PlayerRef& player,
                                       std::string_view reason) noexcept {
    CheckGameThread();
    const players::PlayerIdentity identity = players::IdentityOf(player);
    // Each step stands alone: the follow he watches, the projectile he threw, his flight.
    if (const std::optional<ProjectileFollowState>& follow = projectileFollow_.Follow();
        follow.has_value() &&
        players::PlayerRef{follow->viewer.slot, follow->viewer.sessionId} == player) {
        projectileFollow_.StopProjectileFollow(reason);
    }
    flightTracker_.DropLastThrownProjectile(identity);
    flightTracker_.DropFlightStats(identity);
    if (IsBoundTrainingPlayer(player)) {
        projectileFollow_.ClearProjectileFollowHold();
    }
}

void NadesModule::ResetPlayerTransientState(std::string_view reason, bool drop_last_projectile) {
    CheckGameThread();
    demonstration_.StopDemonstration(reason);
    navigation_.ctrlPressSequence.Reset();
    projectileFollow_.ClearProjectileFollowHold();
    projectileFollow_.StopProjectileFollow(reason);
    projectileFollow_.CancelProjectileFollowWatch();
    // Voids a pending follow HUD clear (the hide count moves on) and cancels its task.
    projectileFollow_.CancelProjectileFollowHudClear();
    if (drop_last_projectile) {
        flightTracker_.DropLastThrownProjectile();
    }
    // The flight statistics stay: the paths that end them drop them right after this reset.
}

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

void NadesModule::OnGrenadeThrownEvent(void* event, void* user) noexcept {
    if (event != nullptr && user != nullptr) {
        static_cast<NadesModule*>(user)->OnGrenadeThrown(events::ReadGrenadeThrownEvent(event));
    }
}

void NadesModule::OnGrenadeBounceEvent(void* event, void* user) noexcept {
    if (event != nullptr && user != nullptr) {
        static_cast<NadesModule*>(user)->flightTracker_.OnGrenadeBounce(
            events::ReadEventPlayerSlot(event).playerSlot);
    }
}

void NadesModule::OnSmokeDetonateEvent(void* event, void* user) noexcept {
    if (event != nullptr && user != nullptr) {
        static_cast<NadesModule*>(user)->OnSmokeGrenadeDetonate(
            events::ReadGrenadeDetonateEvent(event));
    }
}

// The coordinate capture hears of every flashbang, HE grenade and fire grenade.
void NadesModule::OnFlashbangDetonateEvent(void* event, void* user) noexcept {
    if (event != nullptr && user != nullptr) {
        const events::GrenadeDetonateEvent read = events::ReadGrenadeDetonateEvent(event);
        static_cast<NadesModule*>(user)->coordinateCapture_.OnCaptureGrenadeDetonated(
            read.playerSlot, read.entityId, read.x, read.y, read.z, "flash", "flash_detonation");
    }
}

void NadesModule::OnHeDetonateEvent(void* event, void* user) noexcept {
    if (event != nullptr && user != nullptr) {
        const events::GrenadeDetonateEvent read = events::ReadGrenadeDetonateEvent(event);
        static_cast<NadesModule*>(user)->coordinateCapture_.OnCaptureGrenadeDetonated(
            read.playerSlot, read.entityId, read.x, read.y, read.z, "grenade", "he_detonation");
    }
}

void NadesModule::OnMolotovDetonateEvent(const events::PositionEvent& event, void* user) noexcept {
    if (user != nullptr) {
        static_cast<NadesModule*>(user)->coordinateCapture_.OnMolotovDetonate(event);
    }
}

void NadesModule::OnGrenadeThrown(const events::GrenadeThrownEvent& event) noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    // 1. Someone must want throws: the training player, a recording or the debug mode.
    if (!ctx_.status.active || players == nullptr || !players::IsPlayerSlot(event.playerSlot) ||
        (!ctx_.trainingPlayer.bound && !replayRecorder_.IsRecording() && !debugMode_.IsOn())) {
        return;
    }
    // 2. The event's player, confirmed live in the player service with the same session.
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolveEventPlayer(event.playerSlot, error);
    if (!player.has_value()) {
        return;
    }
    const players::PlayerSession* session = players->GetSession(player->slot);
    if (session == nullptr || !session->registered || session->sessionId != player->sessionId) {
        return;
    }
    // 3. Whoever threw: the live throw capture.
    try {
        liveThrowCapture_.CaptureLiveThrowEvent(*player, event.weapon);
    } catch (...) {
        // The capture keeps its own failures; the other readers still hear of the throw.
    }
    // 4. The rest only while a training player is bound.
    if (!ctx_.trainingPlayer.bound) {
        return;
    }
    // a. The demonstration bot's throw: its projectile is captured from the next tick on.
    const std::optional<DemonstrationState>& demonstration = demonstration_.State();
    if (demonstration.has_value() && demonstration->bot.has_value() &&
        *demonstration->bot == *player) {
        try {
            const players::PlayerIdentity bot = players::IdentityOf(*player);
            const std::uint64_t token = demonstration->token;
            scope_.TickTasks().ScheduleNextTick(
                [this, bot, token, weapon = std::string(event.weapon)] {
                    try {
                        demonstration_.CaptureProReplayProjectile(bot, weapon, token, 0);
                    } catch (...) {
                        // The demonstration goes on without its projectile.
                    }
                });
        } catch (...) {
            // Not scheduled: the demonstration goes on without its projectile.
        }
    }
    // b. The training player's own throw: alive on T or CT.
    if (players->IsBot(*player) || !IsBoundTrainingPlayer(*player)) {
        return;
    }
    bool alive = false;
    std::uint8_t team = 0;
    if (!players->IsAlive(*player, alive, error) || !alive ||
        !players->GetTeam(*player, team, error) || !players::IsPlayingTeam(team)) {
        return;
    }
    practiceTools_.RecordLastThrowPose(*player, event.weapon);
    coordinateCapture_.RecordCaptureThrow(*player, event.weapon);
    flightTracker_.OnGrenadeThrown(*player, event.weapon);
}

void NadesModule::OnSmokeGrenadeDetonate(const events::GrenadeDetonateEvent& event) noexcept {
    CheckGameThread();
    // The follow camera's orbit around the burst, when its viewer follows this smoke.
    if (ctx_.status.active && ctx_.trainingPlayer.bound && projectileFollow_.Follow().has_value() &&
        players::IsPlayerSlot(event.playerSlot)) {
        projectileFollow_.OnSmokeGrenadeDetonated(event.playerSlot, {event.x, event.y, event.z});
    }
    // The coordinate capture hears of every smoke.
    coordinateCapture_.OnCaptureGrenadeDetonated(event.playerSlot, event.entityId, event.x, event.y,
                                                 event.z, "smoke", "smoke_detonation");
}

bool NadesModule::FindThrownProjectile(const players::PlayerIdentity& thrower,
                                       std::string_view weapon,
                                       ThrownProjectileRecord& record) const {
    std::optional<ThrownProjectileRecord> found =
        flightTracker_.FindNewestThrownProjectile(thrower, weapon);
    if (!found.has_value()) {
        return false;
    }
    record = std::move(*found);
    return true;
}

std::optional<NadesDemonstrationView> NadesModule::DemonstrationView() const {
    const std::optional<DemonstrationState>& state = demonstration_.State();
    if (!state.has_value()) {
        return std::nullopt;
    }
    NadesDemonstrationView view;
    view.phase = static_cast<std::int32_t>(state->phase);
    view.viewer = state->owner;
    view.viewerParked = state->ownerParked;
    if (state->bot.has_value()) {
        view.bot = players::IdentityOf(*state->bot);
    }
    view.projectileHandle = state->projectileHandle;
    view.observerMode = state->observerMode;
    view.observerTarget = state->botPawnHandle;
    view.observerPawn = state->observerPawnHandle;
    view.savedTeam = state->savedTeam;
    return view;
}

void NadesModule::ResetThrowParts() noexcept {
    demonstration_.StopDemonstration("runtime-reset");
    replayBotAcquisition_.ResetRequests();
    replayExchange_.ClearPendingRequests();
    try {
        replayInputHud_.HideReplayInputHud();
        replayRecorder_.CancelReplayRecording("runtime-reset", false);
    } catch (...) {
        LogReplayEvent("nades-replay-reset-failed", "out of memory");
    }
    replayRecorder_.ClearLastRecording();
    liveThrowCapture_.ResetLiveThrowCapture();
    debugMode_.ClearActiveInteraction(true);
}

void NadesModule::BeginProReplayGuarded(const players::PlayerRef& player,
                                        std::int32_t press_count) noexcept {
    try {
        demonstration_.BeginProReplay(player, press_count);
    } catch (...) {
        LogReplayEvent("demonstration-failed", "out of memory");
        demonstration_.StopDemonstration("start-failed");
    }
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
    try {
        replayPlayback_.StartReplayPlayback(players::PlayerRef{player.slot, player.sessionId},
                                            recording, reason);
    } catch (...) {
        // Out of memory while the bot request was being made: no half-made request stays to
        // block the next replay.
        replayBotAcquisition_.ClearPendingReplayBot();
        LogReplayEvent("nades-replay-start-failed", "out of memory");
        return false;
    }
    return playback_.IsActive() || replayBotAcquisition_.IsPending();
}

void NadesModule::StopReplay(std::string_view reason, bool announce) noexcept {
    CheckGameThread();
    try {
        replayPlayback_.StopReplay(reason, announce);
    } catch (...) {
        // The playback is stopped before anything is said; only the announcement is lost.
        LogReplayEvent("nades-replay-stop-failed", "out of memory");
    }
}

}  // namespace vorelix::nades
