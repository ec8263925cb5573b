// EngineService on the simulated engine's console variables, command buffer, game server and
// network messages.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/server/console_registration.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

class SimEngineServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < vorelix::engine::kEngineInterfaceCount; ++i) {
            const auto id = static_cast<vorelix::engine::EngineInterfaceId>(i);
            interfaces_.Set(id, engine_.Interface(interfaces_.Entry(id).version));
        }
        service_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(service_.IsReady());
        vorelix::engine::PublishConsoleCvar(
            interfaces_.Get(vorelix::engine::EngineInterfaceId::kCvar));
    }
    void TearDown() override { vorelix::engine::PublishConsoleCvar(nullptr); }

    SimEngine engine_;
    vorelix::engine::EngineInterfaces interfaces_;
    vorelix::engine::EngineService service_;
};

TEST_F(SimEngineServiceTest, CommandsReachTheBufferAsLines) {
    std::string error;
    ASSERT_TRUE(service_.ExecuteCommand("changelevel de_inferno", error)) << error;
    ASSERT_TRUE(service_.ExecuteCommand("bot_kick", error)) << error;
    EXPECT_EQ(engine_.Console().Commands(),
              (std::vector<std::string>{"changelevel de_inferno\n", "bot_kick\n"}));
}

TEST_F(SimEngineServiceTest, GameServerAnswersMapAndTiming) {
    server::SimGameServer& server = engine_.GameServer();
    server.tick = 128;
    server.time = 2.0F;
    EXPECT_EQ(service_.GetMapName(), "de_dust2");
    const vorelix::engine::ServerTiming timing = service_.GetServerTiming();
    EXPECT_TRUE(timing.valid);
    EXPECT_EQ(timing.tick, 128);
    EXPECT_FLOAT_EQ(timing.time, 2.0F);

    server.mapActive = false;
    EXPECT_EQ(service_.GetMapName(), "");
    EXPECT_FALSE(service_.GetServerTiming().valid);
    server.running = false;
    EXPECT_EQ(service_.GetMapName(), "");
}

// The game server's time per tick, as a test sets it, is the interval the service reports from
// the next frame on.
TEST_F(SimEngineServiceTest, TheTimePerTickATestSetsIsTheReportedInterval) {
    server::SimGameServer& server = engine_.GameServer();
    for (const float interval : {1.0F / 64.0F, 0.1F, 1.0F / 128.0F}) {
        SCOPED_TRACE(interval);
        server.secondsPerTick = interval;
        engine_.Server().RunFrame();
        const vorelix::engine::ServerTiming timing = service_.GetServerTiming();
        EXPECT_TRUE(timing.valid);
        EXPECT_FLOAT_EQ(timing.secondsPerTick, interval);
    }
}

TEST_F(SimEngineServiceTest, ConVarsReadAndWriteByType) {
    SimConsole& console = engine_.Console();
    sdk::ConVarValue value{};
    value.asInt32 = 5;
    ASSERT_NE(console.AddConVar("mp_maxrounds", sdk::ConVarType::kInt32, value), sdk::kConVarNone);
    value.asFloat32 = 0.5F;
    ASSERT_NE(console.AddConVar("sv_gravity_scale", sdk::ConVarType::kFloat32, value),
              sdk::kConVarNone);
    ASSERT_NE(console.AddConVar("hostname", sdk::ConVarType::kString, {}, "training"),
              sdk::kConVarNone);
    EXPECT_EQ(console.AddConVar("hostname", sdk::ConVarType::kString, {}, "again"),
              sdk::kConVarNone);

    EXPECT_EQ(service_.GetConVarInt("mp_maxrounds"), 5);
    EXPECT_EQ(service_.GetConVarFloat("sv_gravity_scale"), 0.5F);
    EXPECT_EQ(service_.GetConVarString("hostname"), "training");
    EXPECT_EQ(service_.GetConVarInt("no_such_var"), std::nullopt);

    EXPECT_TRUE(service_.SetConVarInt("mp_maxrounds", 60));
    EXPECT_EQ(console.Data(console.Find("mp_maxrounds"))->values[0].asInt32, 60);
    EXPECT_TRUE(service_.SetConVarString("hostname", "practice"));
    EXPECT_EQ(service_.GetConVarString("hostname"), "practice");
}

constexpr std::int32_t kWorld = SimNetworkMessages::kClearWorldDecals;
constexpr std::int32_t kEntity = SimNetworkMessages::kClearEntityDecals;

std::vector<std::int32_t> PostedIds(const SimNetworkMessages& messages) {
    std::vector<std::int32_t> ids;
    for (const SimPostedMessage& post : messages.Posts()) {
        ids.push_back(post.messageId);
    }
    return ids;
}

