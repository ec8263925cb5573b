// The Nades training player: binding the first human, resolving him and binding his input, the
// availability checks that publish what the module waits for, the module-entry respawn and
// loadout, and the lineup marker toggle.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nades/core/nades_module.h"
#include "nades/tools/nades_text.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::nades {
namespace {

// Keeps one human player tied to the module and brings him from joining the server to holding the
// entry loadout with his input bound. The binding in ctx_.trainingPlayer is a slot plus session
// id, which ResolveTrainingPlayer checks against the live player on each call and moves to another
// human when it no longer holds. RefreshPlayerAvailability walks the conditions in order (human,
// team, entry respawn, alive, loadout, input) and returns at the first unmet one, publishing what
// it waits for. Queued refreshes bring control back to it, and they check the session id before
// acting. The entry steps share the pending and applied flags of ctx_.entryLoadout, and the marker
// steps share clusterMarkersPending and grenadeMarkersShown.
constexpr std::string_view kNoTrainingPlayerText = "Nades has no bound training player.";
constexpr std::string_view kTrainingPlayerStaleText =
    "PlayerObject lookup rejected a stale or replaced player.";
constexpr std::string_view kTrainingPlayerIncompleteText =
    "PlayerObject lookup requires a complete current PlayerIdentity.";
constexpr std::string_view kTrainingPlayerRefreshFailedText =
    "Nades training player refresh failed.";
constexpr std::string_view kTrainingPlayerUnavailableText = "Nades training player is unavailable.";
constexpr std::string_view kInputServicesMissingText =
    "Nades could not resolve player MovementServices.";
constexpr std::string_view kInputNeedsLivePlayerText =
    "Nades input binding requires an active live player.";

constexpr std::string_view kMarkerDataNotReadyText = "Nades grenade point data is not ready.";
constexpr std::string_view kMarkerBuildFailedText = "Nades cluster markers could not be created.";

// The progress the availability checks publish while they wait for the player.
constexpr std::int32_t kWaitingHumanProgress = 8;
// The values rise in the order in which RefreshPlayerAvailability tests the conditions: 8 without
// a human, 10 without a playing team, 12 before the spawn. A requested entry respawn publishes 12
// as well.
constexpr std::int32_t kWaitingTeamProgress = 10;
constexpr std::int32_t kWaitingSpawnProgress = 12;

constexpr std::int64_t kAvailabilityNsPerMs = 1'000'000;
// No delay is longer than the wall clock's nanoseconds can count.
constexpr std::uint64_t kMaxAvailabilityDelayMs =
    std::numeric_limits<std::int64_t>::max() / kAvailabilityNsPerMs;
// A life-cycle event is looked at two ticks later, and once more 64 ms after that while the
// player is not usable; a respawn or a refused loadout is looked at again after 250 ms.
constexpr std::uint32_t kLifecycleRefreshTicks = 2;
// Also the delay of the fallback timer when the two-tick task could not be queued.
constexpr std::uint64_t kLifecycleRecheckMs = 64;
constexpr std::uint64_t kLoadoutRetryMs = 250;

}  // namespace

// ---- Binding ------------------------------------------------------------------------------------

void NadesModule::BindFirstHumanPlayer() noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || ctx_.trainingPlayer.bound) {
        return;
    }
    std::vector<players::PlayerRef> listed;
    std::string error;
    if (!players->ListPlayers(listed, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        return;
    }
    for (const players::PlayerRef& player : listed) {
        if (!players->IsHuman(player)) {
            continue;
        }
        void* pawn = nullptr;
        bool valid = false;
        if (players->CheckPlayerValidity(players::IdentityOf(player), pawn, valid, error) &&
            valid) {
            // The search ends here even if BindTrainingPlayer turns the player down, so callers
            // look at ctx_.trainingPlayer.bound afterwards rather than assume success.
            BindTrainingPlayer(player);
            return;
        }
    }
}

