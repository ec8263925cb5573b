// The Sniper path order on plain scenario records: lookups by id, the seeded shuffle, the path
// cycle (length, avoided first id, stale cycles), the path history and its cursor, position
// snapshots, the cycle a path switch restores, the scenario switch request and the answers; and
// a next, next, previous, next walk over a training order that must come back to what it left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/sniper_scenario.h"
#include "sniper/sniper_path_order.h"
#include "training/drills/training_order.h"

namespace vorelix::sniper {
namespace {

using content::SniperPath;
using content::SniperScenario;
using content::SniperScenarioFile;
using Ids = std::vector<std::string>;

// Makes one path for each id, in the order given, so a path's index is its place in the list: "c"
// in "banana" is index 2. Names are the id plus " name", which the message tests rely on when they
// expect "banana name / b name". The other fields keep their defaults.
SniperScenario SniperPathOrderScenario(std::string_view id,
                                       std::initializer_list<const char*> paths) {
    SniperScenario scenario;
    scenario.id = id;
    scenario.name = std::string(id) + " name";
    for (const char* path_id : paths) {
        SniperPath path;
        path.id = path_id;
        path.name = std::string(path_id) + " name";
        scenario.paths.push_back(std::move(path));
    }
    return scenario;
}

// de_inferno: "banana" (a, b, c, d, e), "mid" (m1, m2), "pit" (p1), "empty" (no paths).
SniperScenarioFile SniperPathOrderCollection() {
    // The tests address these scenarios by index, so the order of the calls matters: 0 is
    // "banana", 1 "mid", 2 "pit" and 3 "empty", and 4 is the first index out of range. "empty" has
    // to stay last because the walk at the end of the file removes it with pop_back.
    SniperScenarioFile file;
    file.map = "de_inferno";
    file.scenarios.push_back(SniperPathOrderScenario("banana", {"a", "b", "c", "d", "e"}));
    file.scenarios.push_back(SniperPathOrderScenario("mid", {"m1", "m2"}));
    file.scenarios.push_back(SniperPathOrderScenario("pit", {"p1"}));
    file.scenarios.push_back(SniperPathOrderScenario("empty", {}));
    return file;
}

// Takes a copy and sorts it, so two lists can be compared by content where the order depends on a
// random draw, without disturbing the caller's list.
Ids SniperPathOrderSorted(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(SniperPathOrderLookupTest, FindsTheFirstIdEqualIgnoringAsciiCase) {
    // "Alpha" and "ALPHA" are the same id when case is ignored. Index 2 must therefore never be
    // answered: either spelling finds index 0.
    SniperScenario scenario = SniperPathOrderScenario("s", {"Alpha", "beta", "ALPHA"});
    const SniperScenarioFile collection = SniperPathOrderCollection();
    struct Case {
        std::string_view id;
        std::optional<std::uint64_t> path;
    };
    // "bet" and "beta " guard against matching by prefix and against trimming: only the whole id
    // counts. An empty id finds nothing.
    const Case cases[] = {
        {"Alpha", 0},
        {"alpha", 0},
        {"BETA", 1},
        {"bet", std::nullopt},
        {"beta ", std::nullopt},
        {"", std::nullopt},
        {"gamma", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindSniperPathById(scenario, c.id), c.path) << c.id;
    }
    EXPECT_EQ(FindSniperScenarioById(collection, "MID"), 1U);
    EXPECT_EQ(FindSniperScenarioById(collection, "mi"), std::nullopt);
    // Scenario 3 has no paths, so this is the lookup in an empty list.
    EXPECT_EQ(FindSniperPathById(collection.scenarios[3], "a"), std::nullopt);
}

TEST(SniperPathOrderShuffleTest, OneSeedGivesOneOrderAndShortListsDrawNothing) {
    const Ids ids = {"a", "b", "c", "d", "e"};
    std::set<std::string> firsts;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        // Two engines with the same seed stand in for two runs: the same starting state has to
        // give the same order.
        std::mt19937_64 engine(seed);
        std::mt19937_64 again(seed);
        Ids shuffled = ids;
        Ids repeated = ids;
        ShufflePathNames(shuffled, engine);
        ShufflePathNames(repeated, again);
        EXPECT_EQ(shuffled, repeated) << seed;
        // The ids are listed in sorted order to begin with, so equality after sorting means that
        // the shuffle neither lost nor doubled one.
        EXPECT_EQ(SniperPathOrderSorted(shuffled), ids) << seed;
        firsts.insert(shuffled.front());
    }
    EXPECT_EQ(firsts.size(), ids.size());  // every id leads for some seed

    for (Ids short_list : {Ids{}, Ids{"only"}}) {
        std::mt19937_64 engine(7);
        // Comparing two engines compares their whole state, so even one number drawn for a list of
        // zero or one ids would show. Such a draw would change the later shuffles made with the
        // same engine.
        const std::mt19937_64 before = engine;
        const Ids copy = short_list;
        ShufflePathNames(short_list, engine);
        EXPECT_EQ(short_list, copy);
        EXPECT_EQ(engine, before);
    }
}

TEST(SniperPathOrderCycleTest, RebuildKeepsTwoPathsOutsideAPreview) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    // Describes one rebuild: the index in the collection, whether it is a preview, and the
    // expected number of ids in the cycle.
    struct Case {
        std::size_t scenario;
        bool preview;
        std::size_t length;
    };
    // Outside a preview the length is the smaller of two and the number of paths; in a preview it
    // is the number of paths. "banana" with five paths gives 2 and 5, "mid" gives 2 either way,
    // "pit" gives 1 and "empty" gives 0.
    const Case cases[] = {
        {0, false, 2}, {0, true, 5},  {1, false, 2}, {1, true, 2},
        {2, false, 1}, {3, false, 0}, {3, true, 0},
    };
    for (const Case& c : cases) {
        const SniperScenario& scenario = collection.scenarios[c.scenario];
        for (std::uint64_t seed = 0; seed < 8; ++seed) {
            std::mt19937_64 engine(seed);
            SniperPathOrder order;
            order.RebuildPathOrder(scenario, std::nullopt, c.preview, engine);
            // The cycle is tagged with its scenario even when it comes out empty.
            EXPECT_EQ(order.pathCycleScenario, scenario.id);
            ASSERT_EQ(order.pathCycle.size(), c.length) << scenario.id << c.preview;
            // The set drops repeats, so its size equals the length only if no path occurs twice.
            const std::set<std::string> distinct(order.pathCycle.begin(), order.pathCycle.end());
            EXPECT_EQ(distinct.size(), c.length);
            for (const std::string& id : order.pathCycle) {
                EXPECT_TRUE(FindSniperPathById(scenario, id)) << id;
            }
        }
    }
}

TEST(SniperPathOrderCycleTest, AnAvoidedFirstIdGoesLast) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    for (const bool preview : {false, true}) {
        for (const std::size_t index : {std::size_t{0}, std::size_t{1}}) {
            const SniperScenario& scenario = collection.scenarios[index];
            for (std::uint64_t seed = 0; seed < 16; ++seed) {
                // Both rebuilds start from the same seed and so see the same shuffle. The plain
                // one shows which id would lead, and the other is then told to avoid exactly that
                // id.
                std::mt19937_64 plain_engine(seed);
                std::mt19937_64 avoid_engine(seed);
                SniperPathOrder plain;
                SniperPathOrder avoided;
                plain.RebuildPathOrder(scenario, std::nullopt, preview, plain_engine);
                // The avoided id in another letter case still counts.
                std::string avoid = plain.pathCycle.front();
                // The lambda takes an unsigned char because std::toupper is undefined for negative
                // values other than EOF, which a plain char can hold.
                std::transform(avoid.begin(), avoid.end(), avoid.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                avoided.RebuildPathOrder(scenario, avoid, preview, avoid_engine);
                Ids expected = plain.pathCycle;
                // Rotating left by one moves the first id to the end and keeps the order of the
                // rest: {c, a} becomes {a, c}. For "banana" outside a preview this also means that
                // the avoided path keeps its place among the two chosen and is not replaced by a
                // third.
                std::rotate(expected.begin(), expected.begin() + 1, expected.end());
                EXPECT_EQ(avoided.pathCycle, expected) << scenario.id << seed << preview;

                SniperPathOrder other;
                std::mt19937_64 other_engine(seed);
                // An id that does not lead the cycle, here one the scenario does not have at all,
                // leaves the shuffled order as it was.
                other.RebuildPathOrder(scenario, "not-a-path", preview, other_engine);
                EXPECT_EQ(other.pathCycle, plain.pathCycle);
            }
        }
    }
    // A single path cannot be avoided.
    std::mt19937_64 engine(3);
    SniperPathOrder single;
    single.RebuildPathOrder(collection.scenarios[2], "p1", false, engine);
    EXPECT_EQ(single.pathCycle, Ids{"p1"});
}

TEST(SniperPathOrderCycleTest, EnsureKeepsALiveCycleAndNextRebuildsAStaleOne) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    const SniperScenario& banana = collection.scenarios[0];
    std::mt19937_64 engine(11);

