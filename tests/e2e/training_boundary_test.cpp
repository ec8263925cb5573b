// Training boundaries end to end: vorelix_mm_test_modules started from the desk, SniperTraining
// drawing boxes, polygons and previews through the host's boundary service with
// vorelix_test_boundary, what the simulated server then holds (`entities`, `fields`), and the
// training player walked into a fence or placed outside it (`buttons`, `setpos`, `players`).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kBoundary[] = "cmd server vorelix_test_boundary ";
constexpr char kLine[] = "[VORELIX] test module SniperTraining: vorelix_test_boundary ";
// A 400 square from the origin.
constexpr char kSquare[] = "0,0,0 400,0,0 400,400,0 0,400,0";

class TrainingBoundaryTest : public TrainingLinkTest {
  protected:
    explicit TrainingBoundaryTest(InstalledPluginOptions options = TestModulesPlugin())
        : TrainingLinkTest(std::move(options)) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        StartTraining("SniperTraining");
    }

    // What the module printed for `arguments`.
    std::string Boundary(const std::string& arguments) { return Printed(kBoundary + arguments); }
    static std::string Ok(std::string_view sub, int beams, int blockers) {
        return std::string(kLine) + std::string(sub) + " -> ok beams=" + std::to_string(beams) +
               " blockers=" + std::to_string(blockers) + "\n";
    }
    static std::string Failed(std::string_view sub, std::string_view sentence) {
        return std::string(kLine) + std::string(sub) + " -> failed: " + std::string(sentence) +
               "\n";
    }

    // The lines of `text` that hold `part`, each from `part` on.
    static std::vector<std::string> Tails(const std::string& text, std::string_view part) {
        std::vector<std::string> tails;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find(part);
            if (at != std::string::npos) {
                tails.push_back(line.substr(at));
            }
        }
        return tails;
    }
    // Each live entity of `designer`: its origin and what follows it on its `entities` line.
    std::vector<std::string> Origins(std::string_view designer) {
        return Tails(Printed("entities " + std::string(designer)), "origin=");
    }
    // How many of the entities of `designer` hold each of `fields` ("NAME=VALUE").
    std::vector<std::size_t> FieldCounts(std::string_view designer,
                                         const std::vector<std::string>& fields) {
        std::vector<std::string> lines;
        std::istringstream in(Printed("fields " + std::string(designer)));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::vector<std::size_t> counts;
        for (const std::string& field : fields) {
            counts.push_back(static_cast<std::size_t>(std::count_if(
                lines.begin(), lines.end(),
                [&](const std::string& line) { return line.ends_with(" " + field); })));
        }
        return counts;
    }
    // Slot `slot`'s position, view and velocity as `players` prints them.
    std::string Where(int slot) {
        const std::vector<std::string> lines =
            Tails(Printed("players"), "player slot=" + std::to_string(slot) + " pos=");
        if (lines.size() != 1) {
            return "no such player";
        }
        const std::string& line = lines.front();
        const std::size_t from = line.find("pos=");
        return line.substr(from, line.find(" crouched=") - from);
    }
};

