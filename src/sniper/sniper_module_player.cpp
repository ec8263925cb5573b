// SniperModule: the training player: who he is (the binding to the first human and its check),
// the player stage of the staged path preparation, his full setup for a path (vitals, loadout,
// the teleport to the scenario spawn, the movement binding and the record of what was
// prepared), the cheaper preservation for the next path of the same scenario, the training
// boundary around him, one loadout weapon replaced, and the movement freeze the round and the
// teleport put on the human players, with its restore.
//
// Every step of the setup is timed on the steady clock and traced as a step line of stage
// "player"; the freeze's steps as lines of stage "round-freeze-player" and the restore's of
// stage "round-freeze-restore". No line is built unless the developer diagnostics will print it.

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kTrainingPlayerStage = "player";
// Shared by the stage's failures up to and including the setup itself; the message passed with it
// tells them apart. Failures to queue the next stage carry codes of their own.
constexpr std::string_view kTrainingPlayerStageFailedCode = "path-prepare-player-failed";

constexpr std::string_view kTrainingPlayerLookupNoServiceText =
    "Sniper player lookup has no PlayerService.";
constexpr std::string_view kTrainingPlayerReplacedText =
    "PlayerObject lookup rejected a stale or replaced player.";
constexpr std::string_view kTrainingPlayerActivePathText = "Sniper active path is unavailable.";
constexpr std::string_view kTrainingPlayerStaleText = "Sniper training player is stale.";
constexpr std::string_view kTrainingPlayerSetupFailedText = "Sniper player setup failed.";
constexpr std::string_view kTrainingPlayerSetupLiveText =
    "Sniper player setup requires a live human player.";
constexpr std::string_view kTrainingPlayerPreserveLiveText =
    "Sniper player preserve requires a live human player.";
constexpr std::string_view kTrainingPlayerBoundaryScheduleText =
    "Sniper player boundary scheduling failed.";
constexpr std::string_view kTrainingPlayerBoundaryAllocationText =
    "Sniper staged player boundary allocation failed.";
constexpr std::string_view kTrainingPlayerBotAllocationText =
    "Sniper staged bot preparation allocation failed.";
constexpr std::string_view kTrainingPlayerFreezeTrackingText =
    "Sniper round freeze player tracking failed.";
constexpr std::string_view kTrainingPlayerBoundaryFailedReason =
    "sniper-boundary-activation-failed";
constexpr std::string_view kTrainingPlayerPawnLabel = "Sniper PlayerPawn";
constexpr std::string_view kTrainingPlayerAssaultSuit = "item_assaultsuit";

constexpr std::int32_t kTrainingPlayerHealth = 100;
constexpr std::int32_t kTrainingPlayerArmor = 100;
constexpr std::uint8_t kTrainingPlayerFrozenMoveType = 6;  // vphysics: the pawn does not walk
constexpr std::uint8_t kTrainingPlayerWalkMoveType = 2;
constexpr float kTrainingPlayerBoxHalfExtent = 50.0F;
constexpr training::TrainingBoundaryStyle kTrainingPlayerBoundaryStyle{1.0F, 2, 36.0F, 72.0F};
// Written both when a player is frozen and when he is released, so no speed from before the freeze
// carries over into the walk after it.
constexpr players::PlayerVector kTrainingPlayerStill{0.0F, 0.0F, 0.0F};

// The identity the module keeps: slot and session, no engine user id.
players::PlayerIdentity TrainingPlayerKeptIdentity(const players::PlayerIdentity& player) noexcept {
    // The middle field is the engine user id, and -1 fills it in whatever the caller passed.
    // Matching goes by slot and session, so a stored identity loses nothing that
    // IsSameTrainingPlayerSession needs.
    return players::PlayerIdentity{player.slot, -1, player.sessionId};
}

// The same connection: slot and session, both complete (the frozen list's match too).
bool IsSameTrainingPlayerSession(const players::PlayerIdentity& a,
                                 const players::PlayerIdentity& b) noexcept {
    // Completeness comes first so that two unfilled identities, whose slot and session are equal
    // by default, never count as the same player. The user id is left out because kept identities
    // carry -1 there, while fresh ones carry the real number.
    return a.IsComplete() && b.IsComplete() && a.slot == b.slot && a.sessionId == b.sessionId;
}

// The slot's current session is the identity's, and it is a valid human: `out` is then the
// identity with the engine's user id. Else false with the lookup's text, or with the stale text
// when the check that failed wrote none.
bool CheckCurrentTrainingHuman(players::PlayerService& players,
                               const players::PlayerIdentity& identity,
                               players::PlayerIdentity& out, std::string& error) noexcept {
    const std::optional<players::PlayerRef> found = players.ResolvePlayerObject(identity, error);
    if (!found.has_value()) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    const players::PlayerIdentity kept = TrainingPlayerKeptIdentity(identity);
    // The call's own result and `valid` are separate answers: the first says whether the check
    // could run, the second what it found. Both must hold, and IsHuman is asked only after them.
    if (!players.CheckPlayerValidity(kept, pawn, valid, error) || !valid ||
        !players.IsHuman(*found)) {
        runtime::AssignErrorIfEmpty(error, kTrainingPlayerReplacedText);
        return false;
    }
    // Success leaves no text behind, so callers that take a non-empty error as a failure's detail
    // are not misled by an earlier lookup.
    error.clear();
    // The user id is read from the player just resolved, not copied from the input, which may be a
    // kept identity with -1 in that field.
    out = players::PlayerIdentity{identity.slot, players.GetUserId(*found), identity.sessionId};
    return true;
}

