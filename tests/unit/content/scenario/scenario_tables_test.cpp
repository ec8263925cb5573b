/*
 * Checks constant tables of scenario content against values written out by hand: dataset names,
 * path hashes and two replay lists. The hash test requires HashBytesFnv1a64 and MakeContentKey to
 * agree on the same path. The catalogue test passes each row's path through MakeContentKey as
 * well, so a row whose path cannot become a valid key fails here. Each test builds its own data
 * and none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "content/content_key.h"
#include "content/scenario/content_path_hash.h"
#include "content/scenario/replay_catalogs.h"
#include "content/scenario/spray_dataset.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

TEST(ScenarioTablesTest, SprayDatasetNamesMapEveryOtherValueToTransfer) {
    const struct {
        std::uint8_t value;
        std::string_view name;
    } cases[] = {
        {0, "novice_beginner"}, {1, "normal"},   {2, "advanced"}, {3, "expert"},
        {4, "transfer"},        {5, "transfer"}, {7, "transfer"}, {255, "transfer"},
    };
    for (const auto& c : cases) {
        // The unary plus widens the byte to int, so a failure prints 255 as a number and not as a
        // raw character.
        EXPECT_EQ(SprayDatasetName(static_cast<SprayDataset>(c.value)), c.name) << +c.value;
    }
}

TEST(ScenarioTablesTest, ContentPathHashIsFnv1a64WithZeroReplacedAndMatchesTheContentKey) {
    // Being static_asserts, these two also require the hash to work in constant expressions; a
    // wrong result stops the build before any test runs.
    static_assert(HashBytesFnv1a64("") == 0xcbf29ce484222325ULL);
    static_assert(HashBytesFnv1a64("abc") == 0xe71fa2190541574bULL);
    const std::string_view paths[] = {
        "scripts/ai/_v/10/preaim/de_dust2/a_site.txt",
        "scripts/ai/_v/10/spray/de_mirage/transfer.json",
        "scripts/ai/_v/10/sniper/de_inferno.json",
    };
    for (const std::string_view path : paths) {
        const ContentKey key = MakeContentKey(path);
        // Stops here on an invalid key, since comparing its hash would only add a misleading
        // second failure.
        ASSERT_EQ(key.status, ContentKeyStatus::kValid) << path;
        EXPECT_EQ(HashBytesFnv1a64(path), key.key) << path;
    }
}

TEST(ScenarioTablesTest, ReplayCataloguesListTheirRowsInOrderWithTheirPaths) {
    const struct {
        const char* name;
        std::span<const OfficialReplayEntry> rows;
        std::string_view folder;
        // Expected number of rows for each map. Adding or removing a replay means changing its
        // count here, and also first or last if the row stands at an end of the list.
        std::map<std::string_view, std::size_t> perMap;
        OfficialReplayEntry first;
        OfficialReplayEntry last;
    } catalogues[] = {
        {"Spray",
         SprayReplayCatalog(),
         "scripts/ai/_v/10/spray/",
         {{"de_dust2", 1}, {"de_mirage", 1}},
         {"de_dust2", "adoor", "scripts/ai/_v/10/spray/de_dust2/replays/adoor.json.gz"},
         {"de_mirage", "bot3_1792508201419",
          "scripts/ai/_v/10/spray/de_mirage/replays/bot3_1792508201419.json.gz"}},
        {"Sniper",
         SniperReplayCatalog(),
         "scripts/ai/_v/10/sniper/",
         {{"de_dust2", 26}, {"de_inferno", 16}, {"de_mirage", 16}},
         {"de_dust2", "CTMID1", "scripts/ai/_v/10/sniper/de_dust2/replays/CTMID1.json.gz"},
         {"de_mirage", "path6_1792426802235",
          "scripts/ai/_v/10/sniper/de_mirage/replays/path6_1792426802235.json.gz"}},
    };
    for (const auto& c : catalogues) {
        ASSERT_FALSE(c.rows.empty()) << c.name;
        std::size_t total = 0;
        for (const auto& [map, count] : c.perMap) {
            total += count;
        }
        EXPECT_EQ(c.rows.size(), total) << c.name;
        std::map<std::string_view, std::size_t> perMap;
        std::set<std::string> lowered;
        // Starts empty, and an empty view sorts before every name, so the first row passes the
        // order check.
        std::string_view previousMap;
        for (const OfficialReplayEntry& row : c.rows) {
            ++perMap[row.map];
            // Grouped by map, in name order.
            EXPECT_LE(previousMap, row.map) << c.name << ' ' << row.replay;
            previousMap = row.map;
            EXPECT_EQ(row.contentPath, std::string(c.folder) + std::string(row.map) + "/replays/" +
                                           std::string(row.replay) + ".json.gz");
            EXPECT_EQ(MakeContentKey(row.contentPath).status, ContentKeyStatus::kValid)
                << row.contentPath;
            // The store finds rows ignoring letter case: no two may differ only by it.
            std::string key(row.map);
            key += '/';
            key += row.replay;
            for (char& ch : key) {
                ch = runtime::AsciiLower(ch);
            }
            EXPECT_TRUE(lowered.insert(key).second) << c.name << ' ' << key;
        }
        // Compares whole maps, so a row filed under an unlisted map fails even when the total is
        // right.
        EXPECT_EQ(perMap, c.perMap) << c.name;
        const auto same = [](const OfficialReplayEntry& a, const OfficialReplayEntry& b) {
            return a.map == b.map && a.replay == b.replay && a.contentPath == b.contentPath;
        };
        EXPECT_TRUE(same(c.rows.front(), c.first)) << c.name;
        EXPECT_TRUE(same(c.rows.back(), c.last)) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::content