// Four beams 8 above the box's centre, corner to corner, and four walls 4 inside its edges with
// the collision the game reads, each told once its rules changed; the same owner's next box
// replaces them, the owner in capitals clears them, and a map change leaves nothing.
TEST_F(TrainingBoundaryTest, ABoxIsDrawnAndWalledReplacedClearedAndGoneWithTheMap) {
    EXPECT_EQ(Boundary("box demo 200 0 0 150"), Ok("box", 4, 4));
    EXPECT_EQ(Origins("beam"), (std::vector<std::string>{
                                   "origin=50 -150 8 angles=0 0 0",
                                   "origin=350 -150 8 angles=0 0 0",
                                   "origin=350 150 8 angles=0 0 0",
                                   "origin=50 150 8 angles=0 0 0",
                               }));
    const std::vector<std::string> beamFields = {
        "m_vecEndPos=350.00 -150.00 8.00",
        "m_vecEndPos=350.00 150.00 8.00",
        "m_vecEndPos=50.00 150.00 8.00",
        "m_vecEndPos=50.00 -150.00 8.00",
        "m_clrRender=255 190 0 210",
        "m_nRenderMode=1",
        "m_fWidth=1.00",
        "m_fEndWidth=1.00",
        "m_nBeamType=1",
        "m_nNumBeamEnts=2",
        "m_flHDRColorScale=1.00",
        "m_flFrameRate=0.00",
        "m_bTurnedOff=0",
    };
    EXPECT_EQ(FieldCounts("beam", beamFields),
              (std::vector<std::size_t>{1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4}));

    EXPECT_EQ(Origins("entity_blocker"),
              (std::vector<std::string>{
                  "origin=34 0 0 angles=0 0 0 collision-rules-changed=1",
                  "origin=366 0 0 angles=0 0 0 collision-rules-changed=1",
                  "origin=200 -166 0 angles=0 0 0 "
                  "collision-rules-changed=1",
                  "origin=200 166 0 angles=0 0 0 "
                  "collision-rules-changed=1",
              }));
    const std::string attribute = "m_Collision.m_collisionAttribute.";
    const std::vector<std::string> blockerFields = {
        "m_Collision.m_vecMins=-4.00 -170.00 -32.00",
        "m_Collision.m_vecMaxs=4.00 170.00 256.00",
        "m_Collision.m_vecSpecifiedSurroundingMins=-170.00 -4.00 -32.00",
        "m_Collision.m_vecSpecifiedSurroundingMaxs=170.00 4.00 256.00",
        "m_Collision.m_nSolidType=2",
        "m_Collision.m_usSolidFlags=0x0",
        "m_Collision.m_CollisionGroup=11",
        "m_Collision.m_nEnablePhysics=1",
        "m_Collision.m_triggerBloat=0",
        "m_Collision.m_nSurroundType=3",
        attribute + "m_nInteractsAs=0x10",
        attribute + "m_nInteractsWith=0x40000",
        attribute + "m_nInteractsExclude=0x0",
        attribute + "m_nCollisionGroup=11",
        attribute + "m_nCollisionFunctionMask=0x3",
        "m_MoveType=0",
        "m_nActualMoveType=0",
    };
    EXPECT_EQ(FieldCounts("entity_blocker", blockerFields),
              (std::vector<std::size_t>{2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));

    // Replaced: the new box's entities only.
    EXPECT_EQ(Boundary("box demo 0 500 0 50"), Ok("box", 4, 4));
    EXPECT_EQ(Origins("beam").front(), "origin=-50 450 8 angles=0 0 0");
    EXPECT_EQ(Origins("beam").size(), 4U);
    EXPECT_EQ(Origins("entity_blocker").size(), 4U);
    EXPECT_EQ(Boundary("clear DEMO"), Ok("clear", 0, 0));
    EXPECT_TRUE(Origins("beam").empty());
    EXPECT_TRUE(Origins("entity_blocker").empty());

    EXPECT_EQ(Boundary("box demo 200 0 0 150"), Ok("box", 4, 4));
    EXPECT_EQ(Boundary(std::string("polygon other ") + kSquare), Ok("polygon", 4, 0));
    Run("map de_dust2\n");
    EXPECT_TRUE(Origins("beam").empty());
    EXPECT_TRUE(Origins("entity_blocker").empty());
}

// The training player held at a wall he walks into, and pushed back from far enough outside
// (a box's 8 beyond its limits with walls, a polygon's pushbackDistance) with his view kept and
// his motion stopped; nearer, or a bot, a dead player or a preview, never moved.
TEST_F(TrainingBoundaryTest, TheFenceHoldsAWalkerAndPushesBackOnlyFromFarOutside) {
    Run("connect Bob bot\nteam 1 t\nspawn 1\nframes 2\n");
    const std::string still = " view=0.00,0.00,0.00 velocity=0.00,0.00,0.00";
    const struct {
        const char* what;
        std::string boundary;
        std::string moves;  // vorelix_sim lines before one frame
        int slot;
        std::string where;
    } cases[] = {
        // The look-ahead takes his input away two ticks short of the limit (346); his speed
        // carries him 2.44 past it, short of the 8 a box with walls teleports from, and the
        // velocity on the limit is stopped.
        {"walks east into the box's wall", "box demo 200 0 0 150",
         "setpos 0 200 0 0 0 0 0\nbuttons 0 0x8\nframes 63\n", 0, "pos=348.44,0.00,0.00" + still},
        {"walks on against it", "box demo 200 0 0 150", "frames 32\n", 0,
         "pos=348.44,0.00,0.00" + still},
        {"far outside the box", "box demo 200 0 0 150", "buttons 0 0\nsetpos 0 400 50 0 5 90 0\n",
         0, "pos=346.00,50.00,0.00 view=5.00,90.00,0.00 velocity=0.00,0.00,0.00"},
        {"just outside the box", "box demo 200 0 0 150", "setpos 0 350 0 0 0 0 0\n", 0,
         "pos=350.00,0.00,0.00" + still},
        {"short of the polygon's pushback distance", std::string("polygon demo ") + kSquare,
         "setpos 0 430 200 0\n", 0, "pos=430.00,200.00,0.00" + still},
        {"beyond it, at his own height", std::string("polygon demo ") + kSquare,
         "setpos 0 450 200 60\n", 0, "pos=396.00,200.00,60.00" + still},
        {"beyond it and the height tolerance", std::string("polygon demo ") + kSquare,
         "setpos 0 450 200 200 10 90 0\n", 0,
         "pos=396.00,200.00,0.00 view=10.00,90.00,0.00 velocity=0.00,0.00,0.00"},
        {"beyond it, the first step the inset",
         std::string("polygon demo ") + kSquare + " 10 2 36 72", "setpos 0 450 200 0 0 0 0\n", 0,
         "pos=390.00,200.00,0.00" + still},
        {"only drawn", std::string("preview demo closed ") + kSquare, "setpos 0 500 200 0 0 0 0\n",
         0, "pos=500.00,200.00,0.00" + still},
        {"a bot", "box demo 200 0 0 150", "setpos 1 600 0 0\n", 1, "pos=600.00,0.00,0.00" + still},
        {"dead", "box demo 200 0 0 150", "setpos 0 600 0 0 0 0 0\nkill 0\n", 0,
         "pos=600.00,0.00,0.00" + still},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Boundary(c.boundary).find(" -> ok "), std::string::npos);
        Run(c.moves + "frames 1\n");
        EXPECT_EQ(Where(c.slot), c.where);
    }
}

