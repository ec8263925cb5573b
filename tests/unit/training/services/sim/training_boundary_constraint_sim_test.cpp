// The boundary constraint's steps on the simulated server: its look-ahead follows the server's
// time per tick within the range it accepts; a box trims the move input and the velocities that
// lead out of its limits (never the vertical part), and teleports a pawn back to the nearest
// point of the limits (at the centre height beyond the tolerance, the view kept, the horizontal
// motion stopped) once it is beyond the blockers' 8 units or, without blockers, beyond the
// pushback distance; a polygon's velocity keeps its look-ahead inside.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unit/training/services/sim/training_boundary_constraint_sim_fixture.h"

namespace vorelix::training::boundary_sim {
namespace {

// The result is the tick count, raised to at least 1, times the server's interval if that lies
// between 1/256 s and 1/16 s, and times 1/64 s otherwise. So -3 ticks at 1/128 s count as one tick
// of 1/128 s, 5 ticks at 0.05 s give 0.25 s, and 5 ticks at 0.1 s give 5/64 s, since 0.1 is over
// 0.0625.
TEST_F(TrainingBoundaryConstraintSimTest, TheLookAheadIsItsTicksOfTheServersIntervalWithinRange) {
    constexpr float kDefault = 1.0F / 64.0F;
    const struct {
        float interval;  // the server's time per tick
        float used;      // the interval the look-ahead counts in
    } intervals[] = {
        {1.0F / 64.0F, 1.0F / 64.0F},
        {1.0F / 128.0F, 1.0F / 128.0F},
        {1.0F / 200.0F, 1.0F / 200.0F},
        {0.05F, 0.05F},
        {0.1F, kDefault},           // a 0.1 s tick is longer than 1/16 s
        {1.0F / 300.0F, kDefault},  // shorter than 1/256 s
    };
    for (const auto& c : intervals) {
        TickEvery(c.interval);
        for (const std::int32_t ticks : {-3, 0, 1, 2, 5}) {
            SCOPED_TRACE(::testing::Message() << "interval " << c.interval << " ticks " << ticks);
            TrainingBoundaryStyle style;
            style.lookAheadTicks = ticks;
            EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style),
                            static_cast<float>(ticks < 1 ? 1 : ticks) * c.used);
        }
    }
}

// The server is first set to 1/128 s so that the fallback shows: 3 ticks would be 3/128 s if that
// interval were still used, and are 3/64 s without it. The same answer is expected with no map
// active and after Reset.
TEST_F(TrainingBoundaryConstraintSimTest, WithoutATimingTheLookAheadCountsSixtyFourthsOfASecond) {
    TickEvery(1.0F / 128.0F);
    engine_->GameServer().mapActive = false;  // no globals: no timing
    TrainingBoundaryStyle style;
    style.lookAheadTicks = 3;
    EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style), 3.0F / 64.0F);

    boundary_.Reset();  // no engine bound
    EXPECT_FLOAT_EQ(boundary_.ComputeLookaheadSeconds(style), 3.0F / 64.0F);
}

