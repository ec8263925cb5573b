/*
 * Checks the pure decisions behind the notice that a map has no training data for a module. A
 * failed start is turned into a record with the map's generation and a sequence number; one
 * function then decides whether to show, keep or drop it, and another whether a delayed task still
 * belongs to it. All of them work on passed values only, so each case is one row of a table.
 */
#include "plugin/notices/no_map_data_notice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "training/session/start_training_payload.h"

namespace vorelix::plugin::notices {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

MapLifecycleRecord ActiveMap(const char* name, std::uint64_t generation) {
    MapLifecycleRecord map;
    map.active = true;
    map.generation = generation;
    map.mapName = name;
    return map;
}

// Leaves the record inactive but with a generation, so the tests can show that the generation of
// an ended map is not used.
MapLifecycleRecord NoMap(std::uint64_t generation) {
    MapLifecycleRecord map;
    map.generation = generation;
    return map;
}

training::StartTrainingPayload Request(const char* module, const char* map, const char* locale) {
    training::StartTrainingPayload request;
    request.module = module;
    request.map = map;
    request.locale = locale;
    return request;
}

// Zero is skipped on the wrap, so a sequence that was handed out is never 0.
TEST(NoMapDataNoticeTest, SequenceWrapsFromTheLargestValueToOneNeverZero) {
    const struct {
        std::uint64_t sequence;
        std::uint64_t next;
    } cases[] = {{0, 1}, {1, 2}, {kMax - 1, kMax}, {kMax, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(NextNoticeSequence(c.sequence), c.next) << c.sequence;
    }
}

// All cases pass sequence 7, the last field of each expected notice. What the request names wins:
// "de_inferno" stays although "de_mirage" is active. With no active map the generation becomes 0,
// not the 4 the record still holds.
TEST(NoMapDataNoticeTest, RecordTakesTheRequestAndFillsWhatItLeavesOut) {
    const struct {
        training::StartTrainingPayload request;
        MapLifecycleRecord map;
        NoMapDataNotice notice;
    } cases[] = {
        {Request("SniperTraining", "de_inferno", "ru"),
         ActiveMap("de_mirage", 3),
         {"SniperTraining", "de_inferno", "ru", 3, 7}},
        // No map in the request: the active map's name.
        {Request("SprayControl", "", "pt-BR"),
         ActiveMap("de_mirage", 5),
         {"SprayControl", "de_mirage", "pt-BR", 5, 7}},
        // No locale: English.
        {Request("SprayControl", "de_nuke", ""),
         ActiveMap("de_nuke", 5),
         {"SprayControl", "de_nuke", "en", 5, 7}},
        // No active map: generation 0 and nothing to fill the map from.
        {Request("SniperTraining", "", "en"), NoMap(4), {"SniperTraining", "", "en", 0, 7}},
        {Request("SniperTraining", "de_dust2", "en"),
         NoMap(4),
         {"SniperTraining", "de_dust2", "en", 0, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeNoMapDataNotice(c.request, c.map, 7), c.notice) << c.request.module;
    }
}

// The map is judged before the human: an ended map drops the notice even with nobody there to read
// it, while the same map without a human keeps it for later.
TEST(NoMapDataNoticeTest, ShowsOnlyOnItsOwnMapAndWaitsForAHuman) {
    // Generation 3 decides, not the map's name: de_dust2 started again as generation 5 drops this
    // notice.
    const NoMapDataNotice onMap3{"SniperTraining", "de_dust2", "en", 3, 1};
    // Generation 0 marks a start that failed with no active map; such a notice is dropped even on
    // the map it names.
    const NoMapDataNotice noMap{"SniperTraining", "de_dust2", "en", 0, 1};
    const struct {
        const char* what;
        std::optional<NoMapDataNotice> pending;
        MapLifecycleRecord map;
        bool hasTarget;
        NoticeShowStep step;
    } cases[] = {
        {"nothing pending", std::nullopt, ActiveMap("de_dust2", 3), true,
         NoticeShowStep::kNothingPending},
        {"same map, a human", onMap3, ActiveMap("de_dust2", 3), true, NoticeShowStep::kShow},
        {"same map, no human", onMap3, ActiveMap("de_dust2", 3), false, NoticeShowStep::kKeep},
        {"the map ended", onMap3, NoMap(4), true, NoticeShowStep::kDrop},
        {"the map ended, no human", onMap3, NoMap(4), false, NoticeShowStep::kDrop},
        {"another map since", onMap3, ActiveMap("de_dust2", 5), true, NoticeShowStep::kDrop},
        {"failed with no map", noMap, ActiveMap("de_dust2", 1), true, NoticeShowStep::kDrop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideNoticeShow(c.pending, c.map, c.hasTarget), c.step) << c.what;
    }
}

// A task runs only if the pending notice still has the sequence it captured and the slot still
// holds the captured session. In the last case both sessions are 0 and so equal, yet a task
// without a session must not run.
TEST(NoMapDataNoticeTest, JoinTaskRunsOnlyForItsNoticeAndItsSession) {
    const std::optional<NoMapDataNotice> pending =
        NoMapDataNotice{"SniperTraining", "de_dust2", "en", 3, 9};
    const struct {
        const char* what;
        std::optional<NoMapDataNotice> pending;
        std::uint64_t capturedSequence;
        std::uint64_t capturedSession;
        std::uint64_t slotSession;
        bool due;
    } cases[] = {
        {"unchanged", pending, 9, 1000, 1000, true},
        {"shown or cleared meanwhile", std::nullopt, 9, 1000, 1000, false},
        {"replaced by a newer notice", pending, 8, 1000, 1000, false},
        {"the player left", pending, 9, 1000, 0, false},
        {"another player in the slot", pending, 9, 1000, 1001, false},
        {"no session captured", pending, 9, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            NoticeTaskStillDue(c.pending, c.capturedSequence, c.capturedSession, c.slotSession),
            c.due)
            << c.what;
    }
}

}  // namespace
}  // namespace vorelix::plugin::notices