TEST_F(TrainingBoundaryTest, RefusalsSayWhatWasWrong) {
    const std::string owner65(65, 'o');
    const std::string ready =
        "Training boundary activation requires ready services and finite bounds.";
    const std::string polygon = "Training polygon boundary requires 3-16 points; received ";
    const std::string line = "Training guide line preview requires 2-129 points; received ";
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen += " " + std::to_string(i) + "," + std::to_string(i % 2) + ",0";
    }
    const struct {
        std::string arguments;
        std::string sub;
        std::string sentence;
    } cases[] = {
        {"box " + owner65 + " 0 0 0 100", "box", "Training boundary owner is invalid."},
        {"box demo 0 0 0 1", "box", ready},
        {"box demo 0 20000000 0 100", "box", ready},
        {"polygon demo 0,0,0 10,0,0", "polygon", polygon + "2."},
        {"polygon demo" + seventeen, "polygon", polygon + "17."},
        {"polygon demo 0,0,0 10,0,0 0,inf,0", "polygon",
         "Training polygon boundary contains an invalid coordinate."},
        {"preview demo closed 0,0,0 10,0,0", "preview", polygon + "2."},
        {"preview demo open 0,0,0", "preview", line + "1."},
        {"preview demo open highlight 0,0,0 0,20000000,0", "preview",
         "Training guide line preview contains an invalid coordinate."},
        {"box demo 0 0 0", "box",
         "Usage: vorelix_test_boundary box OWNER X Y Z HALF [STYLE] | polygon OWNER X,Y,Z... "
         "[STYLE] | preview OWNER open|closed [highlight] X,Y,Z... | clear OWNER | releaseall, "
         "STYLE being INSET LOOKAHEAD PUSHBACK HEIGHT."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Boundary(c.arguments), Failed(c.sub, c.sentence));
        EXPECT_TRUE(Origins("beam").empty());
    }
}

class TrainingBoundaryWithoutMaskTest : public TrainingBoundaryTest {
  protected:
    TrainingBoundaryWithoutMaskTest() : TrainingBoundaryTest(Options()) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options = TestModulesPlugin();
        // vorelix_sim --without-field VPhysicsCollisionAttribute_t::m_nCollisionFunctionMask
        EXPECT_TRUE(options.engine.schema.RemoveField("VPhysicsCollisionAttribute_t",
                                                      "m_nCollisionFunctionMask"));
        return options;
    }
};

// Without the walls' fields a box is beams alone, and a pawn outside it goes back only from
// pushbackDistance (36) on.
TEST_F(TrainingBoundaryWithoutMaskTest, ABoxHasBeamsOnlyAndPushesBackFromItsDistance) {
    EXPECT_EQ(Boundary("box demo 200 0 0 150"), Ok("box", 4, 0));
    EXPECT_EQ(Origins("beam").size(), 4U);
    EXPECT_TRUE(Origins("entity_blocker").empty());
    const std::string still = " view=0.00,0.00,0.00 velocity=0.00,0.00,0.00";
    Run("setpos 0 380 0 0 0 0 0\nframes 1\n");
    EXPECT_EQ(Where(0), "pos=380.00,0.00,0.00" + still);
    Run("setpos 0 390 0 0 0 0 0\nframes 1\n");
    EXPECT_EQ(Where(0), "pos=346.00,0.00,0.00" + still);
}

}  // namespace
}  // namespace vorelix::sim::testing