// Writes the binding and the status first and starts the entry work after that, because
// ModuleEntryRespawn and BindInputToMovementServices change the same records. A bot or a negative
// slot leaves the present binding untouched.
void NadesModule::BindTrainingPlayer(const players::PlayerRef& player) {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || player.slot < 0 || players->IsBot(player)) {
        return;
    }
    // A read that fails counts as dead, on no team and without a name.
    std::string error;
    bool alive = false;
    if (!players->IsAlive(player, alive, error)) {
        alive = false;
    }
    std::uint8_t team = 0;
    if (!players->GetTeam(player, team, error)) {
        team = 0;
    }
    std::string name;
    if (!players->GetPlayerName(player, name, error)) {
        name.clear();
    }
    const bool playing = alive && players::IsPlayingTeam(team);

    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    // The snapshot describes what one identity was given on one pawn, so a new binding must not
    // inherit the previous player's.
    binding.equipment = training::TrainingEquipmentSnapshot{};
    binding.identity = players::IdentityOf(player);
    binding.bound = true;
    NadesModuleStatus& status = ctx_.status;
    status.trainingPlayerBound = true;
    // A live player on a team is still not ready while the entry loadout is owed;
    // RefreshPlayerAvailability raises the flag once the loadout has been applied.
    status.trainingPlayerReady = !ctx_.entryLoadout.pending && playing;
    status.trainingPlayerName.swap(name);

    // With the entry still pending, the respawn comes first and the loadout follows from the later
    // refresh. Otherwise a playing player is equipped and bound at once. Errors are dropped here
    // because RefreshPlayerAvailability makes the same two calls and records their failures.
    if (ctx_.entryLoadout.pending) {
        ModuleEntryRespawn(player, "player-bound");
    } else if (playing) {
        std::string ignored;
        static_cast<void>(ApplyModuleEntryLoadout(player, ignored));
        static_cast<void>(BindInputToMovementServices(player, ignored));
    }
    ScheduleInputDrain();
}

// Clears the bound flag but does not itself clear binding.identity, so readers must test bound
// before they trust the identity. The input state and the running interaction go with the binding.
void NadesModule::UnbindTrainingPlayer() noexcept {
    CheckGameThread();
    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    binding.bound = false;
    binding.equipment = training::TrainingEquipmentSnapshot{};
    NadesModuleStatus& status = ctx_.status;
    status.trainingPlayerBound = false;
    status.trainingPlayerReady = false;
    status.trainingPlayerName.clear();
    ResetTrainingPlayerState();
    NotifyPublisherActivity();
}

void NadesModule::NotifyPublisherActivity() noexcept {
    if (ctx_.bindings.publisher == nullptr) {
        return;
    }
    // An exception that left this noexcept function would end the process, so it is swallowed
    // here.
    try {
        ctx_.bindings.publisher->NotifyActivity();
    } catch (...) {
        // The host's activity callback failing is its own affair.
    }
}

// Drops whatever belongs to the player's current activity: throw capture, active interaction,
// selected pose, key sequences and input binding. These go together so that the next player does
// not continue a throw or a key press begun by the previous one.
void NadesModule::ResetTrainingPlayerState() noexcept {
    ResetLiveThrowCapture();
    // The debug mode stays as the player set it.
    ClearActiveInteraction(false);
    navigation_.ctrlPressSequence.Reset();
    navigation_.selectedPose.reset();
    // The input binding: the bound movement services, the latched keys and the E press guard.
    ctx_.status.inputBound = false;
    // Goes with the inputBound flag above: the status must not report bound input once the
    // movement-services key is reset.
    ctx_.trainingPlayer.ResetInput();
    ctx_.inputEdges.Reset();
    navigation_.useIgnoredUntilNs = 0;
    projectileFollow_.CancelProjectileFollowHoldDelay();
}

// ---- Resolution and input -----------------------------------------------------------------------

