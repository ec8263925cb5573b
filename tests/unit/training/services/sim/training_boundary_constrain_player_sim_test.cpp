// ConstrainPlayer on boundaries the service activated, on the simulated server: a box holds its
// player by its blockers' rule or, without them, by the pushback distance, and trims the
// command and velocities on its limit; a polygon clamps a pawn just outside and pushes one far
// outside to the first inside step toward its centre, at the centre height beyond the
// tolerance, his view kept and his horizontal motion stopped; previews, bots, the dead and
// unknown owners never move anyone.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "unit/training/services/sim/training_boundary_constraint_sim_fixture.h"

namespace vorelix::training::boundary_sim {
namespace {

// ---- Through ConstrainPlayer, on boundaries the service activated ----------------------------

// The square every polygon case uses: +-100 around (0, 0) at height 0.
constexpr std::array<TrainingPoint, 4> kSquare = {
    {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}}};

// The cases run twice: first on the normal server, where the box gets four blockers, then on one
// restarted without a schema field, where it gets none. With blockers a pawn 5 past the limit of
// 146 stays at 151, and one 9 past it goes from 155 back to 146. Without them 30 past stays at
// 176, and exactly 36 past, 182, is already pushed back.
TEST_F(TrainingBoundaryConstraintSimTest, ABoxHoldsItsPlayerByItsBlockersOrByThePushbackDistance) {
    const struct {
        const char* what;
        bool blockers;
        PlayerVector at;
        bool teleported;
        PlayerVector target;
    } cases[] = {
        {"walled, 5 outside", true, {kLimit + 5, 0, kCentreZ}, false, {}},
        {"walled, 9 outside", true, {kLimit + 9, 0, kCentreZ}, true, {kLimit, 0, kCentreZ}},
        {"open, 30 outside", false, {kLimit + 30, 0, kCentreZ}, false, {}},
        {"open, 36 outside", false, {kLimit + 36, 0, kCentreZ}, true, {kLimit, 0, kCentreZ}},
    };
    for (const bool blockers : {true, false}) {
        if (!blockers) {
            // Without the collision function mask a box gets beams only.
            sim::engine::SimEngineOptions options;
            ASSERT_TRUE(options.schema.RemoveField("VPhysicsCollisionAttribute_t",
                                                   "m_nCollisionFunctionMask"));
            // The boundary service was prepared on the server that Restart replaces, so it lets go
            // of that one first. The walker belonged to it too: emptying walker_ makes Walker join
            // a new player instead of using a reference from the old server.
            boundary_.Reset();
            walker_ = {};
            Restart(std::move(options));
            ASSERT_FALSE(HasFatalFailure());
            PrepareBoundary();
        }
        std::string error;
        ASSERT_TRUE(boundary_.ActivateBox("demo", {0, 0, kCentreZ}, 150.0F, {}, error)) << error;
        ASSERT_EQ(boundary_.Entries()[0].blockers.size(), blockers ? 4U : 0U);
        for (const auto& c : cases) {
            if (c.blockers != blockers) {
                continue;
            }
            SCOPED_TRACE(c.what);
            const players::PlayerRef player = Walker(c.at, 33.0F);
            // The box was activated for demo, so asking for DEMO shows that the owner is matched
            // in any letter case. The command holds no move, so a change of position can only come
            // from the pushback.
            boundary_.ConstrainPlayer("DEMO", services_, Command(0, 0, 33.0F));
            const std::vector<sim::server::EntityAction> teleports = Teleports();
            EXPECT_EQ(teleports.size(), c.teleported ? 1U : 0U);
            EXPECT_EQ(Position(player), c.teleported ? c.target : c.at);
            EXPECT_EQ(boundary_.LastError(), "");
        }
    }
}

// At yaw 0 forward is +x and left is +y. Standing 0.0005 inside the -x limit counts as being on
// it, so forward -1 and the velocities' -200 and -20 along x become 0, while left 0.5, the y parts
// and the vertical parts stay. The pawn is not outside, so nothing teleports it.
TEST_F(TrainingBoundaryConstraintSimTest, ABoxTrimsTheCommandAndVelocitiesOfAPlayerOnItsLimit) {
    std::string error;
    ASSERT_TRUE(boundary_.ActivateBox("demo", {0, 0, kCentreZ}, 150.0F, {}, error)) << error;
    const players::PlayerRef player = Walker({-kLimit + 0.0005F, 0, kCentreZ});
    SetVelocities(player, {-200, 50, 10}, {-20, 5, 1});
    boundary_.ConstrainPlayer("demo", services_, Command(-1, 0.5F, 0));
    EXPECT_FLOAT_EQ(message_.base().forwardmove(), 0.0F);
    EXPECT_FLOAT_EQ(message_.base().leftmove(), 0.5F);
    EXPECT_FLOAT_EQ(Input().cmdForwardMove, 0.0F);
    EXPECT_EQ(Velocity(player), (PlayerVector{0, 50, 10}));
    EXPECT_EQ(BaseVelocity(player), (PlayerVector{0, 5, 1}));
    EXPECT_TRUE(Teleports().empty());
}

// The targets are the edge at 100 less one step toward the centre: inset 4 gives 96, inset 20
// gives 80, and inset 0.5 is raised to a step of 1 and gives 99. A height 50 from the centre's is
// kept, one 100 away is replaced by the centre's 0. At 10 outside the move and velocity are
// trimmed without a teleport.
TEST_F(TrainingBoundaryConstraintSimTest, APolygonClampsNearItAndPushesBackFarOutside) {
    const struct {
        const char* what;
        float inset;
        PlayerVector at;
        bool teleported;
        PlayerVector target;
    } cases[] = {
        {"10 outside", 4, {110, 0, 0}, false, {}},
        {"50 outside", 4, {150, 0, 0}, true, {96, 0, 0}},
        {"50 outside, a wide first step", 20, {0, -150, 0}, true, {0, -80, 0}},
        {"50 outside, a step below 1 made 1", 0.5F, {-150, 0, 0}, true, {-99, 0, 0}},
        {"50 outside, 100 above the centre", 4, {150, 0, 100}, true, {96, 0, 0}},
        {"50 outside, 50 above the centre", 4, {150, 0, 50}, true, {96, 0, 50}},
        {"50 outside, 100 below the centre", 4, {150, 0, -100}, true, {96, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrainingBoundaryStyle style;
        style.inset = c.inset;
        std::string error;
        ASSERT_TRUE(boundary_.ActivatePolygon("trial", kSquare, style, true, true, error)) << error;
        // Yaw 33 keeps the command's axes apart from the world's. Forward cos 33 with left -sin 33
        // gives x = cos*cos + sin*sin = 1 and y = cos*sin - sin*cos = 0, a move straight along +x;
        // the factor 0.017453292 turns degrees into radians.
        const players::PlayerRef player = Walker(c.at, 33.0F);
        SetVelocities(player, {250, 0, 9}, {5, 6, 7});
        // Walking along +x, out of the square's +x side.
        boundary_.ConstrainPlayer(
            "trial", services_,
            Command(std::cos(33.0F * 0.017453292F), -std::sin(33.0F * 0.017453292F), 33.0F));
        EXPECT_EQ(boundary_.LastError(), "");
        const std::vector<sim::server::EntityAction> teleports = Teleports();
        if (!c.teleported) {
            EXPECT_TRUE(teleports.empty());
            EXPECT_EQ(Position(player), c.at);
            // Farther out along +x is refused: the input and the velocity lose it.
            EXPECT_NEAR(message_.base().forwardmove(), 0.0F, 1e-5);
            EXPECT_NEAR(message_.base().leftmove(), 0.0F, 1e-5);
            EXPECT_NEAR(Input().forwardMove, 0.0F, 1e-5);
            EXPECT_EQ(Velocity(player), (PlayerVector{0, 0, 9}));
            continue;
        }
        ASSERT_EQ(teleports.size(), 1U);
        // Pitch 10 and yaw 33 are what Walker set, so the teleport carries the player's own view.
        EXPECT_EQ(teleports[0].angles, (std::array<float, 3>{10.0F, 33.0F, 0.0F}));
        const PlayerVector position = Position(player);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(position[axis], c.target[axis], 1e-3) << axis;
        }
        EXPECT_EQ(Velocity(player)[0], 0.0F);
        EXPECT_EQ(Velocity(player)[1], 0.0F);
        EXPECT_EQ(BaseVelocity(player)[0], 0.0F);
        EXPECT_EQ(BaseVelocity(player)[1], 0.0F);
    }
}

// Each call below has one reason to do nothing: a preview instead of a polygon, an owner with no
// boundary, no movement services, a bot's services, a dead player. Both pawns stand at x = 150, 50
// outside the square, where the test above has a living human teleported.
TEST_F(TrainingBoundaryConstraintSimTest, PreviewsBotsTheDeadAndStrangersAreNeverMoved) {
    std::string error;
    ASSERT_TRUE(boundary_.ActivateEditorPreview("preview", kSquare, true, error)) << error;
    ASSERT_TRUE(boundary_.ActivatePolygon("trial", kSquare, {}, true, true, error)) << error;
    const players::PlayerRef bot = JoinSpawned("bot", true);
    const players::PlayerRef human = Walker({150, 0, 0});
    void* humanServices = services_;
    ASSERT_TRUE(engine_->Server().SetPosition(bot.slot, {150, 0, 0}, nullptr, error)) << error;
    void* botServices = nullptr;
    ASSERT_TRUE(players_.GetMovementServices(bot, botServices, error)) << error;

    boundary_.ConstrainPlayer("preview", humanServices, Command(1, 0, 0));
    boundary_.ConstrainPlayer("nobody", humanServices, Command(1, 0, 0));
    boundary_.ConstrainPlayer("trial", nullptr, Command(1, 0, 0));
    boundary_.ConstrainPlayer("trial", botServices, Command(1, 0, 0));
    // The kill comes last because the calls before it must meet a living human, or his death would
    // hide the reason that each of them tests.
    ASSERT_TRUE(engine_->Server().Kill(human.slot, error)) << error;
    boundary_.ConstrainPlayer("trial", humanServices, Command(1, 0, 0));

    EXPECT_TRUE(Teleports().empty());
    // Command fills the shared message again for each call, so this value belongs to the last one,
    // made for the dead player.
    EXPECT_FLOAT_EQ(message_.base().forwardmove(), 1.0F);
    EXPECT_EQ(Position(bot), (PlayerVector{150, 0, 0}));
    EXPECT_EQ(boundary_.LastError(), "");
}

}  // namespace
}  // namespace vorelix::training::boundary_sim
