// The loaded plug-in on the simulated server, without the desktop link's threads: its hooks on
// the game's entry points, the map life cycle, a Load that fails at the GameFrame hook, and a
// configuration that keeps the core from becoming ready.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/game_images.h"
#include "e2e/installed_plugin.h"
#include "sdk/server_game.h"
#include "sim/game/game_call_recorder.h"

namespace vorelix::sim::testing {
namespace {

using sim_game::GameCall;
using sim_game::GameCallRecorder;

std::vector<GameCall> CallsOf(std::string_view name) {
    std::vector<GameCall> calls;
    for (const GameCall& call : GameCallRecorder::Calls()) {
        if (call.name == name) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Makes the native runtime's look-up of a class's virtual table fail by clearing the pointer to
// its RTTI locator that precedes the table; puts it back when destroyed.
class BrokenVirtualTable {
  public:
    explicit BrokenVirtualTable(void* object)
        : entry_(*static_cast<void***>(object) - 1), saved_(*entry_) {
        Write(nullptr);
    }
    ~BrokenVirtualTable() { Write(saved_); }
    BrokenVirtualTable(const BrokenVirtualTable&) = delete;
    BrokenVirtualTable& operator=(const BrokenVirtualTable&) = delete;

  private:
    void Write(void* value) {
        const auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* page =
            reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(entry_) & ~(page_size - 1));
        ASSERT_EQ(::mprotect(page, page_size, PROT_READ | PROT_WRITE), 0);
        *entry_ = value;
        ASSERT_EQ(::mprotect(page, page_size, PROT_READ), 0);
    }

    void** entry_;
    void* saved_;
};

using PluginRuntimeTest = InstalledPluginTest;

TEST_F(PluginRuntimeTest, MapLinesCarryTheGenerationsAndASecondEndPrintsNothing) {
    LoadOrFail();
    const std::size_t from = Lines().size();
    host_->LevelInit("de_dust2");
    host_->LevelShutdown();
    const std::size_t after_first_end = Lines().size();
    host_->LevelShutdown();
    EXPECT_EQ(Lines().size(), after_first_end);
    host_->LevelInit("de_mirage");

    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()),
        (std::vector<std::string>{
            "[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.",
            "[VORELIX] map training resources released: timers=0 hooks=0 menus=0.",
            "[VORELIX] map lifecycle ended: generation=2 shutdowns=1.",
            "[VORELIX] map lifecycle started: map=de_mirage generation=3 starts=2.",
        }));