// A valid, living human on T or CT whose Pawn handle resolves; with `player_pawn`, his
// PlayerPawn handle must resolve too and is written there. False with the failing check's
// text, empty when it wrote none.
bool CheckLiveTrainingHumanPawns(players::PlayerService& players,
                                 const players::PlayerIdentity& player, std::int32_t* player_pawn,
                                 std::string& error) noexcept {
    const players::PlayerRef ref = players::RefOf(player);
    // A bot is turned away before any lookup, so no text is written here.
    // PrepareTrainingPlayerForPath and PreserveTrainingPlayerForPath then fill in their own
    // wording through AssignErrorIfEmpty.
    if (players.IsBot(ref)) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn_handle = -1;
    // The chain stops at the first check that fails, so `error` belongs to that check and the
    // later queries are not made. Each query needs two passes, the call succeeding and the value
    // being right: a dead player makes IsAlive succeed with `alive` false, which still ends in
    // false.
    if (!players.CheckPlayerValidity(TrainingPlayerKeptIdentity(player), pawn, valid, error) ||
        !valid || !players.IsAlive(ref, alive, error) || !alive ||
        !players.GetTeam(ref, team, error) || !players::IsPlayingTeam(team) ||
        !players.GetPawnHandle(ref, pawn_handle, error) || !players.LookupEntity(pawn_handle)) {
        return false;
    }
    // A null pointer asks for the shorter check. The preservation uses it because it has no
    // loadout snapshot to tie to a PlayerPawn handle.
    if (player_pawn == nullptr) {
        return true;
    }
    std::int32_t player_pawn_handle = -1;
    // The handle goes through a local, and the caller's variable is written only after the lookup
    // has found an entity. On a false return it still holds what the caller put there.
    if (!players.GetPlayerPawnHandle(ref, player_pawn_handle, error) ||
        !players.LookupEntity(player_pawn_handle)) {
        return false;
    }
    *player_pawn = player_pawn_handle;
    return true;
}

// The controller's PlayerPawn handle, read through its handle field.
bool ReadTrainingPlayerPawnHandle(players::PlayerService& players,
                                  const players::PlayerIdentity& player, std::int32_t& handle,
                                  std::string& error) noexcept {
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    void* target = nullptr;
    // The controller has to be resolved first, since the handle is a field of that object. The
    // resolved target is dropped: callers want only the handle, to store it or to compare it with
    // a stored one.
    return players.ResolveController(TrainingPlayerKeptIdentity(player), controller_handle,
                                     controller, error) &&
           players.ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                            kTrainingPlayerPawnLabel, handle, target, error);
}

// Nanoseconds since `start` on the steady clock.
std::int64_t TrainingPlayerStepElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

}  // namespace

// ---- Binding --------------------------------------------------------------------------------

bool SniperModule::ResolveTrainingPlayer(players::PlayerIdentity& out,
                                         std::string& error) noexcept {
    // 1.
    error.clear();
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        runtime::AssignErrorView(error, kTrainingPlayerLookupNoServiceText);
        return false;
    }
    // 2. The bound player stays while his session is the slot's current, valid, human one.
    if (hasTrainingPlayer_) {
        // The usual path on repeated calls: `out` gets the fresh user id, the published state
        // stays as it is and no second "player-bound" event is logged.
        if (CheckCurrentTrainingHuman(*players, trainingPlayer_, out, error)) {
            return true;
        }
        // 3. He left, reconnected or went invalid: unbound, and what was prepared for him gone.
        hasTrainingPlayer_ = false;
        // The loadout snapshot and the prepared record both describe the player who is gone. With
        // the record reset, CanPreserveTrainingPlayer answers false, so whoever is bound next gets
        // the full setup instead of inheriting the old one. All this comes before the search, so a
        // search that finds nobody leaves the module plainly unbound.
        trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
        preparedPlayer_.reset();
        state_.playerBound = false;
        state_.playerReady = false;
        ResetPublishedPlayer();
        // Losing the old player is not a failure in itself. Only the search below decides the
        // result, so its text must not be mixed with the reason the old binding ended.
        error.clear();
    }
    // 4.
    const std::optional<players::PlayerRef> found = players->FindFirstHuman(error);
    if (!found.has_value()) {
        return false;
    }
    // 5.
    players::PlayerIdentity current;
    // The human just found passes the same check as a bound one before any member is written, so a
    // rejected candidate leaves no half-made binding.
    if (!CheckCurrentTrainingHuman(*players, players::IdentityOf(*found), current, error)) {
        return false;
    }
    // 6.
    std::string name;
    std::string ignored;
    // A name that cannot be read does not stop the binding. Its error goes to a separate string so
    // that `error` stays clear, and the player is published with an empty name.
    if (!players->GetPlayerName(*found, name, ignored)) {
        name.clear();
    }
    // 7.
    hasTrainingPlayer_ = true;
    trainingPlayer_ = TrainingPlayerKeptIdentity(current);
    state_.playerBound = true;
    // Bound is not yet ready: the flag turns true only when PrepareTrainingPlayerForPath or
    // PreserveTrainingPlayerForPath has gone through.
    state_.playerReady = false;
    state_.publishedPlayer = trainingPlayer_;
    try {
        // The copy has to come before the move, which takes the string away. If the copy runs out
        // of memory, both names are blanked, so the state and the payload never show different
        // players.
        state_.publishedPlayerName = name;
        payload_.playerName = std::move(name);
    } catch (const std::bad_alloc&) {
        state_.publishedPlayerName.clear();
        payload_.playerName.reset();
    }
    // 8.
    LogEvent("player-bound", {});
    out = current;
    return true;
}

