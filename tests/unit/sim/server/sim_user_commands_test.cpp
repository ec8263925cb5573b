// The simulated clients' commands: one a frame through the movement services' slot 25 of the
// pawn a client sends with, laid out as the game's command, with the held buttons and their
// edges, a sub-tick move per changed button and the attack starts, the move they make and the
// pawn's view, the null and foreign-header kinds and silence, repeated and unnumbered command
// numbers; the game's RunCommand records what arrived, leaves the command's moves in the movement
// services, and walks a walking player pawn by it, one tick of the game server's time per tick,
// jumps and falls included, keeping the pawn's flags, ground, duck and walk fields as it goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::server {
namespace {

using Words = std::array<std::uint64_t, 3>;
using CommandVec3 = std::array<float, 3>;

constexpr float kCommandTick = 1.0F / 64.0F;

class SimUserCommandsTest : public ::testing::Test {
  protected:
    std::int32_t Join(std::string_view name, std::int32_t team, bool spawn) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        EXPECT_TRUE(engine_.Server().SetTeam(slot, team, error)) << error;
        if (spawn) {
            EXPECT_TRUE(engine_.Server().Spawn(slot, error)) << error;
        }
        return slot;
    }
    void* MovementServices(std::uint32_t pawn) {
        void* services = nullptr;
        std::memcpy(&services,
                    static_cast<std::uint8_t*>(engine_.Entities().Find(pawn)) +
                        table_.FindField("CBasePlayerPawn", "m_pMovementServices")->offset,
                    sizeof(services));
        return services;
    }
    bool InsideServer(std::uint64_t address) {
        const auto& image = engine_.Image("server.dll");
        return address >= image.Base() && address < image.Base() + image.Size();
    }
    RunCommandRecord Received(std::int32_t slot) {
        return engine_.Server().UserCommands().Received(slot);
    }
    // A field of the entity `handle`, or (`scene_node`) of its scene node.
    CommandVec3* VectorOf(std::uint32_t handle, std::string_view class_name, std::string_view field,
                          bool scene_node = false) {
        auto* entity = static_cast<std::uint8_t*>(engine_.Entities().Find(handle));
        if (scene_node) {
            std::uint8_t* body = nullptr;
            std::memcpy(&body, entity + table_.FindField("CBaseEntity", "m_CBodyComponent")->offset,
                        sizeof(body));
            std::memcpy(&entity, body + table_.FindField("CBodyComponent", "m_pSceneNode")->offset,
                        sizeof(entity));
        }
        return reinterpret_cast<CommandVec3*>(entity + table_.FindField(class_name, field)->offset);
    }
    CommandVec3 Origin(std::uint32_t pawn) {
        return *VectorOf(pawn, "CGameSceneNode", "m_vecAbsOrigin", true);
    }
    CommandVec3 Velocity(std::uint32_t pawn) {
        return *VectorOf(pawn, "CBaseEntity", "m_vecAbsVelocity");
    }
    void Hold(std::int32_t slot, std::uint64_t mask) {
        std::string error;
        ASSERT_TRUE(engine_.Server().SetHeldButtons(slot, mask, error)) << error;
    }
    void Place(std::int32_t slot, const CommandVec3& origin, const CommandVec3& angles) {
        std::string error;
        ASSERT_TRUE(engine_.Server().SetPosition(slot, origin, &angles, error)) << error;
    }

    engine::SchemaTable table_ = engine::SchemaTable::Default();
    engine::SimEngine engine_;
};

TEST_F(SimUserCommandsTest, ALivePlayerSendsOneCommandAFrameWithItsButtonsAndTheirEdges) {
    const std::int32_t slot = Join("Ann", 3, true);
    const void* services = MovementServices(engine_.Server().Players().Entities(slot).pawn);
    struct Frame {
        std::uint64_t held;
        Words words;  // held, newly pressed, released
    };
    const Frame frames[] = {
        {0x0, {0x0, 0x0, 0x0}},    {0x1, {0x1, 0x1, 0x0}},   {0x1, {0x1, 0x0, 0x0}},
        {0x21, {0x21, 0x20, 0x0}}, {0x20, {0x20, 0x0, 0x1}}, {0x0, {0x0, 0x0, 0x20}},
    };
    std::int32_t number = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.held);
        std::string error;
        ASSERT_TRUE(engine_.Server().SetHeldButtons(slot, frame.held, error)) << error;
        engine_.Server().RunFrame();
        const RunCommandRecord record = Received(slot);
        EXPECT_EQ(record.count, static_cast<std::uint64_t>(++number));
        EXPECT_EQ(record.commandNumber, number);
        EXPECT_EQ(record.buttons, frame.words);
        EXPECT_EQ(record.messageButtons, frame.words);
        EXPECT_EQ(record.services, services);
        EXPECT_FALSE(record.observer);
        EXPECT_FALSE(record.nullCommand);
        EXPECT_EQ(record.thread, std::this_thread::get_id());
    }
    // The header is the address of CInButtonState's table in server.dll.
    EXPECT_EQ(Received(slot).buttonStateHeader,
              reinterpret_cast<std::uintptr_t>(engine_.EntityTable("CInButtonState")));
    EXPECT_TRUE(InsideServer(Received(slot).buttonStateHeader));
    EXPECT_EQ(engine_.Server().UserCommands().ReceivedCount(), std::size(frames));
}