    SniperPathOrder order;
    // The cycle is set by hand to show what counts as live: the scenario id may differ in letter
    // case, and a single remaining id is enough although a rebuild would give two.
    order.pathCycleScenario = "BANANA";
    order.pathCycle = {"c"};
    const std::mt19937_64 before = engine;
    order.EnsurePathOrder(banana, false, engine);
    EXPECT_EQ(order.pathCycle, Ids{"c"});
    EXPECT_EQ(engine, before);  // nothing drawn
    // "c" is the third path of "banana", so the answer is its index in the scenario, not its place
    // in the cycle.
    EXPECT_EQ(order.NextPathIndex(banana, false, engine), 2U);

    // The cycle of another scenario, or an empty one, is rebuilt.
    order.EnsurePathOrder(collection.scenarios[1], false, engine);
    EXPECT_EQ(order.pathCycleScenario, "mid");
    // Sorted before comparing, because which of the two leads depends on what the engine has drawn
    // so far.
    EXPECT_EQ(SniperPathOrderSorted(order.pathCycle), (Ids{"m1", "m2"}));
    order.pathCycle.clear();
    order.EnsurePathOrder(collection.scenarios[1], false, engine);
    EXPECT_EQ(order.pathCycle.size(), 2U);

    // A first id the scenario no longer has: a fresh cycle, whose first path is answered.
    order.pathCycleScenario = "banana";
    // "a" is still a valid path, but only the first id decides: the cycle is rebuilt and not
    // merely stripped of the lost id.
    order.pathCycle = {"gone", "a"};
    const auto next = order.NextPathIndex(banana, false, engine);
    ASSERT_TRUE(next);
    // The cycle still has both ids after the call, so NextPathIndex leaves the answered path in
    // front. Taking it out once it is played is up to the caller, as WinRound does further down.
    ASSERT_EQ(order.pathCycle.size(), 2U);
    EXPECT_EQ(banana.paths[*next].id, order.pathCycle.front());
    EXPECT_FALSE(std::count(order.pathCycle.begin(), order.pathCycle.end(), "gone"));