// ---- The player stage -----------------------------------------------------------------------

void SniperModule::RunPathPreparationPlayerStage(const PathPreparationTicket& ticket) noexcept {
    // 1.
    if (!IsPathPreparationCurrent(ticket)) {
        return;
    }
    const std::int64_t stage_start = os::SteadyNowNs();
    const auto fail = [this, &ticket](std::string_view code, std::string_view message,
                                      bool bot_probe = false) {
        // The last two arguments are always opposites. A plain fail(code, message) passes true,
        // false; the one call with bot_probe set, for the bot stage that could not be queued,
        // passes false, true.
        FailPathPreparation(ticket.generation, code, message, !bot_probe, bot_probe);
    };
    // 2.
    const content::SniperScenario* const scenario = ActiveScenario();
    const content::SniperPath* const path = ActivePath();
    players::PlayerService* const players = bindings_.players;
    if (scenario == nullptr || path == nullptr || players == nullptr) {
        fail(kTrainingPlayerStageFailedCode, kTrainingPlayerActivePathText);
        return;
    }
    // 3.
    std::string error;
    std::int64_t step_start = os::SteadyNowNs();
    const std::optional<players::PlayerRef> found =
        players->ResolvePlayerObject(ticket.player, error);
    // The step is traced before its result is acted on, so a failed lookup leaves its line too,
    // with a null player because there is none to name.
    TraceStep("path-prepare.player.refresh-player", kTrainingPlayerStage, "refresh-player",
              TrainingPlayerStepElapsed(step_start), ticket.reason, scenario, path,
              found.has_value() ? &*found : nullptr, nullptr, found.has_value() ? "ok" : "failed");
    // 4.
    if (!found.has_value() || !CheckLiveTrainingPlayer(ticket.player, error)) {
        fail(kTrainingPlayerStageFailedCode,
             error.empty() ? kTrainingPlayerStaleText : std::string_view(error));
        return;
    }
    // 5. The same scenario on the same pawn keeps what the player has; else the full setup.
    const bool scenario_changed = scenarioChanged_;
    // There are three outcomes. A changed scenario skips the preserve check and gets the full
    // setup with the move to the spawn. An unchanged one that can be preserved gets only a new
    // input binding and record. An unchanged one that cannot, for example after a new pawn, gets
    // the full setup without the move. The `false` argument keeps the setup from activating a
    // boundary itself.
    const bool set_up =
        !scenario_changed && CanPreserveTrainingPlayer(ticket.player, *scenario)
            ? PreserveTrainingPlayerForPath(ticket.player, *scenario, *path, ticket.reason, error)
            : PrepareTrainingPlayerForPath(ticket.player, *scenario, *path, ticket.reason, error,
                                           false, scenario_changed);
    // 6.
    if (!set_up) {
        // `detail` may be a view into `error`, so the string must not be changed until both calls
        // below have used it.
        const std::string_view detail =
            error.empty() ? kTrainingPlayerSetupFailedText : std::string_view(error);
        RecordPlayerSetupFailure(detail);
        fail(kTrainingPlayerStageFailedCode, detail);
        return;
    }
    // 7. The history's record cannot fail: a path it cannot keep is left out of it.
    step_start = os::SteadyNowNs();
    RecordPathHistory(scenarios_, *scenario, *path);
    TraceStep("path-prepare.player.path-history", kTrainingPlayerStage, "path-history",
              TrainingPlayerStepElapsed(step_start), ticket.reason, scenario, path, &*found,
              nullptr, "ok");
    // 8.
    LogEvent("path-prepare-stage", kTrainingPlayerStage);
    const std::int64_t stage_ns = TrainingPlayerStepElapsed(stage_start);
    // Without a diagnostics service the duration is not judged at all. The time covers everything
    // from the ticket check to here, but not the queuing of the next stage.
    if (bindings_.diagnostics != nullptr && bindings_.diagnostics->IsSlow(stage_ns)) {
        try {
            const std::string safe_reason = runtime::ConsoleSafeText(ticket.reason);
            const std::string safe_path = runtime::ConsoleSafeText(state_.pathId);
            const std::array<training::DiagnosticField, 3> fields = {{
                {"stage", kTrainingPlayerStage},
                {"reason", safe_reason},
                {"trainingPath", safe_path},
            }};
            ReportSlowOperation("path-prepare.player", stage_ns, fields);
        } catch (const std::bad_alloc&) {
            // Out of memory for the report: the stage goes unreported.
        }
    }
    // 9. A copy for the next stage; out of memory, the stage's own allocation failure.
    std::optional<PathPreparationTicket> next;
    // The method is noexcept, so an exception from copying the ticket's strings has to stop here
    // or the process would terminate. A copy is queued, not the ticket itself, because `fail`
    // still reads the ticket's generation if the queuing is refused.
    try {
        next.emplace(ticket);
    } catch (const std::bad_alloc&) {
    }
    error.clear();
    // Only a changed scenario goes through the boundary stage, because the setup has just cleared
    // the old boundary. An unchanged scenario still has its own and goes straight to the bots.
    if (scenario_changed) {
        if (!next.has_value()) {
            runtime::AssignErrorView(error, kTrainingPlayerBoundaryAllocationText);
        }
        if (next.has_value() &&
            QueueQueuedPathPreparationPlayerBoundaryStage(std::move(*next), error)) {
            return;
        }
        // The setup had already marked the player ready, and that is withdrawn before the failure
        // is reported. Without the record, the next attempt cannot take the cheaper preservation
        // and prepares him in full.
        preparedPlayer_.reset();
        state_.playerReady = false;
        const std::string_view detail =
            error.empty() ? kTrainingPlayerBoundaryScheduleText : std::string_view(error);
        RecordPlayerSetupFailure(detail);
        fail("path-prepare-player-boundary-schedule-failed", detail);
        return;
    }
    if (!next.has_value()) {
        runtime::AssignErrorView(error, kTrainingPlayerBotAllocationText);
    }
    if (next.has_value() && QueueQueuedPathPreparationBotStage(std::move(*next), error)) {
        return;
    }
    // The player's own stage succeeded, so his ready flag and prepared record are left alone here,
    // unlike in the boundary branch. The last argument marks the failure as the bots' one.
    fail("path-prepare-bot-schedule-failed", error, true);
}