TEST_F(SimUserCommandsTest, APressIsHeldInOneCommandOverTheHeldButtonsThenReleased) {
    const std::int32_t slot = Join("Ann", 3, true);
    std::string error;
    ASSERT_TRUE(engine_.Server().SetHeldButtons(slot, 0x1, error)) << error;
    engine_.Server().RunFrame();
    // Two presses before the next command merge into it.
    ASSERT_TRUE(engine_.Server().PressButtons(slot, 0x20, error)) << error;
    ASSERT_TRUE(engine_.Server().PressButtons(slot, 0x200000000, error)) << error;
    const Words expected[] = {
        {0x200000021, 0x200000020, 0x0},
        {0x1, 0x0, 0x200000020},
        {0x1, 0x0, 0x0},
    };
    for (const Words& words : expected) {
        engine_.Server().RunFrame();
        EXPECT_EQ(Received(slot).buttons, words);
    }
    EXPECT_EQ(engine_.Server().UserCommands().HeldButtons(slot), 0x1U);
    EXPECT_FALSE(engine_.Server().PressButtons(64, 0x20, error));
    EXPECT_EQ(error, "Player slot 64 is outside 0..63.");
}

TEST_F(SimUserCommandsTest, OnlyLiveAndObserverPawnsSendAndASpectatorReachesTheObserverFunction) {
    const std::int32_t unassigned = Join("Ann", 0, false);
    const std::int32_t dead = Join("Bob", 2, false);
    const std::int32_t spectator = Join("Cid", 1, false);
    const std::int32_t killed = Join("Dan", 2, true);
    std::string error;
    ASSERT_TRUE(engine_.Server().Kill(killed, error)) << error;
    engine_.Server().RunFrame();

    EXPECT_EQ(Received(unassigned).count, 0U);
    EXPECT_EQ(Received(dead).count, 0U);
    EXPECT_EQ(Received(killed).count, 0U);
    const RunCommandRecord watched = Received(spectator);
    EXPECT_EQ(watched.count, 1U);
    EXPECT_TRUE(watched.observer);
    EXPECT_EQ(watched.services,
              MovementServices(engine_.Server().Players().Entities(spectator).observerPawn));

    // Leaving forgets the client's numbering: a new client in the slot starts at 1.
    ASSERT_TRUE(engine_.Server().Disconnect(spectator, SimServer::kDisconnectByUser, error));
    EXPECT_EQ(Received(spectator).count, 0U);
    EXPECT_EQ(Join("Eve", 3, true), spectator);
    engine_.Server().RunFrame();
    EXPECT_EQ(Received(spectator).commandNumber, 1);
}

TEST_F(SimUserCommandsTest, EachModeSendsItsKindOfCommandAndTheNumberingGoesOn) {
    const std::int32_t slot = Join("Ann", 2, true);
    struct Case {
        UserCmdMode mode;
        bool nullCommand;
        bool headerInServer;
    };
    const Case cases[] = {
        {UserCmdMode::kNull, true, false},
        {UserCmdMode::kForeignHeader, false, false},
        {UserCmdMode::kNormal, false, true},
    };
    std::uint64_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        std::string error;
        ASSERT_TRUE(engine_.Server().SetUserCmdMode(slot, c.mode, error)) << error;
        EXPECT_EQ(engine_.Server().UserCommands().Mode(slot), c.mode);
        engine_.Server().RunFrame();
        const RunCommandRecord record = Received(slot);
        EXPECT_EQ(record.count, ++count);
        EXPECT_EQ(record.nullCommand, c.nullCommand);
        EXPECT_EQ(record.buttonStateHeader != 0 && InsideServer(record.buttonStateHeader),
                  c.headerInServer);
        if (!c.nullCommand) {
            EXPECT_EQ(record.commandNumber, static_cast<std::int32_t>(count));
        }
    }
}

