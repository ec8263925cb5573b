// PreAimModule: the training player's entry, one step at a time: bind him, wait for a team and
// a life, respawn him once and count 3, 2, 1 when the module was switched to, then set him up on
// the practice's start pose with his loadout and health and run the ready steps. The ready probe
// and the countdown's tasks live on the scope's wall-clock group and carry the session id (the
// countdown also the entry generation), so those of an earlier session or countdown do nothing.

#include <array>
#include <string>

#include "engine/server/engine_service.h"
#include "i18n/localizer.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "training/drills/line_breaks.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"

namespace vorelix::preaim {
namespace {

// Takes the training player from unbound to ready by calling one step function,
// ScheduleModuleEntryCountdown, again and again; it returns at the first condition that is not met
// yet. A self-renewing probe makes those calls until the player is ready or his setup has failed.
// After a module switch the step respawns him and queues a countdown; the end of that countdown
// clears the switch flag and runs the step once more, which then reaches ApplyPlayerSetup. The
// setup marks him ready, cancels the probe and starts the ready steps. Waiting and failing differ:
// a wait keeps the probe alive, a failure stops it.
constexpr std::int64_t kNsPerMs = 1'000'000;
// Used after a respawn request and whenever the countdown could not be queued or finished: 250 *
// 1,000,000 ns is a quarter of a second. The two delays below are the probe's own renewal, 500 ms
// with a bound training player and 1500 ms without one.
constexpr std::int64_t kProbeRetryNs = 250 * kNsPerMs;
constexpr std::int64_t kProbeBoundNs = 500 * kNsPerMs;
constexpr std::int64_t kProbeUnboundNs = 1500 * kNsPerMs;
constexpr std::int64_t kCountdownStepNs = 1'000'000'000;
constexpr std::int32_t kCountdownSeconds = 3;
constexpr std::int32_t kEntryRespawnProgress = 12;

constexpr std::string_view kWaitingSpawnText = "[Prefire] Waiting for player spawn.";
constexpr std::string_view kCountdownKey = "preaim.hud.moduleCountdown";
constexpr std::string_view kCountdownFallback = "Starting Prefire training\u2029";
constexpr std::string_view kSetupFailedText = "Prefire player setup failed.";
constexpr std::string_view kSetupFailedChat =
    "VORELIX Prefire player setup failed; respawn to retry";
constexpr std::string_view kSetupNoPracticeText = "Prefire player setup has no active practice.";
constexpr std::string_view kSetupNoPlayerText =
    "Prefire player setup has no bound training player.";

}  // namespace

// ---- The step -----------------------------------------------------------------------------------

void PreAimModule::ScheduleModuleEntryCountdown() noexcept {
    // 1.
    players::PlayerService* service = bindings_.players;
    // Leaves without a wait reason or a failure, so a probe that made this call still renews
    // itself while the session is active.
    if (!state_.sessionActive || service == nullptr || SelectedPractice() == nullptr) {
        return;
    }
    // 2.
    players::PlayerIdentity player;
    std::string error;
    // A false result means two things. With an error text it is a failure, which ends the probing;
    // with an empty one there is nobody to bind yet, so only the wait reason is set and the next
    // probe tries again.
    if (!BindTrainingPlayer(player, error)) {
        if (!error.empty()) {
            ReportPlayerSetupFailure(error);
        } else {
            SetEntryWaitReason("player-waiting-human");
        }
        return;
    }
    // 3.
    const players::PlayerRef ref{player.slot, player.sessionId};
    std::uint8_t team = 0;
    bool alive = false;
    // A query that fails is a setup failure and stops the probe, whereas a team that is not
    // playing or a dead player, both answered properly, only makes the entry wait.
    if (!service->GetTeam(ref, team, error) || !service->IsAlive(ref, alive, error)) {
        ReportPlayerSetupFailure(error);
        return;
    }
    // 4.
    if (!players::IsPlayingTeam(team)) {
        SetEntryWaitReason("player-waiting-team");
        return;
    }
    // 5.
    if (entry_.switchedModule && !entry_.entryRespawnRequested) {
        // Set before the call so that later steps of this entry skip the respawn. Without it, each
        // probe would respawn him again for as long as switchedModule stays set.
        entry_.entryRespawnRequested = true;
        TakeTrainingPlayer(ref);
        if (service->Respawn(ref, error)) {
            // The respawn gives him a new pawn: his menu input binds again to that one.
            surfaceBoundSession_[static_cast<std::size_t>(ref.slot)] = 0;
            PublishProgress(kEntryRespawnProgress, kWaitingSpawnText);
            TracePlayerEvent("module-entry-respawn-requested", {});
            // The value in alive was read before the respawn, so the step ends here and a new
            // probe reads it afresh. When a probe made this call, its own renewal at 500 ms then
            // finds this 250 ms task pending and adds nothing.
            ScheduleTrainingPlayerReadyProbe(kProbeRetryNs);
            return;
        }
        // A refused respawn becomes status text, not a setup failure, so the probe goes on. A
        // player who is alive keeps the request flag and continues to the countdown with the pawn
        // he has.
        if (!error.empty()) {
            runtime::AssignErrorView(state_.entryStatusText, error);
        }
        if (!alive) {
            entry_.entryRespawnRequested = false;  // the next step tries again
        }
        TracePlayerEvent("module-entry-respawn-failed", {});
    }
    // 6.
    if (!alive) {
        SetEntryWaitReason("player-waiting-spawn");
        return;
    }
    // 7.
    if (entry_.switchedModule) {
        // Probes keep arriving while the countdown runs and reach this call each time;
        // entryCountdownScheduled turns those repeats away.
        ScheduleEntryCountdownTasks(ref);
        return;
    }
    // 8.
    if (state_.playerSetupFailed ||
        (state_.playerReady && entry_.readySessionId == state_.sessionId &&
         !playerDeathRestartPending_)) {
        // A failed setup is not repeated by the step. A ready mark counts just for the session
        // that set it: with readySessionId 4 and sessionId 5 the setup runs again, as it does when
        // a death restart is pending.
        return;
    }
    ApplyPlayerSetup(player);
}

// Queues the whole countdown at once instead of letting each second queue the next. The ticks only
// draw; the finish task alone moves the entry on, so its id decides whether the countdown counts
// as started.
void PreAimModule::ScheduleEntryCountdownTasks(const players::PlayerRef& player) noexcept {
    players::PlayerService* service = bindings_.players;
    std::string ignored;
    bool alive = false;
    std::uint8_t team = 0;
    // Besides refusing a second countdown, this asks for life and team again, and a missing HUD
    // also ends it here. The error texts are dropped because the pending probe comes back anyway.
    if (!state_.sessionActive || entry_.entryCountdownScheduled || service == nullptr ||
        bindings_.hud == nullptr || service->IsBot(player) ||
        !service->IsAlive(player, alive, ignored) || !alive ||
        !service->GetTeam(player, team, ignored) || !players::IsPlayingTeam(team)) {
        return;
    }
    entry_.entryCountdownScheduled = true;
    // The player is taken before the preload, since PreloadEntryLoadout gives up unless he is the
    // training player.
    TakeTrainingPlayer(player);
    PreloadEntryLoadout(players::IdentityOf(player));
    TracePlayerEvent("module-entry-countdown-scheduled", {});
    // Raising the generation retires the tasks of an earlier countdown in the same session: a tick
    // that captured 4 finds 5 and returns.
    const std::uint64_t generation = ++entry_.entryGeneration;
    const std::uint64_t session = state_.sessionId;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    runtime::ScheduledTaskGroup& tasks = scope_.WallTasks();
    std::uint64_t end = 0;
    try {
        const std::string locale = payload_.locale.empty() ? std::string("en") : payload_.locale;
        // The number shown sets the delay: 3 gives (3 - 3) = 0 s, 2 gives 1 s and 1 gives 2 s. The
        // finish follows at 3 s, so the last number also stays for a full second.
        for (std::int32_t shown = kCountdownSeconds; shown > 0; --shown) {
            // The id is dropped because a tick that could not be queued costs one number on the
            // screen and nothing else.
            static_cast<void>(tasks.ScheduleQueued(
                (kCountdownSeconds - shown) * kCountdownStepNs,
                [this, identity, session, generation, locale, shown]() {
                    RunEntryCountdownTick(identity, session, generation, locale, shown);
                }));
        }
        end = tasks.ScheduleQueued(kCountdownSeconds * kCountdownStepNs,
                                   [this, identity, session, generation]() {
                                       FinishEntryCountdown(identity, session, generation);
                                   });
    } catch (const std::bad_alloc&) {
        end = 0;
    }
    // Zero means that no finish task exists, also when an allocation failed after some ticks were
    // queued. Clearing the flag silences those ticks, which test it, and lets the probe start a
    // new countdown.
    if (end == 0) {
        entry_.entryCountdownScheduled = false;
        ScheduleTrainingPlayerReadyProbe(kProbeRetryNs);
    }
}

// ---- Countdown ----------------------------------------------------------------------------------

bool PreAimModule::IsEntryCountdownCurrent(std::uint64_t session_id,
                                           std::uint64_t entry_generation) const noexcept {
    // switchedModule is part of the test because the finish clears it: a task running after the
    // countdown has ended is turned away even though session and generation still match.
    return state_.sessionActive && state_.sessionId == session_id &&
           entry_.entryGeneration == entry_generation && entry_.switchedModule;
}

// Returns false both for a failed query and for a plain no, such as a dead player or a bot. The
// caller therefore looks at the error text before using it.
bool PreAimModule::IsLivePlayingHuman(const players::PlayerIdentity& player,
                                      std::string& error) noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !player.IsComplete() ||
        !service->ResolvePlayerObject(player, error).has_value()) {
        return false;
    }
    const players::PlayerRef ref{player.slot, player.sessionId};
    bool alive = false;
    std::uint8_t team = 0;
    return !service->IsBot(ref) && service->IsAlive(ref, alive, error) && alive &&
           service->GetTeam(ref, team, error) && players::IsPlayingTeam(team);
}

