// The Sniper training player's entry on the product plug-in, driven from the desk as a person at
// the desk drives it: a start on de_mirage naming "connector_cross" while the human watches from
// the spectators binds him and waits for his team; on CT he is respawned, counted in 3, 2, 1 in
// the centre of his screen a second apart, then prepared for the scenario's one path: on the
// scenario's spawn with full health, armour and a helmet, an AWP and a knife, frozen (he does not
// move while he holds forward) inside a spawn box of four beams and four blockers, and the module
// says he is ready. A stop removes the box; a new start brings him in the same way again. A stop
// during the countdown leaves its remaining numbers unshown and the player unprepared. Then the
// by-hand session of sim/scripts/sniper_entry.vsim.
//
// Every wait is on a condition over game frames; the game's clock is the frames the test runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "sniper_link_test.h"

namespace vorelix::sim::testing {
namespace {

using EntryLines = SniperLines;
using EntryWords = SniperWords;

// The English bundle's "sniper.hud.moduleCountdown" ("Starting Sniper training", the paragraph
// separator, the seconds) as the centre display gets it: the separator made a blank.
constexpr std::string_view kEntryCountdown = "[sim] hud slot=0 dest=4: Starting Sniper training ";
constexpr char kEntryScheduled[] =
    "[VORELIX] SniperTraining module entry countdown scheduled slot=0 seconds=3";
constexpr char kEntryTeamWait[] = "[Sniper] Bound to player; waiting for team selection.";
constexpr char kEntrySpawnWait[] = "[Sniper] Waiting for player spawn.";
// connector_cross's playerSpawn, "setpos -760 -1260 -150;setang 0 15 0", as `players` prints it.
constexpr char kEntrySpawnPos[] = "-760.00,-1260.00,-150.00";
constexpr char kEntrySpawnView[] = "0.00,15.00,0.00";

class SniperEntryTest : public SniperLinkTest {
  protected:
    // The map's own beams and blockers counted, so that the box is what comes on top of them.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SniperLinkTest::SetUp());
        mapBeams_ = Count("beam");
        mapBlockers_ = Count("entity_blocker");
    }

    // From a start whose player is (or is now put) on CT: the three centre texts 3, 2, 1 a
    // second (64 ticks) apart, the desk told the module waited for his spawn, the countdown's
    // console line once, then the module ready; what the frames printed. The texts are read
    // frame by frame from here: the respawn and the first probe after it come first.
    std::string ExpectEntry(std::string printed) {
        std::vector<std::pair<std::string, int>> counted;
        for (int frame = 0; frame < kSniperFrameLimit && counted.size() < 3; ++frame) {
            const std::string text = Printed("frames 1");
            printed += text;
            const EntryLines ticks = PreAimLinesAfter(text, "[sim] tick ");
            for (const std::string& seconds : PreAimLinesAfter(text, kEntryCountdown)) {
                counted.emplace_back(seconds, ticks.empty() ? -1 : std::stoi(ticks.back()));
            }
        }
        // The desk hears the spawn wait in real time: wait for it without running frames.
        EXPECT_TRUE(WaitWithoutFrames([&] { return ProgressSaid("12", kEntrySpawnWait); }));
        EXPECT_EQ(LinesStartingWith(kEntryScheduled, consoleFrom_), EntryLines{kEntryScheduled});
        EXPECT_EQ(counted.size(), 3U) << printed;
        if (counted.size() == 3) {
            EXPECT_EQ(counted[0].first, "3");
            EXPECT_EQ(counted[1].first, "2");
            EXPECT_EQ(counted[2].first, "1");
            EXPECT_EQ(counted[1].second - counted[0].second, 64);
            EXPECT_EQ(counted[2].second - counted[1].second, 64);
        }
        // Ready, and the staged preparation through its last stage (the box goes up a frame
        // after the player is ready).
        EXPECT_TRUE(FramesUntil(printed, [this](const std::string&) {
            EntryWords words = Module();
            return words["playerReady"] == "yes" && words["preparing"] == "no";
        })) << printed;
        return printed;
    }

    // The ready player as connector_cross prepares him: the module's line, his place, his
    // vitals, his weapons, his freeze and the box around him.
    void ExpectPrepared() {
        EntryWords words = Module();
        EXPECT_EQ(words["active"], "yes");
        EXPECT_EQ(words["map"], "de_mirage");
        EXPECT_EQ(words["scenario"], "connector_cross");
        EXPECT_EQ(words["path"], "jungle_cross");
        EXPECT_EQ(words["player"], "0");
        EXPECT_EQ(words["playerReady"], "yes");
        EntryWords place = Place();
        EXPECT_EQ(place["pos"], kEntrySpawnPos);
        EXPECT_EQ(place["view"], kEntrySpawnView);
        EntryWords pawn = Pawn();
        EXPECT_EQ(pawn["health"], "100");
        EXPECT_EQ(pawn["armor"], "100");
        EXPECT_EQ(pawn["helmet"], "yes");
        EXPECT_EQ(pawn["moveType"], "6");
        const std::vector<std::string> weapons = Weapons();
        ASSERT_EQ(weapons.size(), 2U) << pawn["weapons"];
        EXPECT_EQ(weapons[0], "weapon_awp");
        EXPECT_TRUE(weapons[1].starts_with("weapon_knife")) << weapons[1];
        EXPECT_EQ(Count("beam"), mapBeams_ + 4);
        EXPECT_EQ(Count("entity_blocker"), mapBlockers_ + 4);

        // Frozen: a second of holding forward leaves him where he stood.
        Run("buttons 0 0x8\nframes 64\n");
        EXPECT_EQ(Place()["pos"], kEntrySpawnPos);
        EXPECT_EQ(Pawn()["moveType"], "6");
        Run("buttons 0 0x0\nframes 2\n");
    }

