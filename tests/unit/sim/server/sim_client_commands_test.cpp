// The game's client commands: every line the engine runs as a client's own command is
// recorded and announced; setpos and setang, in any letter case and joined by ';', move and
// turn the client's pawn while sv_cheats is on, and are ignored with a reason otherwise. Once
// through the plug-in's PlayerService::ExecuteClientCommand, with the movement fields it reads
// back after a few ticks.

#include "sim/server/sim_client_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_service.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::sim::server {
namespace {

using ClientCommandFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot, const char* format,
                                                 const char* argument);
using ClientLines = std::vector<std::string>;
using PoseVector = std::array<float, 3>;

// Sends client command lines into a simulated engine and checks what they leave in the pawn's raw
// memory. The first fixture spawns one client and resolves its pawn, then collects the observer's
// text in announced_. Its tests set sv_cheats through the command buffer, send a line through the
// engine's virtual table and compare the announcements, the console's record and the pose fields,
// which are found by schema offset. The second fixture enters through the player service instead
// and also runs frames. The pose accessors read through pawn_, so they work only once SetUp has
// spawned the client.
class SimClientCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.Game().ClientCommands().SetObserver(
            [this](std::string_view text) { announced_.emplace_back(text); });
        std::string error;
        ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot_, error)) << error;
        ASSERT_TRUE(engine_.Server().SetTeam(slot_, 3, error)) << error;
        ASSERT_TRUE(engine_.Server().Spawn(slot_, error)) << error;
        // The player's entities are given as handles, so the pawn is looked up once here. Field,
        // Origin and the other accessors then use the raw pointer without checking it.
        pawn_ = engine_.Entities().Find(engine_.Server().Players().Entities(slot_).pawn);
        ASSERT_NE(pawn_, nullptr);
    }

    // As the plug-in hands the engine a client's line: "%s" and the line.
    void ClientCommand(std::int32_t slot, const char* line) {
        void* engineServer = engine_.Interface("Source2EngineToServer001");
        ASSERT_NE(engineServer, nullptr);
        // The engine object is passed twice: VirtualSlot takes the function from its table, and
        // the plain function pointer needs it again as its explicit self argument.
        sdk::VirtualSlot<ClientCommandFn>(engineServer, sdk::engine_server_slot::kClientCommand)(
            engineServer, slot, "%s", line);
    }
    // The game's variable as the Nades start sets it, through the server's command buffer.
    void SetCheats(bool on) {
        engine_.Game().RunServerCommand(on ? "sv_cheats 1\n" : "sv_cheats 0\n");
        // Running the buffer here gives sv_cheats its value before the helper returns, without a
        // frame that would also tick the pawn.
        engine_.Game().RunCommandBuffer();
    }
    // Adds the schema offset to the object's address. The class and field must exist in table_,
    // because the lookup result is dereferenced at once. The result is typed as three floats even
    // where the field holds a pointer.
    PoseVector* Field(void* object, std::string_view class_name, std::string_view field_name) {
        return reinterpret_cast<PoseVector*>(static_cast<std::uint8_t*>(object) +
                                             table_.FindField(class_name, field_name)->offset);
    }
    PoseVector* Origin() {
        void* body = nullptr;
        void* node = nullptr;
        // The position is two pointers away from the pawn: body component, then scene node. Each
        // pointer is copied out bytewise because Field types the address as floats, and each one
        // is the base for the next lookup.
        std::memcpy(&body, Field(pawn_, "CBaseEntity", "m_CBodyComponent"), sizeof(body));
        std::memcpy(&node, Field(body, "CBodyComponent", "m_pSceneNode"), sizeof(node));
        return Field(node, "CGameSceneNode", "m_vecAbsOrigin");
    }
    PoseVector* View() { return Field(pawn_, "CBasePlayerPawn", "v_angle"); }
    // A second copy of the view direction, kept apart from v_angle. A setang has to change both.
    PoseVector* Eyes() { return Field(pawn_, "CCSPlayerPawn", "m_angEyeAngles"); }
    PoseVector* Velocity() { return Field(pawn_, "CBaseEntity", "m_vecAbsVelocity"); }

    engine::SchemaTable table_ = engine::SchemaTable::Default();
    engine::SimEngine engine_;
    ClientLines announced_;
    std::int32_t slot_ = -1;
    void* pawn_ = nullptr;
};