    // Without paths the rebuild yields an empty cycle, and the answer is no index instead of index
    // 0.
    EXPECT_EQ(order.NextPathIndex(collection.scenarios[3], false, engine), std::nullopt);
    EXPECT_TRUE(order.pathCycle.empty());
}

TEST(SniperPathOrderCycleTest, PathOrderWithFirstPutsThePathAheadOfTheRest) {
    // The scenario is copied out: a reference to it would dangle as soon as the temporary
    // collection is destroyed at the end of this statement.
    const SniperScenario banana = SniperPathOrderCollection().scenarios[0];
    struct Case {
        Ids cycle;
        std::size_t path;
        Ids expected;
    };
    // A path already in the cycle moves to the front and is not doubled: {b, c} with "c" gives {c,
    // b}. In the third row both "B" and "b" are taken out and the path's own spelling leads. An
    // empty cycle gives just the path.
    const Case cases[] = {
        {{"b", "c"}, 0, {"a", "b", "c"}},
        {{"b", "c"}, 2, {"c", "b"}},
        {{"B", "c", "b"}, 1, {"b", "c"}},
        {{}, 4, {"e"}},
    };
    for (const Case& c : cases) {
        SniperPathOrder order;
        order.pathCycle = c.cycle;
        EXPECT_EQ(order.PathOrderWithFirst(banana.paths[c.path]), c.expected);
        // The order is returned as a new list; the stored cycle must stay untouched.
        EXPECT_EQ(order.pathCycle, c.cycle);
    }
}

