// SniperModule: the scenario order and the path switching over the module's path order record
// (sniper_path_order.h): scenario selection, the path cycle of the scenario in play, the path
// history and the position snapshots, the scenario and path switches, and what a reconfigure
// keeps of the order.

#include <cassert>
#include <new>
#include <string>
#include <utility>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::sniper {
namespace {

// `text`, or `fallback` when it is empty.
std::string_view TextOr(std::string_view text, std::string_view fallback) noexcept {
    return text.empty() ? fallback : text;
}

}  // namespace

// Seeds the engine at the first draw and hands out the same object afterwards, so the path order
// calls and the scenario switches continue one random sequence. Seeding again on a later call
// would start that sequence over. Callers get a reference, which means their draws advance the
// module's own engine.
std::mt19937_64& SniperModule::DrawEngine() noexcept {
    if (!drawEngineSeeded_) {
        drawEngine_.seed(training::DrawRandomSeed64());
        drawEngineSeeded_ = true;
    }
    return drawEngine_;
}

// `index` is zero-based. With 5 scenarios, 4 is taken and 5 is refused; with an empty list every
// index is refused. A refusal changes nothing but `error`, so the earlier selection stays in
// force.
bool SniperModule::SelectScenario(std::uint64_t index, std::string& error) noexcept {
    // 1.
    error.clear();
    if (index >= scenarios_.scenarios.size()) {
        runtime::AssignErrorView(error, kSniperScenarioIndexOutsideText);
        return false;
    }
    // 2.
    activeScenarioIndex_ = index;
    // The index and this flag are set before the strings are copied. When a copy runs out of
    // memory the function returns false with the new index already active, so a caller that needs
    // the old selection has to select it again, as SwitchScenario does.
    hasActiveScenario_ = true;
    const content::SniperScenario& scenario = scenarios_.scenarios[index];
    try {
        // 3.
        state_.scenarioCount = scenarios_.scenarios.size();
        state_.scenarioIndex = static_cast<std::int32_t>(index);
        state_.scenarioId = scenario.id;
        state_.scenarioName = scenario.name;
        // 4.
        payload_.targetId = scenario.id;
        payload_.scenarioId = scenario.id;
        payload_.scenarioName = scenario.name;
    } catch (const std::bad_alloc&) {
        // 5.
        runtime::AssignErrorView(error, kSniperScenarioStateAllocationText);
        return false;
    }
    // 6.
    payload_.scenarioNumber = static_cast<std::int64_t>(index) + 1;
    // The payload counts scenarios from one while `state_.scenarioIndex` counts from zero: index 2
    // of 5 is published as number 3 with a count of 5.
    payload_.scenarioCount = static_cast<std::int64_t>(scenarios_.scenarios.size());
    return true;
}

// ---- The path cycle ---------------------------------------------------------------------------
// An allocation failure while a cycle is built leaves the one before it; NextPathIndex then
// answers from that (none when it is empty), and the caller reports a scenario without a path.

void SniperModule::ClearPathOrder() noexcept {
    pathOrder_.ClearPathOrder();
}

void SniperModule::RebuildPathOrder(const content::SniperScenario& scenario,
                                    std::optional<std::string_view> avoid) noexcept {
    try {
        // The preview flag and the engine are handed over with the call, so the order is built for
        // the preview setting as it is now. The handler takes allocation failures alone; another
        // exception would meet the noexcept boundary and end the process.
        pathOrder_.RebuildPathOrder(scenario, avoid, payload_.editorPreview, DrawEngine());
    } catch (const std::bad_alloc&) {
    }
}

void SniperModule::EnsurePathOrder(const content::SniperScenario& scenario) noexcept {
    try {
        pathOrder_.EnsurePathOrder(scenario, payload_.editorPreview, DrawEngine());
    } catch (const std::bad_alloc&) {
    }
}