TEST_F(SimClientCommandsTest, SetposAndSetangMoveAndTurnThePawnOnlyWithCheatsAndThreeNumbers) {
    // No case moves the pawn to this position, so a setpos that was wrongly ignored or wrongly
    // applied shows up in the origin.
    const PoseVector start{10.0F, 20.0F, 30.0F};
    const PoseVector still{0.0F, 0.0F, 0.0F};
    const std::string prefix = "[sim] client command slot=" + std::to_string(slot_);
    const std::string ignored = prefix + " ignored: ";
    struct Case {
        const char* what;
        bool cheats;
        const char* line;
        ClientLines extra;  // after the line's own announcement
        PoseVector origin;
        PoseVector view;
    };
    // Each command in a joined line is judged alone: "setpos 1 2;setang 4 5 6" leaves the origin
    // at 10 20 30 yet turns the view to 4 5 6. Numbers must convert completely and be finite, so
    // "3f" and "nan" are refused. A name that merely begins like a known one, such as setposx,
    // gets no ignored line, just as jointeam gets none.
    const Case cases[] = {
        {"setpos without cheats",
         false,
         "setpos 1 2 3",
         {ignored + "sv_cheats is off\n"},
         start,
         still},
        {"setang without cheats",
         false,
         "setang 5 6 7",
         {ignored + "sv_cheats is off\n"},
         start,
         still},
        {"setpos", true, "setpos 100 -50.5 64", {}, {100.0F, -50.5F, 64.0F}, still},
        {"setang in upper case", true, "SETANG -10 90 0", {}, start, {-10.0F, 90.0F, 0.0F}},
        {"quoted numbers", true, "SetPos \"7\" 8 9", {}, {7.0F, 8.0F, 9.0F}, still},
        {"both in one line",
         true,
         "setpos 600 0 64;setang -20 180 0",
         {},
         {600.0F, 0.0F, 64.0F},
         {-20.0F, 180.0F, 0.0F}},
        {"two numbers",
         true,
         "setpos 1 2",
         {ignored + "setpos needs three numbers X Y Z\n"},
         start,
         still},
        {"four numbers",
         true,
         "setang 1 2 3 4",
         {ignored + "setang needs three numbers P Y R\n"},
         start,
         still},
        {"a word",
         true,
         "setpos 1 2 x",
         {ignored + "setpos needs three numbers X Y Z\n"},
         start,
         still},
        {"not finite",
         true,
         "setpos 1 nan 3",
         {ignored + "setpos needs three numbers X Y Z\n"},
         start,
         still},
        {"a trailing letter",
         true,
         "setpos 1 2 3f",
         {ignored + "setpos needs three numbers X Y Z\n"},
         start,
         still},
        {"one bad of two",
         true,
         "setpos 1 2;setang 4 5 6",
         {ignored + "setpos needs three numbers X Y Z\n"},
         start,
         {4.0F, 5.0F, 6.0F}},
        {"another command", true, "jointeam 3", {}, start, still},
        {"a longer name", true, "setposx 1 2 3", {}, start, still},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCheats(c.cheats);
        *Origin() = start;
        *View() = still;
        *Eyes() = still;
        *Velocity() = {30.0F, 0.0F, 0.0F};
        announced_.clear();
        // The console's record grows across the cases, so the check is for one more entry, even
        // when a line joins two commands.
        const std::size_t recorded = engine_.Console().ClientCommands().size();
        ClientCommand(slot_, c.line);
        // The line is announced whole and first, also when it is refused; the reason follows it.
        ClientLines expected{prefix + ": " + c.line + "\n"};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(announced_, expected);
        // Fatal on a mismatch, because back() on an empty record would be undefined.
        ASSERT_EQ(engine_.Console().ClientCommands().size(), recorded + 1);
        EXPECT_EQ(engine_.Console().ClientCommands().back().line, c.line);
        EXPECT_EQ(*Origin(), c.origin);
        EXPECT_EQ(*View(), c.view);
        EXPECT_EQ(*Eyes(), c.view);
        EXPECT_EQ(*Velocity(), (PoseVector{30.0F, 0.0F, 0.0F})) << "a teleport keeps it";
    }
}