TEST_F(SimEngineServiceTest, DecalCleanupPostsWorldThenEntityMessageToOneSlot) {
    SimNetworkMessages& messages = engine_.NetworkMessages();
    for (const std::uint32_t slot : {0u, 63u}) {
        std::string error = "stale";
        ASSERT_TRUE(service_.SendDecalCleanup(slot, error)) << error;
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(PostedIds(messages), (std::vector<std::int32_t>{kWorld, kEntity, kWorld, kEntity}));
    for (std::size_t i = 0; i < messages.Posts().size(); ++i) {
        SCOPED_TRACE(i);
        const SimPostedMessage& post = messages.Posts()[i];
        EXPECT_EQ(post.recipients, std::uint64_t{1} << (i < 2 ? 0 : 63));
        EXPECT_EQ(post.splitScreenSlot, -1);
        EXPECT_FALSE(post.local);
        EXPECT_TRUE(post.reliable);
        EXPECT_FALSE(post.initMessage);
        EXPECT_EQ(post.predictedPlayerSlot, -1);
        EXPECT_TRUE(post.instanceLive) << "posted before it is released";
        EXPECT_EQ(post.flagsToClear, 0xFFFFFFFEu);
        EXPECT_EQ(post.size, 0u);
    }
    EXPECT_EQ(messages.Allocations(), 4u);
    EXPECT_EQ(messages.LiveInstances(), 0u) << "every instance released";
    EXPECT_EQ(messages.StrayReleases(), 0u);
}

// Each failure stops the cleanup at the message it names; what was allocated is released.
TEST_F(SimEngineServiceTest, DecalCleanupFailuresNameTheMessage) {
    SimNetworkMessages& messages = engine_.NetworkMessages();
    const std::string world = "CMsgClearWorldDecalsEvent";
    const std::string entity = "CMsgClearEntityDecalsEvent";
    const std::string missing = "Decal cleanup descriptor is unavailable: ";
    const std::string incompatible = "Decal cleanup protobuf schema is incompatible: ";
    struct Case {
        const char* what;
        std::function<void(SimNetworkMessages&)> arrange;
        std::string error;
        std::vector<std::int32_t> posted;
        std::size_t allocations;
        std::uint32_t slot = 7;
    };
    const Case cases[] = {
        {"slot out of range",
         [](SimNetworkMessages&) {},
         "Decal cleanup target slot is outside the supported range.",
         {},
         0,
         64},
        {"world descriptor missing",
         [](SimNetworkMessages& m) { m.Setup(kWorld).registered = false; },
         missing + world,
         {},
         0},
        {"entity descriptor without info",
         [](SimNetworkMessages& m) { m.Setup(kEntity).hasInfo = false; },
         missing + entity,
         {kWorld},
         1},
        {"world info with another id",
         [](SimNetworkMessages& m) { m.Setup(kWorld).infoId = kEntity; },
         missing + world,
         {},
         0},
        {"entity allocation fails",
         [](SimNetworkMessages& m) { m.Setup(kEntity).allocationFails = true; },
         "Decal cleanup message allocation failed: " + entity,
         {kWorld},
         1},
        {"repeated field",
         [](SimNetworkMessages& m) { m.Setup(kWorld).schema = SimMessageSchema::kRepeatedField; },
         incompatible + world,
         {},
         1},
        {"signed field",
         [](SimNetworkMessages& m) { m.Setup(kEntity).schema = SimMessageSchema::kSignedField; },
         incompatible + entity,
         {kWorld},
         2},
        {"no field",
         [](SimNetworkMessages& m) { m.Setup(kWorld).schema = SimMessageSchema::kNoField; },
         incompatible + world,
         {},
         1},
        {"other message's instance",
         [](SimNetworkMessages& m) { m.Setup(kWorld).schema = SimMessageSchema::kOtherMessage; },
         incompatible + world,
         {},
         1},
        {"posting throws",
         [](SimNetworkMessages& m) { m.SetPostThrows(true); },
         "Decal cleanup message posting raised an exception.",
         {},
         1},
    };
    std::size_t posts = 0;
    std::size_t allocations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(messages);
        std::string error;
        EXPECT_FALSE(service_.SendDecalCleanup(c.slot, error));
        EXPECT_EQ(error, c.error);
        const std::vector<std::int32_t> ids = PostedIds(messages);
        EXPECT_EQ(
            std::vector<std::int32_t>(ids.begin() + static_cast<std::ptrdiff_t>(posts), ids.end()),
            c.posted);
        EXPECT_EQ(messages.Allocations() - allocations, c.allocations);
        EXPECT_EQ(messages.LiveInstances(), 0u) << "released";
        EXPECT_EQ(messages.StrayReleases(), 0u);
        posts = ids.size();
        allocations = messages.Allocations();
        for (const std::int32_t id : {kWorld, kEntity}) {
            messages.Setup(id) = SimMessageSetup{};
            messages.Setup(id).infoId = id;
        }
        messages.SetPostThrows(false);
    }
    std::string error;
    EXPECT_TRUE(service_.SendDecalCleanup(7, error)) << "the engine answers again: " << error;
}

}  // namespace
}  // namespace vorelix::sim::engine
