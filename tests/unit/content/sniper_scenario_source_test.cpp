#include "content/sniper_scenario_source.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/writer/content_pack_writer.h"
#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;
using testing::SceneRootTest;

constexpr std::string_view kDust2Path = "scripts/ai/_v/10/sniper/de_dust2/scenarios.json";
constexpr std::string_view kInfernoPath = "scripts/ai/_v/10/sniper/de_inferno/scenarios.json";
constexpr std::string_view kMiragePath = "scripts/ai/_v/10/sniper/de_mirage/scenarios.json";

constexpr std::string_view kPoints =
    R"("points":["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 90 0"])";

// One scenario object with `paths` point paths.
std::string Scenario(std::string_view id, int paths) {
    std::string text =
        R"({"id":")" + std::string(id) + R"(","playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[)";
    for (int i = 0; i < paths; ++i) {
        text += (i ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + "\"," +
                std::string(kPoints) + "}";
    }
    return text + "]}";
}

// A file whose "map" is `map` (left out when empty) holding the given scenario objects.
std::string File(std::string_view map, const std::vector<std::string>& scenarios) {
    std::string text = "{";
    if (!map.empty()) {
        text += R"("map":")" + std::string(map) + "\",";
    }
    text += R"("scenarios":[)";
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        text += (i ? "," : "") + scenarios[i];
    }
    return text + "]}";
}

std::vector<std::uint8_t> SniperSourceBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

ContentPackKeyPieces SniperSourcePieces() {
    ContentPackKeyPieces pieces;
    for (std::size_t i = 0; i < pieces.material.size(); ++i) {
        pieces.material[i] = static_cast<std::uint8_t>(i * 7 + 3);
        pieces.mask[i] = static_cast<std::uint8_t>(0x3C ^ i);
    }
    pieces.context = "sniper source test";
    return pieces;
}

// A pack of the three catalogue files: de_dust2 good (two scenarios, three paths, no "map"),
// de_inferno with its recorded digest changed (it never reads back), de_mirage a good file of
// de_dust2, which the reader refuses for de_mirage.
class SniperScenarioSourceTest : public SceneRootTest {
  protected:
    void SetUp() override {
        const std::vector<ContentPackSource> sources = {
            {std::string(kDust2Path),
             SniperSourceBytes(File("", {Scenario("mid", 2), Scenario("long", 1)}))},
            {std::string(kInfernoPath),
             SniperSourceBytes(File("de_inferno", {Scenario("apps", 1)}))},
            {std::string(kMiragePath),
             SniperSourceBytes(File("de_dust2", {Scenario("window", 1)}))},
        };
        ContentPackPlan plan;
        std::string error;
        ASSERT_TRUE(PlanContentPack(sources, plan, error)) << error;
        for (ContentPackPlanEntry& entry : plan.entries) {
            if (entry.path == kInfernoPath) {
                entry.record.digest[0] ^= 0x01;
            }
        }
        os::Sha256Digest digest{};
        ASSERT_TRUE(AssembleContentPack(plan, pieces_, pack_, digest, error)) << error;
        ASSERT_TRUE(store_.Open(pack_, digest, pieces_.mask, pieces_.material, pieces_.context))
            << ContentPackStatusName(store_.OpenStatus());
        source_.contentStore = &store_;
        source_.ready = store_.IsOpen();
    }

    fs::path SceneFolder(std::string_view map) const { return root_ / "sniper" / map; }

    ContentPackKeyPieces pieces_ = SniperSourcePieces();
    std::vector<std::uint8_t> pack_;
    PackedContentStore store_;
    SniperScenarioSource source_;
};

bool IsDefaultSniperFile(const SniperScenarioFile& file) {
    return file.version == 1 && file.module == "SniperTraining" && file.map.empty() &&
           file.scenarios.empty();
}