TEST_F(SimClientCommandsTest, AnyTextIsAnnouncedAsSentAndASlotWithoutAClientIsIgnored) {
    // With cheats on, the missing client is the only ground left for ignoring the setpos to slot
    // 5.
    SetCheats(true);
    // The ';' inside the quotes must not split the announcement, and the two control bytes must
    // come through unescaped.
    ClientCommand(slot_, "say \"a;b\"\x01\x1b[2J");
    ClientCommand(5, "setpos 1 2 3");
    EXPECT_EQ(announced_, (ClientLines{
                              "[sim] client command slot=" + std::to_string(slot_) +
                                  ": say \"a;b\"\x01\x1b[2J\n",
                              "[sim] client command slot=5: setpos 1 2 3\n",
                              "[sim] client command slot=5 ignored: No client is in slot 5.\n",
                          }));
}

// The plug-in's own route: a line naming no console command goes to the engine as the client's,
// and the pawn's movement fields the throw analysis reads follow the ticks after it.
class ClientCommandRouteTest : public players::sim_fixture::PlayerServiceSimTest {};

TEST_F(ClientCommandRouteTest, ThePlayerServicesClientCommandMovesThePawnItsTicksKeepTheFields) {
    const players::PlayerRef player = JoinSpawned("Ann", false, 3);
    const players::PlayerIdentity identity{player.slot, -1, player.sessionId};
    engine_->Game().RunServerCommand("sv_cheats 1\n");
    engine_->Game().RunCommandBuffer();
    std::string error;
    ASSERT_TRUE(players_.ExecuteClientCommand(identity, "setpos 32 64 128;setang 5 45 0", error))
        << error;
    players::PlayerVector position{};
    players::PlayerVector eyes{};
    // Read before any frame runs, so the values come from the command alone and not from later
    // movement.
    ASSERT_TRUE(players_.GetPosition(player, position, error)) << error;
    ASSERT_TRUE(players_.GetEyeAngles(player, eyes, error)) << error;
    EXPECT_EQ(position, (players::PlayerVector{32.0F, 64.0F, 128.0F}));
    EXPECT_EQ(eyes, (players::PlayerVector{5.0F, 45.0F, 0.0F}));

    ASSERT_TRUE(engine_->Server().SetHeldButtons(player.slot, 0x4 | 0x10000, error)) << error;
    // The buttons stay held over all eight frames so that the duck can finish: an amount of 1.0
    // with ducked 1 and ducking 0 is the end state, not a step on the way.
    for (int frame = 0; frame < 8; ++frame) {
        engine_->Server().RunFrame();
    }
    players::MovementObservation seen;
    ASSERT_TRUE(players_.ObserveMovement(player, seen, error)) << error;
    EXPECT_EQ(seen.flags, 0x3);
    EXPECT_EQ(seen.groundEntity, 0);
    EXPECT_EQ(seen.duckAmount, 1.0F);
    EXPECT_EQ(seen.ducked, 1);
    EXPECT_EQ(seen.ducking, 0);
    EXPECT_EQ(seen.isWalking, 1);
}

}  // namespace
}  // namespace vorelix::sim::server
