// The projectile follow on the simulated server in the test process: the R hold and its 250 ms,
// the follow's guards (no projectile of the player's, a dead player, a demonstration whose
// viewer does not watch from its recorded observer pawn), the orbit camera once the projectile
// ends, and the stop that gives the player his own view back, whatever stops it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/core/lineup/projectile_follow.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/server_call.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

constexpr std::array<const char*, 2> kFollowGrenades = {"weapon_smokegrenade", "weapon_flashbang"};

// A running session with a living human on CT bound as the training player, holding a smoke and
// a flashbang, his hint panel on a ready custom HUD; the projectiles are the simulated server's.
class NadesFollowSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(PrepareCustomHud());
        StartSession();
        ASSERT_TRUE(Status().projectileSchemaReady) << Status().projectileSchemaError;
        player_ = JoinBoundTrainee();
        Arm();
        viewEntityBefore_ = ViewEntity();
    }

    void TearDown() override {
        module_.reset();
        others_.customHud.Reset();
        NadesDataFlowSimTest::TearDown();
    }

    // The trainee holds a smoke and a flashbang (again after a respawn).
    void Arm() {
        const std::uint32_t pawn = engine_->Server().Players().Entities(player_.slot).pawn;
        for (const char* grenade : kFollowGrenades) {
            engine_->Server().Weapons().Give(pawn, grenade);
        }
    }

    ProjectileFollow& Follow() { return Access::ProjectileFollowPart(*module_); }
    const std::optional<ProjectileFollowState>& State() { return Follow().Follow(); }
    sim::server::SimProjectiles& Projectiles() { return engine_->Game().Projectiles(); }

    std::uint32_t Throw(std::string_view weapon) {
        sim::server::SimThrow thrown;
        std::string error;
        EXPECT_TRUE(Projectiles().Throw(player_.slot, weapon, 0, thrown, error)) << error;
        return thrown.projectile;
    }

    // One server tick: the game's frame (projectiles fly), then the module's tasks.
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            engine_->Server().RunFrame();
            Frame();
        }
    }

    // R pressed in a frame, then held 250 ms with the game running: the hold's delay has passed.
    void HoldR() {
        Follow().BeginProjectileFollowHold(player_, true);
        Frame();
        AdvanceMs(250);
        Tick();
    }

    // Throws `weapon`, lets the module find it, and holds R until the follow starts.
    void FollowThrown(std::string_view weapon) {
        Arm();
        Throw(weapon);
        Tick(2);
        ASSERT_TRUE(Access::FlightTracker(*module_).LastThrownProjectile().has_value());
        HoldR();
        ASSERT_TRUE(State().has_value()) << Status().toolError;
    }

    // The view entity of the trainee's pawn's camera services.
    std::int32_t ViewEntity() {
        const std::uint32_t pawn = engine_->Server().Players().Entities(player_.slot).pawn;
        void* camera = Read<void*>(Memory(pawn), "CBasePlayerPawn", "m_pCameraServices");
        return camera != nullptr
                   ? Read<std::int32_t>(camera, "CPlayer_CameraServices", "m_hViewEntity")
                   : -2;
    }

    std::size_t Cameras() {
        return entitySystem_->FindByDesignerName(
            "point_camera", [](entities::EntityHandle, void*) { return true; }, nullptr, 64);
    }

    // The custom camera mode the game was last given (-1: never).
    int LastCameraMode() {
        int mode = -1;
        for (const sim::server::ServerCall& call : engine_->Server().Calls()) {
            if (call.kind == sim::server::ServerCallKind::kSetCameraMode) {
                mode = static_cast<int>(call.value);
            }
        }
        return mode;
    }

    const NadesHintHudState& Hint() { return Access::Context(*module_).hintHud.State(); }

    players::PlayerRef player_;
    std::int32_t viewEntityBefore_ = -1;
};

TEST_F(NadesFollowSimTest, TheHoldCountsFromItsPressAndExactly250MsIsEnough) {
    Throw("weapon_flashbang");
    Tick(2);
    Follow().BeginProjectileFollowHold(player_, true);
    Frame();
    EXPECT_TRUE(Follow().HoldActive());
    EXPECT_TRUE(Status().followHoldActive);
    AdvanceMs(249);
    EXPECT_FALSE(Follow().IsProjectileFollowHoldElapsed());
    EXPECT_FALSE(State().has_value());
    // A second press edge while held does not restart the count.
    Follow().BeginProjectileFollowHold(player_, true);
    AdvanceMs(1);
    EXPECT_TRUE(Follow().IsProjectileFollowHoldElapsed());
    ASSERT_TRUE(State().has_value()) << Status().toolError;
    EXPECT_EQ(Status().followStarted, 1U);
    EXPECT_TRUE(Status().followActive);

    // A release and a press within 250 ms: only the second hold's delay starts a follow.
    Follow().BeginProjectileFollowHold(player_, false);
    EXPECT_FALSE(State().has_value());
    EXPECT_FALSE(Follow().HoldActive());
    EXPECT_FALSE(Status().followHoldActive);
    Follow().BeginProjectileFollowHold(player_, true);
    Frame();
    AdvanceMs(100);
    Follow().BeginProjectileFollowHold(player_, false);
    Follow().BeginProjectileFollowHold(player_, true);
    Frame();
    AdvanceMs(150);
    EXPECT_FALSE(State().has_value());
    AdvanceMs(100);
    EXPECT_TRUE(State().has_value());
    EXPECT_EQ(Status().followStarted, 2U);
}