// Shows one number. It asks for neither life nor team, since the finish decides whether the entry
// may go on; a tick that cannot draw returns without touching the entry state.
void PreAimModule::RunEntryCountdownTick(const players::PlayerIdentity& player,
                                         std::uint64_t session_id, std::uint64_t entry_generation,
                                         std::string_view locale, std::int32_t seconds) noexcept {
    // 1.
    players::PlayerService* service = bindings_.players;
    // The flag is tested next to the generation because it goes false when the finish task could
    // not be queued, while the generation stays the same until another countdown starts.
    if (!IsEntryCountdownCurrent(session_id, entry_generation) || !entry_.entryCountdownScheduled ||
        service == nullptr || bindings_.hud == nullptr) {
        return;
    }
    // 2.
    std::string error;
    void* pawn = nullptr;
    bool valid = false;
    if (!player.IsComplete() || !service->ResolvePlayerObject(player, error).has_value() ||
        !service->CheckPlayerValidity(player, pawn, valid, error) || !valid ||
        service->IsBot(players::PlayerRef{player.slot, player.sessionId})) {
        return;
    }
    // 3. Every failure on the way is dropped: the next second shows its own text.
    try {
        std::string text;
        ShowModuleCountdown(text, bindings_.localizer, locale, std::to_string(seconds));
        // The fallback text contains U+2029, the Unicode paragraph separator, and a translation
        // may have breaks too, so they are replaced before the text reaches the HUD.
        training::ReplaceLineBreaks(text);
        static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(player.slot),
                                               ui::HudService::kCentreChannel, text, error));
    } catch (...) {
    }
}