// ---- Setup and preservation -----------------------------------------------------------------

bool SniperModule::PrepareTrainingPlayerForPath(const players::PlayerIdentity& player,
                                                const content::SniperScenario& scenario,
                                                const content::SniperPath& path,
                                                std::string_view reason, std::string& error,
                                                bool activate_boundary,
                                                bool scenario_changed) noexcept {
    // 1.
    error.clear();
    players::PlayerService* const players = bindings_.players;
    std::int32_t player_pawn = -1;
    // `player_pawn` is filled here and used only at the end, where it ties the new loadout
    // snapshot to this pawn. All three requirements share one fallback text, which is written only
    // if the live check left none.
    if (players == nullptr || bindings_.loadout == nullptr ||
        !CheckLiveTrainingHumanPawns(*players, player, &player_pawn, error)) {
        runtime::AssignErrorIfEmpty(error, kTrainingPlayerSetupLiveText);
        return false;
    }
    const players::PlayerRef ref = players::RefOf(player);
    const players::PlayerIdentity kept = TrainingPlayerKeptIdentity(player);
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kTrainingPlayerStage, step, TrainingPlayerStepElapsed(start), reason,
                  &scenario, &path, &ref, nullptr, result);
    };
    // 2. A new scenario's boundary comes with its boundary stage; the old one goes now.
    if (scenario_changed && bindings_.boundary != nullptr) {
        bindings_.boundary->ClearOwner(kName);
    }
    // 3.
    std::int64_t start = os::SteadyNowNs();
    // Counts the setups begun, while playerReadiness at the end counts those completed. A setup
    // that fails at its vitals raises only this one, so the gap between the two is the number of
    // failed setups.
    ++state_.playerPreparations;
    if (!players->SetVitals(kept, kTrainingPlayerHealth, kTrainingPlayerArmor, true, error)) {
        trace("path-prepare.player.vitals", "vitals", start, "failed");
        return false;
    }
    trace("path-prepare.player.vitals", "vitals", start, "ok");
    // 4.
    start = os::SteadyNowNs();
    training::TrainingPlayerLoadout loadout;
    bool reused = false;
    bool equipped = false;
    try {
        // Building the string may allocate, which is why the whole call sits in the try block.
        // After an exception `equipped` is still false, so running out of memory takes the same
        // failure branch as a refused loadout.
        const std::array<std::string, 1> extras = {std::string(kTrainingPlayerAssaultSuit)};
        // The snapshot of the last setup is passed in, and `reused` comes back to tell whether
        // what he carried was kept. The new result stays in the local `loadout`; this method
        // assigns it to the snapshot only once the later steps have passed.
        equipped = bindings_.loadout->ApplyLoadout(*players, kept, kName,
                                                   training::WeaponSlot::kPrimary, extras,
                                                   &trainingPlayerLoadout_, loadout, reused, error);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, training::kTrainingLoadoutFailedError);
    }
    if (!equipped) {
        trace("path-prepare.player.loadout", "loadout", start, "failed");
        return false;
    }
    trace("path-prepare.player.loadout", "loadout", start, reused ? "reused" : "applied");
    if (reused) {
        LogEvent("player-loadout-preload-reused", {});
    }
    // 5. Only a new scenario moves the player to its spawn, held there until the round starts.
    if (scenario_changed) {
        start = os::SteadyNowNs();
        const training::TrainingPose& spawn = scenario.playerSpawn;
        // Despite its name this call gets the spawn's position as well as its angles, and it is
        // the step that puts the player there.
        if (!players->SnapViewAngles(ref, spawn.position, spawn.angles, error)) {
            trace("path-prepare.player.teleport", "teleport", start, "failed");
            // No player is named to keep, so everyone on the frozen list is released. A failed
            // setup must not leave a player held for a round that will not start.
            RestorePlayerMovement("player-teleport-failed");
            return false;
        }
        trace("path-prepare.player.teleport", "teleport", start, "ok");
        // The freeze follows the teleport so that he is held at the spawn and not where he stood
        // before. It returns nothing: if it does not take, the setup still goes on.
        FreezePlayerMovement(ref, "player-teleport-post-freeze");
        ShowDevPlayerTeleport("module-entry", ref, {}, spawn);
    }
    // 6.
    start = os::SteadyNowNs();
    if (!BindTrainingPlayerInput(ref, error)) {
        trace("path-prepare.player.bind-movement", "bind-movement", start, "failed");
        // Only a changed scenario reached the freeze above, so only then is there something of
        // this setup's to undo. On an unchanged scenario a release here would undo a freeze put on
        // by someone else.
        if (scenario_changed) {
            RestorePlayerMovement("player-movement-bind-failed");
        }
        return false;
    }
    trace("path-prepare.player.bind-movement", "bind-movement", start, "ok");
    // 7.
    start = os::SteadyNowNs();
    if (activate_boundary) {
        ActivatePathBoundary(player, scenario, path, reason);
    }
    // The ready state is published only after every step that can fail, so an early return never
    // shows a half-prepared player as ready.
    state_.playerBound = true;
    state_.playerReady = true;
    state_.publishedPlayer = kept;
    state_.lastPlayerError.clear();
    trainingPlayerLoadout_.Assign(kept, player_pawn, loadout);
    // This can end without a record, for instance when the pawn handle cannot be read. The player
    // is ready all the same; the only cost is a full setup for the next path.
    RecordPreparedPlayerState(player, scenario, path);
    ++state_.playerReadiness;
    LogEvent(scenario_changed ? "player-ready" : "player-rearmed-ready", {});
    trace("path-prepare.player.record-state", "record-state", start, "ok");
    return true;
}