TEST_F(NadesFollowSimTest, TheFollowIsRefusedWithoutTheTrainingPlayersLiveProjectile) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"nothing thrown", [] {}},
        {"removed before the hold ends",
         [this] {
             const std::uint32_t handle = Throw("weapon_flashbang");
             Tick(2);
             std::string error;
             EXPECT_TRUE(Projectiles().Remove(handle, error)) << error;
         }},
        {"burst before the hold ends",
         [this] {
             const std::uint32_t handle = Throw("weapon_flashbang");
             Tick(2);
             std::string event;
             std::string error;
             EXPECT_TRUE(Projectiles().Detonate(handle, event, error)) << error;
         }},
        {"another player's",
         [this] {
             const players::PlayerRef other = JoinSpawned("other", false, 2);
             const std::uint32_t pawn = engine_->Server().Players().Entities(other.slot).pawn;
             ASSERT_NE(engine_->Server().Weapons().Give(pawn, "weapon_flashbang"),
                       entities::kNoEntityHandle);
             sim::server::SimThrow thrown;
             std::string error;
             EXPECT_TRUE(Projectiles().Throw(other.slot, "weapon_flashbang", 0, thrown, error));
             Tick(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        HoldR();
        EXPECT_FALSE(State().has_value());
        EXPECT_FALSE(Follow().FollowProjectile(players::IdentityOf(player_), "test"));
        EXPECT_EQ(Status().followStarted, 0U);
        EXPECT_EQ(ViewEntity(), viewEntityBefore_);
        Follow().BeginProjectileFollowHold(player_, false);
    }
}

TEST_F(NadesFollowSimTest, ADeadPlayerNeitherHoldsNorFollowsAndDyingEndsTheFollow) {
    FollowThrown("weapon_flashbang");
    const std::size_t stops = Status().followStopped;
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
    Tick();
    EXPECT_FALSE(State().has_value());
    EXPECT_EQ(Status().followStopped, stops + 1);
    EXPECT_EQ(ViewEntity(), viewEntityBefore_);
    EXPECT_EQ(LastCameraMode(), 0);

    // Dead, R does not even start a hold, and an elapsed hold follows nothing.
    Follow().BeginProjectileFollowHold(player_, false);
    Follow().BeginProjectileFollowHold(player_, true);
    EXPECT_FALSE(Follow().HoldActive());
}

// Every way a follow ends gives the view back, lets the custom camera go, removes the orbit
// camera and hides the follow panel.
TEST_F(NadesFollowSimTest, EveryStopRestoresTheViewCameraAnchorAndPanel) {
    struct Case {
        const char* reason;
        bool orbit;  // the smoke burst first: an orbit camera stands
        std::function<void()> stop;
        // The view restored on the player pawn; a spectator's view is his observer pawn's, so
        // the player pawn he left is not touched.
        bool playerPawnView = true;
    };
    const Case cases[] = {
        {"key-release", false, [this] { Follow().BeginProjectileFollowHold(player_, false); }},
        {"key-release in the orbit", true,
         [this] { Follow().BeginProjectileFollowHold(player_, false); }},
        {"post-end-expired", true, [this] { AdvanceMs(7001); }},
        {"watch-invalid (team change)", true,
         [this] {
             std::string error;
             ASSERT_TRUE(engine_->Server().SetTeam(player_.slot, 1, error)) << error;
             Tick();
         },
         false},
        {"slot released", true, [this] { module_->StopProjectileFollow("player-death"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        FollowThrown("weapon_smokegrenade");
        EXPECT_GT(LastCameraMode(), 0) << "the custom camera follows";
        ASSERT_TRUE(Hint().visible);
        EXPECT_EQ(Hint().lastKind, 2);
        if (c.orbit) {
            std::string event;
            std::string error;
            ASSERT_TRUE(Projectiles().Detonate(State()->projectile, event, error)) << error;
            Tick();
            ASSERT_TRUE(State().has_value());
            EXPECT_NE(State()->postEndDeadline, 0);
            EXPECT_EQ(Cameras(), 1U);
            EXPECT_EQ(ViewEntity(), static_cast<std::int32_t>(State()->anchor.Handle()));
        }
        const std::uint64_t stops = Status().followStopped;
        c.stop();
        EXPECT_FALSE(State().has_value());
        EXPECT_EQ(Status().followStopped, stops + 1);
        EXPECT_FALSE(Status().followActive);
        if (c.playerPawnView) {
            EXPECT_EQ(ViewEntity(), viewEntityBefore_);
        }
        EXPECT_EQ(LastCameraMode(), 0);
        EXPECT_FALSE(Hint().visible);
        Tick(2);
        EXPECT_EQ(Cameras(), 0U);
        Follow().BeginProjectileFollowHold(player_, false);
        bool alive = false;
        std::string error;
        if (!players_.IsAlive(player_, alive, error) || !alive) {
            ASSERT_TRUE(engine_->Server().SetTeam(player_.slot, 3, error)) << error;
            ASSERT_TRUE(engine_->Server().Spawn(player_.slot, error)) << error;
        }
    }
}

// A demonstration's viewer, parked as a spectator, follows the demonstration's grenade from the
// replay bot's camera. When the bot's camera cannot be taken, the start fails and the viewer gets
// the demonstration's own observer view back, not the roaming view the start had switched to;
// once it can, the follow runs in roaming and its end puts the demonstration's view back too.
TEST_F(NadesFollowSimTest, ADemonstrationFollowPutsTheViewersObserverViewBack) {
    const std::uint32_t projectile = Throw("weapon_smokegrenade");
    Tick(2);
    ASSERT_TRUE(Access::FlightTracker(*module_).LastThrownProjectile().has_value());
    const players::PlayerRef bot = JoinSpawned("VORELIX-REPLAY", true, 2);
    const std::uint32_t bot_pawn = engine_->Server().Players().Entities(bot.slot).pawn;
    std::string error;
    ASSERT_TRUE(engine_->Server().SetTeam(player_.slot, 1, error)) << error;
    ASSERT_TRUE(players_.SetObserverView(player_, players::ObserverMode::kInEye,
                                         static_cast<std::int32_t>(bot_pawn), error))
        << error;
    players::ObserverState observer;
    ASSERT_TRUE(players_.GetObserverState(player_, observer, error)) << error;

    DemonstrationState demonstration;
    demonstration.owner = player_;
    demonstration.ownerParked = true;
    demonstration.bot = bot;
    demonstration.phase = DemonstrationPhase::kAwaitingProjectile;
    demonstration.projectileHandle = static_cast<std::int32_t>(projectile);
    demonstration.observerMode = players::ObserverMode::kInEye;
    demonstration.botPawnHandle = static_cast<std::int32_t>(bot_pawn);
    demonstration.observerPawnHandle = observer.pawnHandle;
    const auto watched = [&] {
        players::ObserverState now;
        std::string read_error;
        EXPECT_TRUE(players_.GetObserverState(player_, now, read_error)) << read_error;
        return std::pair<int, std::int32_t>{now.mode, now.targetHandle};
    };
    const std::pair<int, std::int32_t> in_eye{2, static_cast<std::int32_t>(bot_pawn)};

    // The bot's session is over for the player service: its camera cannot be taken.
    players_.EndSession(bot.slot);
    Access::SetDemonstration(*module_, demonstration);
    HoldR();
    EXPECT_FALSE(State().has_value());
    EXPECT_GE(Status().toolFailures, 1U);
    EXPECT_EQ(watched(), in_eye);

    // The bot back in the service: R pressed again follows from its camera.
    demonstration.bot = players::PlayerRef{bot.slot, players_.BeginSession(bot.slot, 0, true)};
    Access::SetDemonstration(*module_, demonstration);
    Follow().BeginProjectileFollowHold(player_, true);
    ASSERT_TRUE(State().has_value()) << Status().toolError;
    EXPECT_TRUE(State()->inDemonstration);
    EXPECT_EQ(watched().first, 4);
    Follow().BeginProjectileFollowHold(player_, false);
    EXPECT_FALSE(State().has_value());
    EXPECT_EQ(watched(), in_eye);
    Access::SetDemonstration(*module_, std::nullopt);
}

TEST_F(NadesFollowSimTest, ASmokeBurstKeepsOneOrbitCameraAndMovesItsTarget) {
    FollowThrown("weapon_smokegrenade");
    std::string event;
    std::string error;
    ASSERT_TRUE(Projectiles().Detonate(State()->projectile, event, error)) << error;
    Tick();
    ASSERT_TRUE(State().has_value());
    ASSERT_TRUE(State()->orbitInitialised) << Status().toolError;
    const std::array<float, 3> start = State()->orbit.startViewAngles;
    const float base_yaw = State()->orbit.baseYaw;
    const std::int64_t deadline = State()->postEndDeadline;
    EXPECT_EQ(Cameras(), 1U);

    AdvanceMs(1000);
    Follow().OnSmokeGrenadeDetonated(player_.slot, {500.0F, 600.0F, 10.0F});
    ASSERT_TRUE(State().has_value());
    EXPECT_EQ(Cameras(), 1U);
    EXPECT_EQ(State()->orbitTarget, (std::array<float, 3>{500.0F, 600.0F, 10.0F}));
    EXPECT_EQ(State()->orbit.startViewAngles, start);
    EXPECT_EQ(State()->orbit.baseYaw, base_yaw);
    EXPECT_GT(State()->postEndDeadline, deadline);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
