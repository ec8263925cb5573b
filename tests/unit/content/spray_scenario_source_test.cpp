#include "content/spray_scenario_source.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/local_scene_store.h"
#include "content/writer/content_pack_writer.h"
#include "os/sha256.h"
#include "tests/unit/content/scene_root.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDust2Transfer = "scripts/ai/_v/10/spray/de_dust2/scenarios.json";
constexpr std::string_view kMirageTransfer = "scripts/ai/_v/10/spray/de_mirage/scenarios.json";
constexpr std::string_view kDust2Normal = "scripts/ai/_v/10/spray/de_dust2/normal.json";
constexpr std::string_view kDust2Advanced = "scripts/ai/_v/10/spray/de_dust2/advanced.json";
constexpr std::string_view kSourcePose = "setpos 1 2 3;setang 4 5 6";

std::string SourcePointBot(std::string_view id) {
    return "{\"id\":\"" + std::string(id) + "\",\"hidePosition\":\"" + std::string(kSourcePose) +
           "\",\"peekPosition\":\"" + std::string(kSourcePose) + "\"}";
}

// One scenario of `bots` point bots; `header` is a member list ending with a comma.
std::string ScenarioFile(std::string_view header, std::string_view id, int bots = 2,
                         int scenarios = 1) {
    std::string text = "{" + std::string(header) + "\"scenarios\":[";
    for (int s = 0; s < scenarios; ++s) {
        const std::string suffix = s ? "_" + std::to_string(s) : "";
        text += std::string(s ? "," : "") + "{\"id\":\"" + std::string(id) + suffix +
                "\",\"playerSpawn\":\"" + std::string(kSourcePose) + "\",\"bots\":[";
        for (int b = 0; b < bots; ++b) {
            text += (b ? "," : "") + SourcePointBot(std::string(1, char('a' + b)));
        }
        text += "]}";
    }
    return text + "]}";
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A pack built by the pack tool's library: a good transfer file for de_dust2 and two scenarios,
// one whose recorded digest is wrong, a normal file for another dataset and an advanced file
// naming another map.
class SprayScenarioSourcePackTest : public ::testing::Test {
  protected:
    SprayScenarioSourcePackTest() {
        const std::vector<ContentPackSource> sources = {
            {std::string(kDust2Transfer),
             Bytes(ScenarioFile("\"map\":\"de_dust2\",", "one") + " ")},
            {std::string(kMirageTransfer), Bytes(ScenarioFile("", "two"))},
            {std::string(kDust2Normal), Bytes(ScenarioFile("\"dataset\":\"expert\",", "n", 3))},
            {std::string(kDust2Advanced),
             Bytes(ScenarioFile("\"map\":\"de_mirage\",\"dataset\":\"advanced\",", "a", 3))},
        };
        pieces_.context = "spray test";
        pieces_.material.fill(0x21);
        pieces_.mask.fill(0x7C);
        ContentPackPlan plan;
        std::string error;
        EXPECT_TRUE(PlanContentPack(sources, plan, error)) << error;
        for (ContentPackPlanEntry& entry : plan.entries) {
            if (entry.path == kMirageTransfer) {
                entry.record.digest[0] ^= 0x01;
            }
        }
        EXPECT_TRUE(AssembleContentPack(plan, pieces_, pack_, digest_, error)) << error;
        EXPECT_TRUE(store_.Open(pack_, digest_, pieces_.mask, pieces_.material, pieces_.context));
        source_.SetContentStore(&store_);
        source_.SetReady(store_.IsOpen());
    }

    ContentPackKeyPieces pieces_;
    std::vector<std::uint8_t> pack_;
    os::Sha256Digest digest_{};
    PackedContentStore store_;
    SprayScenarioSource source_;
};

TEST_F(SprayScenarioSourcePackTest, AGoodEntryLoadsItsScenarios) {
    SprayScenarioFile file;
    std::string error = "stale";
    ASSERT_TRUE(source_.Load("de_dust2", file, error, SprayDataset::kTransfer)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(file.map, "de_dust2");
    EXPECT_EQ(file.dataset, SprayDataset::kTransfer);
    ASSERT_EQ(file.scenarios.size(), 1u);
    EXPECT_EQ(file.scenarios[0].id, "one");
    EXPECT_TRUE(source_.Ready());
    EXPECT_EQ(source_.LoadCount(), 1u);
    EXPECT_EQ(source_.ScenarioCount(), 1u);
    EXPECT_EQ(source_.RequestedMap(), "de_dust2");
    EXPECT_EQ(source_.ContentOpenFailures(), 0u);
    EXPECT_EQ(source_.ParseFailures(), 0u);
    EXPECT_EQ(source_.LastError(), "");
}

TEST_F(SprayScenarioSourcePackTest, EveryOfficialRefusalIsCountedAndLeavesADefaultFile) {
    const struct {
        const char* name;
        std::string map;
        SprayDataset dataset;
        std::string error;
        std::uint64_t open_failures;
        std::uint64_t parse_failures;
        ContentPackStatus status;
    } cases[] = {
        {"a tampered entry", "de_mirage", SprayDataset::kTransfer,
         "Spray scenario content could not be opened: " + std::string(kMirageTransfer) +
             " (content error=entry-hash-mismatch).",
         1, 0, ContentPackStatus::kEntryHashMismatch},
        {"an entry the pack lacks", "de_dust2", SprayDataset::kExpert,
         "Spray scenario content could not be opened: "
         "scripts/ai/_v/10/spray/de_dust2/expert.json (content error=entry-missing).",
         1, 0, ContentPackStatus::kEntryMissing},
        {"a file of another dataset", "de_dust2", SprayDataset::kNormal,
         "Spray scenario content is invalid: " + std::string(kDust2Normal) +
             " (Spray scenario dataset does not match the requested dataset.).",
         0, 1, ContentPackStatus::kNone},
        {"a file naming another map", "de_dust2", SprayDataset::kAdvanced,
         "Spray scenario content is invalid: " + std::string(kDust2Advanced) +
             " (Spray scenario file map does not match the requested map.).",
         0, 1, ContentPackStatus::kNone},
        {"no row for the map and dataset", "de_mirage", SprayDataset::kExpert,
         "No embedded Spray scenario data exists for this map and dataset: de_mirage/expert", 0, 0,
         ContentPackStatus::kNone},
        {"a map in another case", "DE_DUST2", SprayDataset::kTransfer,
         "No embedded Spray scenario data exists for this map and dataset: DE_DUST2/transfer", 0, 0,
         ContentPackStatus::kNone},
        {"an empty map", "", SprayDataset::kTransfer, "Spray scenario request is invalid.", 0, 0,
         ContentPackStatus::kNone},
        {"a map with a dash", "de-dust2", SprayDataset::kTransfer,
         "Spray scenario request is invalid.", 0, 0, ContentPackStatus::kNone},
        {"a map of 65 characters", std::string(65, 'a'), SprayDataset::kTransfer,
         "Spray scenario request is invalid.", 0, 0, ContentPackStatus::kNone},
        {"a map of 64 characters", std::string(64, 'a'), SprayDataset::kTransfer,
         "No embedded Spray scenario data exists for this map and dataset: " +
             std::string(64, 'a') + "/transfer",
         0, 0, ContentPackStatus::kNone},
    };
    for (const auto& c : cases) {
        source_.Reset();
        source_.SetContentStore(&store_);
        SprayScenarioFile file;
        file.scenarios.emplace_back();
        std::string error;
        EXPECT_FALSE(source_.Load(c.map, file, error, c.dataset)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(source_.LastError(), c.error) << c.name;
        EXPECT_EQ(source_.LoadCount(), 1u) << c.name;
        EXPECT_EQ(source_.ContentOpenFailures(), c.open_failures) << c.name;
        EXPECT_EQ(source_.ParseFailures(), c.parse_failures) << c.name;
        EXPECT_EQ(source_.LastContentStatus(), c.status) << c.name;
        EXPECT_EQ(source_.ScenarioCount(), 0u) << c.name;
        EXPECT_EQ(source_.RequestedMap(), c.map) << c.name;
        EXPECT_FALSE(source_.Ready()) << c.name;
        EXPECT_TRUE(file.scenarios.empty()) << c.name;
        EXPECT_EQ(file.map, "") << c.name;
    }
}

TEST_F(SprayScenarioSourcePackTest, ALoadAfterAFailureStartsAfresh) {
    SprayScenarioFile file;
    std::string error;
    EXPECT_FALSE(source_.Load("de_mirage", file, error, SprayDataset::kTransfer));
    ASSERT_TRUE(source_.Load("de_dust2", file, error, SprayDataset::kTransfer)) << error;
    EXPECT_EQ(source_.LoadCount(), 2u);
    EXPECT_EQ(source_.ContentOpenFailures(), 1u);
    EXPECT_EQ(source_.LastContentStatus(), ContentPackStatus::kNone);
    EXPECT_EQ(source_.LastError(), "");
    EXPECT_EQ(source_.ScenarioCount(), 1u);
}

TEST_F(SprayScenarioSourcePackTest, OfficialMapListsComeFromTheCatalogue) {
    const struct {
        SprayDataset dataset;
        std::vector<std::string> maps;
    } cases[] = {
        {SprayDataset::kTransfer, {"de_dust2", "de_mirage"}},
        {SprayDataset::kNormal, {"de_dust2"}},
        {SprayDataset::kNoviceBeginner, {"de_dust2"}},
        {static_cast<SprayDataset>(7), {"de_dust2", "de_mirage"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> maps = {"stale"};
        std::string error = "stale";
        EXPECT_TRUE(source_.ListMaps(maps, error, c.dataset)) << error;
        EXPECT_EQ(maps, c.maps);
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(source_.LoadCount(), 0u);
}

TEST(SprayScenarioSourceTest, WithoutAnOpenStoreNothingLoadsOrLists) {
    PackedContentStore closed;
    for (const PackedContentStore* store : {static_cast<const PackedContentStore*>(nullptr),
                                            static_cast<const PackedContentStore*>(&closed)}) {
        SprayScenarioSource source;
        source.SetContentStore(store);
        SprayScenarioFile file;
        std::string error;
        EXPECT_FALSE(source.Load("de_dust2", file, error, SprayDataset::kTransfer));
        EXPECT_EQ(error, "Spray ContentStore is not ready.");
        std::vector<std::string> maps = {"stale"};
        error.clear();
        EXPECT_FALSE(source.ListMaps(maps, error, SprayDataset::kTransfer));
        EXPECT_EQ(error, "Spray ContentStore is not ready.");
        EXPECT_TRUE(maps.empty());
    }
}

TEST(SprayScenarioSourceTest, RecordFailureCopiesTheTextAndResetForgetsEverything) {
    SprayScenarioSource source;
    std::string error;
    EXPECT_FALSE(source.RecordFailure("Something failed.", error));
    EXPECT_EQ(error, "Something failed.");
    EXPECT_EQ(source.LastError(), "Something failed.");
    // The last error may itself be the text recorded again.
    EXPECT_FALSE(source.RecordFailure(source.LastError(), error));
    EXPECT_EQ(source.LastError(), "Something failed.");

    PackedContentStore store;
    source.SetContentStore(&store);
    source.SetLocalRoot("/tmp/scenes", true);
    source.SetReady(true);
    SprayScenarioFile file;
    source.Load("x-y", file, error, SprayDataset::kTransfer);
    source.Reset();
    EXPECT_EQ(source.ContentStore(), nullptr);
    EXPECT_TRUE(source.LocalRoot().empty());
    EXPECT_FALSE(source.UseLocal());
    EXPECT_FALSE(source.Ready());
    EXPECT_EQ(source.LoadCount(), 0u);
    EXPECT_EQ(source.RequestedMap(), "");
    EXPECT_EQ(source.LastError(), "");
}

class SprayScenarioSourceLocalTest : public testing::SceneRootTest {
  protected:
    SprayScenarioSourceLocalTest() { source_.SetLocalRoot(root_, true); }

    fs::path Scene(std::string_view dataset, std::string_view name) const {
        return root_ / "spray" / "de_dust2" / fs::path(dataset) / (std::string(name) + ".json");
    }

    SprayScenarioSource source_;
};

TEST_F(SprayScenarioSourceLocalTest, EachFileGivesOneScenarioInTheStoresOrder) {
    Put(Scene("expert", "b_site"), ScenarioFile("\"dataset\":\"expert\",", "b_site", 3));
    Put(Scene("expert", "A_long"),
        ScenarioFile("\"map\":\"de_dust2\",\"dataset\":\"expert\",", "A_long", 3));
    Put(Scene("transfer", "other"), ScenarioFile("", "other"));
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(source_.Load("de_dust2", file, error, SprayDataset::kExpert)) << error;
    EXPECT_EQ(file.map, "de_dust2");
    EXPECT_EQ(file.dataset, SprayDataset::kExpert);
    ASSERT_EQ(file.scenarios.size(), 2u);
    EXPECT_EQ(file.scenarios[0].id, "A_long");
    EXPECT_EQ(file.scenarios[1].id, "b_site");
    EXPECT_EQ(source_.ScenarioCount(), 2u);
    EXPECT_TRUE(source_.Ready());

    // A transfer scene needs no "dataset" member.
    ASSERT_TRUE(source_.Load("de_dust2", file, error, SprayDataset::kTransfer)) << error;
    ASSERT_EQ(file.scenarios.size(), 1u);
    EXPECT_EQ(file.scenarios[0].id, "other");

    // A map without scenes of the dataset: the store's sentence.
    EXPECT_FALSE(source_.Load("de_mirage", file, error, SprayDataset::kTransfer));
    EXPECT_EQ(error, "No local scenes exist for this map.");
    EXPECT_TRUE(file.scenarios.empty());
}

TEST_F(SprayScenarioSourceLocalTest, OneBadFileFailsTheWholeLoad) {
    const std::string mismatch = "module, map, dataset, filename, or scene count does not match";
    const std::string expert = "\"dataset\":\"expert\",";
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"no dataset member outside transfer", ScenarioFile("", "z_scene", 3), mismatch},
        {"a null dataset", ScenarioFile("\"dataset\":null,", "z_scene", 3), mismatch},
        {"another dataset", ScenarioFile("\"dataset\":\"advanced\",", "z_scene", 3), mismatch},
        {"an id other than the file name", ScenarioFile(expert, "Z_scene", 3), mismatch},
        {"two scenarios", ScenarioFile(expert, "z_scene", 3, 2), mismatch},
        {"another map", ScenarioFile(expert + "\"map\":\"de_mirage\",", "z_scene", 3),
         "Spray scenario file map does not match the requested map."},
        {"too few bots", ScenarioFile(expert, "z_scene", 2),
         "Spray dataset expert requires exactly 3 bots per scene."},
        {"broken JSON", "{\"scenarios\":", ""},
        {"a root that is no object", "[1]", mismatch},
    };
    for (const auto& c : cases) {
        source_.Reset();
        source_.SetLocalRoot(root_, true);
        Put(Scene("expert", "a_good"), ScenarioFile(expert, "a_good", 3));
        Put(Scene("expert", "z_scene"), c.text);
        std::string reason = c.reason;
        if (reason.empty()) {
            json::JsonValue root;
            json::JsonValue::Parse(c.text, root, reason);
        }
        SprayScenarioFile file;
        std::string error;
        EXPECT_FALSE(source_.Load("de_dust2", file, error, SprayDataset::kExpert)) << c.name;
        EXPECT_EQ(error, "Local Spray scene 'z_scene' is invalid: " + reason) << c.name;
        EXPECT_EQ(source_.LastError(), error) << c.name;
        EXPECT_EQ(source_.ParseFailures(), 1u) << c.name;
        EXPECT_TRUE(file.scenarios.empty()) << c.name;
        EXPECT_EQ(file.map, "") << c.name;
        EXPECT_FALSE(source_.Ready()) << c.name;
    }
}

TEST_F(SprayScenarioSourceLocalTest, TheStoresRefusalsComeBackUnchanged) {
    fs::create_directories(Scene("transfer", "x").parent_path());
    Put(outside_ / "linked.json", ScenarioFile("", "linked"));
    fs::create_symlink(outside_ / "linked.json", Scene("transfer", "linked"));
    Put(Scene("transfer", "plain"), ScenarioFile("", "plain"));
    std::vector<LocalSceneFile> scenes;
    std::string store_error;
    ASSERT_FALSE(LocalSceneStore::ReadScenesOfMap(root_, "spray", "de_dust2", ".json", "transfer",
                                                  scenes, store_error));
    SprayScenarioFile file;
    std::string error;
    EXPECT_FALSE(source_.Load("de_dust2", file, error, SprayDataset::kTransfer));
    EXPECT_EQ(error, store_error);
    EXPECT_EQ(source_.ParseFailures(), 0u);
    EXPECT_TRUE(file.scenarios.empty());

    source_.SetLocalRoot("relative/root", true);
    EXPECT_FALSE(source_.Load("de_dust2", file, error, SprayDataset::kTransfer));
    EXPECT_EQ(error, "Local scene directory or scene key is invalid.");
}

TEST_F(SprayScenarioSourceLocalTest, LocalMapListsAreTheStoresForTheDataset) {
    Put(Scene("normal", "mid"), ScenarioFile("\"dataset\":\"normal\",", "mid", 3));
    Put(root_ / "spray" / "de_mirage" / "normal" / "top.json", "{}");
    std::vector<std::string> maps;
    std::string error;
    ASSERT_TRUE(source_.ListMaps(maps, error, SprayDataset::kNormal)) << error;
    EXPECT_EQ(maps, (std::vector<std::string>{"de_dust2", "de_mirage"}));
    EXPECT_FALSE(source_.ListMaps(maps, error, SprayDataset::kExpert));
    EXPECT_EQ(error, "No local scene maps exist for this module.");
    EXPECT_TRUE(maps.empty());
}

}  // namespace
}  // namespace vorelix::content