    std::size_t mapBeams_ = 0;
    std::size_t mapBlockers_ = 0;
};

TEST_F(SniperEntryTest, ASpectatorIsBoundCountedInOnCtAndPreparedInHisSpawnBoxAgainAfterAStop) {
    std::string printed = Start();
    ASSERT_TRUE(AwaitProgress(printed, "10", kEntryTeamWait)) << printed;
    EXPECT_EQ(Module()["playerReady"], "no");
    EXPECT_EQ(LinesStartingWith(kEntryScheduled, consoleFrom_), EntryLines{})
        << "no countdown for a spectator";

    printed = Printed("team 0 ct");
    ASSERT_NO_FATAL_FAILURE(printed = ExpectEntry(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectPrepared());

    // The stop takes the box down.
    Stop();
    EXPECT_EQ(Count("beam"), mapBeams_);
    EXPECT_EQ(Count("entity_blocker"), mapBlockers_);
    EXPECT_EQ(Module()["playerReady"], "no");

    // A fresh start brings the player, on CT now, in the same way: respawn, countdown, box.
    printed = Start();
    ASSERT_NO_FATAL_FAILURE(printed = ExpectEntry(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectPrepared());
}

// A stop while the countdown runs: the numbers after it are not shown, the player is not
// prepared and no box is put up.
TEST_F(SniperEntryTest, AStopDuringTheCountdownLeavesItsRestUnshownAndThePlayerUnprepared) {
    std::string printed = Start();
    Run("team 0 ct\n");
    ASSERT_TRUE(FramesUntil(printed, [](const std::string& text) {
        return !PreAimLinesAfter(text, kEntryCountdown).empty();
    })) << printed;
    EXPECT_EQ(PreAimLinesAfter(printed, kEntryCountdown), EntryLines{"3"});
    Stop();
    printed = Printed("frames 256");
    EXPECT_EQ(PreAimLinesAfter(printed, kEntryCountdown), EntryLines{}) << printed;
    EXPECT_EQ(Module()["playerReady"], "no");
    EXPECT_EQ(Count("beam"), mapBeams_);
    EXPECT_EQ(Count("entity_blocker"), mapBlockers_);
}

// The session docs/training.md and scripts/demo show, as fast as it goes: the player bound while he
// watches, counted in once on CT, then ready on the spawn, armed, boxed in and frozen.
TEST(SniperEntryScriptTest, TheByHandEntryCountsInArmsBoxesAndFreezesThePlayer) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SNIPER_ENTRY_SCRIPT);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    EXPECT_NE(text.find(kEntryTeamWait), std::string::npos) << text;
    EXPECT_NE(text.find(kEntrySpawnWait), std::string::npos) << text;
    EXPECT_EQ(PreAimLinesAfter(text, kEntryCountdown), (EntryLines{"3", "2", "1"})) << text;

    // The two `players` listings: on the spawn, and still there after a second of forward.
    std::vector<std::string> places;
    for (const std::string& line : PreAimLinesAfter(text, "[sim] player slot=0 ")) {
        if (line.starts_with("pos=")) {
            places.push_back(PreAimStatusWords(line)["pos"]);
        }
    }
    EXPECT_EQ(places, (std::vector<std::string>{kEntrySpawnPos, kEntrySpawnPos})) << text;
    const EntryLines pawns = PreAimLinesAfter(text, "[sim] pawn slot=0 health=");
    ASSERT_FALSE(pawns.empty()) << text;
    EntryWords pawn = PreAimStatusWords("health=" + pawns.front());
    EXPECT_EQ(pawn["health"], "100");
    EXPECT_EQ(pawn["armor"], "100");
    EXPECT_EQ(pawn["helmet"], "yes");
    EXPECT_EQ(pawn["moveType"], "6");
    EXPECT_NE(pawn["weapons"].find("weapon_awp"), std::string::npos) << pawns.front();
    EXPECT_NE(pawn["weapons"].find("weapon_knife"), std::string::npos) << pawns.front();
    EXPECT_EQ(PreAimLinesAfter(text, "[sim] entity ").size(), 4U) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