TEST_F(SniperScenarioSourceTest, OfficialLoadsCountAndNameEveryFailure) {
    const struct {
        const char* map;
        bool loads;
        std::string error;
        std::uint64_t open_failures;
        std::uint64_t parse_failures;
        ContentPackStatus status;
    } cases[] = {
        {"de_dust2", true, "", 0, 0, ContentPackStatus::kNone},
        {"de_inferno", false,
         "Sniper scenario content could not be opened: " + std::string(kInfernoPath) +
             " (content error=entry-hash-mismatch).",
         1, 0, ContentPackStatus::kEntryHashMismatch},
        {"de_mirage", false,
         "Sniper scenario content is invalid: " + std::string(kMiragePath) +
             " (Sniper scenario file map does not match the requested map.).",
         0, 1, ContentPackStatus::kNone},
        {"de_nuke", false, "No embedded Sniper scenario data exists for this map.", 0, 0,
         ContentPackStatus::kNone},
        {"DE_DUST2", false, "No embedded Sniper scenario data exists for this map.", 0, 0,
         ContentPackStatus::kNone},
        {"de-dust2", false, "Sniper scenario request map is invalid.", 0, 0,
         ContentPackStatus::kNone},
        {"", false, "Sniper scenario request map is invalid.", 0, 0, ContentPackStatus::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        SniperScenarioSource source;
        source.contentStore = &store_;
        SniperScenarioFile file;
        file.map = "stale";
        std::string error = "stale";
        EXPECT_EQ(source.Load(c.map, file, error), c.loads);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(source.lastError, c.error);
        EXPECT_EQ(source.loadCount, 1u);
        EXPECT_EQ(source.contentOpenFailures, c.open_failures);
        EXPECT_EQ(source.parseFailures, c.parse_failures);
        EXPECT_EQ(source.lastContentStatus, c.status);
        EXPECT_EQ(source.requestedMap, c.map);
        EXPECT_EQ(source.ready, c.loads);
        if (c.loads) {
            EXPECT_EQ(file.map, "de_dust2");  // the requested map stands in for a missing one
            ASSERT_EQ(file.scenarios.size(), 2u);
            EXPECT_EQ(file.scenarios[0].id, "mid");
            EXPECT_EQ(source.scenarioCount, 2u);
            EXPECT_EQ(source.pathCount, 3u);
        } else {
            EXPECT_TRUE(IsDefaultSniperFile(file));
            EXPECT_EQ(source.scenarioCount, 0u);
            EXPECT_EQ(source.pathCount, 0u);
        }
    }
}

TEST_F(SniperScenarioSourceTest, ALoadStartsFromZeroAndCountersAddUp) {
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(source_.Load("de_dust2", file, error)) << error;
    EXPECT_FALSE(source_.Load("de_inferno", file, error));
    EXPECT_FALSE(source_.Load("de_inferno", file, error));
    EXPECT_FALSE(source_.Load("de_mirage", file, error));
    EXPECT_EQ(source_.loadCount, 4u);
    EXPECT_EQ(source_.contentOpenFailures, 2u);
    EXPECT_EQ(source_.parseFailures, 1u);
    EXPECT_EQ(source_.lastContentStatus, ContentPackStatus::kNone);  // zeroed by each Load
    EXPECT_EQ(source_.scenarioCount, 0u);
    EXPECT_EQ(source_.pathCount, 0u);
    ASSERT_TRUE(source_.Load("de_dust2", file, error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(source_.lastError.empty());
    EXPECT_EQ(source_.requestedMap, "de_dust2");
    EXPECT_EQ(source_.pathCount, 3u);
}

TEST_F(SniperScenarioSourceTest, AStoreThatIsMissingOrClosedIsNotReady) {
    PackedContentStore closed;
    for (const PackedContentStore* store : {static_cast<const PackedContentStore*>(nullptr),
                                            static_cast<const PackedContentStore*>(&closed)}) {
        SniperScenarioSource source;
        source.contentStore = store;
        SniperScenarioFile file;
        std::string error;
        EXPECT_FALSE(source.Load("de_dust2", file, error));
        EXPECT_EQ(error, "Sniper ContentStore is not ready.");
        std::vector<std::string> maps = {"stale"};
        EXPECT_FALSE(source.ListMaps(maps, error));
        EXPECT_EQ(error, "Sniper ContentStore is not ready.");
        EXPECT_TRUE(maps.empty());
    }
}

TEST_F(SniperScenarioSourceTest, OfficialMapsAreTheCatalogueSorted) {
    std::vector<std::string> maps = {"stale"};
    std::string error = "stale";
    source_.lastError = "kept";
    ASSERT_TRUE(source_.ListMaps(maps, error));
    EXPECT_EQ(maps, (std::vector<std::string>{"de_dust2", "de_inferno", "de_mirage"}));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(source_.lastError, "kept");
    EXPECT_EQ(source_.loadCount, 0u);
}

TEST_F(SniperScenarioSourceTest, LocalScenesLoadOneScenarioPerFileInNameOrder) {
    Put(SceneFolder("de_dust2") / "b_side.json", File("de_dust2", {Scenario("b_side", 2)}));
    Put(SceneFolder("de_dust2") / "a_long.json", File("de_dust2", {Scenario("a_long", 1)}));
    Put(SceneFolder("de_dust2") / "notes.txt", "not a scene");
    source_.useLocal = true;
    source_.localRoot = root_;
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(source_.Load("de_dust2", file, error)) << error;
    EXPECT_EQ(file.map, "de_dust2");
    ASSERT_EQ(file.scenarios.size(), 2u);
    EXPECT_EQ(file.scenarios[0].id, "a_long");
    EXPECT_EQ(file.scenarios[1].id, "b_side");
    EXPECT_EQ(source_.scenarioCount, 2u);
    EXPECT_EQ(source_.pathCount, 3u);
    EXPECT_TRUE(source_.ready);

    std::vector<std::string> maps;
    Put(SceneFolder("de_mirage") / "x.json", File("de_mirage", {Scenario("x", 1)}));
    ASSERT_TRUE(source_.ListMaps(maps, error)) << error;
    EXPECT_EQ(maps, (std::vector<std::string>{"de_dust2", "de_mirage"}));
}

TEST_F(SniperScenarioSourceTest, OneBadLocalFileFailsTheWholeLoad) {
    const std::string mismatch = "module, map, filename, or scene count does not match";
    const std::string map_mismatch = "Sniper scenario file map does not match the requested map.";
    const struct {
        const char* name;
        std::string file_name;
        std::string text;
        std::string error;
    } cases[] = {
        {"an id other than the file name", "b_side", File("de_dust2", {Scenario("b_site", 1)}),
         "Local Sniper scene 'b_side' is invalid: " + mismatch},
        {"another map", "b_side", File("de_mirage", {Scenario("b_side", 1)}),
         "Local Sniper scene 'b_side' is invalid: " + map_mismatch},
        {"a map in other letter case", "b_side", File("De_Dust2", {Scenario("b_side", 1)}),
         "Local Sniper scene 'b_side' is invalid: " + map_mismatch},
        {"two scenarios", "b_side",
         File("de_dust2", {Scenario("b_side", 1), Scenario("b_side_2", 1)}),
         "Local Sniper scene 'b_side' is invalid: " + mismatch},
        {"a reader refusal", "b_side", File("de_dust2", {Scenario("b_side", 0)}),
         "Local Sniper scene 'b_side' is invalid: Sniper scenario must contain at least one "
         "path."},
        {"a name the store refuses", "b.side", File("de_dust2", {Scenario("b", 1)}),
         "Local scene directory contains an invalid name or too many scenes: b.side.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SceneFolder("de_dust2"));
        Put(SceneFolder("de_dust2") / "a_long.json", File("de_dust2", {Scenario("a_long", 1)}));
        Put(SceneFolder("de_dust2") / (c.file_name + ".json"), c.text);
        SniperScenarioSource source;
        source.useLocal = true;
        source.localRoot = root_;
        SniperScenarioFile file;
        std::string error;
        EXPECT_FALSE(source.Load("de_dust2", file, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(source.lastError, c.error);
        EXPECT_TRUE(IsDefaultSniperFile(file));
        EXPECT_EQ(source.scenarioCount, 0u);
        EXPECT_EQ(source.pathCount, 0u);
        EXPECT_FALSE(source.ready);
    }
}

TEST_F(SniperScenarioSourceTest, LocalStoreRefusalsPassUnchanged) {
    source_.useLocal = true;
    source_.localRoot = root_;
    SniperScenarioFile file;
    std::string error;
    EXPECT_FALSE(source_.Load("de_dust2", file, error));
    EXPECT_EQ(error, "No local scenes exist for this map.");
    EXPECT_EQ(source_.parseFailures, 0u);

    std::vector<std::string> maps;
    EXPECT_FALSE(source_.ListMaps(maps, error));
    EXPECT_EQ(error, "No local scene maps exist for this module.");

    // A scene file that is a link to one outside the root is never read.
    Put(outside_ / "a.json", File("de_dust2", {Scenario("a", 1)}));
    fs::create_directories(SceneFolder("de_dust2"));
    fs::create_symlink(outside_ / "a.json", SceneFolder("de_dust2") / "a.json");
    EXPECT_FALSE(source_.Load("de_dust2", file, error));
    EXPECT_EQ(error, "Local scene file is missing or is not a regular file: a.json");
    EXPECT_TRUE(IsDefaultSniperFile(file));

    source_.localRoot = "relative/scenes";
    EXPECT_FALSE(source_.Load("de_dust2", file, error));
    EXPECT_EQ(error, "Local scene directory or scene key is invalid.");
}

TEST_F(SniperScenarioSourceTest, RecordFailureCopiesTheTextAndCountsNothing) {
    std::string error;
    EXPECT_FALSE(source_.RecordFailure("Something went wrong.", error));
    EXPECT_EQ(error, "Something went wrong.");
    EXPECT_EQ(source_.lastError, "Something went wrong.");
    EXPECT_EQ(source_.loadCount + source_.parseFailures + source_.contentOpenFailures, 0u);
}

TEST_F(SniperScenarioSourceTest, ResetEmptiesEveryField) {
    SniperScenarioFile file;
    std::string error;
    source_.useLocal = false;
    ASSERT_TRUE(source_.Load("de_dust2", file, error));
    EXPECT_FALSE(source_.Load("de_inferno", file, error));
    source_.localRoot = root_;
    source_.useLocal = true;
    source_.Reset();
    EXPECT_EQ(source_.contentStore, nullptr);
    EXPECT_TRUE(source_.localRoot.empty());
    EXPECT_FALSE(source_.useLocal);
    EXPECT_FALSE(source_.ready);
    EXPECT_EQ(source_.loadCount, 0u);
    EXPECT_EQ(source_.contentOpenFailures, 0u);
    EXPECT_EQ(source_.parseFailures, 0u);
    EXPECT_TRUE(source_.requestedMap.empty());
    EXPECT_EQ(source_.scenarioCount, 0u);
    EXPECT_EQ(source_.pathCount, 0u);
    EXPECT_EQ(source_.lastContentStatus, ContentPackStatus::kNone);
    EXPECT_TRUE(source_.lastError.empty());
}

}  // namespace
}  // namespace vorelix::content