std::optional<players::PlayerRef> NadesModule::ResolveTrainingPlayer(std::string& error) {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || players == nullptr) {
        return std::nullopt;
    }
    if (!ctx_.trainingPlayer.bound) {
        BindFirstHumanPlayer();
    }
    if (!ctx_.trainingPlayer.bound || !ctx_.trainingPlayer.identity.has_value()) {
        runtime::AssignErrorView(error, kNoTrainingPlayerText);
        status.trainingPlayerBound = false;
        status.trainingPlayerReady = false;
        return std::nullopt;
    }

    // The bound session in its slot, valid and human.
    const auto accept = [&](const players::PlayerRef& found) {
        void* pawn = nullptr;
        bool valid = false;
        std::string ignored;
        return players->CheckPlayerValidity(players::IdentityOf(found), pawn, valid, ignored) &&
               valid && !players->IsBot(found);
    };
    std::optional<players::PlayerRef> candidate;
    const players::PlayerIdentity bound = *ctx_.trainingPlayer.identity;
    // The slot range is tested before the lookup, and a session id of 0 counts as an incomplete
    // identity. Either failure leaves the candidate empty and leads to the rebinding below.
    if (bound.slot >= 0 && bound.slot < static_cast<std::int32_t>(kPlayerSlots) &&
        bound.sessionId != 0) {
        std::string lookup;
        const std::optional<players::PlayerRef> found =
            players->LookupPlayerBySlot(bound.slot, lookup);
        // A slot is reused after its player leaves, so the slot alone proves nothing. With slot 3
        // and session 41 bound, finding session 57 in slot 3 records the stale text and leaves the
        // candidate empty. A matching session that fails accept, or an empty slot, records no text
        // here.
        if (found.has_value() && found->sessionId == bound.sessionId) {
            if (accept(*found)) {
                candidate = found;
            }
        } else if (found.has_value()) {
            runtime::AssignErrorView(error, kTrainingPlayerStaleText);
        }
    } else {
        runtime::AssignErrorView(error, kTrainingPlayerIncompleteText);
    }

    if (!candidate.has_value()) {
        // The bound player is gone: the first human takes his place, if any.
        UnbindTrainingPlayer();
        // Works only after the unbinding above, since BindFirstHumanPlayer returns at once while a
        // player is bound.
        BindFirstHumanPlayer();
        if (!ctx_.trainingPlayer.bound || !ctx_.trainingPlayer.identity.has_value()) {
            // Keeps the stale or incomplete text if one was recorded, and uses the general one
            // otherwise.
            runtime::AssignErrorIfEmpty(error, kTrainingPlayerUnavailableText);
            return std::nullopt;
        }
        std::string lookup;
        const std::optional<players::PlayerRef> rebound =
            players->ResolvePlayerObject(*ctx_.trainingPlayer.identity, lookup);
        // The replacement passes the same validity and bot test as the original. There is one
        // replacement attempt per call: if it fails, the binding is dropped and the next call
        // starts again from the first human.
        if (!rebound.has_value() || !accept(*rebound)) {
            UnbindTrainingPlayer();
            runtime::AssignErrorIfEmpty(error,
                                        lookup.empty() ? kTrainingPlayerRefreshFailedText : lookup);
            return std::nullopt;
        }
        // The reason the former player was lost no longer matters once a replacement stands, and
        // callers copy a non-empty error into the status.
        error.clear();
        candidate = rebound;
    }

    bool alive = false;
    std::uint8_t team = 0;
    // A failed read here does not unbind. The player was just accepted, so the call gives nullopt
    // and withdraws readiness but keeps the binding for the next attempt.
    if (!players->IsAlive(*candidate, alive, error) || !players->GetTeam(*candidate, team, error)) {
        status.trainingPlayerReady = false;
        return std::nullopt;
    }
    std::string name;
    std::string ignored;
    if (players->GetPlayerName(*candidate, name, ignored)) {
        status.trainingPlayerName.swap(name);
    }
    status.trainingPlayerBound = true;
    status.trainingPlayerReady = alive && players::IsPlayingTeam(team);
    // Binds input only while no movement-services key is held, so repeated resolutions leave an
    // existing binding alone. A failure is noted in playerError and the player is still returned.
    if (status.trainingPlayerReady && ctx_.trainingPlayer.pawn == 0) {
        std::string input_error;
        if (!BindInputToMovementServices(*candidate, input_error) && !input_error.empty()) {
            runtime::AssignErrorView(status.playerError, input_error);
        }
    }
    return candidate;
}

// Makes the player's movement-services address and slot the module's input key. Both failure paths
// reset the input and clear inputBound, so a failed attempt also ends an earlier binding. The team
// is not tested here; callers that care have done so.
bool NadesModule::BindInputToMovementServices(const players::PlayerRef& player,
                                              std::string& error) {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    NadesModuleStatus& status = ctx_.status;
    bool alive = false;
    std::string ignored;
    if (!status.active || players == nullptr || player.slot < 0 || players->IsBot(player) ||
        !players->IsAlive(player, alive, ignored) || !alive) {
        binding.ResetInput();
        status.inputBound = false;
        runtime::AssignErrorView(error, kInputNeedsLivePlayerText);
        return false;
    }
    void* services = nullptr;
    if (!players->GetMovementServices(player, services, error) || services == nullptr) {
        binding.ResetInput();
        status.inputBound = false;
        runtime::AssignErrorIfEmpty(error, kInputServicesMissingText);
        return false;
    }
    // The movement-services object's address is the key the user-command observer passes to
    // slots 13 and 14 for this player's commands; it is compared, never dereferenced.
    binding.pawn = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    binding.inputSlot = player.slot;
    status.inputBound = true;
    // Success wipes the last player error, so an error that should stay visible has to be written
    // after this call.
    status.playerError.clear();
    return true;
}

// ---- Availability -------------------------------------------------------------------------------

