// The loaded plug-in on the simulated server, without the desktop link's threads: its hooks on
// the game's entry points, the map life cycle, a Load that fails at the GameFrame hook, and a
// configuration that keeps the core from becoming ready. The game's side is the simulated
// server's record of the calls that reached the game's own functions.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/game_images.h"
#include "e2e/installed_plugin.h"
#include "sdk/server_game.h"

namespace vorelix::sim::testing {

using namespace vorelix::sim::host;
using namespace vorelix::sim::program;
namespace {

using sim::server::ServerCall;
using sim::server::ServerCallKind;

std::vector<ServerCall> CallsOf(const sim::server::SimServer& server, ServerCallKind kind) {
    std::vector<ServerCall> calls;
    for (const ServerCall& call : server.Calls()) {
        if (call.kind == kind) {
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

// Maps start and end as on the game: level init arrives inside StartupServer, so the start-up
// hook's entity-system refresh after the call finds the map and prints nothing.
TEST_F(PluginRuntimeTest, MapLinesCarryTheGenerationsAndASecondEndPrintsNothing) {
    LoadOrFail();
    sim::server::SimServer& game = engine_.Server();
    const std::size_t from = Lines().size();
    game.StartMap("de_dust2");
    game.EndMap();
    const std::size_t after_first_end = Lines().size();
    game.EndMap();
    EXPECT_EQ(Lines().size(), after_first_end);
    game.StartMap("de_mirage");

    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()),
        (std::vector<std::string>{
            "[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.",
            ManifestBuildLine(engine_, 1),
            "[VORELIX] map training resources released: timers=0 hooks=0 menus=0.",
            "[VORELIX] map lifecycle ended: generation=2 shutdowns=1.",
            "[VORELIX] map lifecycle started: map=de_mirage generation=3 starts=2.",
            ManifestBuildLine(engine_, 2),
        }));
    EXPECT_EQ(CallsOf(game, ServerCallKind::kStartupServer).size(), 2u);

    // A map change ends the running map first. Unload clears the record: the next Load's first
    // map is generation 1 again.
    game.StartMap("de_inferno");
    EXPECT_EQ(LinesStartingWith("[VORELIX] map lifecycle ", after_first_end),
              (std::vector<std::string>{
                  "[VORELIX] map lifecycle started: map=de_mirage generation=3 starts=2.",
                  "[VORELIX] map lifecycle ended: generation=4 shutdowns=2.",
                  "[VORELIX] map lifecycle started: map=de_inferno generation=5 starts=3.",
              }));
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    LoadOrFail();
    game.StartMap("de_nuke");
    EXPECT_EQ(LinesStartingWith("[VORELIX] map lifecycle ").back(),
              "[VORELIX] map lifecycle started: map=de_nuke generation=1 starts=1.");
    EXPECT_EQ(Lines().back(), ManifestBuildLine(engine_, 1));
    EXPECT_TRUE(LinesStartingWith("[VORELIX] GameEntitySystem startup refresh failed").empty());

    // A level start with no end before it only starts a new generation: nothing ends.
    const std::size_t before_restart = Lines().size();
    host_->LevelInit("de_vertigo");
    EXPECT_EQ(LinesStartingWith("[VORELIX] map ", before_restart),
              (std::vector<std::string>{
                  "[VORELIX] map lifecycle started: map=de_vertigo generation=2 starts=2.",
              }));
}

// The engine passes on any name a map was started with; the line shows it escaped, whole and on
// one line.
TEST_F(PluginRuntimeTest, AMapNameFromTheEngineCannotBreakOrForgeALine) {
    LoadOrFail();
    sim::server::SimServer& game = engine_.Server();
    const std::size_t from = Lines().size();
    game.StartMap("de_x\n[VORELIX] forged\xE2\x80\xA8[VORELIX] forged\xE2\x80\xAE\\x0A");
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()),
        (std::vector<std::string>{
            "[VORELIX] map lifecycle started: map=de_x\\x0A[VORELIX] "
            "forged\\u{2028}[VORELIX] forged\\u{202E}\\\\x0A generation=1 starts=1.",
            ManifestBuildLine(engine_, 1),
        }));
}

TEST_F(PluginRuntimeTest, HookedEntryPointsReachTheGameAndThePlugin) {
    LoadOrFail();
    sim::server::SimServer& game = engine_.Server();
    game.ClearCalls();
    void* server = engine_.Interface("Source2Server001");
    void* clients = engine_.Interface("Source2GameClients001");
    void* network = engine_.Interface("NetworkServerService_001");

    const std::uint64_t frames = game.FrameCount();
    Loop().Step();
    EXPECT_EQ(game.FrameCount(), frames + 1);
    EXPECT_EQ(game.LastFrame().self, server);
    EXPECT_TRUE(game.LastFrame().simulating);

    // A host that delivers no level init while the server starts leaves the entity system with
    // nothing to bind to; the game's own start-up ran.
    game.SetLevelEvents({});
    sdk::CallVirtual<void>(network, sdk::network_server_service_slot::kStartupServer,
                           static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                           "de_dust2");
    EXPECT_EQ(CallsOf(game, ServerCallKind::kStartupServer).size(), 1u);
    EXPECT_EQ(Lines().back(),
              "[VORELIX] GameEntitySystem startup refresh failed: GameEntitySystem has no active "
              "map generation.");
    // With the host's level init inside the call, as the simulator delivers it, the refresh
    // binds the map's entity system.
    game.SetLevelEvents({[this](std::string_view map) { host_->LevelInit(map); },
                         [this] { host_->LevelShutdown(); }});
    game.StartMap("de_dust2");
    EXPECT_EQ(LinesStartingWith("[VORELIX] map lifecycle ").back(),
              "[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.");
    EXPECT_EQ(Lines().back(), ManifestBuildLine(engine_, 1));
    EXPECT_EQ(CallsOf(game, ServerCallKind::kStartupServer).size(), 2u);

    const std::size_t before_clients = Lines().size();
    // The game's answer comes back through the detour: refused, the engine sees the refusal.
    std::string error;
    std::int32_t slot = -1;
    game.SetAcceptConnections(false);
    EXPECT_FALSE(game.Connect("alice", false, &slot, error));
    EXPECT_EQ(error, "The game refused the connection.");
    game.SetAcceptConnections(true);
    ASSERT_TRUE(game.Connect("alice", false, &slot, error)) << error;
    EXPECT_EQ(Lines().size(), before_clients);
    ASSERT_TRUE(game.Disconnect(slot, 2, error)) << error;
    EXPECT_EQ(Lines().back(), "[VORELIX] client disconnected slot=0 reason=2 menuBinding=cleared");
    const struct {
        ServerCallKind kind;
        const void* self;
        std::size_t count;
    } reached[] = {
        {ServerCallKind::kGameServerSteamAPIActivated, server, 1},
        {ServerCallKind::kClientConnect, clients, 2},
        {ServerCallKind::kClientConnected, clients, 1},
        {ServerCallKind::kClientPutInServer, clients, 1},
        {ServerCallKind::kClientDisconnect, clients, 1},
    };
    for (const auto& row : reached) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        const std::vector<ServerCall> calls = CallsOf(game, row.kind);
        ASSERT_EQ(calls.size(), row.count);
        EXPECT_EQ(calls[0].self, row.self);
    }
    // The slot and the reason, as the game received them.
    const ServerCall disconnect = CallsOf(game, ServerCallKind::kClientDisconnect)[0];
    EXPECT_EQ(disconnect.slot, 0);
    EXPECT_EQ(disconnect.value, 2);