// Only asks and changes nothing. The errors of its lookups are dropped because a false answer is
// no failure: it just sends the player through the full setup.
bool SniperModule::CanPreserveTrainingPlayer(const players::PlayerIdentity& player,
                                             const content::SniperScenario& scenario) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    // A record alone is not enough: the module must be active and the input bound, since the
    // preservation renews a working setup and does not build one.
    if (!state_.active || !state_.inputBound || !preparedPlayer_.has_value() ||
        players == nullptr) {
        return false;
    }
    // 2.
    const players::PlayerRef ref = players::RefOf(player);
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    if (players->IsBot(ref) ||
        !players->CheckPlayerValidity(TrainingPlayerKeptIdentity(player), pawn, valid, ignored) ||
        !valid || !players->IsAlive(ref, alive, ignored) || !alive) {
        return false;
    }
    // 3.
    if (players->EntitySystemService() == nullptr) {
        return false;
    }
    // 4.
    if (!player.IsComplete() || !players->ResolvePlayerObject(player, ignored).has_value()) {
        return false;
    }
    // 5.
    std::int32_t player_pawn = -1;
    // This is the pawn the controller names at this moment. It must resolve to an entity before it
    // is compared with the recorded one, so a handle left over from a removed pawn does not count.
    if (!ReadTrainingPlayerPawnHandle(*players, player, player_pawn, ignored) ||
        !players->LookupEntity(player_pawn)) {
        return false;
    }
    // 6. to 8.
    const PreparedTrainingPlayerState& record = *preparedPlayer_;
    // If the record holds handle 101 and the controller now names 102, the answer is false,
    // because weapons and vitals were given to the old pawn. Scenario ids match without regard to
    // case, so "Yard" equals "yard", and both the record and the state must name this scenario.
    // The recorded round number and path id are not compared: a new round or path does not spoil
    // the record.
    return record.sessionId == state_.sessionId &&
           IsSameTrainingPlayerSession(record.player, TrainingPlayerKeptIdentity(player)) &&
           players->LookupEntity(record.pawnHandle) && record.pawnHandle == player_pawn &&
           runtime::EqualsIgnoreCase(record.scenarioId, scenario.id) &&
           runtime::EqualsIgnoreCase(state_.scenarioId, scenario.id);
}