void NadesModule::CancelAvailabilityRefreshes() noexcept {
    if (handles_.availabilityRefresh != 0) {
        scope_.WallTasks().Cancel(handles_.availabilityRefresh);
        handles_.availabilityRefresh = 0;
    }
    if (handles_.lifecycleAvailabilityRefresh != 0) {
        scope_.TickTasks().Cancel(handles_.lifecycleAvailabilityRefresh);
        handles_.lifecycleAvailabilityRefresh = 0;
    }
}

// Queues one refresh: on the next tick for a delay of 0, on the wall timer otherwise. At most one
// refresh is kept pending across both handles, so repeated requests do not pile up.
void NadesModule::SchedulePlayerAvailabilityRefresh(std::string_view reason,
                                                    const players::PlayerRef& player,
                                                    std::uint64_t delay_ms) noexcept {
    CheckGameThread();
    if (!ctx_.status.active) {
        return;
    }
    // A delayed refresh never displaces a pending one; an immediate one replaces it.
    for (const bool wall : {true, false}) {
        std::uint64_t& pending =
            wall ? handles_.availabilityRefresh : handles_.lifecycleAvailabilityRefresh;
        if (pending == 0) {
            continue;
        }
        // For example, a 250 ms loadout retry requested while a 64 ms recheck is queued is
        // dropped, because the earlier look asks for its own retry if it still needs one.
        if (delay_ms != 0) {
            return;
        }
        const bool cancelled =
            wall ? scope_.WallTasks().Cancel(pending) : scope_.TickTasks().Cancel(pending);
        // A refresh that could not be cancelled is left in place with its handle, and it stands in
        // for the new one.
        if (!cancelled) {
            return;
        }
        pending = 0;
    }
    const std::uint64_t session = ctx_.status.sessionId;
    std::uint64_t id = 0;
    try {
        // The reason is copied into a string because the task runs after the caller's text may be
        // gone. The session id lets the task recognise that the module has moved on to another
        // session.
        auto refresh = [this, session, player, captured = std::string(reason)] {
            RunPlayerAvailabilityRefresh(session, player, captured, false);
        };
        if (delay_ms > 0) {
            // The bound is applied before the signed multiplication: 9,223,372,036,854 ms is the
            // largest whole count whose nanoseconds still fit into 64 signed bits, and a larger
            // delay would overflow.
            const std::uint64_t bounded = std::min(delay_ms, kMaxAvailabilityDelayMs);
            id = scope_.WallTasks().ScheduleQueued(
                static_cast<std::int64_t>(bounded) * kAvailabilityNsPerMs, std::move(refresh));
            handles_.availabilityRefresh = id;
        } else {
            id = scope_.TickTasks().ScheduleNextTick(std::move(refresh));
            handles_.lifecycleAvailabilityRefresh = id;
        }
    } catch (...) {
        id = 0;
    }
    if (id == 0) {
        LogDataWarning("nades-player-availability-schedule-failed", reason);
    }
}

// Used after an event that changes the player's state, which makes queued looks out of date; they
// are cancelled and replaced instead of being given precedence. The delay of two ticks gives way
// to the wall timer if the tick queue refuses the task.
void NadesModule::SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(
    std::string_view reason, const players::PlayerRef& player) noexcept {
    CheckGameThread();
    if (!ctx_.status.active) {
        return;
    }
    CancelAvailabilityRefreshes();
    const std::uint64_t session = ctx_.status.sessionId;
    std::uint64_t id = 0;
    try {
        id = scope_.TickTasks().ScheduleAfterTicksQueued(
            kLifecycleRefreshTicks, [this, session, player, captured = std::string(reason)] {
                RunPlayerAvailabilityRefresh(session, player, captured, true);
            });
    } catch (...) {
        id = 0;
    }
    handles_.lifecycleAvailabilityRefresh = id;
    if (id == 0) {
        // The cancellation above has zeroed both handles, and a failed queueing leaves zero as
        // well, so this delayed request is not turned away as a duplicate.
        SchedulePlayerAvailabilityRefresh(reason, player, kLifecycleRecheckMs);
    }
}