// A silent client sends nothing while another goes on; once it sends again its numbering goes on
// where it stopped and a press made meanwhile is in its first command.
TEST_F(SimUserCommandsTest, ASilentClientSendsNothingUntilItSendsAgain) {
    const std::int32_t silent = Join("Ann", 2, true);
    const std::int32_t other = Join("Bob", 3, true);
    std::string error;
    engine_.Server().RunFrame();
    ASSERT_TRUE(engine_.Server().SetUserCmdMode(silent, UserCmdMode::kNone, error)) << error;
    ASSERT_TRUE(engine_.Server().PressButtons(silent, 0x20, error)) << error;
    for (int i = 0; i < 3; ++i) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(Received(silent).count, 1U);
    EXPECT_EQ(Received(other).count, 4U);
    ASSERT_TRUE(engine_.Server().SetUserCmdMode(silent, UserCmdMode::kNormal, error)) << error;
    engine_.Server().RunFrame();
    const RunCommandRecord record = Received(silent);
    EXPECT_EQ(record.count, 2U);
    EXPECT_EQ(record.commandNumber, 2);
    EXPECT_EQ(record.buttons, (Words{0x20, 0x20, 0}));
}

// Repeats keep the last number sent (waiting for one to exist), unnumbered commands carry 0 and
// leave the count where it was; the other kinds take numbers as before.
TEST_F(SimUserCommandsTest, RepeatedAndUnnumberedCommandsCarryTheirNumbers) {
    const std::int32_t slot = Join("Ann", 2, true);
    SimUserCommands& commands = engine_.Server().UserCommands();
    struct Step {
        const char* name;
        UserCmdMode mode;
        std::uint32_t repeat;  // set before the frame when not kNoRepeat
        std::int32_t number;
        std::uint32_t repeatsLeft;
    };
    constexpr std::uint32_t kNoRepeat = ~0U;
    const Step steps[] = {
        // Nothing sent yet: the first command is 1 and the repeat waits.
        {"repeat before any", UserCmdMode::kNormal, 1, 1, 1},
        {"the repeat", UserCmdMode::kNormal, kNoRepeat, 1, 0},
        {"counting on", UserCmdMode::kNormal, kNoRepeat, 2, 0},
        {"two repeats", UserCmdMode::kNormal, 2, 2, 1},
        {"second repeat", UserCmdMode::kNormal, kNoRepeat, 2, 0},
        {"counting on again", UserCmdMode::kNormal, kNoRepeat, 3, 0},
        // Unnumbered: 0, and a pending repeat waits for a numbered command.
        {"unnumbered", UserCmdMode::kUnnumbered, 1, 0, 1},
        {"still unnumbered", UserCmdMode::kUnnumbered, kNoRepeat, 0, 1},
        {"numbered, repeating 3", UserCmdMode::kNormal, kNoRepeat, 3, 0},
        {"after it", UserCmdMode::kNormal, kNoRepeat, 4, 0},
        // 0 cancels a repeat; other kinds of command repeat too.
        {"cancelled", UserCmdMode::kNormal, 0, 5, 0},
        {"a foreign header repeats", UserCmdMode::kForeignHeader, 1, 5, 0},
    };
    std::string error;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(commands.SetMode(slot, step.mode, error)) << error;
        if (step.repeat != kNoRepeat) {
            ASSERT_TRUE(engine_.Server().RepeatUserCmdNumber(slot, step.repeat, error)) << error;
        }
        engine_.Server().RunFrame();
        EXPECT_EQ(Received(slot).commandNumber, step.number);
        EXPECT_EQ(commands.PendingRepeats(slot), step.repeatsLeft);
    }
    EXPECT_FALSE(engine_.Server().RepeatUserCmdNumber(64, 1, error));
    EXPECT_EQ(error, "Player slot 64 is outside 0..63.");
}