TEST(SniperPathOrderHistoryTest, RecordingFollowsTheCursor) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    const SniperScenario& banana = collection.scenarios[0];
    const SniperScenario& mid = collection.scenarios[1];
    SniperPathOrder order;
    // The recorded path "a" stands second here, while the entry is expected to store {a, b}: a
    // history entry keeps its cycle with the played path in front, so going back to it replays
    // that path first.
    order.pathCycle = {"b", "a"};
    order.RecordPathHistory(collection, banana, banana.paths[0]);
    EXPECT_EQ(order.pathHistoryKey, "de_inferno");
    ASSERT_EQ(order.pathHistory.size(), 1U);
    EXPECT_EQ(order.pathHistory[0].scenarioId, "banana");
    EXPECT_EQ(order.pathHistory[0].pathId, "a");
    EXPECT_EQ(order.pathHistory[0].pathCycle, (Ids{"a", "b"}));
    EXPECT_EQ(order.pathHistoryCursor, 0);

    // The pair under the cursor again: refreshed, not appended.
    order.pathCycle = {"c"};
    order.RecordPathHistory(collection, banana, banana.paths[0]);
    ASSERT_EQ(order.pathHistory.size(), 1U);
    // The cycle changed to {c} in the meantime, and the refreshed entry takes the new rest behind
    // the same path.
    EXPECT_EQ(order.pathHistory[0].pathCycle, (Ids{"a", "c"}));

    order.RecordPathHistory(collection, banana, banana.paths[1]);
    order.RecordPathHistory(collection, mid, mid.paths[0]);
    ASSERT_EQ(order.pathHistory.size(), 3U);
    // Each new pair is appended and the cursor moves onto it, so after three different pairs it
    // stands at 2.
    EXPECT_EQ(order.pathHistoryCursor, 2);

    // Back to the first entry, then another pair: what lay ahead is dropped.
    order.MoveHistoryCursor(0);
    EXPECT_EQ(order.pathHistoryCursor, 0);
    order.RecordPathHistory(collection, mid, mid.paths[1]);
    // Indexes 1 and 2 are cut because the cursor stood at 0, and the new pair is appended at index
    // 1. History works here like the back and forward list of a browser.
    ASSERT_EQ(order.pathHistory.size(), 2U);
    EXPECT_EQ(order.pathHistory[0].pathId, "a");
    EXPECT_EQ(order.pathHistory[1].pathId, "m2");
    EXPECT_EQ(order.pathHistoryCursor, 1);

    // Cursor moves only onto an entry.
    for (const std::optional<std::uint64_t> index :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{2},
          std::optional<std::uint64_t>{UINT64_MAX}}) {
        // The three values are no index, one past the last entry, and the largest 64-bit number.
        // The last would turn into -1, the mark for an empty history, if it were narrowed to the
        // signed cursor without a range check.
        order.MoveHistoryCursor(index);
        EXPECT_EQ(order.pathHistoryCursor, 1);
    }
}

TEST(SniperPathOrderHistoryTest, AnotherMapEmptiesTheHistory) {
    SniperScenarioFile collection = SniperPathOrderCollection();
    SniperPathOrder order;
    order.RecordPathHistory(collection, collection.scenarios[0], collection.scenarios[0].paths[0]);

    collection.map = "DE_INFERNO";  // the same key in another letter case
    order.BindPathHistory(collection);
    EXPECT_EQ(order.pathHistory.size(), 1U);
    EXPECT_EQ(order.pathHistoryKey, "de_inferno");

    collection.map = "de_mirage";
    // Even a mere peek binds the history to the map it is given, so entries of the old map are
    // gone before one could be answered.
    EXPECT_EQ(order.PeekPathHistoryForward(collection), std::nullopt);
    EXPECT_EQ(order.pathHistoryKey, "de_mirage");
    EXPECT_TRUE(order.pathHistory.empty());
    // -1 means that no entry has been played, which makes index 0 the next one.
    EXPECT_EQ(order.pathHistoryCursor, -1);

    order.RecordPathHistory(collection, collection.scenarios[1], collection.scenarios[1].paths[0]);
    order.ResetPathHistory();
    // A reset also clears the key, unlike a change of map, which replaces it with the new one.
    EXPECT_TRUE(order.pathHistoryKey.empty());
    EXPECT_TRUE(order.pathHistory.empty());
    EXPECT_EQ(order.pathHistoryCursor, -1);
}