// Fills the caller's string and returns that same string; printing is left to the tick. A
// translation is accepted only if it is neither empty nor the key itself, which is taken as a
// missing entry.
std::string& PreAimModule::ShowModuleCountdown(std::string& text, i18n::Localizer* localizer,
                                               std::string_view locale, std::string_view seconds) {
    if (localizer != nullptr) {
        try {
            const std::array<std::string_view, 1> args = {seconds};
            text = localizer->Format(locale, kCountdownKey, args);
            if (!text.empty() && text != kCountdownKey) {
                return text;
            }
        } catch (...) {
        }
    }
    // Assigning first removes whatever the localizer left behind, then the number goes after the
    // separator, as in the title followed by 3. An allocation failure here leaves the function and
    // is caught by the tick.
    text.assign(kCountdownFallback);
    text.append(seconds);
    return text;
}

void PreAimModule::FinishEntryCountdown(const players::PlayerIdentity& player,
                                        std::uint64_t session_id,
                                        std::uint64_t entry_generation) noexcept {
    // 1.
    if (!IsEntryCountdownCurrent(session_id, entry_generation)) {
        return;
    }
    // 2.
    entry_.entryCountdownScheduled = false;
    // The countdown flag is already down at this point, as every retry below needs: with it still
    // up, ScheduleEntryCountdownTasks would refuse the next countdown.
    if (bindings_.players == nullptr) {
        ScheduleTrainingPlayerReadyProbe(kProbeRetryNs);
        return;
    }
    // 3.
    std::string error;
    if (IsLivePlayingHuman(player, error)) {
        // With switchedModule down, the step called below passes over the respawn and countdown
        // branches and reaches the setup. If it stayed up, that call would begin another
        // countdown.
        entry_.switchedModule = false;
        entry_.entryRespawnRequested = false;
        entry_.entryCountdownScheduled = false;
        // Readiness is reset before the step, which returns without a setup if it finds a failed
        // or a current ready mark.
        ResetPlayerReadiness();
        ScheduleModuleEntryCountdown();
        return;
    }
    // 4.
    if (!error.empty()) {
        runtime::AssignErrorView(state_.entryStatusText, error);
    }
    // He is not fit to start, so switchedModule and the respawn request stay as they are. The
    // probe then waits for a team and a life and counts from 3 again, without a second respawn.
    ScheduleTrainingPlayerReadyProbe(kProbeRetryNs);
}

