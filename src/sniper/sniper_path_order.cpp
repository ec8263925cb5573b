/*
 * Decides which sniper path comes next and keeps enough state to go back and forward between
 * paths. A cycle is a shuffled list of path ids whose front is the path to play; it lives in
 * SniperPathOrder beside the id of its scenario. Recording a played pair copies that cycle into
 * the history, and a later forward peek or scenario switch turns a stored cycle back into a
 * request of indices. Records hold ids rather than indices, so each lookup resolves them again
 * against the collection passed in. Methods that may allocate build their lists in locals and move
 * them into the members last, so a throw leaves the cycle intact.
 */
#include "sniper/sniper_path_order.h"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "runtime/console_safe_text.h"
#include "runtime/text_trim.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::sniper {
namespace {

using content::SniperPath;
using content::SniperScenario;
using content::SniperScenarioFile;

bool ContainsId(const std::vector<std::string>& ids, std::string_view id) noexcept {
    for (const std::string& entry : ids) {
        if (runtime::EqualsIgnoreCase(entry, id)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ShufflePathNames(std::vector<std::string>& ids, std::mt19937_64& engine) noexcept {
    training::ShuffleWithEngine(std::span<std::string>(ids), engine);
}

std::optional<std::uint64_t> FindSniperPathById(const SniperScenario& scenario,
                                                std::string_view id) noexcept {
    // Where two paths share an id, the first one wins, so a later duplicate can't be reached
    // through its id. The index is only good for this scenario's current path list.
    for (std::size_t i = 0; i < scenario.paths.size(); ++i) {
        if (runtime::EqualsIgnoreCase(scenario.paths[i].id, id)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> FindSniperScenarioById(const SniperScenarioFile& collection,
                                                    std::string_view id) noexcept {
    for (std::size_t i = 0; i < collection.scenarios.size(); ++i) {
        if (runtime::EqualsIgnoreCase(collection.scenarios[i].id, id)) {
            return i;
        }
    }
    return std::nullopt;
}

bool ScenarioDiffersFromFrozen(std::string_view frozen, const SniperScenario& scenario) noexcept {
    // An empty `frozen` counts as a difference even before the ids are compared, which is also
    // what a failed RememberFrozenScenario leaves behind.
    return frozen.empty() || !runtime::EqualsIgnoreCase(frozen, scenario.id);
}

void RememberFrozenScenario(std::string& frozen, std::string_view id) noexcept {
    try {
        frozen.assign(id);
    } catch (...) {
        // Clearing rather than keeping the old id matters: a stale id could make
        // ScenarioDiffersFromFrozen report no change, while an empty one makes it report a change.
        frozen.clear();
    }
}

std::vector<std::string> ShuffledPathCycle(const SniperScenario& scenario, bool editor_preview,
                                           std::mt19937_64& engine) {
    std::vector<std::string> ids;
    ids.reserve(scenario.paths.size());
    for (const SniperPath& path : scenario.paths) {
        ids.push_back(path.id);
    }
    // The whole list is shuffled before it is cut, so with five paths any two of them can end up
    // in the cycle. Cutting first would confine play to the first two paths in the file.
    ShufflePathNames(ids, engine);
    if (!editor_preview && ids.size() > kSniperPathCycleLength) {
        ids.resize(kSniperPathCycleLength);
    }
    return ids;
}

PathHistoryEntry MakePathHistoryEntry(const SniperScenario& scenario, const SniperPath& path,
                                      const std::vector<std::string>& cycle) {
    PathHistoryEntry entry;
    entry.scenarioId = scenario.id;
    entry.pathId = path.id;
    // Room for one more than the cycle, because `path` may not be in it: cycle {a, b} with path c
    // gives {c, a, b}, while path b gives {b, a}.
    entry.pathCycle.reserve(cycle.size() + 1);
    entry.pathCycle.push_back(path.id);
    for (const std::string& id : cycle) {
        if (!runtime::EqualsIgnoreCase(id, path.id)) {
            entry.pathCycle.push_back(id);
        }
    }
    return entry;
}

void SniperPathOrder::ClearPathOrder() noexcept {
    pathCycleScenario.clear();
    pathCycle.clear();
}

void SniperPathOrder::RebuildPathOrder(const SniperScenario& scenario,
                                       std::optional<std::string_view> avoid, bool editor_preview,
                                       std::mt19937_64& engine) {
    std::string owner = scenario.id;
    std::vector<std::string> cycle = ShuffledPathCycle(scenario, editor_preview, engine);
    // The check runs after the cut, so the avoided id is moved back, not replaced: {a, b} avoiding
    // a becomes {b, a}, and a preview's {a, b, c} becomes {b, c, a}. A cycle of one id has nothing
    // else to offer and stays. `avoid` may be a view into the current pathCycle, so it has to be
    // read before the members are overwritten below.
    if (cycle.size() >= 2 && avoid && runtime::EqualsIgnoreCase(cycle.front(), *avoid)) {
        std::rotate(cycle.begin(), cycle.begin() + 1, cycle.end());
    }
    // Both values are complete by now and only moves remain, so the cycle and its owner change
    // together or not at all.
    pathCycleScenario = std::move(owner);
    pathCycle = std::move(cycle);
}

void SniperPathOrder::EnsurePathOrder(const SniperScenario& scenario, bool editor_preview,
                                      std::mt19937_64& engine) {
    // Only the scenario's id is compared, not its path list. A cycle that has gone stale because
    // paths were removed passes here and is caught by NextPathIndex.
    if (!pathCycle.empty() && runtime::EqualsIgnoreCase(pathCycleScenario, scenario.id)) {
        return;
    }
    RebuildPathOrder(scenario, std::nullopt, editor_preview, engine);
}

std::optional<std::uint64_t> SniperPathOrder::NextPathIndex(const SniperScenario& scenario,
                                                            bool editor_preview,
                                                            std::mt19937_64& engine) {
    EnsurePathOrder(scenario, editor_preview, engine);
    // The rebuild takes one id per path, so the cycle can only be empty here when the scenario has
    // no paths.
    if (pathCycle.empty()) {
        return std::nullopt;
    }
    // The front id is looked up but not removed, so asking again without changing the cycle gives
    // the same path.
    if (const auto index = FindSniperPathById(scenario, pathCycle.front())) {
        return index;
    }
    // The cycle names a path the scenario no longer has: start a fresh one.
    RebuildPathOrder(scenario, std::nullopt, editor_preview, engine);
    if (pathCycle.empty()) {
        return std::nullopt;
    }
    // After the rebuild the front id was copied from this very scenario, so one retry is enough
    // and no loop is needed.
    return FindSniperPathById(scenario, pathCycle.front());
}

// Leaves the stored cycle alone and returns a new list. It follows the same rule as
// MakePathHistoryEntry, so a list built here has the same order as the one recorded for that path.
std::vector<std::string> SniperPathOrder::PathOrderWithFirst(const SniperPath& path) const {
    std::vector<std::string> ids;
    ids.reserve(pathCycle.size() + 1);
    ids.push_back(path.id);
    for (const std::string& id : pathCycle) {
        if (!runtime::EqualsIgnoreCase(id, path.id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

void SniperPathOrder::ResetPathHistory() noexcept {
    pathHistoryKey.clear();
    pathHistory.clear();
    pathHistoryCursor = -1;
}

void SniperPathOrder::BindPathHistory(const SniperScenarioFile& collection) {
    if (runtime::EqualsIgnoreCase(pathHistoryKey, collection.map)) {
        return;
    }
    // The copy is made first because it is the step that can throw; a failure then leaves the old
    // key together with the old entries.
    std::string key = collection.map;
    pathHistoryKey = std::move(key);
    pathHistory.clear();
    pathHistoryCursor = -1;
}

void SniperPathOrder::RecordPathHistory(const SniperScenarioFile& collection,
                                        const SniperScenario& scenario, const SniperPath& path) {
    BindPathHistory(collection);
    // Built before the history is cut, so running out of memory here loses no entries. It copies
    // the current pathCycle, so the cycle must already be the one in play when the pair is
    // recorded.
    PathHistoryEntry entry = MakePathHistoryEntry(scenario, path, pathCycle);
    const bool cursor_inside =
        pathHistoryCursor >= 0 && static_cast<std::size_t>(pathHistoryCursor) < pathHistory.size();
    if (cursor_inside) {
        PathHistoryEntry& current = pathHistory[static_cast<std::size_t>(pathHistoryCursor)];
        // Playing the pair already under the cursor, as after MoveHistoryCursor, replaces its
        // cycle and keeps the entries ahead. With five entries and the cursor at 2, a different
        // pair instead cuts the list to three, is appended as the fourth and leaves the cursor at
        // 3.
        if (runtime::EqualsIgnoreCase(current.scenarioId, entry.scenarioId) &&
            runtime::EqualsIgnoreCase(current.pathId, entry.pathId)) {
            current = std::move(entry);
            return;
        }
        // A new pair played after going back: what lay ahead of the cursor is no longer ahead.
        pathHistory.resize(static_cast<std::size_t>(pathHistoryCursor) + 1);
    }
    if (pathHistory.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::bad_alloc();  // the cursor could not name the new entry
    }
    // After a cut the vector has room, so a failed append changes nothing either way.
    pathHistory.push_back(std::move(entry));
    pathHistoryCursor = static_cast<std::int32_t>(pathHistory.size() - 1);
}

std::optional<PathSwitchRequest> SniperPathOrder::PeekPathHistoryForward(
    const SniperScenarioFile& collection) {
    BindPathHistory(collection);
    // Widened to 64 bits so that adding one can't overflow. A cursor of -1 gives 0, the oldest
    // entry.
    const std::int64_t next = std::int64_t{pathHistoryCursor} + 1;
    if (next < 0 || static_cast<std::uint64_t>(next) >= pathHistory.size()) {
        return std::nullopt;
    }
    const PathHistoryEntry& entry = pathHistory[static_cast<std::size_t>(next)];
    // The entry is resolved by id because indices may have changed since it was recorded. If its
    // scenario or path is gone the answer is none; entries further ahead are not tried.
    const auto scenario_index = FindSniperScenarioById(collection, entry.scenarioId);
    if (!scenario_index) {
        return std::nullopt;
    }
    const auto path_index = FindSniperPathById(collection.scenarios[*scenario_index], entry.pathId);
    if (!path_index) {
        return std::nullopt;
    }
    PathSwitchRequest request;
    request.scenarioIndex = *scenario_index;
    request.pathIndex = *path_index;
    request.pathCycle = entry.pathCycle;
    // Handing this index to MoveHistoryCursor is what advances the cursor, so a peek that is never
    // acted on leaves the history where it was.
    request.historyIndex = static_cast<std::uint64_t>(next);
    return request;
}

void SniperPathOrder::Reset() noexcept {
    ClearPathOrder();
    positionSnapshots.clear();
    ResetPathHistory();
}

std::vector<std::string> SniperPathOrder::SnapshotCycle(const SniperScenario& scenario,
                                                        std::uint64_t position) const {
    // Three cases give an empty list: a position past the end, a slot never filled and a snapshot
    // of another scenario. BuildScenarioSwitchRequest takes an empty list as the sign to shuffle a
    // new cycle.
    if (position >= positionSnapshots.size()) {
        return {};
    }
    const std::optional<PathHistoryEntry>& snapshot =
        positionSnapshots[static_cast<std::size_t>(position)];
    if (!snapshot || !runtime::EqualsIgnoreCase(snapshot->scenarioId, scenario.id)) {
        return {};
    }
    return snapshot->pathCycle;
}

void SniperPathOrder::RememberPositionSnapshot(std::uint64_t position, PathHistoryEntry snapshot) {
    // This bound is checked first so that the narrowing cast and `slot + 1` below can't wrap.
    if (position >= positionSnapshots.max_size()) {
        throw std::bad_alloc();
    }
    const auto slot = static_cast<std::size_t>(position);
    if (slot >= positionSnapshots.size()) {
        // With one slot stored, position 3 grows the list to four, leaving slots 1 and 2 empty.
        // The snapshot is moved in only after the growth has succeeded.
        positionSnapshots.resize(slot + 1);
    }
    positionSnapshots[slot] = std::move(snapshot);
}

void SniperPathOrder::RestorePathCycle(const SniperScenario& scenario, const SniperPath& path,
                                       const std::vector<std::string>& cycle) {
    std::string owner = scenario.id;
    std::vector<std::string> ids;
    ids.reserve(cycle.size() + 1);
    // Placed first without a lookup, so `path` must belong to `scenario`. Being in the list
    // already, it also makes ContainsId drop its repeat from `cycle`: {a, x, B, a} with path b, in
    // a scenario holding a and b, becomes {b, a}.
    ids.push_back(path.id);
    for (const std::string& id : cycle) {
        if (FindSniperPathById(scenario, id) && !ContainsId(ids, id)) {
            ids.push_back(id);
        }
    }
    pathCycleScenario = std::move(owner);
    pathCycle = std::move(ids);
}

void SniperPathOrder::MoveHistoryCursor(std::optional<std::uint64_t> history_index) noexcept {
    // A request that didn't come from the history carries no index, and the cursor then stays put.
    // The second bound keeps the cast within the cursor's 32 bits.
    if (history_index && *history_index < pathHistory.size() &&
        *history_index <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        pathHistoryCursor = static_cast<std::int32_t>(*history_index);
    }
}

bool BuildScenarioSwitchRequest(const SniperPathOrder& order, const SniperScenarioFile& collection,
                                std::uint64_t scene, std::uint64_t position, bool editor_preview,
                                std::mt19937_64& engine, PathSwitchRequest& request,
                                std::string& message) {
    message.clear();
    // Rejecting a scenario without paths here also guarantees that a freshly shuffled cycle has a
    // front to read below.
    if (scene >= collection.scenarios.size() ||
        collection.scenarios[static_cast<std::size_t>(scene)].paths.empty()) {
        message = kSniperNoUsablePathText;
        return false;
    }
    const SniperScenario& scenario = collection.scenarios[static_cast<std::size_t>(scene)];
    std::vector<std::string> cycle = order.SnapshotCycle(scenario, position);
    // The engine is advanced only when no snapshot applies, so returning to a remembered position
    // uses up no random draws.
    if (cycle.empty()) {
        cycle = ShuffledPathCycle(scenario, editor_preview, engine);
    }
    // A kept cycle whose first path has since disappeared ends in the failure text rather than a
    // new shuffle.
    const auto path_index = FindSniperPathById(scenario, cycle.front());
    if (!path_index) {
        message = kSniperNoUsablePathText;
        return false;
    }
    request.scenarioIndex = scene;
    request.pathIndex = *path_index;
    request.pathCycle = std::move(cycle);
    // Cleared because `request` may be reused; a leftover index would move the history cursor to
    // an unrelated entry. The request's fields are written only on success.
    request.historyIndex.reset();
    return true;
}

bool CheckPathSwitchTarget(const SniperScenarioFile& collection, const PathSwitchRequest& request,
                           std::string& message) {
    message.clear();
    // The scenario is checked first because the path limit is read from it. The request's cycle is
    // not looked at; RestorePathCycle filters that.
    if (request.scenarioIndex >= collection.scenarios.size()) {
        message = kSniperSwitchScenarioUnavailableText;
        return false;
    }
    const SniperScenario& scenario =
        collection.scenarios[static_cast<std::size_t>(request.scenarioIndex)];
    if (request.pathIndex >= scenario.paths.size()) {
        message = kSniperSwitchPathUnavailableText;
        return false;
    }
    return true;
}

bool PathSwitchChangesScenario(const SniperScenario* active,
                               const SniperScenario& target) noexcept {
    // Compares ids, not addresses, so the same scenario held in two separate records counts as
    // unchanged.
    return active == nullptr || !runtime::EqualsIgnoreCase(active->id, target.id);
}

std::string PathSwitchQueuedMessage(const SniperScenario& scenario, const SniperPath& path,
                                    bool scenario_changed) {
    // The names come from scene files: no control, separator or direction character reaches
    // the player's chat.
    std::string message = "[Sniper] Switched to ";
    message += runtime::ConsoleSafePlainText(scenario.name);
    // With names Mid and Left this gives "Switched to Mid / Left queued." within one scenario and
    // "Switched to Mid queued." after a change of scenario.
    if (!scenario_changed) {
        message += " / ";
        message += runtime::ConsoleSafePlainText(path.name);
    }
    message += " queued.";
    return message;
}

std::string_view PathSwitchRespawnMessage(bool scenario_changed) noexcept {
    return scenario_changed ? "[Sniper] Switched scenario; round will restart after spawn."
                            : "[Sniper] Switched path; round will restart after spawn.";
}

}  // namespace vorelix::sniper
