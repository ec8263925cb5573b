// The official Spray files of the pack vorelix_mm embeds: every catalogue row loads under its
// own key, within its dataset's rules, and names only replays its map's catalogue lists.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"
#include "content/scenario/content_path_hash.h"
#include "content/scenario/replay_catalogs.h"
#include "content/spray_scenario_source.h"

namespace vorelix::content {
namespace {

// Turns a catalogue row's dataset name back into its enum value by trying 0 to 4 against
// SprayDatasetName. The bound is written out by hand, so a dataset with value 5 would be reported
// as unknown until it is raised.
SprayDataset DatasetNamed(std::string_view name) {
    for (std::uint8_t value = 0; value < 5; ++value) {
        if (SprayDatasetName(static_cast<SprayDataset>(value)) == name) {
            return static_cast<SprayDataset>(value);
        }
    }
    // ADD_FAILURE marks the test failed but lets it run on, and a function that returns a value
    // cannot use the ASSERT macros. The dataset returned below merely gives the caller something
    // to go on with.
    ADD_FAILURE() << "no dataset " << name;
    return SprayDataset::kTransfer;
}

// Unlike the Sniper lookup, both the map and the replay name must match exactly, letter case
// included.
bool IsSprayReplay(std::string_view map, std::string_view replay) {
    for (const OfficialReplayEntry& entry : SprayReplayCatalog()) {
        if (entry.map == map && entry.replay == replay) {
            return true;
        }
    }
    return false;
}

TEST(SprayContentTest, EveryCatalogueRowLoadsFromTheEmbeddedPack) {
    const EmbeddedContentPack pack = GetEmbeddedContentPack();
    PackedContentStore store;
    ASSERT_TRUE(
        store.Open(pack.bytes, pack.digest, pack.key_mask, pack.key_material, pack.context));
    // One source serves the whole loop, so its failure counters at the end cover each row's load.
    SprayScenarioSource source;
    source.SetContentStore(&store);
    for (const SprayScenarioCatalogRow& row : SprayScenarioCatalog()) {
        const ContentKey key = MakeContentKey(row.path);
        EXPECT_EQ(key.status, ContentKeyStatus::kValid) << row.path;
        EXPECT_EQ(HashBytesFnv1a64(row.path), key.key) << row.path;

        const SprayDataset dataset = DatasetNamed(row.dataset);
        SprayScenarioFile file;
        std::string error;
        ASSERT_TRUE(source.Load(row.map, file, error, dataset)) << row.path << ": " << error;
        EXPECT_GE(file.scenarios.size(), 2u) << row.path;
        EXPECT_LE(file.scenarios.size(), 4u) << row.path;
        for (const SprayScenario& scenario : file.scenarios) {
            for (const SprayBotScenario& bot : scenario.bots) {
                if (bot.movement == SprayBotMovement::kReplay) {
                    // A bot that moves by replay may appear only in a file of the transfer
                    // dataset.
                    EXPECT_EQ(dataset, SprayDataset::kTransfer) << row.path << " " << bot.id;
                    EXPECT_TRUE(IsSprayReplay(row.map, bot.replay)) << row.path << " " << bot.id;
                }
            }
        }
    }
    // Reached only when no load stopped the test, so these would show a failure that was counted
    // although Load still returned true.
    EXPECT_EQ(source.ContentOpenFailures(), 0u);
    EXPECT_EQ(source.ParseFailures(), 0u);
}

}  // namespace
}  // namespace vorelix::content