// The move is turned into world axes by the yaw, loses the part that leaves, and is turned back.
// Facing 180, forward is -x and left is -y, so forward 1 and left 1 is the world move (-1, -1); on
// the -x limit it becomes (0, -1), which is forward 0 and left 1 again. At yaw 90 forward is +y,
// so the +y limit takes it.
TEST_F(TrainingBoundaryConstraintSimTest, AMoveLeavingTheBoxLosesItsWorldPartThatLeaves) {
    const struct {
        const char* what;
        PlayerVector at;
        float yaw;
        float forward, left;        // the command's move
        bool trimmed;               // written back, into the command and the input fields
        float forwardOut, leftOut;  // what was written
    } cases[] = {
        {"0.0005 inside -x moving -x and +y",
         {-kLimit + 0.0005F, 0, 0},
         0,
         -1,
         0.5F,
         true,
         0,
         0.5F},
        {"on the +y limit facing +y", {0, kLimit - 0.0005F, 0}, 90, 1, 0, true, 0, 0},
        {"outside +x moving farther out", {150, 0, 0}, 0, 1, 0, true, 0, 0},
        {"facing -x, on its limit, walking forward and left",
         {-kLimit, 0, 0},
         180,
         1,
         1,
         true,
         0,
         1},
        {"on the -x limit moving back in", {-kLimit + 0.0005F, 0, 0}, 0, 1, 0, false, 0, 0},
        {"well inside moving out", {-100, 0, 0}, 0, -1, 0, false, 0, 0},
        {"a move of at most 0.001 is no move", {-kLimit, 0, 0}, 0, -0.001F, 0.0009F, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const players::PlayerRef player = Walker(c.at, c.yaw);
        const movement::UserCmdSnapshot snapshot = Command(c.forward, c.left, c.yaw);
        boundary_.ClampMoveInputToBox(BoxEntry(), player, Position(player), services_, snapshot,
                                      kLimits);
        EXPECT_EQ(boundary_.LastError(), "");
        const players::MovementReplayState input = Input();
        // A trimmed move has to reach both the command and the four input fields, or the two would
        // disagree about the same tick. The view angles in the command stay as they were.
        if (c.trimmed) {
            EXPECT_NEAR(message_.base().forwardmove(), c.forwardOut, 1e-5);
            EXPECT_NEAR(message_.base().leftmove(), c.leftOut, 1e-5);
            EXPECT_FLOAT_EQ(message_.base().viewangles().y(), c.yaw);
            EXPECT_FLOAT_EQ(message_.base().viewangles().x(), 10.0F);
            for (const float forward : {input.forwardMove, input.cmdForwardMove}) {
                EXPECT_NEAR(forward, c.forwardOut, 1e-5);
            }
            for (const float left : {input.leftMove, input.cmdLeftMove}) {
                EXPECT_NEAR(left, c.leftOut, 1e-5);
            }
        } else {
            // The input fields still hold Walker's 7, not the command's values: a move that needs
            // no trimming is not written at all, not even unchanged.
            EXPECT_FLOAT_EQ(message_.base().forwardmove(), c.forward);
            EXPECT_FLOAT_EQ(message_.base().leftmove(), c.left);
            EXPECT_FLOAT_EQ(input.forwardMove, 7.0F);
            EXPECT_FLOAT_EQ(input.cmdLeftMove, 7.0F);
        }
    }
}

// The player is on the -x limit moving out, so the move would be trimmed if both targets were
// there. The first call has a message but no services and must leave the message at -1; the second
// has services but no message and must leave the fields at 7. Neither is recorded as an error.
TEST_F(TrainingBoundaryConstraintSimTest, WithoutAMessageOrServicesTheMoveIsLeftAlone) {
    const players::PlayerRef player = Walker({-kLimit, 0, 0});
    movement::UserCmdSnapshot snapshot = Command(-1, 0, 0);
    boundary_.ClampMoveInputToBox(BoxEntry(), player, Position(player), nullptr, snapshot, kLimits);
    snapshot.message = nullptr;
    boundary_.ClampMoveInputToBox(BoxEntry(), player, Position(player), services_, snapshot,
                                  kLimits);
    EXPECT_FLOAT_EQ(message_.base().forwardmove(), -1.0F);
    EXPECT_FLOAT_EQ(Input().forwardMove, 7.0F);
    EXPECT_EQ(boundary_.LastError(), "");
}

// Each horizontal axis is judged alone: on the +y limit, (30, 80, -300) loses its 80 and keeps the
// 30 along the wall and the fall. In a corner both horizontal parts go. A velocity leading back
// in, or one leading out from well inside, stays whole.
TEST_F(TrainingBoundaryConstraintSimTest, VelocitiesPushingOnALimitLoseThatPartNeverTheVertical) {
    const struct {
        const char* what;
        PlayerVector at;
        PlayerVector velocity;  // also the base velocity, a tenth of it
        PlayerVector expected;
    } cases[] = {
        {"0.0005 inside -x moving -x", {-kLimit + 0.0005F, 0, 0}, {-200, 50, 10}, {0, 50, 10}},
        {"on +y moving +y, falling", {20, kLimit, 0}, {30, 80, -300}, {30, 0, -300}},
        {"in the corner moving out of both", {kLimit, -kLimit, 0}, {90, -90, 5}, {0, 0, 5}},
        {"on -x moving back in", {-kLimit, 0, 0}, {120, 0, 0}, {120, 0, 0}},
        {"inside moving out", {-100, 0, 0}, {-250, 0, 0}, {-250, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const players::PlayerRef player = Walker(c.at);
        // The expected base velocity goes through the same division as the one that was set, so
        // the parts that are kept compare equal exactly.
        const auto tenth = [](const PlayerVector& v) {
            return PlayerVector{v[0] / 10, v[1] / 10, v[2] / 10};
        };
        SetVelocities(player, c.velocity, tenth(c.velocity));
        boundary_.ClampVelocityToBox(player, Position(player), kLimits);
        EXPECT_EQ(Velocity(player), c.expected);
        EXPECT_EQ(BaseVelocity(player), tenth(c.expected));
    }
}

TEST_F(TrainingBoundaryConstraintSimTest, APawnFarOutsideIsTeleportedToTheNearestLimitPoint) {
    const struct {
        const char* what;
        bool blockers;  // the blocker rule (8 units) or the pushback distance (36)
        PlayerVector at;
        bool teleported;
        PlayerVector target;
    } cases[] = {
        {"5 outside a walled box", true, {kLimit + 5, 20, kCentreZ}, false, {}},
        {"9 outside a walled box", true, {kLimit + 9, 20, kCentreZ}, true, {kLimit, 20, kCentreZ}},
        {"9 outside both walls",
         true,
         {-kLimit - 9, kLimit + 30, kCentreZ},
         true,
         {-kLimit, kLimit, kCentreZ}},
        {"100 above the centre",
         true,
         {0, -kLimit - 9, kCentreZ + 100},
         true,
         {0, -kLimit, kCentreZ}},
        {"50 above the centre",
         true,
         {0, -kLimit - 9, kCentreZ + 50},
         true,
         {0, -kLimit, kCentreZ + 50}},
        {"30 outside an open box", false, {kLimit + 30, 0, kCentreZ}, false, {}},
        {"36 outside an open box", false, {kLimit + 36, 0, kCentreZ}, true, {kLimit, 0, kCentreZ}},
        {"25 outside on both axes, 35.4 away", false, {kLimit + 25, kLimit + 25, 0}, false, {}},
        {"26 outside on both axes, 36.8 away",
         false,
         {kLimit + 26, -kLimit - 26, 0},
         true,
         {kLimit, -kLimit, 0}},
        {"100 below the centre, open",
         false,
         {0, kLimit + 40, kCentreZ - 100},
         true,
         {0, kLimit, kCentreZ}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const players::PlayerRef player = Walker(c.at, 33.0F);
        SetVelocities(player, {40, -30, 20}, {5, 6, 7});
        const PlayerVector position = Position(player);
        // With blockers the pushback is called alone. The step without blockers also trims the
        // command and the velocities, so it needs the movement services and a snapshot as well.
        if (c.blockers) {
            boundary_.PushBackIntoBox(BoxEntry(), player, position, kLimits);
        } else {
            const movement::UserCmdSnapshot snapshot = Command(0, 0, 33.0F);
            boundary_.ConstrainToBoxWithoutBlockers(BoxEntry(), player, position, services_,
                                                    snapshot, kLimits);
        }
        EXPECT_EQ(boundary_.LastError(), "");
        const std::vector<sim::server::EntityAction> teleports = Teleports();
        if (!c.teleported) {
            EXPECT_TRUE(teleports.empty());
            EXPECT_EQ(Position(player), position);
            if (c.blockers) {  // without them the clamps trim the parts leading out
                // Within the blockers' distance the pushback step changes nothing, not even the
                // velocities that lead farther out.
                EXPECT_EQ(BaseVelocity(player), (PlayerVector{5, 6, 7}));
            }
        } else {
            ASSERT_EQ(teleports.size(), 1U);
            EXPECT_EQ(teleports[0].angles, (std::array<float, 3>{10.0F, 33.0F, 0.0F}));
            // The teleport itself carries zero velocity. The base velocity is stopped apart from
            // it, and keeps its vertical 7.
            EXPECT_EQ(teleports[0].velocity, (std::array<float, 3>{}));
            EXPECT_EQ(Position(player), c.target);
            EXPECT_EQ(Velocity(player)[0], 0.0F);
            EXPECT_EQ(Velocity(player)[1], 0.0F);
            EXPECT_EQ(BaseVelocity(player), (PlayerVector{0, 0, 7}));
        }
    }
}

// The view is worth keeping but not needed to bring the player back: with the eye angle field gone
// from the schema, the teleport goes out with zero angles and no error is recorded. At 20 outside
// the pawn is well beyond the blockers' 8 units.
TEST_F(TrainingBoundaryConstraintSimTest, AFailedEyeAngleReadStillTeleportsWithZeroAngles) {
    sim::engine::SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CCSPlayerPawn", "m_angEyeAngles"));
    // The service lets go of the old server before Restart replaces it. No walker has joined yet
    // in this test, so walker_ is still empty and needs no clearing.
    boundary_.Reset();
    Restart(std::move(options));
    ASSERT_FALSE(HasFatalFailure());
    PrepareBoundary();
    const players::PlayerRef player = Walker({kLimit + 20, 0, 0}, 33.0F);
    boundary_.PushBackIntoBox(BoxEntry(), player, Position(player), kLimits);
    const std::vector<sim::server::EntityAction> teleports = Teleports();
    ASSERT_EQ(teleports.size(), 1U);
    EXPECT_EQ(teleports[0].angles, (std::array<float, 3>{}));
    EXPECT_EQ(Position(player), (PlayerVector{kLimit, 0, 0}));
    EXPECT_EQ(boundary_.LastError(), "");
}

TEST_F(TrainingBoundaryConstraintSimTest, AFailedTeleportIsTheLastErrorAndMovesNothing) {
    const players::PlayerRef player = Walker({kLimit + 20, 0, 0});
    SetVelocities(player, {40, -30, 20}, {5, 6, 7});
    // The boundary was prepared with this same teleport service, so resetting it makes the coming
    // pushback fail. It follows Walker and SetVelocities, so the position and velocities compared
    // below are already in place.
    teleport_.Reset();
    boundary_.PushBackIntoBox(BoxEntry(), player, Position(player), kLimits);
    EXPECT_NE(boundary_.LastError(), "");
    EXPECT_EQ(Position(player), (PlayerVector{kLimit + 20, 0, 0}));
    // The motion is stopped only after a teleport that worked; otherwise the player would lose his
    // speed and still stand outside.
    EXPECT_EQ(BaseVelocity(player), (PlayerVector{5, 6, 7}));
}

// The position is carried forward by the velocity, and the part that leads out is dropped. From x
// = 99 one tick of 1/64 s at 250 reaches 99 + 3.9 = 102.9, past the edge at 100, so x becomes 0,
// while 120 along the edge stays. A player already outside keeps a velocity that brings him back.
TEST_F(TrainingBoundaryConstraintSimTest, APolygonVelocityKeepsItsLookAheadInside) {
    TrainingBoundaryEntry entry = BoxEntry();
    entry.kind = TrainingBoundaryKind::kPolygon;
    entry.points = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    entry.center = {0, 0, 0};
    TickEvery(1.0F / 64.0F);
    const struct {
        const char* what;
        PlayerVector at;
        PlayerVector velocity;
        bool changed;
        PlayerVector expected;
    } cases[] = {
        {"inside, staying inside", {0, 0, 0}, {250, 100, 9}, false, {250, 100, 9}},
        {"near +x, leaving straight out", {99, 0, 0}, {250, 0, 9}, true, {0, 0, 9}},
        {"near +x, leaving at a slant", {99, 0, 0}, {250, 120, 9}, true, {0, 120, 9}},
        {"outside, coming back", {150, 0, 0}, {-250, 0, 9}, false, {-250, 0, 9}},
        {"outside, going farther out", {150, 0, 0}, {250, 0, 9}, true, {0, 0, 9}},
        {"at most 0.001 each way",
         {99.9F, 0, 0},
         {0.001F, -0.001F, 9},
         false,
         {0.001F, -0.001F, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerVector velocity = c.velocity;
        // The velocity is changed in place and the return value says whether it was, so both are
        // checked. The vertical part is compared exactly, as it must pass through untouched.
        EXPECT_EQ(boundary_.ClampVelocityToPolygon(entry, c.at, velocity), c.changed);
        EXPECT_NEAR(velocity[0], c.expected[0], 1e-3);
        EXPECT_NEAR(velocity[1], c.expected[1], 1e-3);
        EXPECT_EQ(velocity[2], c.expected[2]);
    }
}

}  // namespace
}  // namespace vorelix::training::boundary_sim
