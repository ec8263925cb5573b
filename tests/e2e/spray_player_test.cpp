// The recoil training player brought in on the product plug-in, on de_dust2: the desk starts
// Spray in mode normal without a scenario for the one human on CT; he is respawned, counted in
// ("Starting Normal" 3, 2, 1), put on the spawn of the first scenario of the shuffled order with
// full health, armour and helmet and his rifle, held still and kept from firing; killed while
// the scenario is prepared he is respawned and prepared again; a stop frees him and a second
// start brings him in the same way. Then the by-hand session of sim/scripts/spray_player.vsim.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kSprayPlayerPreparing[] =
    R"("progress":0,"message":"[Spray] Getting training ready")";
constexpr char kSprayPlayerWaitingSpawn[] =
    R"("progress":10,"message":"SprayControl waiting for player spawn.")";
constexpr std::string_view kSprayPlayerCountdownLine =
    "[VORELIX] SprayControl module entry countdown scheduled slot=0 seconds=3";
// The player spawns of de_dust2's normal scenarios (catwalk, tunnel_exit, ct_ramp).
constexpr std::string_view kSprayPlayerSpawns[] = {"410.00,730.00,144.00", "-1640.00,580.00,112.00",
                                                   "1240.00,1580.00,80.00"};
// More frames than the entry needs: the respawn, three seconds of countdown, the preparation.
constexpr int kSprayPlayerFrameLimit = 2048;

class SprayPlayerTest : public ModuleSessionTest {
  protected:
    SprayPlayerTest() : ModuleSessionTest({"SprayControl", "de_dust2", kSprayPlayerPreparing}) {}

    // The words of the first line `command` printed that begins with `prefix`.
    SessionWords WordsOf(const std::string& command, std::string_view prefix) {
        const std::string printed = Printed(command);
        const SessionTextLines lines = PreAimLinesAfter(printed, prefix);
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    SessionWords Pawn() { return WordsOf("pawn 0", "[sim] pawn slot=0 "); }
    // The player's pawn position, as `players` prints it ("x,y,z"); empty without one.
    std::string Origin() {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("players"), "[sim] player slot=0 pos=");
        return lines.empty() ? std::string() : lines.front().substr(0, lines.front().find(' '));
    }
    bool OnASpawn() {
        const std::string origin = Origin();
        for (const std::string_view spawn : kSprayPlayerSpawns) {
            if (origin == spawn) {
                return true;
            }
        }
        return false;
    }
    // Frames one at a time until `done` holds; what they printed is kept in `printed`.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSprayPlayerFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    // The module has the player prepared, held still and kept from firing.
    bool PlayerHeld() {
        SessionWords words = ModuleWords();
        return words["playerPrepared"] == "yes" && words["frozen"] == "yes" &&
               words["attackLocked"] == "yes";
    }
    std::size_t ProgressWith(std::string_view fragment) {
        std::size_t count = 0;
        for (const std::string& payload : Received("training-progress")) {
            count += payload.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // The rifle's clip, as `weapons 0` prints it; empty without one.
    std::string RifleClip() {
        for (const std::string& line : PreAimLinesAfter(Printed("weapons 0"), "[sim] weapon ")) {
            if (line.find("class=weapon_ak47 ") != std::string::npos) {
                return PreAimStatusWords(line)["clip"];
            }
        }
        return {};
    }

    // A start without a scenario brings the player in: respawned, counted in, prepared on a
    // spawn with full vitals and his rifle, still and locked.
    void ExpectBroughtIn() {
        const std::size_t waiting = ProgressWith(kSprayPlayerWaitingSpawn);
        ASSERT_NO_FATAL_FAILURE(StartModule(R"("sprayMode":"normal")")) << LastError();
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] { return PlayerHeld(); })) << printed;
        EXPECT_EQ(LinesStartingWith(kSprayPlayerCountdownLine, consoleFrom_).size(), 1u);
        EXPECT_TRUE(
            WaitWithoutFrames([&] { return ProgressWith(kSprayPlayerWaitingSpawn) > waiting; }));
        const std::size_t three = printed.find("[sim] hud slot=0 dest=4: Starting Normal 3\n");
        const std::size_t two = printed.find("[sim] hud slot=0 dest=4: Starting Normal 2\n");
        const std::size_t one = printed.find("[sim] hud slot=0 dest=4: Starting Normal 1\n");
        EXPECT_NE(three, std::string::npos) << printed;
        EXPECT_LT(three, two);
        EXPECT_LT(two, one);
        EXPECT_NE(one, std::string::npos);
        EXPECT_TRUE(OnASpawn()) << Origin();
        SessionWords pawn = Pawn();
        EXPECT_EQ(pawn["health"], "100");
        EXPECT_EQ(pawn["armor"], "100");
        EXPECT_EQ(pawn["helmet"], "yes");
        EXPECT_EQ(pawn["moveType"], "0");
        EXPECT_EQ(RifleClip(), "30");
    }
};

TEST_F(SprayPlayerTest, ThePlayerIsBroughtInHeldStillAndKeptFromFiring) {
    ASSERT_NO_FATAL_FAILURE(ExpectBroughtIn());
    const std::string spawn = Origin();

    // Holding forward moves him nowhere; holding attack fires nothing.
    Run("buttons 0 0x8\nframes 16\nbuttons 0 0x1\nframes 32\nbuttons 0 0\nframes 1\n");
    EXPECT_EQ(Origin(), spawn);
    EXPECT_EQ(RifleClip(), "30");
    SessionWords words = ModuleWords();
    EXPECT_EQ(words["flow"], "Preparing");
    EXPECT_EQ(words["player"], "0");

    // Killed while the scenario is prepared, he is respawned and prepared again on the spawn.
    Run("kill 0\nframes 1\n");
    EXPECT_NE(Pawn()["lifeState"], "0");
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] {
        SessionWords pawn = Pawn();
        return pawn["lifeState"] == "0" && pawn["moveType"] == "0" && pawn["armor"] == "100" &&
               Origin() == spawn && PlayerHeld();
    })) << printed;
    EXPECT_EQ(Pawn()["health"], "100");

    // A stop frees him; a second start brings him in the same way.
    ASSERT_NO_FATAL_FAILURE(StopModule());
    EXPECT_EQ(Pawn()["moveType"], "2");
    EXPECT_EQ(ModuleWords()["frozen"], "no");
    ASSERT_NO_FATAL_FAILURE(ExpectBroughtIn());
}

// The session README.md and scripts/demo show, as fast as it goes.
TEST(SprayPlayerScriptTest, TheByHandSessionBringsThePlayerIn) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SPRAY_PLAYER_SCRIPT);
    const SessionTextLines modules = PreAimLinesAfter(text, "[sim] module SprayControl ");
    ASSERT_EQ(modules.size(), 1u) << text;
    SessionWords words = PreAimStatusWords(modules[0]);
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["playerPrepared"], "yes");
    EXPECT_EQ(words["frozen"], "yes");
    EXPECT_EQ(words["attackLocked"], "yes");
    EXPECT_NE(text.find("[sim] hud slot=0 dest=4: Starting Normal 1"), std::string::npos) << text;
    EXPECT_NE(text.find(" clip=30 "), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
