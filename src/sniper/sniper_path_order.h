#pragma once
// The Sniper module's navigation state: which paths of the scenario are still to be played (the
// path cycle), which (scenario, path) pairs were played (the path history and its cursor), and
// what was in play when the training order left each of its positions (position snapshots, so
// that going back replays the same cycle with the same path first).
//
// A session plays two paths of each scenario in a shuffled order (all of them in an editor
// preview). Ids and map keys are compared ASCII case-insensitively and must have equal length;
// an id found that way is stored as the request spelled it, a path's own id as the file does.
//
// SniperPathOrder holds the state; its operations are the ones the module's navigation calls,
// over plain scenario records. The module owns the random engine (seeded once from the process
// random source, training/drills/seeded_draws.h) and passes it in; whether the session is an
// editor preview is passed in too. The free functions below cover the parts of a scenario or
// path switch that need no service: checking a target, building the starting cycle and the
// request, and the answers.
//
// Game thread only. Operations that build texts or lists let std::bad_alloc pass and then leave
// the record as it was; the module turns it into its own failure text.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/sniper_scenario.h"

namespace vorelix::sniper {

inline constexpr std::string_view kSniperScenarioIndexOutsideText =
    "Sniper scenario index is outside the active collection.";
inline constexpr std::string_view kSniperScenarioStateAllocationText =
    "Sniper scenario state allocation failed.";
inline constexpr std::string_view kSniperNoUsablePathText = "[Sniper] Scenario has no usable path.";
inline constexpr std::string_view kSniperOrderCouldNotAdvanceText =
    "[Sniper] Scenario order could not advance.";
inline constexpr std::string_view kSniperScenarioSwitchFailedText =
    "[Sniper] Scenario switch failed.";
inline constexpr std::string_view kSniperSwitchScenarioUnavailableText =
    "[Sniper] Path switch target scenario is unavailable.";
inline constexpr std::string_view kSniperSwitchPathUnavailableText =
    "[Sniper] Path switch target is unavailable.";
inline constexpr std::string_view kSniperPlayerStateUnavailableText =
    "[Sniper] Player state is unavailable.";
inline constexpr std::string_view kSniperPathSwitchFailedText = "[Sniper] Path switch failed.";
inline constexpr std::string_view kSniperPathCycleRestoreFailedText =
    "[Sniper] Path cycle restore failed.";

// Paths a scenario plays outside an editor preview.
inline constexpr std::size_t kSniperPathCycleLength = 2;

// One played (scenario, path) pair and the cycle to restore with it; the cycle's first entry is
// the path's id.
struct PathHistoryEntry {
    std::string scenarioId;
    std::string pathId;
    std::vector<std::string> pathCycle;
};

// A path to make the next round: indices into the loaded collection, the cycle proposed with it
// and, when it comes from the path history, that entry's index.
struct PathSwitchRequest {
    std::uint64_t scenarioIndex = 0;
    std::uint64_t pathIndex = 0;
    std::vector<std::string> pathCycle;
    std::optional<std::uint64_t> historyIndex;
};

// Shuffles `ids` in place (Fisher-Yates over `engine`); fewer than two ids stay as they are.
void ShufflePathNames(std::vector<std::string>& ids, std::mt19937_64& engine) noexcept;

// The index of the first path of `scenario` whose id equals `id`; none otherwise.
std::optional<std::uint64_t> FindSniperPathById(const content::SniperScenario& scenario,
                                                std::string_view id) noexcept;
// The index of the first scenario of `collection` whose id equals `id`; none otherwise.
std::optional<std::uint64_t> FindSniperScenarioById(const content::SniperScenarioFile& collection,
                                                    std::string_view id) noexcept;

// The round freeze remembers the scenario it froze; a preparation asks whether the scenario
// changed since. True when `frozen` is empty or names another scenario.
bool ScenarioDiffersFromFrozen(std::string_view frozen,
                               const content::SniperScenario& scenario) noexcept;
// `frozen` = `id`; left empty when the copy cannot be allocated.
void RememberFrozenScenario(std::string& frozen, std::string_view id) noexcept;

// The ids of all paths of `scenario` in file order, shuffled, and outside an editor preview cut
// to the first kSniperPathCycleLength.
std::vector<std::string> ShuffledPathCycle(const content::SniperScenario& scenario,
                                           bool editor_preview, std::mt19937_64& engine);

// {scenario id, path id, `path`'s id followed by every entry of `cycle` that differs from it}.
PathHistoryEntry MakePathHistoryEntry(const content::SniperScenario& scenario,
                                      const content::SniperPath& path,
                                      const std::vector<std::string>& cycle);

struct SniperPathOrder {
    // Indexed by training-order position: what was in play when the order left it.
    std::vector<std::optional<PathHistoryEntry>> positionSnapshots;
    // The scenario the cycle belongs to, and its path ids still to be played (next first).
    std::string pathCycleScenario;
    std::vector<std::string> pathCycle;
    // The map of the collection the history belongs to; the pairs played, oldest first; the
    // index of the entry being played (-1: none).
    std::string pathHistoryKey;
    std::vector<PathHistoryEntry> pathHistory;
    std::int32_t pathHistoryCursor = -1;