TEST(SniperPathOrderHistoryTest, PeekForwardAnswersTheNextLivePair) {
    SniperScenarioFile collection = SniperPathOrderCollection();
    SniperPathOrder order;
    order.pathHistoryKey = "de_inferno";
    // Filled by hand, as recording could not produce entries for paths or scenarios that the
    // collection lacks. Each entry holds a scenario id, a path id and a cycle.
    order.pathHistory = {
        {"banana", "a", {"a", "b"}},
        {"MID", "M2", {"M2", "m1"}},
        {"banana", "gone", {"gone"}},
        {"removed", "a", {"a"}},
    };
    struct Case {
        std::int32_t cursor;
        bool found;
        std::uint64_t scenario;
        std::uint64_t path;
    };
    // The entry looked at is the one at cursor + 1. Cursor 0 leads to {"MID", "M2"}, which is
    // scenario 1 and path 1 in the collection. Cursor -2 would lead to index -1 and must give
    // nothing. The two indexes of a row count only if found is true.
    const Case cases[] = {
        {-1, true, 0, 0},  // no entry played yet: the first
        {0, true, 1, 1},   // ids in another letter case
        {1, false, 0, 0},  // the path is gone
        {2, false, 0, 0},  // the scenario is gone
        {3, false, 0, 0},  // at the last entry
        {-2, false, 0, 0},
    };
    for (const Case& c : cases) {
        order.pathHistoryCursor = c.cursor;
        const auto request = order.PeekPathHistoryForward(collection);
        // Peeking must not move the cursor, whether or not it finds something. The move happens
        // later, when the switch is carried out with the request's historyIndex.
        EXPECT_EQ(order.pathHistoryCursor, c.cursor);
        ASSERT_EQ(request.has_value(), c.found) << c.cursor;
        if (request) {
            // The cast is sound because this branch is reached only with a cursor of -1 or more,
            // so the sum is not negative.
            const auto next = static_cast<std::size_t>(c.cursor + 1);
            EXPECT_EQ(request->scenarioIndex, c.scenario);
            EXPECT_EQ(request->pathIndex, c.path);
            // The cycle is handed on as it was recorded, in its old spelling and order; unknown or
            // repeated ids are dealt with by RestorePathCycle.
            EXPECT_EQ(request->pathCycle, order.pathHistory[next].pathCycle);
            EXPECT_EQ(request->historyIndex, next);
        }
    }
}

TEST(SniperPathOrderSwitchTest, RestoredCycleHoldsKnownIdsOnceWithTheTargetFirst) {
    const SniperScenario banana = SniperPathOrderCollection().scenarios[0];
    struct Case {
        Ids request;
        std::size_t path;
        Ids expected;
    };
    // In the third row "x" and "y" are unknown to "banana" and dropped, "c" is kept once out of
    // three, and the target "a" is put in front although the request lacks it: {a, c, d}. The
    // fourth row shows that the scenario's own spelling wins over "B".
    const Case cases[] = {
        {{"b", "c"}, 1, {"b", "c"}},
        {{"c", "b"}, 1, {"b", "c"}},
        {{"x", "c", "C", "y", "d", "c"}, 0, {"a", "c", "d"}},
        {{"B", "b", "e"}, 1, {"b", "e"}},
        {{}, 3, {"d"}},
    };
    for (const Case& c : cases) {
        SniperPathOrder order;
        // Starts from the cycle of another scenario, so the checks show that both the tag and the
        // ids are replaced and nothing is merged.
        order.pathCycleScenario = "mid";
        order.pathCycle = {"m1"};
        order.RestorePathCycle(banana, banana.paths[c.path], c.request);
        EXPECT_EQ(order.pathCycleScenario, "banana");
        EXPECT_EQ(order.pathCycle, c.expected);
    }
}

