// The Nades session scripts/demo plays in real time (sim/scripts/nades_session.vsim), run as fast
// as it goes on the product plug-in: the lineup reached, `lineups` listing the desk's spots, the
// smoke thrown from the lineup with its flight told, the recording saved and played by a replay
// bot; and `lineups` before the desk sent any lineups and without a desk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/script_output.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kSessionChat[] = "[sim] hud slot=0 dest=3: ";

class NadesSessionScriptTest : public InstalledPluginTest {};

TEST_F(NadesSessionScriptTest, TheSessionReachesALineupThrowsItsSmokeAndPlaysARecording) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_SESSION_SCRIPT);
    const std::string chat(kSessionChat);
    ExpectLinesInOrder(text,
                       {
                           "[sim] client command slot=0: setpos 100 0 20",
                           "[sim] client command slot=0: setang -10 90 0",
                           "[sim] > lineups",
                           "[sim] lineups: 7 from the desk's last nades-data answer (a spot's "
                           "centre is at eye height: setpos SLOT X Y Z-64 stands a player on it)",
                           "[sim] lineup spot 1 at 100 0 64: A smoke (smoke)",
                           "[sim] lineup spot 4 at 1600 0 64: Long flash (flashbang)",
                           "[sim] pawn slot=0 health=100",
                           "[sim] thrown slot=0 weapon=weapon_smokegrenade",
                           chat + " [Nades] Smoke flew for ",
                           chat + " [Nades] Recording saved: 128 frames, 2.00s, approx ",
                           chat + " [Nades] Recording saved to disk: replays/walk-1.json",
                           chat + " [Nades] Replay started with VORELIX-REPLAY (2.00s).",
                           chat + " [Nades] Replay completed: 128 frames, 2.00s.",
                       },
                       false);
    EXPECT_NE(text.find(R"("message":"[Nades] Located lineup: A smoke")"), std::string::npos)
        << text;
    EXPECT_NE(text.find("origin=100.00,0.00,20.00 view=-10.00,90.00,0.00"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// Before the desk has carried any lineups to the plug-in, `lineups` says so.
TEST_F(NadesSessionScriptTest, LineupsBeforeAnyAnswerSaysTheDeskSentNone) {
    const std::string text = RunScriptLines(*this, "desk\nload\nallplugins\n", "lineups\n");
    ExpectLinesInOrder(text,
                       {
                           "[sim] > lineups",
                           "[sim] lineups: the desk has answered no nades-data-request with "
                           "lineups.",
                       },
                       true);
}

TEST_F(NadesSessionScriptTest, LineupsWithoutTheDeskIsAScriptError) {
    std::string output;
    EXPECT_FALSE(RunScriptText(*this, "lineups\n", output));
    EXPECT_NE(output.find("lineups needs the running desk: start it with desk first."),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace vorelix::sim::testing