std::optional<std::uint64_t> SniperModule::NextPathIndex(
    const content::SniperScenario& scenario) noexcept {
    try {
        // An empty result has two sources, an order that yields no path and a failed allocation
        // (below), and the caller cannot tell them apart.
        return pathOrder_.NextPathIndex(scenario, payload_.editorPreview, DrawEngine());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Unlike the wrappers around it this one is not noexcept: it returns a new list, and a failed
// allocation reaches the caller.
std::vector<std::string> SniperModule::PathOrderWithFirst(const content::SniperPath& path) const {
    return pathOrder_.PathOrderWithFirst(path);
}

// ---- The path history -------------------------------------------------------------------------
// An allocation failure leaves the history as it was: the round transition then finds nothing
// ahead and takes the training order's next scenario.

void SniperModule::ResetPathHistory() noexcept {
    pathOrder_.ResetPathHistory();
}

void SniperModule::BindPathHistory(const content::SniperScenarioFile& collection) noexcept {
    try {
        pathOrder_.BindPathHistory(collection);
    } catch (const std::bad_alloc&) {
        // A bind that runs out of memory ends in a reset, whereas RecordPathHistory merely drops
        // the failure. The history is therefore not left half bound to the collection.
        pathOrder_.ResetPathHistory();
    }
}

void SniperModule::RecordPathHistory(const content::SniperScenarioFile& collection,
                                     const content::SniperScenario& scenario,
                                     const content::SniperPath& path) noexcept {
    try {
        pathOrder_.RecordPathHistory(collection, scenario, path);
    } catch (const std::bad_alloc&) {
    }
}

// Looks ahead without applying anything. `request` is overwritten when an entry is found and keeps
// its old content on a false return. ApplyPathSwitch is what moves the history cursor, from the
// request's `historyIndex`.
bool SniperModule::PeekPathHistoryForward(const content::SniperScenarioFile& collection,
                                          PathSwitchRequest& request) noexcept {
    try {
        std::optional<PathSwitchRequest> ahead = pathOrder_.PeekPathHistoryForward(collection);
        if (!ahead.has_value()) {
            return false;
        }
        request = std::move(*ahead);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---- Switches ---------------------------------------------------------------------------------

bool SniperModule::SwitchScenario(const players::PlayerRef& player,
                                  training::TrainingOrderStep step, std::string_view reason,
                                  std::string& message) noexcept {
    // The switch is built, tried and then committed: the request first, then copies of everything
    // the attempt overwrites, then ApplyPathSwitch. On failure the copies go back; on success the
    // left position's snapshot is stored and the training order advances last.
    try {
        // 1 to 5.
        PathSwitchRequest request;
        if (!BuildScenarioSwitchRequest(pathOrder_, scenarios_, step.scene, step.position,
                                        payload_.editorPreview, DrawEngine(), request, message)) {
            // Nothing has been selected or committed yet, so there is nothing to put back. The
            // text in `message` is the builder's.
            return false;
        }
        // 6.
        const bool had_position = trainingOrder_.HasCurrent();
        // Carries a meaning only together with `had_position`; the snapshot below is made and
        // stored under this position only when that flag was set.
        const std::uint64_t old_position = trainingOrder_.Current();
        const std::uint64_t old_scenario = activeScenarioIndex_;
        const bool had_scenario = hasActiveScenario_;
        const std::uint64_t old_path = activePathIndex_;
        const bool had_path = hasActivePath_;
        // The cycle is copied before the switch so that running out of memory here happens while
        // the old selection is still untouched. Putting it back later is a move and needs no new
        // memory.
        std::string old_cycle_scenario = pathOrder_.pathCycleScenario;
        std::vector<std::string> old_cycle = pathOrder_.pathCycle;
        const bool old_respawn_pending = scenarioRespawnPending_;
        // 7.
        std::optional<PathHistoryEntry> snapshot;
        // Both pointers must be read before ApplyPathSwitch, because afterwards they would
        // describe the scenario and path switched to, and the snapshot is meant for the position
        // being left.
        const content::SniperScenario* active_scenario = ActiveScenario();
        const content::SniperPath* active_path = ActivePath();
        if (had_position && active_scenario != nullptr && active_path != nullptr) {
            snapshot = MakePathHistoryEntry(*active_scenario, *active_path, pathOrder_.pathCycle);
        }
        // 8.
        if (!ApplyPathSwitch(player, request, reason, message)) {
            // 9. The path switch's message stays.
            std::string ignored;
            // The scenario goes back before the path, since a path index counts within its
            // scenario. Errors of the restore land in `ignored`, so the caller still reads why the
            // switch failed.
            if (had_scenario) {
                static_cast<void>(SelectScenario(old_scenario, ignored));
                if (had_path) {
                    static_cast<void>(SelectPath(old_path, ignored));
                }
            }
            // The cycle follows the two selections, so whatever they do to it is overwritten by
            // the saved one.
            pathOrder_.pathCycleScenario = std::move(old_cycle_scenario);
            pathOrder_.pathCycle = std::move(old_cycle);
            scenarioRespawnPending_ = old_respawn_pending;
            return false;
        }
        // 10.
        if (snapshot.has_value()) {
            // Stored after the switch has held, so a failed attempt leaves no snapshot behind for
            // the old position.
            pathOrder_.RememberPositionSnapshot(old_position, std::move(*snapshot));
        }
        // 11. The step was peeked from this order, so the order takes it; a refusal would leave
        // the switch applied.
        if (!trainingOrder_.Commit(step.scene, step.position)) {
            assert(false && "a peeked training-order step was refused");
            runtime::AssignErrorView(message, kSniperOrderCouldNotAdvanceText);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // 12.
        runtime::AssignErrorView(message, kSniperScenarioSwitchFailedText);
        return false;
    }
}

// Applies a request in one of two ways: a living player gets the path's preparation queued, a dead
// one gets the path selected and a respawn. The scenario and the cycle are replaced before the
// player is looked at, and a later false return does not put them back; SwitchScenario does that
// for its own calls.
bool SniperModule::ApplyPathSwitch(const players::PlayerRef& player,
                                   const PathSwitchRequest& request, std::string_view reason,
                                   std::string& message) noexcept {
    try {
        // 1.
        if (!CheckPathSwitchTarget(scenarios_, request, message)) {
            return false;
        }
        // The subscripts here and below have no bounds check of their own; both indexes rest on
        // CheckPathSwitchTarget having accepted the request.
        const content::SniperScenario& target =
            scenarios_.scenarios[static_cast<std::size_t>(request.scenarioIndex)];
        const content::SniperPath& target_path =
            target.paths[static_cast<std::size_t>(request.pathIndex)];
        // 2.
        const bool changed = PathSwitchChangesScenario(ActiveScenario(), target);
        // 3.
        std::string error;
        // `changed` has to be worked out before this call, because SelectScenario makes the target
        // the active scenario and the comparison would then set it against itself.
        if (!SelectScenario(request.scenarioIndex, error)) {
            runtime::AssignErrorView(message, TextOr(error, kSniperScenarioSwitchFailedText));
            return false;
        }
        // 4.
        if (changed) {
            // The flag is raised here and never lowered, so a switch within the same scenario
            // keeps a respawn that was already pending.
            scenarioRespawnPending_ = true;
        }
        // 5, 6.
        pathOrder_.RestorePathCycle(target, target_path, request.pathCycle);
        pathOrder_.MoveHistoryCursor(request.historyIndex);
        // 7.
        bool alive = false;
        // Without a bound player service `error` is still empty from SelectScenario's clear, so
        // the fallback text is reported; a failed read reports its own text when it wrote one.
        if (bindings_.players == nullptr || !bindings_.players->IsAlive(player, alive, error)) {
            runtime::AssignErrorView(message, TextOr(error, kSniperPlayerStateUnavailableText));
            return false;
        }
        if (alive) {
            // 8.
            const players::PlayerIdentity identity = players::IdentityOf(player);
            // The synchronous preparation is tried only when queueing is refused. It takes no
            // error argument, which is why the message comes from `state_.lastPlayerError` instead
            // of `error`.
            if (!QueueActivePathPreparation(identity, reason, request.pathIndex, error) &&
                !PrepareActivePathSync(identity, reason, request.pathIndex)) {
                runtime::AssignErrorView(
                    message, TextOr(state_.lastPlayerError, kSniperPathSwitchFailedText));
                return false;
            }
            // The text is built before the counter moves, so a failed allocation is not counted as
            // a switch. The move into `message` allocates nothing.
            std::string queued = PathSwitchQueuedMessage(target, target_path, changed);
            ++state_.pathSwitches;
            message = std::move(queued);
            return true;
        }
        // 9. The switch holds only when the respawn that restarts the round was accepted.
        if (!SelectPath(request.pathIndex, error)) {
            runtime::AssignErrorView(message, TextOr(error, kSniperPathSwitchFailedText));
            return false;
        }
        // The service is known to be bound from the alive check. The respawn comes before any
        // cleanup, so a refusal leaves a running preparation and the round's runtime as they were.
        if (!bindings_.players->Respawn(player, error)) {
            runtime::AssignErrorView(message, TextOr(error, kSniperPathSwitchFailedText));
            return false;
        }
        // A preparation still running was begun for the earlier selection, so it is cancelled
        // before the round is reset. Publishing follows the reset, so what goes out is the state
        // after it.
        if (pathPreparationActive_) {
            CancelPathPreparation(reason);
        }
        ResetRoundRuntime(reason);
        PublishActiveState();
        ScheduleTrainingPlayerReadyProbe();
        ++state_.pathSwitches;
        runtime::AssignErrorView(message, PathSwitchRespawnMessage(changed));
        return true;
    } catch (const std::bad_alloc&) {
        // 10.
        runtime::AssignErrorView(message, kSniperPathCycleRestoreFailedText);
        return false;
    }
}

bool SniperModule::ScenarioDiffersFromFrozen(
    const content::SniperScenario& scenario) const noexcept {
    // The qualifier is needed: the member of the same name hides the namespace function, so an
    // unqualified call would look up the member instead.
    return sniper::ScenarioDiffersFromFrozen(frozenScenario_, scenario);
}

void SniperModule::RememberFrozenScenario(std::string_view scenario_id) noexcept {
    sniper::RememberFrozenScenario(frozenScenario_, scenario_id);
}

// ---- What a reconfigure keeps -----------------------------------------------------------------

std::optional<SniperModule::KeptScenarioOrder> SniperModule::TakeScenarioOrder() noexcept {
    // An order is worth keeping only with an active module, a selected path and a current training
    // position; otherwise the empty result tells the caller to start afresh.
    if (!state_.active || ActivePath() == nullptr || !trainingOrder_.HasCurrent()) {
        return std::nullopt;
    }
    std::optional<KeptScenarioOrder> kept;
    try {
        // The holder is created before anything is moved, so a failure here leaves the module's
        // order intact.
        kept.emplace();
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // the reconfigure starts a fresh order
    }
    kept->scenarioIndex = activeScenarioIndex_;
    kept->pathIndex = activePathIndex_;
    // From here the module's collection and both orders are moved from. They need new content,
    // loaded or restored, before they are used again.
    kept->collection = std::move(scenarios_);
    kept->order = std::move(trainingOrder_);
    kept->paths = std::move(pathOrder_);
    return kept;
}

// Expects the new collection to be in `scenarios_` already. True also means "kept order not
// applicable": the fresh order then stays and `error` is empty. False comes only from the
// selections at the end.
bool SniperModule::RestoreScenarioOrder(KeptScenarioOrder& kept,
                                        std::optional<std::string_view> requested,
                                        std::string& error) noexcept {
    error.clear();
    const std::vector<content::SniperScenario>& was = kept.collection.scenarios;
    const std::vector<content::SniperScenario>& now = scenarios_.scenarios;
    // The kept index must fit the new list as well: index 3 with three scenarios is out. Map names
    // are compared without regard to case.
    if (!runtime::EqualsIgnoreCase(kept.collection.map, scenarios_.map) ||
        was.size() != now.size() || kept.scenarioIndex >= now.size()) {
        return true;
    }
    // The kept order refers to scenarios by index, so the ids must agree place by place. A, B, C
    // against A, C, B has equal size, yet index 1 would now name another scenario.
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (was[i].id != now[i].id) {
            return true;
        }
    }
    const content::SniperScenario& scenario = now[static_cast<std::size_t>(kept.scenarioIndex)];
    // A request for another scenario than the kept one wins over the kept order; no request at all
    // accepts it.
    if (requested.has_value() && !runtime::EqualsIgnoreCase(*requested, scenario.id)) {
        return true;
    }
    const content::SniperScenario& old = was[static_cast<std::size_t>(kept.scenarioIndex)];
    // The path is looked up by id since its index may have shifted within the scenario: one kept
    // at index 0 and now found at 2 is selected as 2. A path that is gone, or a kept index outside
    // the old list, gives up the restore.
    const std::optional<std::uint64_t> path =
        kept.pathIndex < old.paths.size()
            ? FindSniperPathById(scenario, old.paths[static_cast<std::size_t>(kept.pathIndex)].id)
            : std::nullopt;
    if (!path.has_value()) {
        return true;
    }
    // `kept` is consumed only after the last comparison, so the earlier returns leave both the
    // fresh order and the kept one whole.
    trainingOrder_ = std::move(kept.order);
    pathOrder_ = std::move(kept.paths);
    // Scenario first, then path: SelectPath is skipped when the scenario could not be selected.
    return SelectScenario(kept.scenarioIndex, error) && SelectPath(*path, error);
}

}  // namespace vorelix::sniper