// Vitals, loadout, position and boundary are left as they are, and the two setup counters do not
// move. The caller must have asked CanPreserveTrainingPlayer first, because nothing here compares
// the player's pawn with the prepared one.
bool SniperModule::PreserveTrainingPlayerForPath(const players::PlayerIdentity& player,
                                                 const content::SniperScenario& scenario,
                                                 const content::SniperPath& path,
                                                 std::string_view reason,
                                                 std::string& error) noexcept {
    // 1.
    error.clear();
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || !CheckLiveTrainingHumanPawns(*players, player, nullptr, error)) {
        runtime::AssignErrorIfEmpty(error, kTrainingPlayerPreserveLiveText);
        return false;
    }
    const players::PlayerRef ref = players::RefOf(player);
    const players::PlayerIdentity kept = TrainingPlayerKeptIdentity(player);
    // 2.
    std::int64_t start = os::SteadyNowNs();
    // The input is bound again even though it was bound before. This is the only step after the
    // live check that can fail, so the state below is written only with a working binding.
    const bool bound = BindTrainingPlayerInput(ref, error);
    TraceStep("path-prepare.player.preserve-bind", kTrainingPlayerStage, "preserve-bind",
              TrainingPlayerStepElapsed(start), reason, &scenario, &path, &ref, nullptr,
              bound ? "ok" : "failed");
    if (!bound) {
        return false;
    }
    // 3.
    start = os::SteadyNowNs();
    trainingPlayer_ = kept;
    hasTrainingPlayer_ = true;
    state_.playerBound = true;
    state_.playerReady = true;
    state_.publishedPlayer = kept;
    state_.lastPlayerError.clear();
    // The record is made anew, so it names this path and round and the pawn he has now, and the
    // following path is checked against that.
    RecordPreparedPlayerState(player, scenario, path);
    TraceStep("path-prepare.player.preserve-state", kTrainingPlayerStage, "preserve-state",
              TrainingPlayerStepElapsed(start), reason, &scenario, &path, &ref, nullptr, "ok");
    LogEvent("player-preserved-ready", reason);
    return true;
}

// The pawn handle is read here and not taken from the caller, so both the full setup and the
// preservation record what the controller names at the time of the record.
void SniperModule::RecordPreparedPlayerState(const players::PlayerIdentity& player,
                                             const content::SniperScenario& scenario,
                                             const content::SniperPath& path) noexcept {
    // 1, 2. A record the next path could not check is no record.
    players::PlayerService* const players = bindings_.players;
    std::int32_t player_pawn = -1;
    std::string ignored;
    if (players == nullptr || !player.IsComplete() ||
        !ReadTrainingPlayerPawnHandle(*players, player, player_pawn, ignored)) {
        preparedPlayer_.reset();
        return;
    }
    // 3.
    try {
        // The record is filled in aside and moved in whole. If copying an id runs out of memory,
        // the old record is dropped as well, so the next path never compares itself with a
        // half-filled or outdated one.
        PreparedTrainingPlayerState record;
        record.sessionId = state_.sessionId;
        record.roundNumber = roundNumber_;
        record.player = TrainingPlayerKeptIdentity(player);
        record.pawnHandle = player_pawn;
        record.scenarioId = scenario.id;
        record.pathId = path.id;
        preparedPlayer_ = std::move(record);
    } catch (const std::bad_alloc&) {
        preparedPlayer_.reset();
    }
}

// ---- Boundary and loadout -------------------------------------------------------------------