    // Unload clears the record: the next Load's first map is generation 1 again.
    std::string error;
    ASSERT_TRUE(host_->Unload(&error)) << error;
    LoadOrFail();
    host_->LevelInit("de_nuke");
    EXPECT_EQ(Lines().back(),
              "[VORELIX] map lifecycle started: map=de_nuke generation=1 starts=1.");
}

TEST_F(PluginRuntimeTest, HookedEntryPointsReachTheGameAndThePlugin) {
    LoadOrFail();
    GameCallRecorder::Clear();
    void* server = engine_.Interface("Source2Server001");
    void* clients = engine_.Interface("Source2GameClients001");
    void* network = engine_.Interface("NetworkServerService_001");
    const auto self = reinterpret_cast<std::uint64_t>(server);

    frames_.Step();
    std::vector<GameCall> frames = CallsOf("CSource2Server_GameFrame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].arguments[0], self);
    EXPECT_EQ(frames[0].arguments[1] & 0xFF, 1u);

    // Before any map the entity system has nothing to bind to; the game's own start-up ran.
    sdk::CallVirtual<void>(network, sdk::network_server_service_slot::kStartupServer,
                           static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                           "de_dust2");
    EXPECT_EQ(CallsOf("CNetworkServerService_StartupServer").size(), 1u);
    EXPECT_EQ(Lines().back(),
              "[VORELIX] GameEntitySystem startup refresh failed: GameEntitySystem has no active "
              "map generation.");

    using sdk::server_game_clients_slot::kClientConnect;
    using sdk::server_game_clients_slot::kClientConnected;
    using sdk::server_game_clients_slot::kClientDisconnect;
    using sdk::server_game_clients_slot::kClientPutInServer;
    const std::size_t before_clients = Lines().size();
    sdk::CallVirtual<void>(server, sdk::server_game_dll_slot::kGameServerSteamAPIActivated);
    // The game's answer (the recorder's 0) comes back through the detour.
    EXPECT_FALSE(sdk::CallVirtual<bool>(clients, kClientConnect, std::int32_t{3}, "alice",
                                        std::uint64_t{76561198000000001}, "id", false,
                                        static_cast<void*>(nullptr)));
    sdk::CallVirtual<void>(clients, kClientConnected, std::int32_t{3}, "alice",
                           std::uint64_t{76561198000000001}, "id", "127.0.0.1", false);
    sdk::CallVirtual<void>(clients, kClientPutInServer, std::int32_t{3}, "alice",
                           sdk::ClientKind::kHuman, std::uint64_t{76561198000000001});
    EXPECT_EQ(Lines().size(), before_clients);
    sdk::CallVirtual<void>(clients, kClientDisconnect, std::int32_t{3}, std::int32_t{2}, "alice",
                           std::uint64_t{76561198000000001}, "id");
    EXPECT_EQ(Lines().back(), "[VORELIX] client disconnected slot=3 reason=2 menuBinding=cleared");
    for (const char* name :
         {"CSource2Server_GameServerSteamAPIActivated", "CSource2GameClients_ClientConnect",
          "CSource2GameClients_ClientConnected", "CSource2GameClients_ClientPutInServer",
          "CSource2GameClients_ClientDisconnect"}) {
        const std::vector<GameCall> calls = CallsOf(name);
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_NE(calls[0].arguments[0], 0u) << name;
    }
    // The slot and the reason, as 32-bit values in their registers.
    const GameCall disconnect = CallsOf("CSource2GameClients_ClientDisconnect")[0];
    EXPECT_EQ(disconnect.arguments[1] & 0xFFFFFFFFu, 3u);
    EXPECT_EQ(disconnect.arguments[2] & 0xFFFFFFFFu, 2u);

    // Unloaded, the same calls reach only the game.
    std::string error;
    ASSERT_TRUE(host_->Unload(&error)) << error;
    const std::size_t after_unload = Lines().size();
    frames_.Step();
    sdk::CallVirtual<void>(clients, kClientDisconnect, std::int32_t{4}, std::int32_t{1}, "bob",
                           std::uint64_t{0}, "id");
    EXPECT_EQ(CallsOf("CSource2Server_GameFrame").size(), 2u);
    EXPECT_EQ(CallsOf("CSource2GameClients_ClientDisconnect").size(), 2u);
    EXPECT_EQ(Lines().size(), after_unload);
}

TEST_F(PluginRuntimeTest, LoadFailingAtAHookLeavesNothingHooked) {
    struct Case {
        const char* brokenInterface;  // whose class's virtual table cannot be found
        const char* error;
        const char* line;
        std::uint64_t code;
        const char* capability;  // recorded unavailable with the code, or null
    };
    const Case cases[] = {
        {"NetworkServerService_001", "Failed to install INetworkServerService::StartupServer hook.",
         "[VORELIX] StartupServer hook installation failed: CNetworkServerService vtable "
         "unavailable",
         1201, nullptr},
        {"Source2Server001", "VORELIX failed to install IServerGameDLL::GameFrame hook.",
         "[VORELIX] GameFrame hook installation failed: CSource2Server vtable unavailable", 1301,
         "core.game_frame"},
        // The GameFrame hook is in place by then and must go too.
        {"Source2GameClients001", "VORELIX failed to install native player lifecycle hooks.",
         "[VORELIX] client lifecycle hook installation failed: VFunction hook received an invalid "
         "vtable or index.",
         1304, nullptr},
    };
    const GameImageSnapshot images(engine_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brokenInterface);
        std::string error;
        {
            const BrokenVirtualTable broken(engine_.Interface(c.brokenInterface));
            EXPECT_FALSE(host_->Load(false, &error));
        }
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(HasLine(c.line));
        EXPECT_EQ(State(), 5u);
        EXPECT_EQ(Code(), c.code);
        if (c.capability != nullptr) {
            const CapabilityView record = Capability(c.capability);
            EXPECT_EQ(record.state, 2u);
            EXPECT_EQ(record.errorCode, c.code);
        }
        EXPECT_TRUE(host_->Api().Listeners().empty());
        images.ExpectAsGenerated();

        // Every hook installed before the failure is gone: the game's functions alone run.
        GameCallRecorder::Clear();
        const std::size_t lines = Lines().size();
        sdk::CallVirtual<void>(engine_.Interface("NetworkServerService_001"),
                               sdk::network_server_service_slot::kStartupServer,
                               static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                               "de_dust2");
        frames_.Step();
        sdk::CallVirtual<void>(engine_.Interface("Source2GameClients001"),
                               sdk::server_game_clients_slot::kClientDisconnect, std::int32_t{1},
                               std::int32_t{0}, "bot", std::uint64_t{0}, "id");
        EXPECT_EQ(CallsOf("CNetworkServerService_StartupServer").size(), 1u);
        EXPECT_EQ(CallsOf("CSource2Server_GameFrame").size(), 1u);
        EXPECT_EQ(CallsOf("CSource2GameClients_ClientDisconnect").size(), 1u);
        EXPECT_EQ(Lines().size(), lines);
    }

    // Repaired, the same process loads.
    LoadOrFail();
    EXPECT_EQ(State(), 2u);
}

TEST_F(PluginRuntimeTest, BadConfigurationKeepsTheCoreFromReadinessWithoutAWorker) {
    struct Case {
        const char* config;  // null: no file at all
        const char* line;
    };
    const Case cases[] = {
        {nullptr,
         "[VORELIX] native core cannot become ready: PluginBridge config is invalid: PluginBridge "
         "config cannot be inspected: No such file or directory"},
        {R"({"schemaVersion":2})",
         "[VORELIX] native core cannot become ready: PluginBridge config is invalid: PluginBridge "
         "config schemaVersion is unsupported."},
        {R"({"schemaVersion":1,"endpoint":"ws://example.com/","process":"plugin","sessionToken":")"
         "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\"}",
         "[VORELIX] native core cannot become ready: PluginBridge config is invalid: PluginBridge "
         "endpoint must be loopback-only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.config != nullptr) {
            WriteConfig(c.config);
        }
        LoadOrFail();
        const std::size_t threads = ThreadCount();
        const std::size_t from = Lines().size();
        ASSERT_TRUE(host_->AllPluginsLoaded());
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_EQ(LinesStartingWith("[VORELIX] ", from),
                  (std::vector<std::string>{
                      "[VORELIX] player_spawn/player_chat probes skipped: GameEvent manager is "
                      "unavailable; chat commands and event-driven modules remain disabled.",
                      c.line,
                  }));
        EXPECT_EQ(State(), 5u);
        EXPECT_EQ(Code(), 2002u);
        const CapabilityView bridge = Capability("core.plugin_bridge");
        EXPECT_EQ(bridge.state, 2u);
        EXPECT_EQ(bridge.errorCode, 2002u);
        const CapabilityView chat = Capability("core.command_chat");
        EXPECT_EQ(chat.state, 2u);
        EXPECT_EQ(chat.errorCode, 1508u);
        // Frames still run; no probe was queued.
        frames_.Run(64);
        EXPECT_TRUE(LinesStartingWith("[VORELIX] scheduler probe", from).empty());
        std::string error;
        ASSERT_TRUE(host_->Unload(&error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