// ---- Ready probe --------------------------------------------------------------------------------

void PreAimModule::ScheduleTrainingPlayerReadyProbe(std::int64_t delay_ns) noexcept {
    // One probe is pending at a time and the first one wins: if a 1500 ms probe is waiting, a
    // request for 250 ms changes nothing.
    if (!state_.sessionActive || state_.playerReady || entry_.readyProbeTaskId != 0) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    try {
        entry_.readyProbeTaskId = scope_.WallTasks().ScheduleQueued(
            delay_ns, [this, session]() { RunTrainingPlayerReadyProbe(session); });
    } catch (const std::bad_alloc&) {
        entry_.readyProbeTaskId = 0;
    }
}

// The id is cleared before anything else because the step may ask for a probe itself, and a
// nonzero id would block that request.
void PreAimModule::RunTrainingPlayerReadyProbe(std::uint64_t session_id) noexcept {
    // 1, 2.
    entry_.readyProbeTaskId = 0;
    if (!state_.sessionActive || state_.sessionId != session_id || state_.playerReady) {
        return;
    }
    // 3.
    ScheduleModuleEntryCountdown();
    // Comes after the step because a respawn or a setup in it sets the player's
    // surfaceBoundSession_ entry to 0, which asks for a new binding.
    BindPlayerSurface();
    // 4.
    if (!state_.playerReady && !state_.playerSetupFailed) {
        ScheduleTrainingPlayerReadyProbe(trainingPlayer_.has_value() ? kProbeBoundNs
                                                                     : kProbeUnboundNs);
    }
}

// ---- Waiting and failing ------------------------------------------------------------------------

void PreAimModule::SetEntryWaitReason(std::string_view reason) noexcept {
    // Probes repeat the same reason many times, and this test keeps that to one trace line. A
    // successful setup clears the stored reason, so the same wait is traced again in a later
    // entry.
    if (reason == entry_.entryWaitReason) {
        return;
    }
    try {
        entry_.entryWaitReason.assign(reason);
        state_.entryStatusText.assign(reason);
    } catch (const std::bad_alloc&) {
        // Both texts are emptied together, so no older reason stays on show. The next call with
        // this reason then no longer matches and tries to store it again.
        entry_.entryWaitReason.clear();
        state_.entryStatusText.clear();
    }
    TracePlayerEvent(reason, {});
}

void PreAimModule::ReportPlayerSetupFailure(std::string_view error) noexcept {
    // 1, 2.
    ++entry_.setupFailures;
    // Both flags are set because they do different work: the probe and the step stop on
    // playerSetupFailed, while playerReady falls so that an earlier setup no longer counts.
    state_.playerReady = false;
    state_.playerSetupFailed = true;
    NotifyPublisherActivity();
    // 3.
    runtime::AssignErrorView(state_.entryStatusText, error.empty() ? kSetupFailedText : error);
    // 4.
    TracePlayerEvent("player-setup-failed", error);
    // 5.
    ShowHudText(kSetupFailedChat);
}

// ---- Setup and ready steps ----------------------------------------------------------------------

