// The three scenario catalogues against the files gathered into the pack vorelix_mm embeds: each
// scenario file there is one catalogue row and each row one file, no two rows share a content
// key, and the replay catalogues name only maps their kind ships scenarios for. (Each kind's own
// test loads its rows through its source.)

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/scenario/content_path_hash.h"
#include "content/scenario/prefire_scene_catalog.h"
#include "content/scenario/replay_catalogs.h"
#include "content/scenario/sniper_scenario.h"
#include "content/scenario/spray_scenario.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

const fs::path kInput = VORELIX_CONTENT_PACK_INPUT;

// The kinds' folders under the content root; replays under them belong to the replay store.
constexpr std::string_view kScenarioFolders[] = {
    "scripts/ai/_v/10/preaim/",
    "scripts/ai/_v/10/spray/",
    "scripts/ai/_v/10/sniper/",
};

bool IsScenarioFile(const std::string& path) {
    if (path.find("/replays/") != std::string::npos) {
        return false;
    }
    for (const std::string_view folder : kScenarioFolders) {
        if (path.starts_with(folder)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> CataloguePaths() {
    std::vector<std::string_view> paths;
    for (const auto& row : PrefireSceneCatalog()) {
        paths.push_back(row.path);
    }
    for (const auto& row : SprayScenarioCatalog()) {
        paths.push_back(row.path);
    }
    for (const auto& row : SniperScenarioCatalog()) {
        paths.push_back(row.path);
    }
    return paths;
}

TEST(ScenarioCatalogueContentTest, EveryScenarioFileOfThePackIsOneCatalogueRowAndBack) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kInput)) {
        const std::string path = entry.path().lexically_relative(kInput).generic_string();
        if (entry.is_regular_file() && IsScenarioFile(path)) {
            files.insert(path);
        }
    }
    std::map<std::string, int> rows;
    for (const std::string_view path : CataloguePaths()) {
        ++rows[std::string(path)];
    }
    for (const auto& [path, count] : rows) {
        EXPECT_EQ(count, 1) << "listed more than once: " << path;
        EXPECT_TRUE(files.count(path)) << "no file for the row " << path;
    }
    for (const std::string& path : files) {
        EXPECT_TRUE(rows.count(path)) << "no catalogue row loads " << path;
    }
    EXPECT_EQ(files.size(), 79u + 6u + 3u);
}

TEST(ScenarioCatalogueContentTest, NoTwoCatalogueRowsShareAContentKey) {
    std::map<std::uint64_t, std::string_view> keys;
    for (const std::string_view path : CataloguePaths()) {
        const auto [at, inserted] = keys.emplace(HashBytesFnv1a64(path), path);
        EXPECT_TRUE(inserted) << path << " and " << at->second;
    }
}

TEST(ScenarioCatalogueContentTest, ReplayCataloguesNameOnlyMapsWithScenariosOfTheirKind) {
    std::set<std::string_view> sprayMaps;
    for (const auto& row : SprayScenarioCatalog()) {
        sprayMaps.insert(row.map);
    }
    std::set<std::string_view> sniperMaps;
    for (const auto& row : SniperScenarioCatalog()) {
        sniperMaps.insert(row.map);
    }
    for (const OfficialReplayEntry& row : SprayReplayCatalog()) {
        EXPECT_TRUE(sprayMaps.count(row.map)) << row.contentPath;
    }
    for (const OfficialReplayEntry& row : SniperReplayCatalog()) {
        EXPECT_TRUE(sniperMaps.count(row.map)) << row.contentPath;
    }
}

}  // namespace
}  // namespace vorelix::content