    // Unloaded, the same calls reach only the game.
    ASSERT_TRUE(host_->Unload(error)) << error;
    const std::size_t after_unload = Lines().size();
    Loop().Step();
    game.StartMap("de_nuke");
    ASSERT_TRUE(game.Connect("bob", true, &slot, error)) << error;
    ASSERT_TRUE(game.Disconnect(slot, 1, error)) << error;
    EXPECT_EQ(game.FrameCount(), frames + 2);
    EXPECT_EQ(CallsOf(game, ServerCallKind::kStartupServer).size(), 3u);
    EXPECT_EQ(CallsOf(game, ServerCallKind::kClientDisconnect).size(), 2u);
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
            EXPECT_FALSE(host_->Load(false, error));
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
        sim::server::SimServer& game = engine_.Server();
        game.ClearCalls();
        const std::size_t lines = Lines().size();
        const std::uint64_t frames = game.FrameCount();
        game.StartMap("de_dust2");
        Loop().Step();
        std::int32_t slot = -1;
        ASSERT_TRUE(game.Connect("bot", true, &slot, error)) << error;
        ASSERT_TRUE(game.Disconnect(slot, 0, error)) << error;
        EXPECT_EQ(CallsOf(game, ServerCallKind::kStartupServer).size(), 1u);
        EXPECT_EQ(game.FrameCount(), frames + 1);
        EXPECT_EQ(CallsOf(game, ServerCallKind::kClientDisconnect).size(), 1u);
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
        EXPECT_EQ(LinesStartingWith("[VORELIX] ", from), std::vector<std::string>{c.line});
        EXPECT_EQ(State(), 5u);
        EXPECT_EQ(Code(), 2002u);
        const CapabilityView bridge = Capability("core.plugin_bridge");
        EXPECT_EQ(bridge.state, 2u);
        EXPECT_EQ(bridge.errorCode, 2002u);
        // Chat does not wait for the link.
        const CapabilityView chat = Capability("core.command_chat");
        EXPECT_EQ(chat.state, 1u);
        EXPECT_EQ(chat.errorCode, 0u);
        // Frames still run; no probe was queued.
        Loop().Run(64);
        EXPECT_TRUE(LinesStartingWith("[VORELIX] scheduler probe", from).empty());
        std::string error;
        ASSERT_TRUE(host_->Unload(error)) << error;
    }
}

// The readiness error about the configuration keeps its sentence and is followed by the file the
// plug-in looked for, so that a person without the desktop application knows where it belongs.
TEST_F(PluginRuntimeTest, AConfigurationErrorIsFollowedByTheFileItLookedFor) {
    const char* const configs[] = {nullptr, R"({"schemaVersion":2})"};  // null: no file at all
    for (const char* config : configs) {
        SCOPED_TRACE(config != nullptr ? config : "no file");
        if (config != nullptr) {
            WriteConfig(config);
        }
        LoadOrFail();
        const std::size_t from = Lines().size();
        ASSERT_TRUE(host_->AllPluginsLoaded());
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), from + 2);
        EXPECT_TRUE(
            lines[from].starts_with("[VORELIX] native core cannot become ready: "
                                    "PluginBridge config is invalid: "))
            << lines[from];
        EXPECT_EQ(lines[from + 1],
                  "          configuration file looked for: " + Install().ConfigPath().string());
        std::string error;
        ASSERT_TRUE(host_->Unload(error)) << error;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
