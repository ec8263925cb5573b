// EngineService on the simulated engine's console variables, command buffer and game server.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_interfaces.h"
#include "engine/engine_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim_engine {
namespace {

// The tests set state on the simulated engine and read it through the service, or act through the
// service and look at what the engine recorded. SetUp asks engine_ for the version each table
// entry names, then binds the service to the filled table and the current thread. Every test gets
// a fresh engine, table and service, so changes to variables or server flags do not leak between
// tests.
class SimEngineServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < engine::kEngineInterfaceCount; ++i) {
            const auto id = static_cast<engine::EngineInterfaceId>(i);
            interfaces_.Set(id, engine_.Interface(interfaces_.Entry(id).version));
        }
        service_.Bind(&interfaces_, os::CurrentThreadId());
        // A fatal failure here keeps the test body from running against an unbound service.
        ASSERT_TRUE(service_.IsReady());
    }

    // Declared first so that it is destroyed last: interfaces_ holds pointers obtained from it,
    // and service_ is bound to interfaces_.
    SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    engine::EngineService service_;
};

TEST_F(SimEngineServiceTest, CommandsReachTheBufferAsLines) {
    std::string error;
    ASSERT_TRUE(service_.ExecuteCommand("changelevel de_inferno", error)) << error;
    ASSERT_TRUE(service_.ExecuteCommand("bot_kick", error)) << error;
    // Each command is passed without a line end and recorded with one, in call order.
    EXPECT_EQ(engine_.Console().Commands(),
              (std::vector<std::string>{"changelevel de_inferno\n", "bot_kick\n"}));
}

TEST_F(SimEngineServiceTest, GameServerAnswersMapAndTiming) {
    SimGameServer& server = engine_.GameServer();
    server.tick = 128;
    server.time = 2.0F;
    EXPECT_EQ(service_.GetMapName(), "de_dust2");
    const engine::ServerTiming timing = service_.GetServerTiming();
    EXPECT_TRUE(timing.valid);
    EXPECT_EQ(timing.tick, 128);
    EXPECT_FLOAT_EQ(timing.time, 2.0F);

    // With running untouched, losing the map alone empties the name and makes the timing invalid.
    server.mapActive = false;
    EXPECT_EQ(service_.GetMapName(), "");
    EXPECT_FALSE(service_.GetServerTiming().valid);
    server.running = false;
    EXPECT_EQ(service_.GetMapName(), "");
}

TEST_F(SimEngineServiceTest, ConVarsReadAndWriteByType) {
    SimConsole& console = engine_.Console();
    sdk::ConVarValue value{};
    value.asInt32 = 5;
    ASSERT_NE(console.AddConVar("mp_roundtime", sdk::ConVarType::kInt32, value), sdk::kConVarNone);
    value.asFloat32 = 0.5F;
    ASSERT_NE(console.AddConVar("sv_gravity_scale", sdk::ConVarType::kFloat32, value),
              sdk::kConVarNone);
    ASSERT_NE(console.AddConVar("hostname", sdk::ConVarType::kString, {}, "training"),
              sdk::kConVarNone);
    // A name already taken is refused; the read of "training" below shows that the first text
    // survives.
    EXPECT_EQ(console.AddConVar("hostname", sdk::ConVarType::kString, {}, "again"),
              sdk::kConVarNone);

    EXPECT_EQ(service_.GetConVarInt("mp_roundtime"), 5);
    EXPECT_EQ(service_.GetConVarFloat("sv_gravity_scale"), 0.5F);
    EXPECT_EQ(service_.GetConVarString("hostname"), "training");
    // A missing variable gives no value, which a caller can tell from a stored 0.
    EXPECT_EQ(service_.GetConVarInt("no_such_var"), std::nullopt);

    EXPECT_TRUE(service_.SetConVarInt("mp_roundtime", 60));
    // Read from the console itself, so the write is proved without relying on the service's own
    // getter.
    EXPECT_EQ(console.Data(console.Find("mp_roundtime"))->values[0].asInt32, 60);
    EXPECT_TRUE(service_.SetConVarString("hostname", "practice"));
    EXPECT_EQ(service_.GetConVarString("hostname"), "practice");
}

}  // namespace
}  // namespace vorelix::sim_engine