TEST_F(SimUserCommandsTest, TheHeldMovementButtonsMakeTheMoveAndTheCommandCarriesThePawnsView) {
    const std::int32_t slot = Join("Ann", 3, true);
    Place(slot, {0.0F, 0.0F, 0.0F}, {10.0F, -35.5F, 0.0F});
    struct Case {
        std::uint64_t held;
        float forward;
        float left;
    };
    const Case cases[] = {
        {0x0, 0.0F, 0.0F},     {0x8, 1.0F, 0.0F},
        {0x10, -1.0F, 0.0F},   {0x200, 0.0F, 1.0F},
        {0x400, 0.0F, -1.0F},  {0x18, 0.0F, 0.0F},
        {0x600, 0.0F, 0.0F},   {0x208, 1.0F, 1.0F},
        {0x410, -1.0F, -1.0F}, {0x1 | 0x20 | 0x4, 0.0F, 0.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Hold(slot, c.held);
        engine_.Server().RunFrame();
        const RunCommandRecord record = Received(slot);
        EXPECT_EQ(record.forwardMove, c.forward);
        EXPECT_EQ(record.leftMove, c.left);
        EXPECT_EQ(record.viewAngles, (CommandVec3{10.0F, -35.5F, 0.0F}));
    }
    // A press moves for its one command.
    Hold(slot, 0x0);
    std::string error;
    ASSERT_TRUE(engine_.Server().PressButtons(slot, 0x8, error)) << error;
    engine_.Server().RunFrame();
    EXPECT_EQ(Received(slot).forwardMove, 1.0F);
    engine_.Server().RunFrame();
    EXPECT_EQ(Received(slot).forwardMove, 0.0F);
}

// Yaw 180 keeps the numbers exact: forward is -x.
TEST_F(SimUserCommandsTest, RunCommandWalksThePawnAlongItsViewAndFrictionBringsItToRest) {
    const std::int32_t slot = Join("Ann", 2, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    Place(slot, {100.0F, 200.0F, 32.0F}, {0.0F, 180.0F, 0.0F});
    Hold(slot, 0x8);
    for (int frame = 1; frame <= 4; ++frame) {
        engine_.Server().RunFrame();
        EXPECT_EQ(Origin(pawn)[0], 100.0F - 250.0F * kCommandTick * static_cast<float>(frame));
    }
    EXPECT_NEAR(Origin(pawn)[1], 200.0F, 1e-3F);
    EXPECT_EQ(Origin(pawn)[2], 32.0F);
    EXPECT_EQ(Velocity(pawn)[0], -250.0F);
    EXPECT_NEAR(Velocity(pawn)[1], 0.0F, 1e-3F);

    // Let go: friction slows it every command until it stands, and it stays.
    Hold(slot, 0x0);
    float speed = 250.0F;
    int frames = 0;
    while (Velocity(pawn)[0] != 0.0F && frames < 64) {
        const float x = Origin(pawn)[0];
        engine_.Server().RunFrame();
        EXPECT_LT(-Velocity(pawn)[0], speed);
        EXPECT_LE(Origin(pawn)[0], x);
        speed = -Velocity(pawn)[0];
        ++frames;
    }
    EXPECT_EQ(frames, 26);
    const CommandVec3 rest = Origin(pawn);
    EXPECT_NEAR(rest[0], 100.0F - 4.0F * 250.0F * kCommandTick - 37.10F, 0.01F);
    engine_.Server().RunFrame();
    EXPECT_EQ(Origin(pawn), rest);

    // Back and right together, turned by yaw 90: toward -y and +x, at the new speed at once.
    Place(slot, {0.0F, 0.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
    Hold(slot, 0x10 | 0x400);
    engine_.Server().RunFrame();
    EXPECT_NEAR(Velocity(pawn)[0], 250.0F, 1e-3F);
    EXPECT_NEAR(Velocity(pawn)[1], -250.0F, 1e-3F);
    EXPECT_NEAR(Origin(pawn)[0], 250.0F * kCommandTick, 1e-3F);
    EXPECT_NEAR(Origin(pawn)[1], -250.0F * kCommandTick, 1e-3F);
}

TEST_F(SimUserCommandsTest, TheGameServersTimePerTickIsTheIntervalAndHowFarACommandMoves) {
    const std::int32_t slot = Join("Ann", 3, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    SimGameServer& server = engine_.GameServer();
    EXPECT_EQ(server.secondsPerTick, kCommandTick);
    server.secondsPerTick = 0.1F;
    Place(slot, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    Hold(slot, 0x8);
    engine_.Server().RunFrame();
    EXPECT_FLOAT_EQ(Origin(pawn)[0], 25.0F);
    EXPECT_FLOAT_EQ(server.time / static_cast<float>(server.tick), 0.1F);
    // Friction takes a tenth of a second's worth too.
    Hold(slot, 0x0);
    engine_.Server().RunFrame();
    EXPECT_FLOAT_EQ(Velocity(pawn)[0], 120.0F);
    EXPECT_FLOAT_EQ(Origin(pawn)[0], 37.0F);
}

// The game's numbers for a flight that starts with a jump from z 32: the apex 301²/1600 above it
// (56.625 at the 24th tick), back down at the 49th.
TEST_F(SimUserCommandsTest, AJumpOrAWrittenVerticalVelocityArcsBackToTheFloorItLeft) {
    const std::int32_t slot = Join("Ann", 2, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    struct Case {
        const char* name;
        std::uint64_t held;  // while in the air
        float written;       // vertical velocity written before the first command, or 0
        float apex;
        int landing;
    };
    const Case cases[] = {
        {"a jump held", 0x2, 0.0F, 56.625F, 49},
        {"a jump on the run", 0x2 | 0x8, 0.0F, 56.625F, 49},
        // As the plug-in writes it: the pawn rises and falls back to where it was.
        {"a written 100", 0x0, 100.0F, 6.25F, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(slot, {0.0F, 0.0F, 32.0F}, {0.0F, 0.0F, 0.0F});
        *VectorOf(pawn, "CBaseEntity", "m_vecAbsVelocity") = {0.0F, 0.0F, c.written};
        Hold(slot, c.held);
        float apex = 32.0F;
        int landing = 0;
        for (int frame = 1; frame <= 64 && landing == 0; ++frame) {
            engine_.Server().RunFrame();
            apex = std::max(apex, Origin(pawn)[2]);
            landing = Origin(pawn)[2] == 32.0F ? frame : 0;
        }
        EXPECT_NEAR(apex - 32.0F, c.apex, 1e-3F);
        EXPECT_EQ(landing, c.landing);
        EXPECT_EQ(Velocity(pawn)[2], 0.0F);
        Hold(slot, 0x0);
        engine_.Server().RunFrame();
        EXPECT_EQ(Origin(pawn)[2], 32.0F);
    }
}

TEST_F(SimUserCommandsTest, APawnAtRestNeverFallsAndASetposEndsAFlight) {
    const std::int32_t slot = Join("Ann", 3, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    Place(slot, {10.0F, 20.0F, 500.0F}, {0.0F, 0.0F, 0.0F});
    for (int frame = 0; frame < 32; ++frame) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(Origin(pawn), (CommandVec3{10.0F, 20.0F, 500.0F}));

    // Put down mid-jump, the pawn stands where it is put; a jump there lands there.
    Hold(slot, 0x2);
    engine_.Server().RunFrame();
    Hold(slot, 0x0);
    engine_.Server().RunFrame();
    Place(slot, {10.0F, 20.0F, 100.0F}, {0.0F, 0.0F, 0.0F});
    *VectorOf(pawn, "CBaseEntity", "m_vecAbsVelocity") = {};
    for (int frame = 0; frame < 64; ++frame) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(Origin(pawn)[2], 100.0F);
    Hold(slot, 0x2);
    engine_.Server().RunFrame();
    Hold(slot, 0x0);
    for (int frame = 0; frame < 64; ++frame) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(Origin(pawn)[2], 100.0F);
    EXPECT_EQ(Velocity(pawn)[2], 0.0F);
}

TEST_F(SimUserCommandsTest, OnlyAWalkingPlayerPawnMoves) {
    const std::int32_t spectator = Join("Ann", 1, false);
    const std::int32_t player = Join("Bob", 2, true);
    const SimPlayerEntities watching = engine_.Server().Players().Entities(spectator);
    const std::uint32_t pawn = engine_.Server().Players().Entities(player).pawn;
    Place(spectator, {5.0F, 6.0F, 7.0F}, {0.0F, 0.0F, 0.0F});
    Hold(spectator, 0x8);
    // A pawn that does not walk (move type 0) keeps its place and velocity.
    auto* entity = static_cast<std::uint8_t*>(engine_.Entities().Find(pawn));
    entity[table_.FindField("CBaseEntity", "m_MoveType")->offset] = 0;
    *VectorOf(pawn, "CBaseEntity", "m_vecAbsVelocity") = {100.0F, 0.0F, 0.0F};
    Hold(player, 0x8);
    for (int frame = 0; frame < 4; ++frame) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(Received(spectator).forwardMove, 1.0F);
    EXPECT_EQ(Origin(watching.observerPawn), (CommandVec3{5.0F, 6.0F, 7.0F}));
    EXPECT_EQ(Velocity(watching.observerPawn), (CommandVec3{0.0F, 0.0F, 0.0F}));
    EXPECT_EQ(Received(player).forwardMove, 1.0F);
    EXPECT_EQ(Origin(pawn), (CommandVec3{0.0F, 0.0F, 0.0F}));
    EXPECT_EQ(Velocity(pawn), (CommandVec3{100.0F, 0.0F, 0.0F}));
}

// What the game's movement keeps of a pawn besides its place and velocity.
struct PawnMovementFields {
    std::uint32_t flags = 0;
    std::uint32_t ground = 0;
    float duck = 0.0F;
    std::uint8_t ducked = 0;
    std::uint8_t ducking = 0;
    std::uint8_t walking = 0;
    bool operator==(const PawnMovementFields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PawnMovementFields& fields) {
    return out << "flags=0x" << std::hex << fields.flags << " ground=0x" << fields.ground
               << std::dec << " duck=" << fields.duck << " ducked=" << int{fields.ducked}
               << " ducking=" << int{fields.ducking} << " walking=" << int{fields.walking};
}

class SimPawnMovementFieldsTest : public SimUserCommandsTest {
  protected:
    template <class T>
    T* FieldIn(void* object, std::string_view class_name, std::string_view field) {
        return reinterpret_cast<T*>(static_cast<std::uint8_t*>(object) +
                                    table_.FindField(class_name, field)->offset);
    }
    PawnMovementFields Fields(std::uint32_t pawn) {
        void* entity = engine_.Entities().Find(pawn);
        void* services = MovementServices(pawn);
        constexpr std::string_view kServices = "CCSPlayer_MovementServices";
        return {*FieldIn<std::uint32_t>(entity, "CBaseEntity", "m_fFlags"),
                *FieldIn<std::uint32_t>(entity, "CBaseEntity", "m_hGroundEntity"),
                *FieldIn<float>(services, kServices, "m_flDuckAmount"),
                *FieldIn<std::uint8_t>(services, kServices, "m_bDucked"),
                *FieldIn<std::uint8_t>(services, kServices, "m_bDucking"),
                *FieldIn<std::uint8_t>(entity, "CCSPlayerPawn", "m_bIsWalking")};
    }
    void Frames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            engine_.Server().RunFrame();
        }
    }
};

constexpr std::uint32_t kInTheAir = 0xFFFFFFFF;

// Duck takes eight ticks each way, walk follows its button, a jump clears the ground until the
// landing; the frozen bit the game set stays.
TEST_F(SimPawnMovementFieldsTest, EachTickKeepsTheFlagsGroundDuckAndWalkOfTheCommand) {
    const std::int32_t slot = Join("Ann", 2, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    *FieldIn<std::uint32_t>(engine_.Entities().Find(pawn), "CBaseEntity", "m_fFlags") = 0x20;
    struct Step {
        const char* what;
        std::uint64_t held;
        int frames;
        PawnMovementFields after;
    };
    const Step steps[] = {
        {"standing", 0x0, 1, {0x21, 0, 0.0F, 0, 0, 0}},
        {"duck held a tick", 0x4, 1, {0x21, 0, 0.125F, 0, 1, 0}},
        {"the eighth tick", 0x4, 7, {0x23, 0, 1.0F, 1, 0, 0}},
        {"still held", 0x4, 3, {0x23, 0, 1.0F, 1, 0, 0}},
        {"let go a tick", 0x0, 1, {0x21, 0, 0.875F, 0, 1, 0}},
        {"standing again", 0x0, 7, {0x21, 0, 0.0F, 0, 0, 0}},
        {"walk held", 0x10000, 1, {0x21, 0, 0.0F, 0, 0, 1}},
        {"a jump leaves the floor", 0x2, 1, {0x20, kInTheAir, 0.0F, 0, 0, 0}},
        {"ducked in the air", 0x4, 8, {0x22, kInTheAir, 1.0F, 1, 0, 0}},
        {"landed ducked", 0x4, 48, {0x23, 0, 1.0F, 1, 0, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Hold(slot, step.held);
        Frames(step.frames);
        EXPECT_EQ(Fields(pawn), step.after);
    }
    // A pawn that does not walk is not moved, and keeps them.
    auto* entity = static_cast<std::uint8_t*>(engine_.Entities().Find(pawn));
    entity[table_.FindField("CBaseEntity", "m_MoveType")->offset] = 0;
    Hold(slot, 0x10000);
    Frames(4);
    EXPECT_EQ(Fields(pawn), steps[std::size(steps) - 1].after);
}

// The eye height follows the duck: 64 standing, 46 fully ducked, in between along the way.
TEST_F(SimPawnMovementFieldsTest, TheEyeHeightFollowsTheDuck) {
    const std::int32_t slot = Join("Ann", 2, true);
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    auto* viewOffset =
        FieldIn<std::uint8_t>(engine_.Entities().Find(pawn), "CBaseModelEntity", "m_vecViewOffset");
    const auto eyeHeight = [&] {
        return *FieldIn<float>(viewOffset, "CNetworkViewOffsetVector", "z");
    };
    const struct {
        std::uint64_t held;
        int frames;
        float height;
    } steps[] = {{0x0, 1, 64.0F}, {0x4, 1, 61.75F}, {0x4, 7, 46.0F}, {0x0, 8, 64.0F}};
    for (const auto& step : steps) {
        Hold(slot, step.held);
        Frames(step.frames);
        EXPECT_EQ(eyeHeight(), step.height) << step.held << " for " << step.frames;
    }
}

// A bot ducks by its own crouch flag as by the button; a duck amount the plug-in wrote is where
// the next tick starts.
TEST_F(SimPawnMovementFieldsTest, ABotsCrouchFlagHoldsDuckAndAWrittenAmountIsTheStart) {
    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(engine_.Server().Connect("Bot01", true, &slot, error)) << error;
    ASSERT_TRUE(engine_.Server().SetTeam(slot, 3, error)) << error;
    ASSERT_TRUE(engine_.Server().Spawn(slot, error)) << error;
    const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
    void* bot = *FieldIn<void*>(engine_.Entities().Find(pawn), "CCSPlayerPawn", "m_pBot");
    ASSERT_NE(bot, nullptr);
    auto* crouching = FieldIn<std::uint8_t>(bot, "CBot", "m_isCrouching");
    float* amount =
        FieldIn<float>(MovementServices(pawn), "CCSPlayer_MovementServices", "m_flDuckAmount");
    *crouching = 1;
    Frames(8);
    EXPECT_EQ(Fields(pawn), (PawnMovementFields{0x3, 0, 1.0F, 1, 0, 0}));
    *crouching = 0;
    *amount = 0.5F;
    Frames(1);
    EXPECT_EQ(Fields(pawn), (PawnMovementFields{0x1, 0, 0.375F, 0, 1, 0}));
    *amount = std::numeric_limits<float>::quiet_NaN();
    Frames(1);
    EXPECT_EQ(Fields(pawn), (PawnMovementFields{0x1, 0, 0.0F, 0, 0, 0}));
}

// Each button that changed since the client's last command is one sub-tick move, a movement
// button's with its share of the move's change; an attack press starts at history entry 0.
TEST_F(SimUserCommandsTest, ACommandCarriesASubtickMovePerChangedButtonAndItsAttackStarts) {
    const std::int32_t slot = Join("Ann", 3, true);
    struct Frame {
        const char* what;
        std::uint64_t held;
        std::uint64_t press;  // for this command only
        std::string moves;    // "button pressed forwardDelta leftDelta", when is always 0
        std::array<std::int32_t, 2> attackStarts;
    };
    const Frame frames[] = {
        {"idle", 0x0, 0x0, "", {-1, -1}},
        {"a press", 0x0, 0x20, "0x20 1 0 0;", {-1, -1}},
        {"its release", 0x0, 0x0, "0x20 0 0 0;", {-1, -1}},
        {"forward and move right", 0x408, 0x0, "0x8 1 1 0;0x400 1 0 -1;", {-1, -1}},
        {"held, nothing changed", 0x408, 0x0, "", {-1, -1}},
        {"forward let go, back pressed", 0x410, 0x0, "0x8 0 -1 0;0x10 1 -1 0;", {-1, -1}},
        {"attack pressed", 0x1, 0x0, "0x1 1 0 0;0x10 0 1 0;0x400 0 0 1;", {0, -1}},
        {"attack held", 0x1, 0x0, "", {-1, -1}},
        {"attack2 pressed, attack let go", 0x800, 0x0, "0x1 0 0 0;0x800 1 0 0;", {-1, 0}},
        {"idle again", 0x0, 0x0, "0x800 0 0 0;", {-1, -1}},
        {"idle", 0x0, 0x0, "", {-1, -1}},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        std::string error;
        ASSERT_TRUE(engine_.Server().SetHeldButtons(slot, frame.held, error)) << error;
        if (frame.press != 0) {
            ASSERT_TRUE(engine_.Server().PressButtons(slot, frame.press, error)) << error;
        }
        engine_.Server().RunFrame();
        const RunCommandRecord record = Received(slot);
        std::string moves;
        for (const PlayedSubtickMove& move : record.subtickMoves) {
            std::ostringstream text;
            text << "0x" << std::hex << move.button << std::dec << " " << move.pressed << " "
                 << move.forwardDelta << " " << move.leftDelta << ";";
            moves += text.str();
            EXPECT_EQ(move.when, 0.0F);
        }
        EXPECT_EQ(moves, frame.moves);
        EXPECT_EQ(record.attackStarts, frame.attackStarts);
    }
}

// After a command runs, the player pawn's movement services hold its moves, whoever sent it: a
// human's own command, a bot's, one of a play, and a pawn that does not walk alike.
TEST_F(SimUserCommandsTest, TheMovementServicesHoldTheMovesOfTheCommandThatRan) {
    struct Input {
        float cmdForward, cmdLeft, cmdUp, forward, left, up;
        CommandVec3 impulses;
        CommandVec3 oldView;
        bool operator==(const Input&) const = default;
    };
    const auto inputOf = [this](std::uint32_t pawn) {
        auto* services = static_cast<std::uint8_t*>(MovementServices(pawn));
        const auto read = [&](std::string_view field, auto value) {
            std::memcpy(&value,
                        services + table_.FindField("CPlayer_MovementServices", field)->offset,
                        sizeof(value));
            return value;
        };
        return Input{read("m_flCmdForwardMove", 0.0F),
                     read("m_flCmdLeftMove", 0.0F),
                     read("m_flCmdUpMove", 0.0F),
                     read("m_flForwardMove", 0.0F),
                     read("m_flLeftMove", 0.0F),
                     read("m_flUpMove", 0.0F),
                     read("m_vecLastMovementImpulses", CommandVec3{}),
                     read("m_vecOldViewAngles", CommandVec3{})};
    };
    struct Case {
        const char* what;
        bool bot;
        bool walks;
        std::uint64_t held;  // none: the command below is played
        PlayedUserCommand played;
        Input expected;
    };
    const CommandVec3 view{10.0F, 20.0F, 0.0F};
    const Case cases[] = {
        {"a human's forward and move right",
         false,
         true,
         0x408,
         {},
         {1.0F, -1.0F, 0.0F, 1.0F, -1.0F, 0.0F, {1.0F, -1.0F, 0.0F}, view}},
        {"a bot's back and move left",
         true,
         true,
         0x210,
         {},
         {-1.0F, 1.0F, 0.0F, -1.0F, 1.0F, 0.0F, {-1.0F, 1.0F, 0.0F}, view}},
        {"a pawn that does not walk",
         false,
         false,
         0x8,
         {},
         {1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, {1.0F, 0.0F, 0.0F}, view}},
        {"a played command",
         false,
         true,
         0x0,
         {0x8, {}, 0.5F, -0.25F, {-5.0F, 90.0F, 0.0F}, false},
         {0.5F, -0.25F, 0.0F, 0.5F, -0.25F, 0.0F, {0.5F, -0.25F, 0.0F}, {-5.0F, 90.0F, 0.0F}}},
    };
    // Every case its own client, all in the same frames.
    std::vector<std::int32_t> slots;
    for (const Case& c : cases) {
        std::int32_t slot = -1;
        std::string error;
        ASSERT_TRUE(engine_.Server().Connect(c.what, c.bot, &slot, error)) << error;
        ASSERT_TRUE(engine_.Server().SetTeam(slot, 2, error)) << error;
        ASSERT_TRUE(engine_.Server().Spawn(slot, error)) << error;
        Place(slot, {100.0F * static_cast<float>(slots.size()), 0.0F, 0.0F}, view);
        if (!c.walks) {
            auto* entity = static_cast<std::uint8_t*>(
                engine_.Entities().Find(engine_.Server().Players().Entities(slot).pawn));
            entity[table_.FindField("CBaseEntity", "m_MoveType")->offset] = 0;
        }
        if (c.held != 0) {
            Hold(slot, c.held);
        } else {
            ASSERT_TRUE(engine_.Server().UserCommands().Play(slot, {{c.played}}, {}, error))
                << error;
        }
        slots.push_back(slot);
    }
    engine_.Server().RunFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(inputOf(engine_.Server().Players().Entities(slots[i]).pawn), cases[i].expected);
        Hold(slots[i], 0x0);
    }
    // The next command, idle, leaves nothing of it but the view it looks along.
    engine_.Server().RunFrame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Input idle{0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, {}, cases[i].expected.oldView};
        EXPECT_EQ(inputOf(engine_.Server().Players().Entities(slots[i]).pawn), idle);
    }
}

TEST_F(SimUserCommandsTest, SlotsOutsideThePlayerRangeAreRefused) {
    for (const std::int32_t slot : {-1, 64}) {
        SCOPED_TRACE(slot);
        std::string error;
        EXPECT_FALSE(engine_.Server().SetHeldButtons(slot, 0x1, error));
        EXPECT_EQ(error, "Player slot " + std::to_string(slot) + " is outside 0..63.");
        error.clear();
        EXPECT_FALSE(engine_.Server().SetUserCmdMode(slot, UserCmdMode::kNull, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(engine_.Server().UserCommands().HeldButtons(slot), 0U);
        EXPECT_EQ(Received(slot).count, 0U);
    }
}

}  // namespace
}  // namespace vorelix::sim::server
