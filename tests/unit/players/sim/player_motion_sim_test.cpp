// The PlayerService's position and motion operations on the simulated server's own players:
// teleports through the pawn's own Teleport, velocities, one replayed frame, the movement input
// and the two snapshots; what each writes and notifies, and that a refusal changes nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "players/player_service.h"
#include "sim/server/sim_entity_actions.h"
#include "unit/players/sim/player_motion_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;
using sim::server::EntityAction;

class PlayerMotionSimTest : public ServerPlayerSimTest {
  protected:
    const std::vector<EntityAction>& Teleports() { return engine_->EntityActions().Calls(); }
    PlayerVector Origin(std::uint32_t pawn) {
        return Read<PlayerVector>(SceneNode(pawn), "CGameSceneNode", "m_vecAbsOrigin");
    }
    PlayerVector Velocity(std::uint32_t pawn, const char* field) {
        return Read<PlayerVector>(Object(pawn), "CBaseEntity", field);
    }
};

TEST_F(PlayerMotionSimTest, TeleportsMoveThePawnWithWhatEachTakes) {
    const ServerPlayer ann = Join("Ann");
    const PlayerVector position{100.0F, -200.0F, 64.0F};
    const PlayerVector angles{10.0F, 90.0F, 0.0F};
    const PlayerVector velocity{0.0F, 0.0F, 250.0F};
    const PlayerVector far{0.0F, 0.0F, 20'000'000.0F};

    enum class Op { kFull, kAngles, kPosition, kPositionVelocity };
    struct Case {
        const char* what;
        Op op;
        PlayerVector position;
        PlayerVector angles;
        PlayerVector velocity;
        const char* error;  // null: done
    };
    const Case cases[] = {
        {"all three", Op::kFull, position, angles, velocity, nullptr},
        {"with angles", Op::kAngles, position, angles, velocity, nullptr},
        {"position only", Op::kPosition, position, angles, velocity, nullptr},
        {"position and velocity", Op::kPositionVelocity, position, angles, velocity, nullptr},
        {"a velocity past the limit", Op::kFull, position, angles, far,
         "Teleport requires a ready game thread and finite vectors."},
        {"NaN angles",
         Op::kAngles,
         position,
         {kNan, 0.0F, 0.0F},
         velocity,
         "Teleport requires a ready game thread and finite vectors."},
        {"an infinite position",
         Op::kPosition,
         {kInf, 0.0F, 0.0F},
         angles,
         velocity,
         "Position teleport requires a ready game thread and finite vectors."},
        {"a position teleport's velocity past the limit", Op::kPositionVelocity, position, angles,
         far, "Position teleport requires a ready game thread and finite vectors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(SceneNode(ann.pawn), "CGameSceneNode", "m_vecAbsOrigin", PlayerVector{});
        engine_->EntityActions().ClearCalls();
        const PlayerServiceStatus before = players_.GetStatus();
        std::string error = "stale text";
        const bool done =
            c.op == Op::kFull
                ? players_.Teleport(ann.identity, c.position, c.angles, c.velocity, error)
            : c.op == Op::kAngles
                ? players_.TeleportWithAngles(ann.identity, c.position, c.angles, error)
            : c.op == Op::kPosition ? players_.TeleportPosition(ann.identity, c.position, error)
                                    : players_.TeleportPositionWithVelocity(
                                          ann.identity, c.position, c.velocity, error);
        EXPECT_EQ(players_.GetStatus().teleports, before.teleports + 1);
        if (c.error != nullptr) {
            EXPECT_FALSE(done);
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(Teleports().empty());
            EXPECT_EQ(Origin(ann.pawn), (PlayerVector{}));
            EXPECT_EQ(players_.GetStatus().teleportFailures, before.teleportFailures + 1);
            continue;
        }
        ASSERT_TRUE(done) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(players_.GetStatus().teleportFailures, before.teleportFailures);
        EXPECT_EQ(Origin(ann.pawn), position);
        ASSERT_EQ(Teleports().size(), 1u);
        const EntityAction& call = Teleports()[0];
        EXPECT_EQ(call.entity, Object(ann.pawn));
        EXPECT_TRUE(call.pawnImplementation);
        EXPECT_EQ(call.position, position);
        const bool withAngles = c.op == Op::kFull || c.op == Op::kAngles;
        const bool withVelocity = c.op == Op::kFull || c.op == Op::kPositionVelocity;
        EXPECT_EQ(call.angles, withAngles ? std::optional(angles) : std::nullopt);
        EXPECT_EQ(call.velocity, withVelocity ? std::optional(velocity) : std::nullopt);
    }

    // A controller without a Pawn: the resolution's sentence, counted.
    Write(Object(ann.controller), "CBasePlayerController", "m_hPawn", std::int32_t{-1});
    engine_->EntityActions().ClearCalls();
    std::string error;
    EXPECT_FALSE(players_.TeleportPosition(ann.identity, position, error));
    EXPECT_EQ(error, "Controller Pawn handle is invalid.");
    EXPECT_TRUE(Teleports().empty());
}

TEST_F(PlayerMotionSimTest, VelocitiesAreWrittenSilentlyAndReadBack) {
    const ServerPlayer ann = Join("Ann");
    const PlayerVector velocity{1.0F, 2.0F, 3.0F};
    std::string error;
    ASSERT_TRUE(players_.SetVelocity(ann.identity, velocity, error)) << error;
    ASSERT_TRUE(players_.SetBaseVelocity(ann.identity, {4.0F, 5.0F, 6.0F}, error)) << error;
    EXPECT_EQ(Velocity(ann.pawn, "m_vecAbsVelocity"), velocity);
    PlayerVector out{};
    ASSERT_TRUE(players_.GetVelocity(ann.ref, out, error)) << error;
    EXPECT_EQ(out, velocity);
    ASSERT_TRUE(players_.GetBaseVelocity(ann.ref, out, error)) << error;
    EXPECT_EQ(out, (PlayerVector{4.0F, 5.0F, 6.0F}));
    ASSERT_TRUE(players_.ClearBaseVelocity(ann.identity, error)) << error;
    EXPECT_EQ(Velocity(ann.pawn, "m_vecBaseVelocity"), (PlayerVector{}));
    EXPECT_TRUE(Notifications().empty());

    EXPECT_FALSE(players_.SetVelocity(ann.identity, {0.0F, kNan, 0.0F}, error));
    EXPECT_EQ(error, "Velocity update requires a ready game thread and a finite vector.");
    EXPECT_FALSE(players_.SetBaseVelocity(ann.identity, {0.0F, 0.0F, -1e8F}, error));
    EXPECT_EQ(error, "Base velocity update requires a ready game thread and a finite vector.");
    EXPECT_EQ(Velocity(ann.pawn, "m_vecAbsVelocity"), velocity);
    EXPECT_EQ(Velocity(ann.pawn, "m_vecBaseVelocity"), (PlayerVector{}));

    // A replaced session reads zeros with the resolution's sentence.
    players_.BeginSession(ann.slot, kHumanSteamBase + 99, false);
    out = {1.0F, 1.0F, 1.0F};
    EXPECT_FALSE(players_.GetVelocity(ann.ref, out, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_EQ(out, (PlayerVector{}));
}

TEST_F(PlayerMotionSimTest, AReplayFrameTeleportsThenWritesBothVelocities) {
    const ServerPlayer ann = Join("Ann");
    void* services = Services(ann.pawn, "m_pMovementServices");
    const PlayerVector position{10.0F, 20.0F, 30.0F};
    const PlayerVector velocity{100.0F, 0.0F, 0.0F};
    const PlayerVector base{0.0F, 5.0F, 0.0F};

    struct Case {
        const char* what;
        const void* services;
        PlayerVector base;
    };
    const Case refused[] = {
        {"no movement services", nullptr, base},
        {"a base velocity NaN", services, {kNan, 0.0F, 0.0F}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const PlayerServiceStatus before = players_.GetStatus();
        std::string error;
        EXPECT_FALSE(
            players_.ApplyReplayFrame(ann.identity, c.services, position, velocity, c.base, error));
        EXPECT_EQ(error,
                  "Replay frame apply requires a ready game thread, MovementServices and finite "
                  "vectors.");
        EXPECT_EQ(players_.GetStatus().teleportFailures, before.teleportFailures + 1);
        EXPECT_TRUE(Teleports().empty());
        EXPECT_TRUE(Notifications().empty());
    }

    std::string error;
    ASSERT_TRUE(players_.ApplyReplayFrame(ann.identity, services, position, velocity, base, error))
        << error;
    ASSERT_EQ(Teleports().size(), 1u);
    EXPECT_EQ(Teleports()[0].position, position);
    EXPECT_FALSE(Teleports()[0].angles.has_value());
    EXPECT_EQ(Teleports()[0].velocity, velocity);
    EXPECT_EQ(Origin(ann.pawn), position);
    EXPECT_EQ(Velocity(ann.pawn, "m_vecAbsVelocity"), velocity);
    EXPECT_EQ(Velocity(ann.pawn, "m_vecBaseVelocity"), base);
    EXPECT_EQ(Notifications(),
              (std::vector<Notification>{
                  {Object(ann.pawn), Offset("CBaseEntity", "m_vecBaseVelocity")}}));
}

TEST_F(PlayerMotionSimTest, MovementInputRoundTripsAndTheOldViewAnglesOnlyWhenAsked) {
    const ServerPlayer ann = Join("Ann");
    void* services = Services(ann.pawn, "m_pMovementServices");
    const PlayerVector oldAngles{1.0F, 2.0F, 3.0F};
    Write(services, "CPlayer_MovementServices", "m_vecOldViewAngles", oldAngles);
    const MovementReplayState state{
        0.5F, -0.5F, 0.25F, 450.0F, -450.0F, 10.0F, {7.0F, 8.0F, 9.0F}, {30.0F, 40.0F, 0.0F}};
    std::string error;
    ASSERT_TRUE(players_.WriteMovementInput(services, state, false, error)) << error;
    EXPECT_EQ((Read<PlayerVector>(services, "CPlayer_MovementServices", "m_vecOldViewAngles")),
              oldAngles);
    MovementReplayState read;
    ASSERT_TRUE(players_.ReadMovementInput(services, read, error)) << error;
    EXPECT_EQ(read.upMove, 10.0F);
    EXPECT_EQ(read.lastMovementImpulses, state.lastMovementImpulses);
    EXPECT_EQ(read.oldViewAngles, oldAngles);
    ASSERT_TRUE(players_.WriteMovementInput(services, state, true, error)) << error;
    ASSERT_TRUE(players_.ReadMovementInput(services, read, error)) << error;
    EXPECT_EQ(read.cmdForwardMove, 0.5F);
    EXPECT_EQ(read.leftMove, -450.0F);
    EXPECT_EQ(read.oldViewAngles, state.oldViewAngles);
    EXPECT_TRUE(Notifications().empty());

    EXPECT_FALSE(players_.ReadMovementInput(nullptr, read, error));
    EXPECT_EQ(error, "Movement replay state requires a ready game thread and MovementServices.");
    EXPECT_FALSE(players_.WriteMovementInput(nullptr, state, true, error));
    EXPECT_EQ(error,
              "Movement replay state apply requires a ready game thread and MovementServices.");
}

TEST_F(PlayerMotionSimTest, WithoutUpMoveTheInputStopsThereAndKeepsWhatCameBefore) {
    SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CPlayer_MovementServices", "m_flUpMove"));
    Restart(std::move(options));
    ASSERT_FALSE(HasFatalFailure());
    const ServerPlayer ann = Join("Ann");
    void* services = Services(ann.pawn, "m_pMovementServices");
    const MovementReplayState state{
        1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, {7.0F, 7.0F, 7.0F}, {8.0F, 8.0F, 8.0F}};
    const PlayerVector impulses{9.0F, 9.0F, 9.0F};
    Write(services, "CPlayer_MovementServices", "m_vecLastMovementImpulses", impulses);
    std::string error;
    EXPECT_FALSE(players_.WriteMovementInput(services, state, true, error));
    EXPECT_EQ(error, "MovementServices UpMove is unavailable or unwritable.");
    EXPECT_EQ(Read<float>(services, "CPlayer_MovementServices", "m_flLeftMove"), 5.0F);
    EXPECT_EQ(
        (Read<PlayerVector>(services, "CPlayer_MovementServices", "m_vecLastMovementImpulses")),
        impulses);

    MovementReplayState read;
    read.lastMovementImpulses = {1.0F, 1.0F, 1.0F};
    EXPECT_FALSE(players_.ReadMovementInput(services, read, error));
    EXPECT_EQ(error, "MovementServices UpMove is unavailable.");
    EXPECT_EQ(read.cmdForwardMove, 1.0F);
    EXPECT_EQ(read.leftMove, 5.0F);
    EXPECT_EQ(read.upMove, 0.0F);
    EXPECT_EQ(read.lastMovementImpulses, (PlayerVector{}));
}

TEST_F(PlayerMotionSimTest, TheMovementSnapshotLeavesOutWhatCannotBeTrusted) {
    const ServerPlayer ann = Join("Ann");
    void* pawn = Object(ann.pawn);
    void* services = Services(ann.pawn, "m_pMovementServices");
    Write(pawn, "CBaseEntity", "m_fFlags", std::int32_t{0x101});
    Write(pawn, "CBaseEntity", "m_hGroundEntity", std::int32_t{-1});
    Write(pawn, "CCSPlayerPawn", "m_bIsWalking", std::uint8_t{1});
    Write(services, "CCSPlayer_MovementServices", "m_flDuckAmount", 0.5F);
    Write(services, "CCSPlayer_MovementServices", "m_bDucked", std::uint8_t{0});
    Write(services, "CCSPlayer_MovementServices", "m_bDucking", std::uint8_t{1});

    std::string error;
    MovementObservation seen;
    ASSERT_TRUE(players_.ObserveMovement(ann.ref, seen, error)) << error;
    EXPECT_EQ(seen.flags, 0x101);
    EXPECT_EQ(seen.groundEntity, -1);
    EXPECT_EQ(seen.isWalking, 1);
    EXPECT_EQ(seen.duckAmount, 0.5F);
    EXPECT_EQ(seen.ducked, 0);
    EXPECT_EQ(seen.ducking, 1);

    Write(services, "CCSPlayer_MovementServices", "m_flDuckAmount", kNan);
    ASSERT_TRUE(players_.ObserveMovement(ann.ref, seen, error)) << error;
    EXPECT_FALSE(seen.duckAmount.has_value());
    EXPECT_EQ(seen.ducking, 1);
    EXPECT_EQ(seen.flags, 0x101);

    players_.BeginSession(ann.slot, kHumanSteamBase + 99, false);
    EXPECT_FALSE(players_.ObserveMovement(ann.ref, seen, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_FALSE(seen.flags.has_value());
}

TEST_F(PlayerMotionSimTest, TheGrenadeSnapshotReadsOnlyAGrenadeInHand) {
    const ServerPlayer ann = Join("Ann");
    sim::server::SimWeapons& weapons = engine_->Server().Weapons();
    const std::uint32_t knife = weapons.Give(ann.pawn, "weapon_knife");
    ASSERT_EQ(weapons.ActiveWeapon(ann.pawn), knife);
    std::string error;
    GrenadeObservation seen{1, 1.0F, 1.0F};
    ASSERT_TRUE(players_.ObserveGrenades(ann.ref, seen, error)) << error;
    EXPECT_FALSE(seen.pinPulled.has_value());
    EXPECT_FALSE(seen.throwTime.has_value());
    EXPECT_FALSE(seen.throwStrength.has_value());

    const std::uint32_t grenade = weapons.Give(ann.pawn, "weapon_incgrenade");
    ASSERT_TRUE(weapons.Select(ann.pawn, grenade));
    // A grenade's fields on a weapon that is not in hand are not read.
    const std::uint32_t other = weapons.Give(ann.pawn, "weapon_hegrenade");
    Write(Object(other), "CBaseCSGrenade", "m_bPinPulled", std::uint8_t{7});
    void* object = Object(grenade);
    Write(object, "CBaseCSGrenade", "m_bPinPulled", std::uint8_t{1});
    Write(object, "CBaseCSGrenade", "m_fThrowTime", kInf);
    Write(object, "CBaseCSGrenade", "m_flThrowStrength", 0.75F);
    ASSERT_TRUE(players_.ObserveGrenades(ann.ref, seen, error)) << error;
    EXPECT_EQ(seen.pinPulled, 1);
    EXPECT_FALSE(seen.throwTime.has_value());
    EXPECT_EQ(seen.throwStrength, 0.75F);
}

// The reads on entities resolved once give what the reads by reference give, and refuse as they
// do when the entity they read is missing or the caller is not the game thread.
TEST_F(PlayerMotionSimTest, ReadsOnResolvedEntitiesAnswerAsTheReadsByReference) {
    const ServerPlayer ann = Join("Ann");
    std::string error;
    ASSERT_TRUE(players_.SetVelocity(ann.identity, {1.0F, 2.0F, 3.0F}, error)) << error;
    ASSERT_TRUE(players_.SetBaseVelocity(ann.identity, {4.0F, 5.0F, 6.0F}, error)) << error;
    Write(Object(ann.pawn), "CBaseEntity", "m_fFlags", std::int32_t{0x1});
    sim::server::SimWeapons& weapons = engine_->Server().Weapons();
    const std::uint32_t grenade = weapons.Give(ann.pawn, "weapon_flashbang");
    ASSERT_EQ(weapons.ActiveWeapon(ann.pawn), grenade);
    Write(Object(grenade), "CBaseCSGrenade", "m_flThrowStrength", 0.25F);

    PlayerEntities entities;
    ASSERT_TRUE(
        players_.ResolvePlayerEntities(ann.identity, PlayerEntityMode::kPawn, entities, error))
        << error;
    ASSERT_TRUE(players_.ResolveEntityHandleField(entities.controller, player_field::kPlayerPawn,
                                                  "PlayerPawn", entities.playerPawnHandle,
                                                  entities.playerPawn, error))
        << error;
    PlayerVector byRef{};
    PlayerVector byEntities{};
    ASSERT_TRUE(players_.GetPosition(ann.ref, byRef, error)) << error;
    ASSERT_TRUE(players_.GetPosition(entities, byEntities, error)) << error;
    EXPECT_EQ(byEntities, byRef);
    ASSERT_TRUE(players_.GetVelocity(entities, byEntities, error)) << error;
    EXPECT_EQ(byEntities, (PlayerVector{1.0F, 2.0F, 3.0F}));
    ASSERT_TRUE(players_.GetBaseVelocity(entities, byEntities, error)) << error;
    EXPECT_EQ(byEntities, (PlayerVector{4.0F, 5.0F, 6.0F}));
    MovementObservation movementByRef;
    MovementObservation movement;
    ASSERT_TRUE(players_.ObserveMovement(ann.ref, movementByRef, error)) << error;
    ASSERT_TRUE(players_.ObserveMovement(entities, movement, error)) << error;
    EXPECT_EQ(movement.flags, 0x1);
    EXPECT_EQ(movement.groundEntity, movementByRef.groundEntity);
    EXPECT_EQ(movement.duckAmount, movementByRef.duckAmount);
    EXPECT_EQ(movement.ducking, movementByRef.ducking);
    GrenadeObservation grenades;
    ASSERT_TRUE(players_.ObserveGrenades(entities, grenades, error)) << error;
    EXPECT_EQ(grenades.throwStrength, 0.25F);
    // Nothing in hand: an empty snapshot, and no sentence left behind by the weapon lookup.
    ASSERT_TRUE(weapons.RemoveAll(ann.pawn));
    error = "stale";
    ASSERT_TRUE(players_.ObserveGrenades(entities, grenades, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(grenades.throwStrength.has_value());

    // What each read refuses, and with which sentence.
    struct Case {
        const char* name;
        bool gameThread;
        const char* position;
        const char* velocity;
        const char* baseVelocity;
        const char* movement;
        const char* grenades;
    };
    const Case cases[] = {
        {"nothing resolved", true, "Player position read rejected a stale Pawn handle.",
         "Velocity read rejected a stale controller Pawn handle.",
         "Base velocity read rejected a stale controller Pawn handle.",
         "Movement observation rejected a stale PlayerPawn handle.",
         "Grenade observation rejected a stale PlayerPawn handle."},
        {"another thread", false, "Player position read requires a ready game-thread player.",
         "Velocity read requires a ready game-thread player.",
         "Base velocity read requires a ready game-thread player.",
         "Movement observation requires a ready game-thread player.",
         "Grenade observation requires a ready game-thread player."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerEntities read = c.gameThread ? PlayerEntities{} : entities;
        std::vector<std::string> errors(5);
        std::vector<bool> results(5, true);
        const auto run = [&] {
            PlayerVector vector{9.0F, 9.0F, 9.0F};
            results[0] = players_.GetPosition(read, vector, errors[0]);
            results[1] = players_.GetVelocity(read, vector, errors[1]);
            results[2] = players_.GetBaseVelocity(read, vector, errors[2]);
            EXPECT_EQ(vector, PlayerVector{});
            MovementObservation movementRead;
            results[3] = players_.ObserveMovement(read, movementRead, errors[3]);
            GrenadeObservation grenadesRead;
            results[4] = players_.ObserveGrenades(read, grenadesRead, errors[4]);
        };
        if (c.gameThread) {
            run();
        } else {
            std::thread(run).join();
        }
        EXPECT_EQ(results, std::vector<bool>(5, false));
        EXPECT_EQ(errors, (std::vector<std::string>{c.position, c.velocity, c.baseVelocity,
                                                    c.movement, c.grenades}));
    }
}

}  // namespace
}  // namespace vorelix::players