// The body of each queued refresh. RetryModuleEntryLoadout acts only before the data is loaded and
// RefreshPlayerAvailability only after, so the same task serves both phases of the module.
void NadesModule::RunPlayerAvailabilityRefresh(std::uint64_t sessionId,
                                               const players::PlayerRef& player,
                                               std::string_view reason,
                                               bool after_lifecycle) noexcept {
    // Cleared before any work, because the steps below may queue a retry: a handle left non-zero
    // would look like a pending task and a delayed request would be dropped.
    handles_.availabilityRefresh = 0;
    handles_.lifecycleAvailabilityRefresh = 0;
    if (!IsSessionCurrent(sessionId)) {
        return;
    }
    const std::string_view shown = reason.empty() ? "player-availability" : reason;
    RetryModuleEntryLoadout(player);
    if (!ctx_.status.dataLoaded && IsTrainingPlayerReady()) {
        ScheduleInputDrain();
    }
    // Comes before the availability check, which does nothing until the static surfaces are ready.
    if (dataRequestFlags_.waitingForReadyPlayer) {
        ScheduleStaticSurfacesForReadyPlayer();
    }
    RefreshPlayerAvailability(shown);
    // A life-cycle event that left the player unusable is looked at once more a little later.
    if (after_lifecycle && IsSessionCurrent(sessionId) && !ctx_.status.trainingPlayerReady) {
        // The refresh above may have queued a 250 ms loadout retry. It is cancelled so that the
        // sooner 64 ms look is accepted. That look runs with after_lifecycle false, so it does not
        // queue a further recheck of this kind.
        if (handles_.availabilityRefresh != 0) {
            scope_.WallTasks().Cancel(handles_.availabilityRefresh);
            handles_.availabilityRefresh = 0;
        }
        SchedulePlayerAvailabilityRefresh(shown, player, kLifecycleRecheckMs);
    }
}

// The order of the checks matters: the respawn is asked for before the alive test, and the loadout
// goes only to a player who is on a team and alive. Each early return leaves the rest to a later
// refresh. The ready flag is raised after the loadout has succeeded.
void NadesModule::RefreshPlayerAvailability(std::string_view reason) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    // A demonstration that parked the player keeps him until it gives him back.
    if (demonstration_.Owner().has_value() || !status.active || !status.dataLoaded ||
        !dataRequestFlags_.staticSurfacesReady) {
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
    std::string error;
    const std::optional<players::PlayerRef> resolved = ResolveTrainingPlayer(error);
    // Any failed resolution is published as waiting for a human, including a failed read on a
    // player who is still bound; the exact cause goes to playerError.
    if (!resolved.has_value() || players == nullptr) {
        if (!error.empty()) {
            runtime::AssignErrorView(status.playerError, error);
        }
        ctx_.messages.PublishProgress(
            kWaitingHumanProgress,
            TranslateOrFallback(ctx_.bindings.localizer, locale,
                                "nades.progress.waitingHumanPlayer",
                                "[Nades] Map is ready; waiting for a real player to join."));
        return;
    }
    const players::PlayerRef player = *resolved;
    std::uint8_t team = 0;
    bool alive = false;
    if (!players->GetTeam(player, team, error) || !players->IsAlive(player, alive, error)) {
        runtime::AssignErrorView(status.playerError, error);
        return;
    }
    std::string name;
    if (players->GetPlayerName(player, name, error)) {
        status.trainingPlayerName.swap(name);
    }
    const std::string_view name_argument[] = {status.trainingPlayerName};
    if (!players::IsPlayingTeam(team)) {
        status.trainingPlayerReady = false;
        ctx_.messages.PublishProgress(
            kWaitingTeamProgress,
            FormatLocalized(ctx_.bindings.localizer, locale, "nades.progress.waitingTeam",
                            name_argument,
                            "[Nades] Bound to player {0}; waiting for team selection..."));
        return;
    }
    // True means a respawn has just been requested and a follow-up asked for, so equipping the
    // pawn now would be wasted. On the follow-up the entry is marked applied, the call returns
    // false and the checks go on.
    if (ModuleEntryRespawn(player, reason)) {
        return;
    }
    // Placed before the alive test so that the markers can be built while the player is dead.
    RefreshAvailabilityMarkers();
    if (!alive) {
        status.trainingPlayerReady = false;
        ctx_.messages.PublishProgress(
            kWaitingSpawnProgress,
            FormatLocalized(ctx_.bindings.localizer, locale, "nades.progress.waitingSpawn",
                            name_argument, "[Nades] Bound to player {0}; waiting for spawn..."));
        return;
    }
    // The preload is tried once: pending is cleared whatever came of it, and
    // ApplyModuleEntryLoadout below decides whether the player counts as equipped.
    if (ctx_.entryLoadout.pending) {
        PreloadModuleEntryLoadout(player);
        ctx_.entryLoadout.pending = false;
    }
    // Lowered first so that a refused loadout leaves the player marked as not ready until a retry
    // succeeds.
    status.trainingPlayerReady = false;
    error.clear();
    if (!ApplyModuleEntryLoadout(player, error)) {
        runtime::AssignErrorView(status.playerError, error);
        SchedulePlayerAvailabilityRefresh("player-loadout-retry", player, kLoadoutRetryMs);
        return;
    }
    status.trainingPlayerReady = true;
    NotifyPublisherActivity();
    // Failed input binding does not take readiness back. The error is kept, and since the key is
    // then reset, a later resolution can try again.
    if (!BindInputToMovementServices(player, error)) {
        runtime::AssignErrorView(status.playerError, error);
    }
    ScheduleInputDrain();
    if (!LocateTargetLineup(reason)) {
        RefreshProximity(reason);
    }
}

