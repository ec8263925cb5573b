// The spawn points on the product plug-in: once the Nades training on de_dust2 runs, the map's
// four packed spawn points stand in the world beside the desk's four lineup spots (four beams, a
// number label and a trigger each); Ann stepping onto the first CT spawn and pressing E away
// from any lineup spot is moved onto it and told its number, and stepping onto the first lineup
// spot shows its hint panel without any key. The stop takes the spawns away. On a map without
// spawn data the lineup spot's trigger still selects it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kSpawnsHintTitle =
    R"( panel="NadesHintTitle" name="text" value="A smoke")";

class NadesSpawnsTest : public TrainingLinkTest {
  protected:
    NadesSpawnsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The desk's de_dust2 lineups and the start on `map`, until `triggers` triggers stand (the
    // lineup spots' and the spawns').
    void StartOn(std::string_view map, std::size_t triggers) {
        Run("desk nades-data de_dust2.json\ndesk start-training Nades " + std::string(map) + "\n");
        ASSERT_TRUE(StepUntil([&] { return Entities("trigger_multiple").size() >= triggers; }))
            << out_.str();
        Run("frames 8\n");
    }

    // The lines `script` printed that start with `prefix`.
    std::vector<std::string> PrintedBy(const std::string& script, std::string_view prefix) {
        out_.str("");
        Run(script);
        std::istringstream printed(out_.str());
        std::vector<std::string> lines;
        for (std::string line; std::getline(printed, line);) {
            if (line.starts_with(prefix)) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::vector<std::string> Entities(std::string_view designer) {
        return PrintedBy("entities " + std::string(designer) + "\n", "[sim] entity handle=");
    }
};

TEST_F(NadesSpawnsTest, TheSpawnsStandAndETeleportsOntoTheHighlightedOne) {
    ASSERT_NO_FATAL_FAILURE(StartOn("de_dust2", 8));
    EXPECT_EQ(Entities("beam").size(), 16U);
    EXPECT_EQ(Entities("trigger_multiple").size(), 8U);
    // The first CT spawn's label "1" stands 7 units along its (unturned) x axis, 6 above it.
    std::size_t labels = 0;
    for (const std::string& line : Entities("point_worldtext")) {
        labels += line.find(" origin=-493 -0.472001 6 angles=0 0 0") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(labels, 1U) << ::testing::PrintToString(Entities("point_worldtext"));

    const std::vector<std::string> moved =
        PrintedBy("setpos 0 -500 0 0\nframes 4\npress 0 use\nframes 4\n", "[sim] ");
    const auto has = [&](std::string_view line) {
        for (const std::string& printed : moved) {
            if (printed == line) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("[sim] client command slot=0: setpos -500.000000 0.000000 0.000000"))
        << ::testing::PrintToString(moved);
    EXPECT_TRUE(has("[sim] client command slot=0: setang 0.000000 90.000000 0.000000"));
    EXPECT_TRUE(has("[sim] hud slot=0 dest=3:  [Nades] Teleported to spawn point 1."));

    out_.str("");
    Run("setpos 0 100 0 0\nframes 4\n");
    EXPECT_NE(out_.str().find(kSpawnsHintTitle), std::string::npos) << out_.str();

    Run("desk stop-training\nawait training-completed\nframes 4\n");
    EXPECT_EQ(Entities("beam").size(), 0U);
}

TEST_F(NadesSpawnsTest, AMapWithoutSpawnDataStillSelectsTheSpotSteppedOn) {
    Run("map de_cbble\nframes 8\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n");
    ASSERT_NO_FATAL_FAILURE(StartOn("de_cbble", 4));
    EXPECT_EQ(Entities("beam").size(), 0U);
    out_.str("");
    Run("setpos 0 100 0 0\nframes 4\n");
    EXPECT_NE(out_.str().find(kSpawnsHintTitle), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
