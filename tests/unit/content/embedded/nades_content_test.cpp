// The Nades files of the pack vorelix_mm embeds: the spawn points of every indexed map and the
// command walls of the two maps that have them, each through its own reader.

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"
#include "nades/tools/command_wall_config.h"
#include "nades/tools/nades_spawn_data.h"
#include "unit/content/embedded/embedded_pack_test.h"

namespace vorelix::content {
namespace {

using NadesContentTest = testing::EmbeddedPackTest;

float Distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST_F(NadesContentTest, EveryIndexedMapLoadsItsSpawnPoints) {
    const struct {
        std::string_view map;
        std::size_t ct;
        std::size_t t;
    } expected[] = {
        {"de_ancient", 3, 3}, {"de_anubis", 2, 3},  {"de_cache", 3, 2}, {"de_dust2", 2, 2},
        {"de_inferno", 3, 3}, {"de_mirage", 3, 3},  {"de_nuke", 2, 2},  {"de_overpass", 3, 2},
        {"de_train", 2, 3},   {"de_vertigo", 2, 2},
    };
    ASSERT_EQ(nades::NadesSpawnContentIndex().size(), std::size(expected));
    nades::NadesSpawnStore store;
    store.contentStore = &store_;
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        const auto& map = expected[row];
        SCOPED_TRACE(map.map);
        EXPECT_EQ(nades::NadesSpawnContentIndex()[row].mapName, map.map);
        std::vector<nades::NadesSpawnPoint> points;
        std::string error;
        ASSERT_TRUE(nades::LoadNadesSpawnData(store, map.map, points, error)) << error;
        EXPECT_EQ(store.lastError, "");  // no entry was skipped
        ASSERT_EQ(points.size(), map.ct + map.t);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].side, i < map.ct ? "ct" : "t");
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                EXPECT_GE(Distance(points[i].origin, points[j].origin), 200.0F)
                    << points[i].id << " " << points[j].id;
            }
        }
    }
    EXPECT_EQ(store.invalidCount, 0u);
    EXPECT_EQ(store.failures, 0u);
}

TEST_F(NadesContentTest, Dust2SpawnsWhereThePlayerStarts) {
    nades::NadesSpawnStore store;
    store.contentStore = &store_;
    std::vector<nades::NadesSpawnPoint> points;
    std::string error;
    ASSERT_TRUE(nades::LoadNadesSpawnData(store, "de_dust2", points, error)) << error;
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points[0].id, "ct:0");
    EXPECT_EQ(points[0].origin, (std::array<float, 3>{-500, 0, 0}));
    EXPECT_EQ(points[0].angles, (std::array<float, 3>{0, 90, 0}));
    for (const nades::NadesSpawnPoint& point : points) {
        EXPECT_EQ(point.visualOrigin, point.origin) << point.id;
    }
}

TEST_F(NadesContentTest, CommandWallsStandOnDust2AndMirage) {
    const struct {
        std::string_view map;
        std::size_t walls;
    } expected[] = {{"de_dust2", 2}, {"de_mirage", 2}};
    for (const auto& map : expected) {
        SCOPED_TRACE(map.map);
        std::vector<nades::CommandWallPlacement> placements;
        bool found = false;
        std::string error;
        ASSERT_TRUE(nades::CommandWallConfig::Load(&store_, map.map, placements, found, error))
            << error;
        EXPECT_TRUE(found);
        ASSERT_EQ(placements.size(), map.walls);
        for (const nades::CommandWallPlacement& placement : placements) {
            EXPECT_TRUE(nades::IsValidWallPlacement(placement));
        }
    }
    std::vector<nades::CommandWallPlacement> placements;
    bool found = true;
    std::string error;
    EXPECT_TRUE(nades::CommandWallConfig::Load(&store_, "de_nuke", placements, found, error));
    EXPECT_FALSE(found);
}

}  // namespace
}  // namespace vorelix::content
