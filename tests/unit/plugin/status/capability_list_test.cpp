/*
 * Checks the fixed capability table, the list that is built from it and the functions that turn a
 * subsystem's status byte into a status code. Build copies the rows of a table into records, after
 * which SetState and Find reach a record by its id and AllRequiredReady judges the states. The
 * tests cover a repeated build, rows that stop a build, the rules for error codes and the names
 * printed for the enums.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "plugin/status/capability_list.h"
#include "plugin/status/capability_status_codes.h"
#include "runtime/fnv1a.h"

namespace vorelix::plugin {
namespace {

TEST(CapabilityTable, IdsAreTheHashesOfTheNames) {
    // Two literal values pin the hash function itself. The loop below compares the table with that
    // same function and would not notice if both changed together.
    EXPECT_EQ(runtime::Fnv1a64("core.engine_interfaces"), 0x4e69116c8f48625fULL);
    EXPECT_EQ(runtime::Fnv1a64("core.trace"), 0x50eb25afc9d55299ULL);
    std::set<std::uint64_t> ids;
    for (const auto& row : kCapabilityTable) {
        EXPECT_EQ(row.id, runtime::Fnv1a64(row.name)) << row.name;
        ids.insert(row.id);
    }
    // The set drops repeated values, so an equal size proves that no two rows share an id.
    EXPECT_EQ(ids.size(), kCapabilityTable.size());
    EXPECT_EQ(kCapabilityTable.front().name, "core.engine_interfaces");
    EXPECT_EQ(kCapabilityTable.back().name, "core.compat_pack");
}

TEST(CapabilityList, BuildsOnceAndKeepsRecordsOnRebuild) {
    CapabilityList list;
    ASSERT_TRUE(list.Build());
    // The number is written out, so adding or removing a table row has to be followed by a change
    // here.
    ASSERT_EQ(list.Records().size(), 21U);
    EXPECT_TRUE(list.SetState(capability::kTrace, CapabilityState::kUnavailable, 2708));

    EXPECT_TRUE(list.Build());
    ASSERT_EQ(list.Records().size(), 21U);
    // The code set before the second Build is still there, so building a complete list again
    // succeeds without resetting its records.
    EXPECT_EQ(list.Find(capability::kTrace)->errorCode, 2708U);
    for (std::size_t i = 0; i < kCapabilityTable.size(); ++i) {
        EXPECT_EQ(list.Records()[i].name, kCapabilityTable[i].name);
        EXPECT_EQ(list.Records()[i].criticality, kCapabilityTable[i].criticality);
    }
}

TEST(CapabilityList, RefusesBadRowsAndKeepsWhatWentIn) {
    struct Case {
        const char* what;
        std::array<CapabilityDefinition, 3> table;
    };
    // The bad row is the second of three and the third is valid. One record afterwards means that
    // the build stopped at the bad row; skipping it would have left two. The duplicate rows repeat
    // just the id or just the name, so the two checks are tested apart.
    const Case cases[] = {
        {"zero id",
         {{{1, "a", Criticality::kRequired},
           {0, "b", Criticality::kRequired},
           {3, "c", Criticality::kRequired}}}},
        {"empty name",
         {{{1, "a", Criticality::kRequired},
           {2, "", Criticality::kRequired},
           {3, "c", Criticality::kRequired}}}},
        {"duplicate id",
         {{{1, "a", Criticality::kRequired},
           {1, "b", Criticality::kRequired},
           {3, "c", Criticality::kRequired}}}},
        {"duplicate name",
         {{{1, "a", Criticality::kRequired},
           {2, "a", Criticality::kRequired},
           {3, "c", Criticality::kRequired}}}},
    };
    for (const auto& c : cases) {
        CapabilityList list;
        EXPECT_FALSE(list.Build(c.table)) << c.what;
        EXPECT_EQ(list.Records().size(), 1U) << c.what;
        // A partly built list is not rebuilt: it holds fewer records than the table.
        EXPECT_FALSE(list.Build(c.table)) << c.what;
    }
}

TEST(CapabilityList, SetStateRules) {
    CapabilityList list;
    ASSERT_TRUE(list.Build());
    EXPECT_TRUE(list.SetState(capability::kGameFrame, CapabilityState::kAvailable, 1301));
    // The code 1301 passed with the available state is dropped and 0 is stored. An unavailable
    // state keeps its code, as 1303 shows next.
    EXPECT_EQ(list.Find(capability::kGameFrame)->errorCode, 0U);
    EXPECT_TRUE(list.SetState(capability::kGameFrame, CapabilityState::kUnavailable, 1303));
    EXPECT_EQ(list.Find(capability::kGameFrame)->state, CapabilityState::kUnavailable);
    EXPECT_EQ(list.Find(capability::kGameFrame)->errorCode, 1303U);
    // An id that is not in the list is refused, and the lookup afterwards shows that no record was
    // added for it.
    EXPECT_FALSE(list.SetState(0x1234, CapabilityState::kAvailable, 0));
    EXPECT_EQ(list.Find(0x1234), nullptr);
}

TEST(CapabilityList, ReadinessNeedsEveryRequiredRecordOnly) {
    CapabilityList empty;
    // An empty list has no required record that could fail, so it counts as ready. The answer
    // means something only after a successful Build.
    EXPECT_TRUE(empty.AllRequiredReady());

    CapabilityList list;
    ASSERT_TRUE(list.Build());
    EXPECT_FALSE(list.AllRequiredReady());
    for (const auto& row : kCapabilityTable) {
        // The other records stay as Build left them, and the list is still ready below.
        if (row.criticality == Criticality::kRequired) {
            list.SetState(row.id, CapabilityState::kAvailable, 0);
        }
    }
    // The menu HUD is not a required capability, so losing it changes nothing, while losing the
    // plug-in bridge ends readiness.
    list.SetState(capability::kMenuHud, CapabilityState::kUnavailable, 2101);
    EXPECT_TRUE(list.AllRequiredReady());
    list.SetState(capability::kPluginBridge, CapabilityState::kUnavailable, 2002);
    EXPECT_FALSE(list.AllRequiredReady());
}

TEST(CapabilityList, ConsoleNames) {
    EXPECT_EQ(CriticalityName(Criticality::kRequired), "required");
    EXPECT_EQ(CriticalityName(Criticality::kBusiness), "business");
    EXPECT_EQ(CriticalityName(Criticality::kOptional), "optional");
    // A value outside the named ones, forced in by a cast, must still give a printable name.
    EXPECT_EQ(CriticalityName(static_cast<Criticality>(7)), "invalid");
    EXPECT_EQ(CapabilityStateName(CapabilityState::kUnknown), "unknown");
    EXPECT_EQ(CapabilityStateName(CapabilityState::kAvailable), "available");
    EXPECT_EQ(CapabilityStateName(CapabilityState::kUnavailable), "unavailable");
    EXPECT_EQ(CapabilityStateName(static_cast<CapabilityState>(3)), "invalid");
}

TEST(CapabilityStatusCodes, MappingsTable) {
    struct Case {
        std::uint64_t (*map)(std::uint8_t);
        std::uint8_t status;
        std::uint64_t code;
    };
    // The codes do not simply follow the status. Game event statuses 7 and 9 share 1507, trace
    // status 8 gives 2709 while 10 gives 2708, and KV3 memory status 7 jumps to 1901 before 9
    // returns to 1807. Status 0 maps to 0 in both rows that test it.
    const Case cases[] = {
        {GameEventStatusCode, 0, 0},
        {GameEventStatusCode, 1, 1501},
        {GameEventStatusCode, 6, 1506},
        {GameEventStatusCode, 7, 1507},
        {GameEventStatusCode, 8, 1508},
        {GameEventStatusCode, 9, 1507},
        {CenterHtmlStatusCode, 4, 2106},
        {CenterHtmlStatusCode, 5, 2107},
        {EntityTeleportStatusCode, 3, 2403},
        {EntityTeleportStatusCode, 200, 2404},
        {PlayerWeaponStatusCode, 1, 2501},
        {PlayerWeaponStatusCode, 4, 2504},
        {EntityLifecycleStatusCode, 5, 2605},
        {EntityLifecycleStatusCode, 6, 2606},
        {EntityOutputStatusCode, 6, 2806},
        {EntityOutputStatusCode, 7, 2807},
        {EntityOutputStatusCode, 8, 2806},
        {TraceStatusCode, 7, 2707},
        {TraceStatusCode, 8, 2709},
        {TraceStatusCode, 10, 2708},
        {MovementUserCmdStatusCode, 4, 1704},
        {MovementUserCmdStatusCode, 5, 1705},
        {MovementUserCmdStatusCode, 8, 1706},
        {MovementUserCmdStatusCode, 9, 1707},
        {Kv3MemoryStatusCode, 5, 1805},
        {Kv3MemoryStatusCode, 6, 1806},
        {Kv3MemoryStatusCode, 7, 1901},
        {Kv3MemoryStatusCode, 8, 1902},
        {Kv3MemoryStatusCode, 9, 1807},
        {ResourceManifestStatusCode, 5, 2905},
        {ResourceManifestStatusCode, 6, 2906},
        {ResourceManifestStatusCode, 0, 0},
    };
    for (const auto& c : cases) {
        // The status is widened to int for the message, because a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(c.map(c.status), c.code) << "status " << int{c.status};
    }
}

}  // namespace
}  // namespace vorelix::plugin
