// The Sniper files in the pack vorelix_mm embeds: every catalogue row loads through the source,
// under the key the pack tool gave its path, and holds what the content promises.

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"
#include "content/scenario/content_path_hash.h"
#include "content/scenario/replay_catalogs.h"
#include "content/sniper_scenario_source.h"
#include "runtime/text_trim.h"
#include "unit/content/embedded/embedded_pack_test.h"

namespace vorelix::content {
namespace {

using SniperContentTest = testing::EmbeddedPackTest;

// Tells whether the Sniper replay catalogue has a row for this map and replay. The map must match
// exactly, while the replay name matches in any letter case, so a path naming "Peek" would find a
// row naming "peek".
bool IsOfficialReplay(std::string_view map, std::string_view replay) {
    const auto catalog = SniperReplayCatalog();
    return std::any_of(catalog.begin(), catalog.end(), [&](const OfficialReplayEntry& row) {
        return row.map == map && runtime::EqualsIgnoreCase(row.replay, replay);
    });
}

// The key is worked out twice for a row, by MakeContentKey and by HashBytesFnv1a64, and the two
// must agree. If they drifted apart, a file packed under one key could not be found under the
// other.
TEST_F(SniperContentTest, EveryCatalogueRowLoadsUnderThePackToolsKey) {
    for (const SniperScenarioCatalogEntry& row : SniperScenarioCatalog()) {
        SCOPED_TRACE(row.map);
        const ContentKey key = MakeContentKey(row.path);
        ASSERT_EQ(key.status, ContentKeyStatus::kValid);
        EXPECT_EQ(HashBytesFnv1a64(row.path), key.key);

        // A new source for each row, so a load cannot lean on what an earlier one left in the
        // source; the packed store behind it is the fixture's and is shared.
        SniperScenarioSource source;
        source.contentStore = &store_;
        SniperScenarioFile file;
        std::string error;
        ASSERT_TRUE(source.Load(row.map, file, error)) << error;
        EXPECT_EQ(file.map, row.map);
        EXPECT_GE(file.scenarios.size(), 2u);
        EXPECT_LE(file.scenarios.size(), 4u);
    }
}

TEST_F(SniperContentTest, EachFileShowsBothModesBothMovementsAndOnlyItsMapsReplays) {
    // These three flags gather over the whole catalogue, so one file somewhere with the feature is
    // enough. The sets inside the loop start empty for each row, so what they check must hold in
    // each file by itself.
    bool duel_weapon = false;
    bool scenario_boundary = false;
    bool path_boundary = false;
    for (const SniperScenarioCatalogEntry& row : SniperScenarioCatalog()) {
        SCOPED_TRACE(row.map);
        SniperScenarioSource source;
        source.contentStore = &store_;
        SniperScenarioFile file;
        std::string error;
        ASSERT_TRUE(source.Load(row.map, file, error)) << error;
        std::set<std::string> ids;
        std::set<std::pair<SniperPathMode, SniperPathMovement>> kinds;
        for (const SniperScenario& scenario : file.scenarios) {
            // insert() reports false in second when the id is already there, so a repeated
            // scenario id within one file fails here.
            EXPECT_TRUE(ids.insert(scenario.id).second) << scenario.id;
            scenario_boundary = scenario_boundary || scenario.boundary.has_value();
            for (const SniperPath& path : scenario.paths) {
                kinds.emplace(path.mode, path.movement);
                duel_weapon = duel_weapon || !path.weapon.empty();
                path_boundary = path_boundary || path.boundary.has_value();
                if (path.movement == SniperPathMovement::kReplay) {
                    EXPECT_TRUE(IsOfficialReplay(row.map, path.replay)) << path.replay;
                }
            }
        }
        EXPECT_TRUE(kinds.count({SniperPathMode::kCross, SniperPathMovement::kPoints}));
        EXPECT_TRUE(kinds.count({SniperPathMode::kDuel, SniperPathMovement::kPoints}));
        // Point paths are required in both modes, but a replay path may be in either, so only the
        // movement half of the pair is compared.
        EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [](const auto& kind) {
            return kind.second == SniperPathMovement::kReplay;
        }));
    }
    EXPECT_TRUE(duel_weapon);
    EXPECT_TRUE(scenario_boundary);
    EXPECT_TRUE(path_boundary);
}

}  // namespace
}  // namespace vorelix::content
