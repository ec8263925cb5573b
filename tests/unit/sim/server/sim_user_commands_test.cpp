// The simulated clients' commands: one a frame through the movement services' slot 25 of the
// pawn a client sends with, laid out as the game's command, with the held buttons and their
// edges, and the null and foreign-header kinds; the game's RunCommand records what arrived.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::server {
namespace {

using Words = std::array<std::uint64_t, 3>;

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