// Does work only while a marker build is owed, so calling it on each refresh does not rebuild
// markers that already stand.
void NadesModule::RefreshAvailabilityMarkers() noexcept {
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || !status.dataLoaded || !dataRequestFlags_.clusterMarkersPending ||
        ctx_.clusters.empty()) {
        return;
    }
    // The availability check's failures are the marker status; a failed build stays owed, so
    // the next refresh tries again.
    std::string error;
    BuildClusterMarkers({&NadesModuleStatus::markerStatus, false, "nades-marker-build-failed"},
                        error);
}

// Brings the cluster markers in line with grenadeMarkersShown. Hidden and built both settle the
// pending flag; missing interaction points leave it as it was; a failed creation clears it only if
// the report asks for that. Callers act on the returned outcome, because the error is empty both
// for hidden and for built.
NadesModule::ClusterMarkerBuild NadesModule::BuildClusterMarkers(
    const ClusterMarkerBuildReport& report, std::string& error) noexcept {
    NadesModuleStatus& status = ctx_.status;
    // A pointer to member lets each caller choose which status text receives the failure. The same
    // text is emptied after a successful build.
    std::string& failure_text = status.*report.failureText;
    error.clear();
    if (!ctx_.grenadeMarkersShown) {
        markerSet_.Clear();
        dataRequestFlags_.clusterMarkersPending = false;
        CopyMarkerStatus(status);
        return ClusterMarkerBuild::kHidden;
    }
    if (!PrepareLoadedInteractionPoints(error)) {
        // The markers stay pending: a later availability refresh or spawn tries again.
        runtime::AssignErrorView(failure_text, error);
        LogDataWarning("nades-interaction-ground-unavailable", error);
        return ClusterMarkerBuild::kPointsUnavailable;
    }
    error.clear();
    if (!markerSet_.CreateClusterMarkers(ctx_.clusters,
                                         PayloadLocaleOrDefault(ctx_.session.payload),
                                         status.mapName, status.sessionId, error)) {
        runtime::AssignErrorIfEmpty(error, kMarkerBuildFailedText);
        // Written before CopyMarkerStatus, which falls back to the marker set's own last error
        // while the module's marker text is empty.
        runtime::AssignErrorView(failure_text, error);
        if (report.settlePendingOnFailure) {
            dataRequestFlags_.clusterMarkersPending = false;
        }
        CopyMarkerStatus(status);
        LogDataWarning(report.failureEvent, error);
        return ClusterMarkerBuild::kFailed;
    }
    dataRequestFlags_.clusterMarkersPending = false;
    failure_text.clear();
    CopyMarkerStatus(status);
    // Reached only after a successful build; the other three outcomes return without touching the
    // hooks.
    triggerTouchRouter_.EnsureSpawnTriggerHooks(TriggerTouchRouter::kClusterMarkersReason);
    return ClusterMarkerBuild::kBuilt;
}

// A best-effort gift for the entry: nothing is returned, failures are logged, and the caller
// carries on. It repeats the alive and team tests because it reads the player afresh instead of
// relying on its caller.
void NadesModule::PreloadModuleEntryLoadout(const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    training::TrainingPlayerLoadoutService* loadout = ctx_.bindings.loadout;
    if (!ctx_.status.active || players == nullptr || loadout == nullptr || players->IsBot(player)) {
        return;
    }
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    if (!players->IsAlive(player, alive, error) || !alive ||
        !players->GetTeam(player, team, error) || !players::IsPlayingTeam(team)) {
        return;
    }
    // Only a PlayerPawn that is there now can be given anything.
    const players::PlayerIdentity identity = players::IdentityOf(player);
    players::PlayerEntities entities;
    // A handle of -1 means no pawn, and a handle that is present must still resolve to an entity.
    if (!players->ResolvePlayerEntities(identity, players::PlayerEntityMode::kPlayerPawn, entities,
                                        error) ||
        entities.playerPawnHandle == -1 || !players->LookupEntity(entities.playerPawnHandle)) {
        return;
    }
    try {
        std::vector<std::string> extras(kNadesEntryLoadoutExtras.begin(),
                                        kNadesEntryLoadoutExtras.end());
        training::TrainingPlayerLoadout given;
        // The primary is the weapon in hand at the end.
        if (!loadout->GiveLoadout(*players, identity, kName, training::WeaponSlot::kPrimary, extras,
                                  given, error)) {
            LogDataWarning("module-entry-loadout-preload-failed", error);
            return;
        }
        // Recorded only after the loadout was given, together with the identity and pawn handle it
        // was given to, so the snapshot can be told apart from one for another pawn.
        ctx_.trainingPlayer.equipment.Assign(identity, entities.playerPawnHandle, given);
        RefreshLoadoutChoices();
        // A degraded knife subclass still counts as a given loadout; it is only logged.
        if (given.knifeSubclassDegraded) {
            LogDataWarning("module-entry-loadout-knife-subclass-degraded",
                           given.knifeSubclassError);
        }
    } catch (...) {
        LogDataWarning("module-entry-loadout-preload-failed",
                       training::kTrainingLoadoutFailedError);
    }
}

