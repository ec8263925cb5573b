#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"
#include "content/prefire_scene_source.h"
#include "content/scenario/content_path_hash.h"
#include "content/scenario/prefire_scene_catalog.h"

namespace vorelix::content {
namespace {

TEST(PrefireContentTest, CataloguePathsKeyAsThePackKeysThem) {
    for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
        const ContentKey key = MakeContentKey(row.path);
        EXPECT_EQ(key.status, ContentKeyStatus::kValid) << row.path;
        EXPECT_EQ(HashBytesFnv1a64(row.path), key.key) << row.path;
    }
}

// Every official scene ships in the pack vorelix_mm embeds and loads, with the route sizes our
// content keeps to.
TEST(PrefireContentTest, EveryCatalogueRowLoadsFromTheEmbeddedPack) {
    const EmbeddedContentPack pack = GetEmbeddedContentPack();
    PackedContentStore store;
    ASSERT_TRUE(store.Open(pack.bytes, pack.digest, pack.key_mask, pack.key_material, pack.context))
        << ContentPackStatusName(store.OpenStatus());
    PrefireSceneSource source;
    source.Reset();
    source.SetContentStore(&store);
    std::vector<std::string> maps;
    std::string error;
    ASSERT_TRUE(source.ListMaps(maps, error)) << error;

    std::vector<std::string> loaded;
    for (const std::string& map : maps) {
        std::vector<PreAimPractice> practices;
        ASSERT_TRUE(source.Load(map, practices, error)) << map << ": " << error;
        for (const PreAimPractice& practice : practices) {
            EXPECT_GE(practice.targets.size(), 3U) << map << "/" << practice.id;
            EXPECT_LE(practice.targets.size(), 12U) << map << "/" << practice.id;
            loaded.push_back(map + "/" + practice.id);
        }
    }
    std::vector<std::string> expected;
    for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
        expected.push_back(std::string(row.map) + "/" + std::string(row.scene));
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(source.FailureCount(), 0U);
}

}  // namespace
}  // namespace vorelix::content
