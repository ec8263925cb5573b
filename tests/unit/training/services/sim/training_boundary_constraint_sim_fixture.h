/*
 * Places a human on a simulated server, runs one movement command against a boundary and reads
 * back what changed. SetUp builds the simulated players before it prepares the boundary service on
 * them, and TearDown goes the other way round, so the boundary is reset while what it was prepared
 * on still exists. A case calls Walker first: it fills services_, which Input reads, and clears
 * the recorded calls, so that Teleports returns what came later. Command writes into the shared
 * message_ and returns a snapshot pointing at it, so a trimmed move is read from message_
 * afterwards.
 */
#pragma once
// The boundary constraint's tests on the simulated server: one living human (joined on first
// use) whose position, view, velocities and movement input each case sets, the command being
// run, and the boundary service prepared on the engine's services.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "runtime/training_developer_diagnostics.h"
#include "sim/server/sim_entity_actions.h"
#include "training/services/training_boundary_service.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "user_command.pb.h"

namespace vorelix::training::boundary_sim {

using players::PlayerVector;

// The box every case holds its player in: centre (0, 0, 10), half extent 150, inset 4.
inline constexpr float kCentreZ = 10.0F;
// Half extent less inset, 150 - 4 = 146: how far from the centre the box lets the player's
// position be along x and y.
inline constexpr float kLimit = 146.0F;
inline constexpr BoundaryBoxLimits kLimits{-kLimit, kLimit, -kLimit, kLimit};

// An entry filled in by hand and never activated, so it owns no beams or blockers. Tests pass it
// straight to single steps of the service, together with kLimits.
inline TrainingBoundaryEntry BoxEntry() {
    TrainingBoundaryEntry entry;
    entry.owner = "demo";
    entry.kind = TrainingBoundaryKind::kBox;
    entry.center = {0.0F, 0.0F, kCentreZ};
    entry.halfExtent = 150.0F;
    return entry;
}

class TrainingBoundaryConstraintSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        PrepareBoundary();
    }
    void TearDown() override {
        boundary_.Reset();
        engineService_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    // Called again by tests that restart the server. They reset boundary_ before the restart and
    // call this after it, so that the service is bound to the new server's interfaces.
    void PrepareBoundary() {
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(engineService_.IsReady());
        boundary_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), players_,
                          engineService_, lifecycle_, *entitySystem_, collisionRules_, teleport_,
                          os::CurrentThreadId(), diagnostics_);
    }

    // The server's next frames last `interval` each.
    void TickEvery(float interval) {
        // The interval is set first and a frame is run after it, so the new time per tick is in
        // force when the caller goes on.
        engine_->GameServer().secondsPerTick = interval;
        engine_->Server().RunFrame();
    }

    // The one living human, joined on first use, now at `origin` looking along `yaw` (pitch
    // 10), his movement input fields all 7 so that a write shows.
    players::PlayerRef Walker(const PlayerVector& origin, float yaw = 0.0F) {
        // The same player is used for the whole test. After a restart a test that has already
        // called Walker must empty walker_, or the reference of the old server would be used here.
        if (!walker_.IsComplete()) {
            walker_ = JoinSpawned("walker", false);
        }
        const players::PlayerRef player = walker_;
        std::string error;
        const std::array<float, 3> angles{10.0F, yaw, 0.0F};
        EXPECT_TRUE(engine_->Server().SetPosition(player.slot, origin, &angles, error)) << error;
        EXPECT_TRUE(players_.GetMovementServices(player, services_, error)) << error;
        players::MovementReplayState input;
        // No case expects 7 to be written, so a field that still holds it was left alone, and one
        // that does not was written.
        input.cmdForwardMove = input.forwardMove = 7.0F;
        input.cmdLeftMove = input.leftMove = 7.0F;
        EXPECT_TRUE(players_.WriteMovementInput(services_, input, false, error)) << error;
        // Last, so that what joining and placing the player recorded is not counted as the
        // boundary's work.
        engine_->EntityActions().ClearCalls();
        return player;
    }

    // The command being run: its move and view yaw.
    movement::UserCmdSnapshot Command(float forward, float left, float yaw) {
        // There is one message for the fixture: a second call overwrites the first one's move, and
        // the snapshot stays usable only as long as the fixture lives.
        message_.mutable_base()->set_forwardmove(forward);
        message_.mutable_base()->set_leftmove(left);
        message_.mutable_base()->mutable_viewangles()->set_x(10.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(yaw);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message_;
        return snapshot;
    }

    players::MovementReplayState Input() {
        players::MovementReplayState input;
        std::string error;
        EXPECT_TRUE(players_.ReadMovementInput(services_, input, error)) << error;
        return input;
    }

    void SetVelocities(const players::PlayerRef& player, const PlayerVector& velocity,
                       const PlayerVector& base) {
        std::string error;
        const players::PlayerIdentity identity{player.slot, -1, player.sessionId};
        ASSERT_TRUE(players_.SetVelocity(identity, velocity, error)) << error;
        ASSERT_TRUE(players_.SetBaseVelocity(identity, base, error)) << error;
    }
    PlayerVector Velocity(const players::PlayerRef& player) {
        // The getters use EXPECT because gtest's ASSERT cannot leave a function that returns a
        // value; a failed read is reported and the test goes on.
        PlayerVector velocity{};
        std::string error;
        EXPECT_TRUE(players_.GetVelocity(player, velocity, error)) << error;
        return velocity;
    }
    PlayerVector BaseVelocity(const players::PlayerRef& player) {
        PlayerVector velocity{};
        std::string error;
        EXPECT_TRUE(players_.GetBaseVelocity(player, velocity, error)) << error;
        return velocity;
    }
    PlayerVector Position(const players::PlayerRef& player) {
        PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }

    // The teleports that reached the game.
    std::vector<sim::server::EntityAction> Teleports() {
        std::vector<sim::server::EntityAction> teleports;
        for (const sim::server::EntityAction& call : engine_->EntityActions().Calls()) {
            if (call.kind == sim::server::EntityActionKind::kTeleport) {
                teleports.push_back(call);
            }
        }
        return teleports;
    }

    engine::EngineService engineService_;
    TrainingDeveloperDiagnostics diagnostics_;
    TrainingBoundaryService boundary_;
    CUserCmdMessage message_;
    players::PlayerRef walker_;
    void* services_ = nullptr;
};

}  // namespace vorelix::training::boundary_sim