void PreAimModule::ApplyPlayerSetup(const players::PlayerIdentity& player) noexcept {
    // Teleports, arms and heals in that order and stops at the first piece that fails. Pieces
    // already done are not undone, so a failed health step leaves him on the start pose with his
    // weapons.
    players::PlayerService* service = bindings_.players;
    // 1.
    ++entry_.setupAttempts;
    const std::int64_t started = os::SteadyNowNs();
    std::string error;
    players::PlayerIdentity traced = player;
    // Reads error when it is called, not here, so each use must have filled error first.
    const auto fail = [&]() {
        TraceDuration("player-setup-failed", os::SteadyNowNs() - started, traced, kNoTarget,
                      "apply-training-player", true);
        ReportPlayerSetupFailure(error);
    };
    // Each timed piece: "player-setup-step", or "player-setup-step-failed" (always written).
    const auto step = [&](std::string_view reason, bool done, std::int64_t from) {
        // Hands done back unchanged, so that the call being timed can stand inside the if. Its
        // arguments are evaluated before this body runs, which is why the clock read here includes
        // the work.
        TraceDuration(done ? "player-setup-step" : "player-setup-step-failed",
                      os::SteadyNowNs() - from, traced, kNoTarget, reason, !done);
        return done;
    };
    // 2.
    const content::PreAimPractice* practice = SelectedPractice();
    if (service == nullptr || practice == nullptr) {
        runtime::AssignErrorView(error, kSetupNoPracticeText);
        return fail();
    }
    const players::PlayerRef ref{player.slot, player.sessionId};
    const players::PlayerSession* session =
        OnGameThread() ? service->GetSession(player.slot) : nullptr;
    // The identity must still match the bound player in slot and session, so somebody who has
    // since taken the slot is refused. Off the game thread session stays null, and the setup fails
    // here too.
    if (!trainingPlayer_.has_value() || trainingPlayer_->identity.slot != player.slot ||
        trainingPlayer_->identity.sessionId != player.sessionId || !player.IsComplete() ||
        session == nullptr || !session->registered || session->sessionId != player.sessionId ||
        service->IsBot(ref)) {
        runtime::AssignErrorView(error, kSetupNoPlayerText);
        return fail();
    }
    // 3.
    if (bindings_.engine != nullptr &&
        !bindings_.engine->SendDecalCleanup(static_cast<std::uint32_t>(player.slot), error)) {
        // Left-over decals do not hinder the training, so this failure is traced and the setup
        // goes on.
        TracePlayerEvent("round-decals-clear-failed", error);
    }
    // 4.
    std::int64_t from = os::SteadyNowNs();
    const content::PrefirePose& pose = practice->start_pose;
    if (!step("teleport",
              service->SnapViewAngles(ref, {pose.x, pose.y, pose.z},
                                      {pose.pitch, pose.yaw, pose.roll}, error),
              from)) {
        return fail();
    }
    // 5.
    from = os::SteadyNowNs();
    if (!step("loadout", ApplyOrReusePreloadedLoadout(player, error), from)) {
        return fail();
    }
    // 6.
    from = os::SteadyNowNs();
    if (!step("set-health",
              service->SetHealth(player, static_cast<std::int32_t>(state_.trainingPlayerHealth),
                                 error),
              from)) {
        return fail();
    }
    // 7.
    TraceDuration("player-setup", os::SteadyNowNs() - started, traced, kNoTarget, "complete", true);
    std::int32_t pawn = -1;
    // The handle is read after the pieces are applied, and without it he is not marked ready, even
    // though the completed duration has just been traced.
    if (!service->GetPawnHandle(ref, pawn, error)) {
        ReportPlayerSetupFailure(error);
        return;
    }
    entry_.readyPawnHandle = pawn;
    // Ties the ready mark to this session; the step compares it before it decides that no setup is
    // needed.
    entry_.readySessionId = state_.sessionId;
    state_.playerReady = true;
    state_.playerSetupFailed = false;
    NotifyPublisherActivity();
    state_.entryStatusText.clear();
    entry_.entryWaitReason.clear();
    ++entry_.setupsApplied;
    // A pending probe would find him ready and return, but its nonzero id would block a new probe
    // until then, so the task is cancelled and the id cleared together.
    if (entry_.readyProbeTaskId != 0) {
        scope_.WallTasks().Cancel(entry_.readyProbeTaskId);
        entry_.readyProbeTaskId = 0;
    }
    surfaceBoundSession_[static_cast<std::size_t>(player.slot)] = 0;
    TracePlayerEvent("player-setup-applied", {});
    RunPlayerReadySteps();
}

// Runs after the ready mark is set. Without a training player an empty identity is used, which
// serves the trace lines only.
void PreAimModule::RunPlayerReadySteps() noexcept {
    players::PlayerIdentity player =
        trainingPlayer_.has_value() ? trainingPlayer_->identity : players::PlayerIdentity{};
    // Runs the piece at once and then writes its duration. No result is looked at, so trouble in
    // one step does not keep the next from running.
    const auto timed = [this, &player](std::string_view reason, auto&& run) {
        const std::int64_t from = os::SteadyNowNs();
        run();
        TraceDuration("player-ready-step", os::SteadyNowNs() - from, player, kNoTarget, reason,
                      false);
    };
    // The clean-up pass decides itself whether this map generation is due: marking it here
    // would make it refuse the generation it is asked to clean.
    timed("map-breakables", [this]() { ScheduleMapBreakablePasses(); });
    timed("scene", [this]() { BuildGuideLine(); });
    timed("ensure-bots-ready", [this]() { EnsureTrainingBotsReady("ensure-bots-ready"); });
    timed("hud", [this]() { EnsureCycleHudRefresh(); });
}

}  // namespace vorelix::preaim
