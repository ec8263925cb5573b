// SniperModule: the training player's entry and input. The player ready probe waits (every
// 250 ms) for a human on T or CT; on a fresh start or a module switch it respawns him once and
// counts 3, 2, 1 with his equipment preloaded, otherwise it hands him to the staged path
// preparation. The bot ready probe starts the bot's side once the player is ready. The input
// binding makes the user-command slots observe the player's movement services; the slots latch a
// new movement key press while the round is ready and the 2-tick input drain takes the latch.
// Every task lives on the scope's groups and carries the session id (the countdown also its
// generation), so those of an earlier session or countdown do nothing.

#include <array>
#include <cinttypes>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sniper/sniper_input_latch.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "training/drills/line_breaks.h"
#include "training/drills/localized_text.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::sniper {
namespace {

// Delays are in nanoseconds: 250'000'000 is a quarter of a second and 1'000'000'000 a full one.
// The countdown multiplies its step by 0, 1, 2 and 3.
constexpr std::int64_t kEntryProbeDelayNs = 250'000'000;
constexpr std::int64_t kEntryCountdownStepNs = 1'000'000'000;
constexpr std::int32_t kEntryCountdownSeconds = 3;
// A latched key press waits for the next drain, so this is the longest delay between press and
// reaction: two ticks, about 31 ms at 64 ticks a second.
constexpr std::uint32_t kEntryInputDrainTicks = 2;

constexpr std::string_view kEntryProbeReason = "player-ready-probe";
constexpr std::string_view kEntryBotProbeReason = "bot-ready-probe";
constexpr std::string_view kEntryNoScenarioText = "Sniper has no active scenario.";
constexpr std::string_view kEntryWaitingHumanText =
    "Sniper waiting for a real player to join the server.";
constexpr std::string_view kEntryWaitingHumanProgress =
    "[Sniper] Scenario loaded; waiting for a real player.";
constexpr std::string_view kEntryWaitingTeamText = "Sniper waiting for a playable team.";
constexpr std::string_view kEntryWaitingTeamProgress =
    "[Sniper] Bound to player; waiting for team selection.";
constexpr std::string_view kEntryWaitingSpawnProgress = "[Sniper] Waiting for player spawn.";
constexpr std::string_view kEntryPlayerSetupFailedText = "Sniper player setup failed.";
constexpr std::string_view kEntryBotSchedulingFailedText =
    "Sniper bot preparation scheduling failed.";
constexpr std::string_view kEntryBotSetupFailedText = "Sniper bot setup failed.";
constexpr std::string_view kEntryPathStartFailedText = "Sniper path start failed.";
constexpr std::string_view kEntryTeamFieldText =
    "Controller.Pawn team Schema field is unavailable.";
constexpr std::string_view kEntryIncompleteIdentityText =
    "PlayerObject lookup requires a complete current PlayerIdentity.";
constexpr std::string_view kEntryNoMovementServicesText =
    "Sniper could not resolve player MovementServices.";
constexpr std::string_view kEntryInputNeedsLivePlayerText =
    "Sniper input binding requires an active live player.";
constexpr std::string_view kEntryCountdownKey = "sniper.hud.moduleCountdown";
constexpr std::string_view kEntryCountdownFallback = "Starting Sniper training\u2029{0}";

// The numbers rise with how far the player has come, from nobody there (8) to no team yet (10) to
// waiting for the spawn (12), so the shown progress moves forward as he joins.
constexpr std::int32_t kEntryProgressWaitingHuman = 8;
constexpr std::int32_t kEntryProgressWaitingTeam = 10;
constexpr std::int32_t kEntryProgressWaitingSpawn = 12;

// The team of the player's pawn; a failed read without its own text gets the field's.
bool ReadEntryPlayerTeam(players::PlayerService& service, const players::PlayerRef& player,
                         std::uint8_t& team, std::string& error) noexcept {
    if (service.GetTeam(player, team, error)) {
        return true;
    }
    runtime::AssignErrorIfEmpty(error, kEntryTeamFieldText);
    return false;
}

// Valid (its controller and pawn there), alive and on T or CT; `alive` says whether it lives
// when the question could be answered. Bots are not asked about.
bool CheckEntryPlayerOnTeam(players::PlayerService& service, const players::PlayerIdentity& player,
                            bool& alive, std::string& error) noexcept {
    // Cleared first because the chain below may stop before life is asked about. A false result
    // can still come with `alive` true, for a living player on no playing team. A true result with
    // `alive` false means a dead player on T or CT, which the ready probe answers with a respawn.
    alive = false;
    void* pawn = nullptr;
    bool valid = false;
    std::uint8_t team = 0;
    const players::PlayerRef ref{player.slot, player.sessionId};
    return service.CheckPlayerValidity(player, pawn, valid, error) && valid &&
           service.IsAlive(ref, alive, error) && ReadEntryPlayerTeam(service, ref, team, error) &&
           players::IsPlayingTeam(team);
}

// The carried player still registered with his session, valid, alive, human and on T or CT.
bool IsEntryPlayerLiveHuman(players::PlayerService& service, const players::PlayerIdentity& player,
                            std::string& error) noexcept {
    // An incomplete identity gets its own text here instead of being passed on to the lookups.
    if (!player.IsComplete()) {
        runtime::AssignErrorView(error, kEntryIncompleteIdentityText);
        return false;
    }
    if (!service.ResolvePlayerObject(player, error).has_value()) {
        return false;
    }
    bool alive = false;
    // A dead player, or a bot, gives false without this function adding a text, so `error` may be
    // empty on a no. FinishModuleEntryCountdown tests for that before it keeps the error.
    return CheckEntryPlayerOnTeam(service, player, alive, error) && alive &&
           !service.IsBot(players::PlayerRef{player.slot, player.sessionId});
}

// A ready probe 250 ms from now; `pending` is set while it is scheduled and left clear when it
// could not be.
template <typename Probe>
void ScheduleEntryProbe(runtime::ScheduledTaskGroup& tasks, bool& pending, Probe&& probe) noexcept {
    // `pending` has to refer to something that outlives this call, as the module's members do. It
    // is raised before the task is queued, so this line cannot overwrite the clearing that the
    // probe does when it runs.
    pending = true;
    std::uint64_t task = 0;
    try {
        task = tasks.ScheduleQueued(kEntryProbeDelayNs, std::forward<Probe>(probe));
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    // An id of 0 means no probe is coming. Leaving the flag up would make the schedulers return
    // early from then on and probing would stop for good.
    if (task == 0) {
        pending = false;
    }
}

std::string EntrySafeText(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

// The developer's line on how the probe handles a living player after the entry: kept as
// prepared ("reuse", `cached` null) or prepared again ("refresh", with what was kept of him).
void LogEntryPlayerSetup(players::PlayerService& service, const players::PlayerRef& player,
                         const content::SniperScenario& scenario, const content::SniperPath* path,
                         std::uint64_t round, const PreparedTrainingPlayerState* cached) noexcept {
    std::string ignored;
    std::int32_t pawn = -1;
    // A failed read is accepted here: the handle stays -1 and the line prints it as the unsigned
    // number 4294967295.
    static_cast<void>(service.GetPawnHandle(player, pawn, ignored));
    const std::int32_t user_id = service.GetUserId(player);
    try {
        const std::string scenario_id = EntrySafeText(scenario.id);
        const std::string path_id = EntrySafeText(path != nullptr ? path->id : std::string());
        if (cached == nullptr) {
            runtime::Log::Printf(
                "[VORELIX] sniper-dev player-setup action=reuse slot=%d userId=%d scenario=%s "
                "path=%s reason=%.*s pawn=%u roundGen=%llu\n",
                player.slot, user_id, scenario_id.c_str(), path_id.c_str(),
                static_cast<int>(kEntryProbeReason.size()), kEntryProbeReason.data(),
                static_cast<unsigned>(pawn), static_cast<unsigned long long>(round));
            return;
        }
        players::PlayerVector origin{};
        static_cast<void>(service.GetPosition(player, origin, ignored));
        // The scenario's spawn point is printed beside the player's present origin, so the line
        // shows how far he stands from where he should be. An origin that could not be read is
        // printed as zeros.
        const std::array<float, 3>& target = scenario.playerSpawn.position;
        const std::string cached_scenario = EntrySafeText(cached->scenarioId);
        const std::string cached_path = EntrySafeText(cached->pathId);
        runtime::Log::Printf(
            "[VORELIX] sniper-dev player-setup action=refresh slot=%d userId=%d scenario=%s "
            "path=%s reason=%.*s pawn=%u cachedScenario=%s cachedPath=%s cachedPawn=%u "
            "origin=(%.2f %.2f %.2f) target=(%.2f %.2f %.2f) roundGen=%llu cachedRoundGen=%llu\n",
            player.slot, user_id, scenario_id.c_str(), path_id.c_str(),
            static_cast<int>(kEntryProbeReason.size()), kEntryProbeReason.data(),
            static_cast<unsigned>(pawn), cached_scenario.c_str(), cached_path.c_str(),
            static_cast<unsigned>(cached->pawnHandle), static_cast<double>(origin[0]),
            static_cast<double>(origin[1]), static_cast<double>(origin[2]),
            static_cast<double>(target[0]), static_cast<double>(target[1]),
            static_cast<double>(target[2]), static_cast<unsigned long long>(round),
            static_cast<unsigned long long>(cached->roundNumber));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the developer misses it.
    }
}

}  // namespace

// ---- Probe scheduling ---------------------------------------------------------------------------

void SniperModule::ScheduleTrainingPlayerReadyProbe() noexcept {
    // The pending flag keeps the callers in this file from piling up probes: however many ask
    // within the 250 ms, one is waiting.
    if (!state_.active || playerReadyProbePending_) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    ScheduleEntryProbe(scope_.WallTasks(), playerReadyProbePending_, [this, session]() {
        // The flag is lowered before the session is compared, so a probe left from an earlier
        // session still frees it. It also has to be down before the probe runs, because the probe
        // may schedule its own successor.
        playerReadyProbePending_ = false;
        if (state_.active && state_.sessionId == session) {
            ProbeTrainingPlayerReady();
        }
    });
}

void SniperModule::ScheduleTrainingBotReadyProbe() noexcept {
    if (!state_.active || botReadyProbePending_) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    // This task does not touch the pending flag itself: ProbeTrainingBotReady lowers it as its
    // first step and compares the session there too.
    ScheduleEntryProbe(scope_.WallTasks(), botReadyProbePending_,
                       [this, session]() { ProbeTrainingBotReady(session); });
}

// ---- The player ready probe ---------------------------------------------------------------------

void SniperModule::ProbeTrainingPlayerReady() noexcept {
    // 1. The flows that hold the player off schedule their own probe.
    if (!state_.active || roundTransitionPending_ ||
        state_.roundState == SniperRoundState::kRestartScheduled || pathPreparationActive_) {
        return;
    }
    // 2.
    const content::SniperScenario* scenario = ActiveScenario();
    // A missing scenario is recorded as a failure and ends the probing. Unlike the waits for a
    // human, a team or a spawn, this exit schedules no further probe.
    if (scenario == nullptr) {
        RecordPlayerSetupFailure(kEntryNoScenarioText);
        return;
    }
    // 3.
    players::PlayerIdentity player;
    std::string error;
    // An empty error means that nobody suitable is there yet, which is an ordinary wait. A text
    // means that the lookup itself went wrong, which is recorded as a setup failure. Both cases
    // look again in 250 ms.
    if (!ResolveTrainingPlayer(player, error)) {
        if (!error.empty()) {
            RecordPlayerSetupFailure(error);
        } else {
            runtime::AssignErrorView(state_.lastPlayerError, kEntryWaitingHumanText);
        }
        PublishProgress(kEntryProgressWaitingHuman, kEntryWaitingHumanProgress);
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 4.
    players::PlayerService* const service = bindings_.players;
    const players::PlayerRef ref{player.slot, player.sessionId};
    bool alive = false;
    // A false answer covers a player without a playing team as well as a validity, life or team
    // read that failed, and all of them are shown as waiting for a team. Being dead does not end
    // up here, since `alive` is handled separately below.
    if (service == nullptr || !CheckEntryPlayerOnTeam(*service, player, alive, error)) {
        state_.playerReady = false;
        runtime::AssignErrorView(state_.lastPlayerError, kEntryWaitingTeamText);
        PublishProgress(kEntryProgressWaitingTeam, kEntryWaitingTeamProgress);
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 5.
    if (pendingEntryCountdown_ && !entryRespawnRequested_) {
        // During the entry a living player is respawned as well, so that he begins from a fresh
        // spawn. The flag makes it happen once: the next probe finds it set and goes on to the
        // life check and the countdown. He is bound as not ready, so nothing takes him for
        // prepared meanwhile.
        entryRespawnRequested_ = true;
        BindTrainingPlayer(player, false);
        error.clear();
        if (service->Respawn(ref, error)) {
            PublishProgress(kEntryProgressWaitingSpawn, kEntryWaitingSpawnProgress);
            LogEvent("module-entry-respawn", "requested");
            ScheduleTrainingPlayerReadyProbe();
            return;
        }
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
        }
        // After a failed request a dead player gets the flag lowered, so the block for dead
        // players below asks again in this same probe. A living player keeps it and goes on to the
        // countdown where he stands.
        if (!alive) {
            entryRespawnRequested_ = false;
        }
        LogEvent("module-entry-respawn-failed", error);
    }
    // 6.
    if (!alive) {
        state_.playerReady = false;
        // The equipment record and the preparation belong to the life that has ended. Keeping them
        // could let the next pawn pass for one already equipped and prepared.
        trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
        preparedPlayer_.reset();
        bool respawn = true;
        if (pendingEntryCountdown_) {
            // During the entry the request is held back once one has been made, so the following
            // probes just wait for the spawn. Outside the entry each probe that finds the player
            // dead asks for a respawn.
            respawn = !entryRespawnRequested_;
            entryRespawnRequested_ = true;
        }
        error.clear();
        if (respawn && !service->Respawn(ref, error) && !error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
        }
        PublishProgress(kEntryProgressWaitingSpawn, kEntryWaitingSpawnProgress);
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 7.
    if (!pendingEntryCountdown_) {
        const content::SniperPath* const path = ActivePath();
        // A player who still matches his preparation is kept as he is and marked ready at once,
        // without a new setup. What is left then is the bot's side, probed when the bot is not
        // ready or the round is still preparing.
        if (path != nullptr && CanPreserveTrainingPlayer(player, *scenario)) {
            BindTrainingPlayer(player, true);
            if (bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled) {
                LogEntryPlayerSetup(*service, ref, *scenario, path, roundNumber_, nullptr);
            }
            if (!state_.managedBotReady || state_.roundState == SniperRoundState::kPreparing) {
                ScheduleTrainingBotReadyProbe();
            }
            return;
        }
        // `path` may be null here, which the log helper accepts and prints as "none". The line is
        // written before the new preparation, while the old one can still be compared with the
        // player.
        if (preparedPlayer_.has_value() && bindings_.diagnostics != nullptr &&
            bindings_.diagnostics->enabled) {
            LogEntryPlayerSetup(*service, ref, *scenario, path, roundNumber_, &*preparedPlayer_);
        }
        error.clear();
        // The staged preparation is tried first, and the || lets the synchronous one step in when
        // it was not queued. Whichever accepts takes over the flow, so the probe ends without
        // scheduling another.
        if (QueueActivePathPreparation(player, kEntryProbeReason, std::nullopt, error) ||
            PrepareActivePathSync(player, kEntryProbeReason, std::nullopt)) {
            return;
        }
        if (state_.lastPlayerError.empty()) {
            RecordPlayerSetupFailure(kEntryPlayerSetupFailedText);
        } else {
            // The text is moved into a local because the method called next may write to the same
            // member: a view into that member could change while it is being read.
            const std::string detail = std::move(state_.lastPlayerError);
            RecordPlayerSetupFailure(detail);
        }
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 8.
    if (entryCountdownRunning_ || service->IsBot(ref)) {
        // With a countdown already running its own last task carries the flow on, so a second one
        // must not start beside it.
        return;
    }
    if (!CheckEntryPlayerOnTeam(*service, player, alive, error) || !alive) {
        return;
    }
    entryCountdownRunning_ = true;
    BindTrainingPlayer(player, false);
    // Equipment preload: the setup after the entry finds the weapons already given.
    std::int32_t pawn_handle = -1;
    // The pawn handle is read and looked up first because the equipment record is tied to that
    // pawn. Equipping early is a help, not a condition: when it is skipped or fails, the countdown
    // is still scheduled.
    if (bindings_.loadout != nullptr && service->GetPlayerPawnHandle(ref, pawn_handle, error) &&
        service->LookupEntity(pawn_handle)) {
        training::TrainingPlayerLoadout given;
        error.clear();
        if (bindings_.loadout->GiveLoadout(*service, player, kName, training::WeaponSlot::kPrimary,
                                           {}, given, error)) {
            // The record names the player and the pawn together with what was given, so a later
            // setup can tell this pawn's equipment from that of a pawn spawned afterwards.
            trainingPlayerLoadout_.Assign(player, pawn_handle, given);
            SyncLoadoutChoice();
            LogEvent("module-entry-loadout-preloaded", {});
            if (given.knifeSubclassDegraded) {
                LogEvent("module-entry-loadout-knife-subclass-degraded", given.knifeSubclassError);
            }
        } else {
            // After a failed attempt the record is emptied, since it may otherwise still describe
            // an earlier pawn and make a later setup skip weapons that are not there.
            trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
            LogEvent("module-entry-loadout-preload-failed", error);
        }
    }
    ScheduleModuleEntryCountdown(player);
}

void SniperModule::BindTrainingPlayer(const players::PlayerIdentity& player, bool ready) noexcept {
    // The identity is rebuilt from slot and session id with -1 in its middle field, and the
    // published copy is taken from the rebuilt one, so both name the player in the same form.
    // `ready` is the caller's word; nothing is checked here.
    hasTrainingPlayer_ = true;
    trainingPlayer_ = players::PlayerIdentity{player.slot, -1, player.sessionId};
    state_.playerBound = true;
    state_.playerReady = ready;
    state_.publishedPlayer = trainingPlayer_;
}

// ---- The module entry countdown -----------------------------------------------------------------

void SniperModule::ScheduleModuleEntryCountdown(const players::PlayerIdentity& player) noexcept {
    // 1.
    runtime::Log::Printf(
        "[VORELIX] SniperTraining module entry countdown scheduled slot=%d seconds=%d\n",
        player.slot, kEntryCountdownSeconds);
    LogEvent("module-entry-countdown", "scheduled");
    // 2.
    const std::uint64_t generation = ++entryCountdownGeneration_;
    // The raised generation cuts off the tasks of an earlier countdown within the same session,
    // which the session id alone could not do. Both numbers are copied into the tasks and compared
    // when they run.
    const std::uint64_t session = state_.sessionId;
    const players::PlayerIdentity identity{player.slot, -1, player.sessionId};
    runtime::ScheduledTaskGroup& tasks = scope_.WallTasks();
    std::uint64_t end = 0;
    try {
        // The locale is resolved once and copied into the tasks that show the numbers, so the
        // whole countdown speaks one language.
        const std::string locale = ResolveLocale(payload_);
        // 3. A shown number missed for want of memory is not retried; the entry task is.
        for (std::int32_t n = 0; n < kEntryCountdownSeconds; ++n) {
            // With three seconds, n = 0 shows 3 at once, n = 1 shows 2 after one second and n = 2
            // shows 1 after two. The finishing task below runs after three seconds, when the 1 has
            // been up for its full second.
            const std::int32_t seconds = kEntryCountdownSeconds - n;
            static_cast<void>(tasks.ScheduleQueued(
                n * kEntryCountdownStepNs,
                [this, session, generation, identity, seconds, locale]() {
                    ShowModuleEntryCountdown(session, generation, identity, seconds, locale);
                }));
        }
        // 4.
        end = tasks.ScheduleQueued(kEntryCountdownSeconds * kEntryCountdownStepNs,
                                   [this, session, generation, identity]() {
                                       FinishModuleEntryCountdown(session, generation, identity);
                                   });
    } catch (const std::bad_alloc&) {
        end = 0;
    }
    // Without the finishing task the countdown would run forever, so it is called off. Numbers
    // already queued then find the running flag down and show nothing, and the new probe can start
    // another countdown, since the entry is still pending.
    if (end == 0) {
        entryCountdownRunning_ = false;
        ScheduleTrainingPlayerReadyProbe();
    }
}

void SniperModule::ShowModuleEntryCountdown(std::uint64_t session_id, std::uint64_t generation,
                                            const players::PlayerIdentity& player,
                                            std::int32_t seconds,
                                            const std::string& locale) noexcept {
    // 1.
    players::PlayerService* const service = bindings_.players;
    // The running flag is tested beside the generation because a countdown can be called off
    // without a new one having raised the number yet.
    if (!state_.active || state_.sessionId != session_id || !pendingEntryCountdown_ ||
        !entryCountdownRunning_ || generation != entryCountdownGeneration_ || service == nullptr) {
        return;
    }
    // 2. Every failed lookup ends the task silently.
    std::string ignored;
    if (!player.IsComplete()) {
        return;
    }
    const std::optional<players::PlayerRef> ref = service->ResolvePlayerObject(player, ignored);
    void* pawn = nullptr;
    bool valid = false;
    // Returning here skips one number and does not stop the countdown. Whether the player may go
    // on is decided once, at the end, by FinishModuleEntryCountdown.
    if (!ref.has_value() || !service->CheckPlayerValidity(player, pawn, valid, ignored) || !valid ||
        service->IsBot(*ref)) {
        return;
    }
    // 3.
    try {
        // `args` holds a view of this string, so the string has to stay alive until the template
        // has been filled.
        const std::string number = std::to_string(seconds);
        const std::array<std::string_view, 1> args = {number};
        std::string text = training::FormatLocalizedTemplate(
            bindings_.localizer, locale, kEntryCountdownKey, args, kEntryCountdownFallback);
        training::ReplaceLineBreaks(text);
        SendCenterText(player.slot, text);
    } catch (const std::bad_alloc&) {
        // Out of memory for the text: the next second shows its own.
    }
}

void SniperModule::FinishModuleEntryCountdown(std::uint64_t session_id, std::uint64_t generation,
                                              const players::PlayerIdentity& player) noexcept {
    // 1.
    if (!state_.active || state_.sessionId != session_id ||
        generation != entryCountdownGeneration_ || !pendingEntryCountdown_) {
        return;
    }
    // 2.
    entryCountdownRunning_ = false;
    // 3.
    players::PlayerService* const service = bindings_.players;
    // The running flag is already down at this point, so whichever way the method ends, the next
    // probe is free to start a new countdown.
    if (service == nullptr) {
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 4, 5. The probe now takes the step after the entry.
    std::string error;
    if (IsEntryPlayerLiveHuman(*service, player, error)) {
        // Both flags must be cleared before the probe is called: with the entry still pending it
        // would start another countdown instead of preparing the path. The call is direct, so the
        // player does not wait another 250 ms after the 1.
        pendingEntryCountdown_ = false;
        entryRespawnRequested_ = false;
        ProbeTrainingPlayerReady();
        return;
    }
    // 6. The countdown stays pending: the bot ready probe keeps waiting, and a living player
    // gets a new countdown from the probe.
    if (!error.empty()) {
        // The reason is kept as the last player error for whoever reads the state. The respawn
        // flag is left as it is, so a player who got his entry respawn is not given a second one
        // for the same entry.
        runtime::AssignErrorView(state_.lastPlayerError, error);
    }
    ScheduleTrainingPlayerReadyProbe();
}

// ---- The bot ready probe ------------------------------------------------------------------------

void SniperModule::ProbeTrainingBotReady(std::uint64_t session_id) noexcept {
    // 1.
    botReadyProbePending_ = false;
    // 2. The entry, a transition, a restart or a preparation under way: their flows schedule
    // the next probe.
    players::PlayerService* const service = bindings_.players;
    if (!state_.active || state_.sessionId != session_id || service == nullptr ||
        pendingEntryCountdown_ || entryCountdownRunning_ || roundTransitionPending_ ||
        state_.roundState == SniperRoundState::kRestartScheduled || pathPreparationActive_) {
        return;
    }
    // 3.
    const content::SniperPath* const path = ActivePath();
    // The path may be chosen a moment later, so this is a wait and not a failure: the state says
    // the bot is still to be provided and the probe returns in 250 ms.
    if (path == nullptr) {
        state_.botProvisionPending = true;
        ScheduleTrainingBotReadyProbe();
        return;
    }
    // 4, 5.
    players::PlayerIdentity player;
    std::string error;
    bool alive = false;
    // The bot's side needs a living player on T or CT. Both probes are scheduled: the player's
    // probe brings him back into shape, and the bot's probe returns to see whether that has
    // worked. The pending flags keep either from being queued twice.
    if (!ResolveTrainingPlayer(player, error) ||
        !CheckEntryPlayerOnTeam(*service, player, alive, error) || !alive) {
        state_.botProvisionPending = true;
        ScheduleTrainingPlayerReadyProbe();
        ScheduleTrainingBotReadyProbe();
        return;
    }
    // 6.
    if (pathPreparationQueue_.IsBound()) {
        error.clear();
        // Once the queue accepts, the staged preparation owns the flow and no probe is scheduled
        // here. A refusal is recorded as a bot failure and tried again on the next probe.
        if (QueueBotPathPreparation(player, kEntryBotProbeReason, error)) {
            return;
        }
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastBotError, error);
        }
        if (state_.lastBotError.empty()) {
            RecordBotSetupFailure(kEntryBotSchedulingFailedText);
        } else {
            const std::string detail = std::move(state_.lastBotError);
            RecordBotSetupFailure(detail);
        }
        ScheduleTrainingBotReadyProbe();
        return;
    }
    // 7. Without the queue, one step at once.
    const auto fail = [this](std::string_view fallback) {
        // A text left by the step that failed says more than the general one, so `fallback` is
        // used when there is none. The text is moved to a local first, because the method that
        // records it may write to that same member.
        if (state_.lastBotError.empty()) {
            RecordBotSetupFailure(fallback);
        } else {
            const std::string detail = std::move(state_.lastBotError);
            RecordBotSetupFailure(detail);
        }
        ScheduleTrainingBotReadyProbe();
    };
    players::PlayerIdentity bot;
    // Success here does not yet mean a bot that can play: the flag and the identity are tested
    // next, and the round starts when both are complete.
    if (!EnsureTrainingBot(player, *path, kEntryBotProbeReason, &bot, true)) {
        fail(kEntryBotSetupFailedText);
        return;
    }
    if (!state_.managedBotReady || !bot.IsComplete()) {
        return;  // the bot's own flow goes on once the game has acted
    }
    const players::PlayerRef player_ref{player.slot, player.sessionId};
    const players::PlayerRef bot_ref{bot.slot, bot.sessionId};
    // After a change of scenario the round opens with a freeze; otherwise it becomes ready
    // directly. Both can fail, and then the probe tries again.
    const bool started =
        scenarioChanged_ ? StartRoundFreeze(player_ref, bot_ref, path, kEntryBotProbeReason)
                         : MakeRoundReadyWithoutFreeze(player_ref, bot_ref, kEntryBotProbeReason);
    if (!started) {
        fail(kEntryPathStartFailedText);
    }
}

// ---- Input binding, drain and the user-command slots
// ---------------------------------------------

bool SniperModule::BindTrainingPlayerInput(const players::PlayerRef& player,
                                           std::string& error) noexcept {
    error.clear();
    const auto unbind = [this]() {
        // The slots compare against these atomics, possibly from another thread. A key of 0
        // matches no command, because the slots refuse 0 outright, so clearing it stops the
        // observation. The arm is updated last, once the state already says unbound.
        input_.movementServices.store(nullptr);
        input_.inputKey.store(0);
        input_.lastButtons.store(0);
        state_.inputBound = false;
        UpdateMovementArm();
    };
    // 1.
    players::PlayerService* const service = bindings_.players;
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // The out values of the validity and life checks are tested as well as their results, since a
    // call may succeed and answer no. Their texts go to `ignored`: the caller gets the general
    // text at the end instead.
    if (state_.active && service != nullptr && !service->IsBot(player) && player.slot >= 0 &&
        service->CheckPlayerValidity(players::IdentityOf(player), pawn, valid, ignored) && valid &&
        service->IsAlive(player, alive, ignored) && alive) {
        void* movement_services = nullptr;
        if (service->GetMovementServices(player, movement_services, error) &&
            movement_services != nullptr) {
            input_.movementServices.store(movement_services);
            // The key is the numeric address of the movement services, which is what the slots
            // receive as `pawn`. The remembered buttons start at 0 so that keys seen under an
            // earlier binding do not carry over to this one.
            input_.inputKey.store(reinterpret_cast<std::uint64_t>(movement_services));
            input_.lastButtons.store(0);
            state_.inputBound = true;
            state_.lastPlayerError.clear();
            UpdateMovementArm();
            return true;
        }
        unbind();
        runtime::AssignErrorIfEmpty(error, kEntryNoMovementServicesText);
        return false;
    }
    // 2.
    unbind();
    runtime::AssignErrorView(error, kEntryInputNeedsLivePlayerText);
    return false;
}

void SniperModule::ScheduleInputDrain() noexcept {
    // The drain is one repeating task, not a chain, so it needs scheduling once per session.
    if (!state_.active || inputDrainScheduled_) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    std::uint64_t task = 0;
    try {
        task = scope_.TickTasks().ScheduleEveryTicks(kEntryInputDrainTicks,
                                                     [this, session]() { RunInputDrain(session); });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    // The flag follows the task id, so a failed attempt leaves it down and a later call can try
    // again.
    inputDrainScheduled_ = task != 0;
}

void SniperModule::RunInputDrain(std::uint64_t session_id) noexcept {
    // 1.
    if (!state_.active || state_.sessionId != session_id) {
        return;
    }
    // 2.
    if (crouchInput_.armed && crouchInput_.failed) {
        // A failed crouch input ends the round through a transition. Returning before the latch is
        // looked at keeps a key press from starting the movement of a round that is being given
        // up.
        ScheduleRoundTransition(false, kTargetStateInvalidText.key,
                                "point-path-crouch-input-failed", false);
        return;
    }
    // 3. A press latched in any other round state is dropped.
    state_.commandCountAtArm = input_.commandCount.load();
    // The latch must be the first operand: taking it clears it in any round state. Asked the other
    // way round, a press made during preparation would stay latched and start the movement as soon
    // as the round became ready.
    if (TakeSniperMovementLatch(input_) && state_.roundState == SniperRoundState::kReady) {
        ++state_.movementStarts;
        StartMovementCountdown();
    }
}

bool SniperModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    // The test for 0 is needed because an unbound module holds the key 0, which would otherwise
    // match a command that came without an address.
    return pawn != 0 && pawn == input_.inputKey.load();
}

// Off the game thread as well: only the latch's atomics and the boundary service (prepared
// before any session and kept until Shutdown) are touched.
void SniperModule::ObserveUserCmdSnapshot(std::uint64_t pawn,
                                          const movement::UserCmdSnapshot& snapshot) {
    // 1.
    if (pawn == 0 || pawn != input_.inputKey.load()) {
        // The same comparison as in WantsUserCmdSnapshot is made again, because the binding can
        // change on the game thread between the two calls.
        return;
    }
    // The boundary first: the key is the player's movement services.
    if (bindings_.boundary != nullptr) {
        // The key was made from the pointer to the player's movement services in
        // BindTrainingPlayerInput, so the cast gives that pointer back. This happens before the
        // buttons are recorded, whether or not the latch is armed.
        bindings_.boundary->ConstrainPlayer(kName, reinterpret_cast<void*>(pawn), snapshot);
    }
    // Counted, buttons swapped in, a new movement key press latched while armed.
    static_cast<void>(RecordSniperUserCommand(input_, snapshot.buttons[0]));
}

}  // namespace vorelix::sniper