// Asks for the one respawn that starts the module entry. True tells the caller to stop, since a
// later refresh is to continue; false covers both nothing to do and a failed respawn. pending says
// the entry is still owed, applied that its respawn has been asked for.
bool NadesModule::ModuleEntryRespawn(const players::PlayerRef& player,
                                     std::string_view reason) noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    NadesEntryLoadout& entry = ctx_.entryLoadout;
    if (!ctx_.status.active || players == nullptr || !entry.pending || player.slot < 0 ||
        players->IsBot(player)) {
        return false;
    }
    std::string error;
    std::uint8_t team = 0;
    if (!players->GetTeam(player, team, error) || !players::IsPlayingTeam(team) || entry.applied) {
        return false;
    }
    // Set before the call, so that a nested entry during Respawn would find the respawn already
    // taken and return false.
    entry.applied = true;
    ctx_.status.trainingPlayerReady = false;
    if (players->Respawn(player, error)) {
        ctx_.messages.PublishProgress(kWaitingSpawnProgress, "[Nades] Waiting for player spawn.");
        // pending stays set here: the follow-up about 250 ms later sees applied, skips the respawn
        // and goes on to the preload once the player is alive.
        SchedulePlayerAvailabilityRefresh("module-entry-respawn", player, kLoadoutRetryMs);
        return true;
    }
    runtime::AssignErrorView(ctx_.status.playerError, error);
    // Only a player who is dead (or whose life cannot be read) is respawned again later.
    bool alive = false;
    std::string ignored;
    // A living player keeps applied set after a failed respawn, so the next refresh equips him as
    // he stands instead of asking again.
    if (!players->IsAlive(player, alive, ignored) || !alive) {
        entry.applied = false;
    }
    // The reason is a string_view and need not end in a null, so it is printed with an explicit
    // length.
    runtime::Log::Printf(
        "[VORELIX] Nades module entry respawn failed slot=%d reason=%.*s error=%s\n",
        static_cast<int>(player.slot), static_cast<int>(reason.size()), reason.data(),
        error.empty() ? "none" : error.c_str());
    return false;
}

// Equips the player while the module's data is still loading, when RefreshPlayerAvailability would
// return at once. It asks for no respawn and binds no input.
void NadesModule::RetryModuleEntryLoadout(const players::PlayerRef& player) noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    NadesModuleStatus& status = ctx_.status;
    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (!status.active || status.dataLoaded || !ctx_.entryLoadout.pending || players == nullptr ||
        ctx_.bindings.loadout == nullptr || !player.IsComplete()) {
        return;
    }
    // With someone already bound, a refresh queued for a different player must not equip that
    // player or take over the binding.
    if (binding.bound &&
        !(binding.identity.has_value() && players::RefOf(*binding.identity) == player)) {
        return;
    }
    std::string error;
    // The reference was captured when the task was queued, ticks or milliseconds ago, so it is
    // resolved again before anything is given.
    const std::optional<players::PlayerRef> resolved =
        players->ResolvePlayerObject(players::IdentityOf(player), error);
    if (!resolved.has_value()) {
        runtime::AssignErrorView(status.playerError, error);
        return;
    }
    bool alive = false;
    std::uint8_t team = 0;
    if (!players->IsHuman(*resolved) || !players->IsAlive(*resolved, alive, error) || !alive ||
        !players->GetTeam(*resolved, team, error) || !players::IsPlayingTeam(team)) {
        return;
    }
    if (!binding.bound) {
        // Only the binding itself: the rest of a binding waits for the availability check.
        std::string name;
        if (!players->GetPlayerName(*resolved, name, error)) {
            name.clear();
        }
        binding.identity = players::IdentityOf(*resolved);
        binding.bound = true;
        status.trainingPlayerBound = true;
        status.trainingPlayerName.swap(name);
    }
    error.clear();
    if (ApplyModuleEntryLoadout(*resolved, error)) {
        // Settling the entry here means the later availability check neither respawns him nor
        // preloads the loadout. Readiness stays false because that check still has to run. On
        // failure pending remains set, so another refresh can try again.
        ctx_.entryLoadout.pending = false;
        status.trainingPlayerReady = false;
    } else {
        runtime::AssignErrorView(status.playerError, error);
    }
}