    // Empties the cycle and its scenario.
    void ClearPathOrder() noexcept;
    // A new cycle for `scenario` (ShuffledPathCycle); when it holds two ids or more and begins
    // with `avoid`, that id goes to the end.
    void RebuildPathOrder(const content::SniperScenario& scenario,
                          std::optional<std::string_view> avoid, bool editor_preview,
                          std::mt19937_64& engine);
    // Keeps a non-empty cycle of `scenario`; rebuilds it (no avoided id) otherwise.
    void EnsurePathOrder(const content::SniperScenario& scenario, bool editor_preview,
                         std::mt19937_64& engine);
    // The index of the cycle's first path (after EnsurePathOrder); a first id naming no path of
    // the scenario rebuilds the cycle once and answers its new first path. None for an empty
    // cycle.
    std::optional<std::uint64_t> NextPathIndex(const content::SniperScenario& scenario,
                                               bool editor_preview, std::mt19937_64& engine);
    // `path`'s id, then every entry of the cycle that differs from it, in order.
    std::vector<std::string> PathOrderWithFirst(const content::SniperPath& path) const;

    // No key, no entries, cursor -1.
    void ResetPathHistory() noexcept;
    // Empties the history (cursor -1) and takes `collection`'s map as key when the key differs.
    void BindPathHistory(const content::SniperScenarioFile& collection);
    // Records `path` of `scenario` as played: the entry under the cursor when it is the same
    // pair is refreshed; otherwise entries after the cursor are dropped and the pair appended
    // under the cursor.
    void RecordPathHistory(const content::SniperScenarioFile& collection,
                           const content::SniperScenario& scenario,
                           const content::SniperPath& path);
    // The entry after the cursor as a request (after BindPathHistory), when its scenario and
    // path still exist in `collection`; the cursor does not move.
    std::optional<PathSwitchRequest> PeekPathHistoryForward(
        const content::SniperScenarioFile& collection);

    // Session start, stop and release: no cycle, no snapshots, no history.
    void Reset() noexcept;

    // The snapshot kept for `position` when it names `scenario` and holds ids: a copy of its
    // cycle; else empty.
    std::vector<std::string> SnapshotCycle(const content::SniperScenario& scenario,
                                           std::uint64_t position) const;
    // Stores `snapshot` for `position`, adding empty slots up to it.
    void RememberPositionSnapshot(std::uint64_t position, PathHistoryEntry snapshot);

    // The cycle a path switch restores: `cycle`'s ids that name a path of `scenario`, each
    // once, in order, with `path`'s own id moved to the front. The cycle's scenario becomes
    // `scenario`.
    void RestorePathCycle(const content::SniperScenario& scenario, const content::SniperPath& path,
                          const std::vector<std::string>& cycle);
    // The cursor moves to `history_index` when it is an entry of the history.
    void MoveHistoryCursor(std::optional<std::uint64_t> history_index) noexcept;
};

// The scenario switch's request to `scene` at training-order `position`: the cycle kept for
// the position (RememberPositionSnapshot) when it names that scenario, else a fresh
// ShuffledPathCycle; the path is the cycle's first. Without such a scenario, paths, or a first
// id naming one of its paths: false with kSniperNoUsablePathText in `message`.
bool BuildScenarioSwitchRequest(const SniperPathOrder& order,
                                const content::SniperScenarioFile& collection, std::uint64_t scene,
                                std::uint64_t position, bool editor_preview,
                                std::mt19937_64& engine, PathSwitchRequest& request,
                                std::string& message);

// A path switch's target check: clears `message`; false with the unavailable scenario or path
// text when an index is out of range.
bool CheckPathSwitchTarget(const content::SniperScenarioFile& collection,
                           const PathSwitchRequest& request, std::string& message);

// Whether a switch to `target` changes the scenario: no active scenario (null) or another id.
bool PathSwitchChangesScenario(const content::SniperScenario* active,
                               const content::SniperScenario& target) noexcept;

// The answer to a switch queued for a live player: "[Sniper] Switched to " + scenario name,
// + " / " + path name when the scenario stays, + " queued."; each name in the console-safe form
// without its escapes (runtime/console_safe_text.h).
std::string PathSwitchQueuedMessage(const content::SniperScenario& scenario,
                                    const content::SniperPath& path, bool scenario_changed);
// The answer to a switch of a dead player whose respawn was asked for.
std::string_view PathSwitchRespawnMessage(bool scenario_changed) noexcept;

}  // namespace vorelix::sniper