TEST(SniperPathOrderSwitchTest, ScenarioRequestUsesTheSnapshotOfItsPosition) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    SniperPathOrder order;
    // Positions index the list directly, so remembering position 3 grows it to four places and
    // leaves 0 to 2 without a snapshot.
    order.RememberPositionSnapshot(3, {"banana", "d", {"d", "a"}});
    ASSERT_EQ(order.positionSnapshots.size(), 4U);
    EXPECT_FALSE(order.positionSnapshots[0]);
    // "mid" has neither "x" nor "gone". This snapshot is the one that makes the last loop fail for
    // scenario 1.
    order.RememberPositionSnapshot(1, {"mid", "x", {"gone"}});
    EXPECT_EQ(order.positionSnapshots.size(), 4U);

    std::mt19937_64 engine(5);
    PathSwitchRequest request;
    // A text left over from an earlier attempt has to be cleared on success.
    std::string message = "stale";
    ASSERT_TRUE(
        BuildScenarioSwitchRequest(order, collection, 0, 3, false, engine, request, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(request.scenarioIndex, 0U);
    // "d" is the path of the snapshot and has index 3 in "banana"; that it equals the position is
    // a coincidence.
    EXPECT_EQ(request.pathIndex, 3U);
    EXPECT_EQ(request.pathCycle, (Ids{"d", "a"}));
    // The request does not come from the path history, so it names no entry, and MoveHistoryCursor
    // given no index leaves the cursor where it is.
    EXPECT_FALSE(request.historyIndex);

    // Another scenario at that position, or a position without a snapshot: a fresh cycle.
    for (const std::uint64_t position : {std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{9}}) {
        // Position 3 holds a snapshot of "banana" while "mid" is asked for, position 0 is an empty
        // place, and position 9 lies beyond the list.
        ASSERT_TRUE(BuildScenarioSwitchRequest(order, collection, 1, position, false, engine,
                                               request, message));
        EXPECT_EQ(SniperPathOrderSorted(request.pathCycle), (Ids{"m1", "m2"}));
        EXPECT_EQ(collection.scenarios[1].paths[request.pathIndex].id, request.pathCycle.front());
    }

    // No usable path: a scenario without paths, out of range, or a snapshot led by a lost path.
    for (const std::uint64_t scene : {std::uint64_t{3}, std::uint64_t{4}, std::uint64_t{1}}) {
        // Cleared in each round, because the loop above left a filled cycle that would fail the
        // last check. At position 1 scenario 1 meets its own snapshot, whose path is lost. That is
        // refused, although "mid" has two paths a fresh cycle could use.
        request = {};
        EXPECT_FALSE(
            BuildScenarioSwitchRequest(order, collection, scene, 1, true, engine, request, message))
            << scene;
        EXPECT_EQ(message, kSniperNoUsablePathText);
        EXPECT_TRUE(request.pathCycle.empty());
    }
}

TEST(SniperPathOrderSwitchTest, TargetChecksAndAnswers) {
    const SniperScenarioFile collection = SniperPathOrderCollection();
    struct Case {
        std::uint64_t scenario;
        std::uint64_t path;
        std::string_view message;
    };
    // "banana" has the path indexes 0 to 4, so 4 is the last valid one and 5 the first invalid.
    // The scenario index is checked before the path is looked up, and it has a message of its own.
    const Case cases[] = {
        {0, 4, ""},
        {0, 5, "[Sniper] Path switch target is unavailable."},
        {3, 0, "[Sniper] Path switch target is unavailable."},
        {4, 0, "[Sniper] Path switch target scenario is unavailable."},
        {UINT64_MAX, 0, "[Sniper] Path switch target scenario is unavailable."},
    };
    for (const Case& c : cases) {
        PathSwitchRequest request;
        request.scenarioIndex = c.scenario;
        request.pathIndex = c.path;
        std::string message = "old";
        // An empty expected text doubles as the mark for success. Starting from "old" shows that a
        // success clears the message too.
        EXPECT_EQ(CheckPathSwitchTarget(collection, request, message), c.message.empty());
        EXPECT_EQ(message, c.message);
    }

    const SniperScenario& banana = collection.scenarios[0];
    SniperScenario banana_upper = banana;
    banana_upper.id = "BANANA";
    // A null pointer stands for no scenario being active, and then any target counts as a change.
    EXPECT_TRUE(PathSwitchChangesScenario(nullptr, banana));
    EXPECT_TRUE(PathSwitchChangesScenario(&collection.scenarios[1], banana));
    EXPECT_FALSE(PathSwitchChangesScenario(&banana_upper, banana));

    EXPECT_EQ(PathSwitchQueuedMessage(banana, banana.paths[1], false),
              "[Sniper] Switched to banana name / b name queued.");
    EXPECT_EQ(PathSwitchQueuedMessage(banana, banana.paths[1], true),
              "[Sniper] Switched to banana name queued.");
    // Names from a scene file lose line breaks, controls and direction marks on their way to
    // the chat.
    SniperScenario forged = banana;
    // The marks are taken out without a space in their place, so "ban\nana" closes up to "banana"
    // and the two halves of the path name to "bname".
    forged.name = "ban\nana\x01\xE2\x80\xAE";
    forged.paths[1].name = "b\r\nname\xE2\x80\xA8";
    EXPECT_EQ(PathSwitchQueuedMessage(forged, forged.paths[1], false),
              "[Sniper] Switched to banana / bname queued.");
    EXPECT_EQ(PathSwitchRespawnMessage(false),
              "[Sniper] Switched path; round will restart after spawn.");
    EXPECT_EQ(PathSwitchRespawnMessage(true),
              "[Sniper] Switched scenario; round will restart after spawn.");
}

TEST(SniperPathOrderFrozenTest, ScenarioDiffersUnlessTheFrozenIdMatches) {
    const SniperScenario banana = SniperPathOrderCollection().scenarios[0];
    struct Case {
        std::string_view frozen;
        bool differs;
    };
    // An empty frozen id means that nothing has been remembered yet, so the scenario counts as
    // different. "banan" shows that a shared beginning is not enough.
    const Case cases[] = {
        {"", true}, {"banana", false}, {"BaNaNa", false}, {"banan", true}, {"mid", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(ScenarioDiffersFromFrozen(c.frozen, banana), c.differs) << c.frozen;
    }
    std::string frozen = "mid";
    RememberFrozenScenario(frozen, banana.id);
    EXPECT_EQ(frozen, "banana");
    EXPECT_FALSE(ScenarioDiffersFromFrozen(frozen, banana));
}

// The module's navigation over the pure pieces, as its session start and scenario switch run
// them for a live player whose path switch succeeds.
struct SniperPathOrderWalk {
    SniperScenarioFile collection = SniperPathOrderCollection();
    training::TrainingOrder trainingOrder;
    SniperPathOrder order;
    // The fixed seed makes the walk draw the same cycles on each run, so a failure can be
    // repeated.
    std::mt19937_64 engine{42};
    std::uint64_t activeScenario = 0;
    std::uint64_t activePath = 0;

    // Returns nothing because a failing ASSERT leaves the function with a plain return. That ends
    // only this method, which is why the test wraps its calls in ASSERT_NO_FATAL_FAILURE.
    void Start() {
        // Scenarios 0..2 have paths; the empty one stays out of the walk.
        collection.scenarios.pop_back();
        std::string error;
        ASSERT_TRUE(trainingOrder.Initialize(collection.scenarios.size(), 9, error)) << error;
        const training::TrainingOrderStep first = trainingOrder.PeekNext(error);
        ASSERT_TRUE(first.ok) << error;
        ASSERT_TRUE(trainingOrder.Commit(first.scene, first.position));
        order.Reset();
        // Has to be set before the rebuild, because Scenario() reads it to find the scenario whose
        // paths are shuffled.
        activeScenario = first.scene;
        order.RebuildPathOrder(Scenario(), std::nullopt, false, engine);
        const auto path = order.NextPathIndex(Scenario(), false, engine);
        ASSERT_TRUE(path);
        activePath = *path;
    }

    // Answers a reference into the collection, so the list of scenarios must not change while one
    // is in use. Start removes the last scenario before the first call.
    const SniperScenario& Scenario() const { return collection.scenarios[activeScenario]; }
    const SniperPath& Path() const { return Scenario().paths[activePath]; }

    // Carries out one step of the training order, forward or back. It prepares and checks the
    // request first and changes the state only afterwards, so a refused target leaves the cycle
    // and the active path as they were. The step is committed last.
    void Switch(const training::TrainingOrderStep& step) {
        ASSERT_TRUE(step.ok);
        PathSwitchRequest request;
        std::string message;
        ASSERT_TRUE(BuildScenarioSwitchRequest(order, collection, step.scene, step.position, false,
                                               engine, request, message))
            << message;
        // Taken before the cycle is restored and the indexes change, because it has to describe
        // the path and the remaining cycle that are being left.
        const PathHistoryEntry snapshot = MakePathHistoryEntry(Scenario(), Path(), order.pathCycle);
        ASSERT_TRUE(CheckPathSwitchTarget(collection, request, message)) << message;
        const SniperScenario& target = collection.scenarios[request.scenarioIndex];
        order.RestorePathCycle(target, target.paths[request.pathIndex], request.pathCycle);
        order.MoveHistoryCursor(request.historyIndex);
        // Current() still names the position being left, as the commit comes at the very end.
        // Committed earlier, the snapshot would be filed under the new position, and going back
        // would not find it.
        order.RememberPositionSnapshot(trainingOrder.Current(), snapshot);
        activeScenario = request.scenarioIndex;
        activePath = request.pathIndex;
        ASSERT_TRUE(trainingOrder.Commit(step.scene, step.position));
    }

    // A won round of a cycle with paths left: the played path leaves the cycle and the next
    // one is played.
    void WinRound() {
        // Needs a cycle that is not empty, since erasing at the end of a vector is undefined. If
        // the played path were the last one, NextPathIndex would draw a fresh cycle, so the test
        // calls this only with more than one path left.
        order.pathCycle.erase(order.pathCycle.begin());
        const auto path = order.NextPathIndex(Scenario(), false, engine);
        ASSERT_TRUE(path);
        activePath = *path;
    }
};

TEST(SniperPathOrderWalkTest, GoingBackAndForwardReturnsToTheCycleInPlay) {
    SniperPathOrderWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk.Start());
    std::string error;
    ASSERT_NO_FATAL_FAILURE(walk.Switch(walk.trainingOrder.PeekNext(error)));
    // What is in play at the second position is noted here, before the walk leaves it, so that
    // going back can be compared with it.
    const std::uint64_t first_left_scenario = walk.activeScenario;
    const std::uint64_t first_left_path = walk.activePath;
    const Ids first_left_cycle = walk.order.pathCycle;
    ASSERT_NO_FATAL_FAILURE(walk.Switch(walk.trainingOrder.PeekNext(error)));
    // The walk may stand on "pit", whose cycle has one path only; then there is no round to win
    // without a rebuild.
    if (walk.order.pathCycle.size() > 1) {
        ASSERT_NO_FATAL_FAILURE(walk.WinRound());  // the second path of the cycle is in play
    }
    // Noted after the won round. A cycle {x, y} has shrunk to {y} by now, so a fresh cycle of two
    // paths could not pass for the restored one.
    const std::uint64_t left_position = walk.trainingOrder.Current();
    const std::uint64_t left_scenario = walk.activeScenario;
    const std::uint64_t left_path = walk.activePath;
    const Ids left_cycle = walk.order.pathCycle;

    // While going back, Switch files a snapshot of the position being left, and the last step
    // forward depends on it.
    ASSERT_NO_FATAL_FAILURE(walk.Switch(walk.trainingOrder.Previous(error)));
    EXPECT_EQ(walk.trainingOrder.Current(), left_position - 1);
    EXPECT_EQ(walk.activeScenario, first_left_scenario);
    EXPECT_EQ(walk.activePath, first_left_path);
    EXPECT_EQ(walk.order.pathCycle, first_left_cycle);
    // Going forward again has to reach the position left before, not draw a new scenario, and to
    // take up its snapshot there.
    ASSERT_NO_FATAL_FAILURE(walk.Switch(walk.trainingOrder.PeekNext(error)));

    EXPECT_EQ(walk.trainingOrder.Current(), left_position);
    EXPECT_EQ(walk.activeScenario, left_scenario);
    EXPECT_EQ(walk.activePath, left_path);
    EXPECT_EQ(walk.order.pathCycle, left_cycle);
    // The tag has to follow the scenario as well. Otherwise the next EnsurePathOrder would take
    // the restored cycle for a foreign one and rebuild it.
    EXPECT_EQ(walk.order.pathCycleScenario, walk.Scenario().id);
}

}  // namespace
}  // namespace vorelix::sniper
