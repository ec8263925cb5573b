// Memory running out at any allocation inside the Sniper reader or source must come back as a
// refusal with a default file, never as an exception (both are noexcept: one would end the
// process), until enough memory lets the call succeed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/scenario/sniper_scenario.h"
#include "content/sniper_scenario_source.h"
#include "content/writer/content_pack_writer.h"
#include "unit/failing_operator_new.h"

namespace vorelix::content {
namespace {

using vorelix::testing::FailAllocationsAfter;
using vorelix::testing::StopFailingAllocations;

constexpr std::string_view kFile =
    R"({"map":"de_dust2","scenarios":[{"id":"scene_with_a_long_identifier","playerSpawn":)"
    R"("setpos 1 2 3;setang 0 0 0","botModel":"CT","boundary":{"type":"polygon","points":[)"
    R"({"x":0,"y":0,"z":0},{"x":100,"y":0,"z":0},{"x":100,"y":100,"z":0}]},)"
    R"("editorGuideLine":[{"x":0,"y":0,"z":0},{"x":5,"y":5,"z":5}],"paths":[)"
    R"({"id":"a_point_path_identifier","mode":"duel","weapon":"weapon_awp","points":)"
    R"(["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 0 0"]},)"
    R"({"id":"a_replay_path_identifier","movement":"replay","replay":"  CTMID1_with_a_long_name "}]}]})";

bool IsDefault(const SniperScenarioFile& file) {
    return file.version == 1 && file.module == "SniperTraining" && file.map.empty() &&
           file.scenarios.empty();
}

TEST(SniperScenarioAllocation, TheReaderRefusesUntilItHasMemoryEnough) {
    bool parsed = false;
    for (long fail_at = 0; !parsed; ++fail_at) {
        SniperScenarioFile file;
        std::string error;
        FailAllocationsAfter(fail_at);
        parsed = ParseSniperScenarioFile(kFile, "de_dust2", file, error);
        StopFailingAllocations();
        if (!parsed) {
            EXPECT_TRUE(IsDefault(file)) << fail_at;
            EXPECT_TRUE(error.empty() || error == "JSON parser allocation failed." ||
                        error == "Sniper scenario content parser failed unexpectedly.")
                << fail_at << ": " << error;
        } else {
            EXPECT_EQ(file.scenarios.at(0).paths.at(1).replay, "CTMID1_with_a_long_name");
        }
        ASSERT_LT(fail_at, 2000) << "the reader never completed";
    }
}

TEST(SniperSourceAllocation, OfficialLoadsRefuseWithADefaultFileUntilTheyHaveMemoryEnough) {
    ContentPackKeyPieces pieces;
    pieces.material.fill(0x21);
    pieces.mask.fill(0x42);
    pieces.context = "sniper allocation test";
    const std::vector<ContentPackSource> sources = {
        {"scripts/ai/_v/10/sniper/de_dust2/scenarios.json",
         std::vector<std::uint8_t>(kFile.begin(), kFile.end())},
    };
    ContentPackPlan plan;
    std::vector<std::uint8_t> pack;
    os::Sha256Digest digest{};
    std::string error;
    ASSERT_TRUE(WriteContentPack(sources, pieces, plan, pack, digest, error)) << error;
    PackedContentStore store;
    ASSERT_TRUE(store.Open(pack, digest, pieces.mask, pieces.material, pieces.context));
    // Official loads only: the local scene store's folder listing (std::filesystem's
    // directory_iterator) does not survive a failed allocation yet.
    bool loaded = false;
    for (long fail_at = 0; !loaded; ++fail_at) {
        SniperScenarioSource source;
        source.contentStore = &store;
        SniperScenarioFile file;
        FailAllocationsAfter(fail_at);
        loaded = source.Load("de_dust2", file, error);
        StopFailingAllocations();
        if (!loaded) {
            EXPECT_TRUE(IsDefault(file)) << fail_at;
            EXPECT_EQ(source.scenarioCount, 0u) << fail_at;
            EXPECT_FALSE(source.ready) << fail_at;
        } else {
            EXPECT_EQ(source.pathCount, 2u);
        }
        ASSERT_LT(fail_at, 4000) << "Load never completed";
    }
}

}  // namespace
}  // namespace vorelix::content