// ---- Markers ------------------------------------------------------------------------------------

bool NadesModule::ToggleGrenadePointMarkers(const players::PlayerRef& player, bool& shown,
                                            std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    shown = false;
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || !status.dataLoaded || ctx_.clusters.empty()) {
        runtime::AssignErrorView(error, kMarkerDataNotReadyText);
        return false;
    }
    // Hiding needs both the flag and held entities. With the flag set and 0 entities held, the
    // toggle goes on to build instead of hiding nothing.
    if (ctx_.grenadeMarkersShown && markerSet_.Stats().entitiesHeld != 0) {
        ctx_.grenadeMarkersShown = false;
        // Without this, a build that was still owed would stay queued for the next availability
        // refresh after the player asked for no markers.
        dataRequestFlags_.clusterMarkersPending = false;
        ClearLineupSelection(player);
        markerSet_.Clear();
        CopyMarkerStatus(status);
        return true;
    }
    // Shown again, or built again when the last build left nothing. The toggle's failures are
    // the marker status under their own event, and a failed build leaves the markers hidden.
    ctx_.grenadeMarkersShown = true;
    switch (BuildClusterMarkers(
        {&NadesModuleStatus::markerStatus, false, "nades-marker-toggle-build-failed"}, error)) {
        case ClusterMarkerBuild::kBuilt:
            shown = true;
            return true;
        case ClusterMarkerBuild::kFailed:
            // The pending flag is not settled by this report. If it was set, the next availability
            // refresh finds the markers hidden and clears it without building.
            ctx_.grenadeMarkersShown = false;
            return false;
        case ClusterMarkerBuild::kHidden:
        // The shown flag stays true here, unlike after a failed creation, so an availability
        // refresh can still build the markers if they are pending. kHidden cannot come back from
        // this call, since the flag was set just before it.
        case ClusterMarkerBuild::kPointsUnavailable:
            break;
    }
    return false;
}

// Copies the marker set's state into a status record, which may be the module's own or a separate
// copy.
void NadesModule::CopyMarkerStatus(NadesModuleStatus& out) const noexcept {
    // The projectile Schema's flag and text live in the module's own record: a copy of it
    // already holds them.
    const NadesMarkerStats& stats = markerSet_.Stats();
    out.markerSetPrepared = markerSet_.Prepared();
    out.markerTextFieldsResolved = markerSet_.TextFieldsResolved();
    out.markerGrenadeFieldsResolved = markerSet_.GrenadeFieldsResolved();
    out.markerTriggerFieldsResolved = markerSet_.TriggerFieldsResolved();
    out.markerEntities = stats.entitiesHeld;
    out.markerGrenadeModels = stats.grenadeModelsHeld;
    out.markerMiniGrenades = stats.miniGrenadesHeld;
    out.markerTextMarkers = stats.textMarkersHeld;
    out.markerTriggers = stats.triggersHeld;
    out.markerBuildsStarted = stats.buildsStarted;
    out.markerEntitiesCreated = stats.entitiesCreated;
    out.markerGrenadeModelsCreated = stats.grenadeModelsCreated;
    out.markerGrenadeFailures = stats.grenadeFailures;
    out.markerTextEntitiesCreated = stats.textEntitiesCreated;
    out.markerTextFallbacks = stats.textFallbacks;
    out.markerTriggersCreated = stats.triggersCreated;
    out.markerTriggerFailures = stats.triggerFailures;
    out.markerFailures = stats.failures;
    out.markerEntitiesRemoved = stats.entitiesRemoved;
    // The module's own marker text wins over the set's last error.
    if (ctx_.status.markerStatus.empty()) {
        runtime::AssignErrorView(out.markerStatus, markerSet_.LastError());
    } else if (&out != &ctx_.status) {
        runtime::AssignErrorView(out.markerStatus, ctx_.status.markerStatus);
    }
}

}  // namespace vorelix::nades