void SniperModule::ActivatePathBoundary(const players::PlayerIdentity& player,
                                        const content::SniperScenario& scenario,
                                        const content::SniperPath& path,
                                        std::string_view reason) noexcept {
    training::TrainingBoundaryService* const boundary = bindings_.boundary;
    // Nothing is returned to the caller, here or further down: PrepareTrainingPlayerForPath marks
    // the player ready whether or not a boundary came up. Without the service there is not even a
    // step line.
    if (boundary == nullptr) {
        return;
    }
    // 1. The path's own polygon wins over the scenario's; with neither, a box at the spawn.
    const training::TrainingPointList* const polygon = path.boundary.has_value() ? &*path.boundary
                                                       : scenario.boundary.has_value()
                                                           ? &*scenario.boundary
                                                           : nullptr;
    const std::int64_t start = os::SteadyNowNs();
    std::string error;
    bool activated = false;
    if (polygon != nullptr) {
        // 2.
        activated = boundary->ActivatePolygon(kName, *polygon, kTrainingPlayerBoundaryStyle, true,
                                              true, error, false);
    } else {
        // 3.
        const auto& spawn = scenario.playerSpawn.position;
        activated = boundary->ActivateBox(
            kName, training::TrainingPoint{spawn[0], spawn[1], spawn[2]},
            kTrainingPlayerBoxHalfExtent, kTrainingPlayerBoundaryStyle, error);
    }
    // 4.
    const players::PlayerRef ref = players::RefOf(player);
    TraceStep("path-prepare.player.boundary-activate", kTrainingPlayerStage, "boundary-activate",
              TrainingPlayerStepElapsed(start), reason, &scenario, &path, &ref, nullptr,
              activated ? "ok" : "failed");
    if (activated) {
        return;
    }
    // 5. The round runs without the walls; the player's input is all that keeps him in.
    boundary->CountInputFallback();
    try {
        const std::string safe_reason = runtime::ConsoleSafeText(
            error.empty() ? kTrainingPlayerBoundaryFailedReason : std::string_view(error));
        // kName is a string view, which need not end in a zero byte, so its length is passed along
        // with it; the precision argument of printf has to be an int, hence the cast.
        runtime::Log::Printf(
            "[VORELIX] training boundary input fallback unavailable owner=%.*s reason=%s\n",
            static_cast<int>(kName.size()), kName.data(), safe_reason.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the fallback goes unreported.
    }
}

// True means "nothing went wrong", not "a weapon was given": it is also the answer for a bot, a
// stranger or a dead player. False comes only from a replacement that was tried and failed, with
// its text in `error`.
bool SniperModule::ReplaceTrainingPlayerSlotWeapon(const players::PlayerIdentity& player,
                                                   training::WeaponSlot slot_kind,
                                                   std::string& error) noexcept {
    error.clear();
    // 1. to 4. Only the bound, live training player is re-armed; anyone else is nothing to do.
    players::PlayerService* const players = bindings_.players;
    if (!state_.active || players == nullptr || bindings_.loadout == nullptr ||
        !hasTrainingPlayer_) {
        return true;
    }
    const players::PlayerRef ref = players::RefOf(player);
    // The slot alone would not do: someone who took over the slot after a reconnect has another
    // session and must not get the training player's weapon.
    if (players->IsBot(ref) || !IsSameTrainingPlayerSession(player, trainingPlayer_)) {
        return true;
    }
    std::int32_t player_pawn = -1;
    std::string ignored;
    // The text goes to `ignored` because this exit returns true, and a caller should not find an
    // error beside a success.
    if (!CheckLiveTrainingHumanPawns(*players, player, &player_pawn, ignored)) {
        return true;
    }
    // 5, 6.
    const players::PlayerIdentity kept = TrainingPlayerKeptIdentity(player);
    training::TrainingPlayerLoadout loadout;
    // As in the full setup, the outcome arrives in a local first. The snapshot is replaced only on
    // success, together with the pawn handle just read.
    if (!bindings_.loadout->ReplaceSlotWeapon(*players, kept, kName, slot_kind,
                                              &trainingPlayerLoadout_, loadout, error)) {
        return false;
    }
    // 7.
    trainingPlayerLoadout_.Assign(kept, player_pawn, loadout);
    SyncLoadoutChoice();
    // A degraded knife does not undo the replacement: it is logged and the method still returns
    // true.
    if (loadout.knifeSubclassDegraded) {
        try {
            const std::string safe = runtime::ConsoleSafeText(loadout.knifeSubclassError);
            runtime::Log::Printf("[VORELIX] Sniper knife subclass degraded: %s\n", safe.c_str());
        } catch (const std::bad_alloc&) {
            // Out of memory for the line: the degradation goes unreported.
        }
    }
    return true;
}

// ---- Movement freeze ------------------------------------------------------------------------

void SniperModule::FreezePlayerMovement(const players::PlayerRef& player,
                                        std::string_view reason) noexcept {
    // 1, 2. Bots and players who cannot move are never held this way.
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || players->IsBot(player)) {
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string error;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // The dead are passed over without a step line or an event, and they are not put on the list,
    // so a restore will not write to them either.
    if (!players->CheckPlayerValidity(identity, pawn, valid, error) || !valid ||
        !players->IsAlive(player, alive, error) || !alive) {
        return;
    }
    // 3.
    const bool tracked = std::any_of(frozenPlayers_.begin(), frozenPlayers_.end(),
                                     [&identity](const players::PlayerIdentity& entry) {
                                         return IsSameTrainingPlayerSession(entry, identity);
                                     });
    // 4. The velocity writes only colour the step's result; the move type holds the player.
    error.clear();
    // `error` is cleared before each write because an empty string afterwards is the sign of
    // success here. Text left from the write before would turn a good step into a "warning".
    std::int64_t start = os::SteadyNowNs();
    static_cast<void>(players->SetVelocity(identity, kTrainingPlayerStill, error));
    TraceFreezePlayerStep(player, reason, "round-freeze-player.set-velocity", "set-velocity",
                          TrainingPlayerStepElapsed(start), error.empty() ? "ok" : "warning");
    // 5.
    error.clear();
    start = os::SteadyNowNs();
    static_cast<void>(players->ClearBaseVelocity(identity, error));
    TraceFreezePlayerStep(player, reason, "round-freeze-player.clear-base-velocity",
                          "clear-base-velocity", TrainingPlayerStepElapsed(start),
                          error.empty() ? "ok" : "warning");
    // 6.
    error.clear();
    start = os::SteadyNowNs();
    // This is the one write that decides. If it fails, the method leaves before the tracking step,
    // so a player who was not held is not added to the list of those to release.
    if (!players->SetMoveType(identity, kTrainingPlayerFrozenMoveType, error)) {
        TraceFreezePlayerStep(player, reason, "round-freeze-player.set-move-type", "set-move-type",
                              TrainingPlayerStepElapsed(start), "failed");
        LogEvent("round-freeze-player-failed", error);
        return;
    }
    TraceFreezePlayerStep(player, reason, "round-freeze-player.set-move-type", "set-move-type",
                          TrainingPlayerStepElapsed(start), "vphysics");
    // 7.
    start = os::SteadyNowNs();
    // The same player can be frozen twice, by the teleport and again by the round. `tracked` keeps
    // him to one entry, which the restore relies on when it puts back a single kept player.
    if (!tracked) {
        try {
            frozenPlayers_.push_back(identity);
        } catch (const std::bad_alloc&) {
            runtime::AssignErrorView(state_.lastPlayerError, kTrainingPlayerFreezeTrackingText);
        }
    }
    TraceFreezePlayerStep(player, reason, "round-freeze-player.track", "track",
                          TrainingPlayerStepElapsed(start), "ok");
    // 8.
    LogEvent("round-freeze-player", reason);
}

void SniperModule::TraceFreezePlayerStep(const players::PlayerRef& player, std::string_view reason,
                                         std::string_view operation, std::string_view step,
                                         std::int64_t duration_ns,
                                         std::string_view result) noexcept {
    ReportFreezeStep("round-freeze-player", player, reason, operation, step, duration_ns, result);
}

void SniperModule::RestorePlayerMovement(std::string_view reason,
                                         std::optional<players::PlayerIdentity> keep) noexcept {
    // 1.
    if (frozenPlayers_.empty()) {
        return;
    }
    // 2. The remembered identities, not a fresh lookup: a player gone is a warning.
    std::vector<players::PlayerIdentity> frozen = std::move(frozenPlayers_);
    // A moved-from vector is valid, but its contents are not specified, so it is emptied
    // explicitly. From here on the member list is empty, and a second restore finds nothing to do.
    frozenPlayers_.clear();
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        return;
    }
    // 3. A player is listed once, so at most one entry is kept.
    std::optional<players::PlayerIdentity> kept;
    std::string warning;
    std::string error;
    // Saves a step's text before the next step clears `error`. One failed write among all the
    // players is enough to turn the closing event into a warning.
    const auto note = [&warning, &error]() {
        if (!error.empty()) {
            runtime::AssignErrorView(warning, error);
        }
    };
    // One timed write of a restore step; a failed write only colours the step's result.
    const auto restore_step = [&](const players::PlayerIdentity& entry, std::string_view operation,
                                  std::string_view step, std::string_view done, const auto& write) {
        // The write passed in must report into this same `error`, which the lambdas below capture
        // by reference. Its return value is dropped, and the text alone decides between `done` and
        // "warning".
        error.clear();
        const std::int64_t start = os::SteadyNowNs();
        static_cast<void>(write());
        ReportRoundFreezeRestoreStep(entry, reason, operation, step,
                                     TrainingPlayerStepElapsed(start),
                                     error.empty() ? done : std::string_view("warning"));
        note();
    };
    for (const players::PlayerIdentity& entry : frozen) {
        // With A and B frozen and B to be kept, A gets the three writes below while B is skipped:
        // he stays held, without a moment of walking in between, and goes back on the list
        // afterwards.
        if (keep.has_value() && IsSameTrainingPlayerSession(*keep, entry)) {
            kept = entry;
            continue;
        }
        // The reverse of the freeze, which clears the speeds first and changes the move type last.
        // Here walking comes back first and the speeds are then zeroed, so he starts from a
        // standstill. A failure in one write does not stop the others or the players after him.
        restore_step(entry, "round-freeze-restore.set-move-type", "set-move-type", "walk", [&] {
            return players->SetMoveType(entry, kTrainingPlayerWalkMoveType, error);
        });
        restore_step(entry, "round-freeze-restore.set-velocity", "set-velocity", "ok",
                     [&] { return players->SetVelocity(entry, kTrainingPlayerStill, error); });
        restore_step(entry, "round-freeze-restore.clear-base-velocity", "clear-base-velocity", "ok",
                     [&] { return players->ClearBaseVelocity(entry, error); });
    }
    // 4. The kept player goes back into the list's own storage: no allocation.
    if (kept.has_value()) {
        // clear() keeps the vector's capacity, and it held at least the kept entry, so this
        // push_back cannot throw. That matters because the method is noexcept and has no try block
        // here.
        frozen.clear();
        frozen.push_back(*kept);
        frozenPlayers_ = std::move(frozen);
    }
    // 5.
    if (!warning.empty()) {
        // One event closes the whole restore, however many players were released: it carries the
        // warning's text if there was any, and otherwise the caller's reason.
        LogEvent("round-freeze-restore-warning", warning);
    } else {
        LogEvent("round-freeze-restore", reason);
    }
}

}  // namespace vorelix::sniper
