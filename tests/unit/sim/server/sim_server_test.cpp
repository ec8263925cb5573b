// The engine's calls into the game server: through the game objects' virtual tables (so a
// hook on a slot is on the path), reaching the simulator's bound functions with their
// arguments; client slots; frames advancing the game server and the simulated clock.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/clock.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/game_loop.h"

namespace vorelix::sim::server {
namespace {

using Kind = ServerCallKind;

// A hook by table swap: the object's table pointer moves to a copy whose hooked slots hold
// detours that note their call and go on into the original entry. The swap is undone on exit.
class TableSwap {
  public:
    // Relies on the table pointer being the first word of the object. It keeps the old pointer,
    // copies slot_count entries, replaces the hooked ones and then points the object at the copy.
    // Every hooked slot must be below slot_count, because the copy is indexed unchecked, and the
    // count must also cover each slot the engine calls while the swap is in place.
    TableSwap(void* object, std::size_t slot_count, const std::map<std::size_t, void*>& detours)
        : object_(static_cast<const void**>(object)), original_(*object_) {
        const auto* table = static_cast<void* const*>(original_);
        copy_.assign(table, table + slot_count);
        for (const auto& [slot, detour] : detours) {
            // The entry is saved before it is overwritten, since the detour needs it to go on into
            // the game's function.
            originals_[slot] = copy_[slot];
            copy_[slot] = detour;
        }
        *object_ = copy_.data();
    }
    // The pointer goes back before copy_ is freed, because a destructor's body runs before its
    // members are destroyed. The hooked object must therefore outlive the swap.
    ~TableSwap() { *object_ = original_; }
    // A copied swap would restore the same object a second time, perhaps after another swap had
    // been put on it.
    TableSwap(const TableSwap&) = delete;
    TableSwap& operator=(const TableSwap&) = delete;

    // Static because a detour is a plain function with no TableSwap at hand. Fn must be the exact
    // type of the slot's function, as the cast checks nothing; a slot that was never hooked makes
    // at() throw.
    template <class Fn>
    static Fn Original(std::size_t slot) {
        return reinterpret_cast<Fn>(originals_.at(slot));
    }

  private:
    // Declared before original_ because members are initialised in this order and original_ is
    // read through it.
    const void** object_;
    const void* original_;
    // The object points straight into this storage while the swap lasts, so it must not grow or be
    // reassigned after the constructor.
    std::vector<void*> copy_;
    // The slots hooked here do not collide between the three classes.
    static inline std::map<std::size_t, void*> originals_;
};

// The detours' shared log, in call order. It is global because plain functions cannot capture a
// test's state; the level callbacks write to it too, so one list shows how both interleave.
std::vector<std::string> g_hooked;
// When true, HookConnect answers no even though the game itself accepted the client.
bool g_hookRefuses = false;

VORELIX_GAME_CALL void HookGameFrame(void* self, bool simulating, bool first, bool last) {
    g_hooked.push_back("GameFrame");
    TableSwap::Original<sdk::GameFrameFn>(sdk::server_game_dll_slot::kGameFrame)(self, simulating,
                                                                                 first, last);
}
VORELIX_GAME_CALL void HookSteamActivated(void* self) {
    g_hooked.push_back("GameServerSteamAPIActivated");
    TableSwap::Original<sdk::GameServerSteamAPIActivatedFn>(
        sdk::server_game_dll_slot::kGameServerSteamAPIActivated)(self);
}
VORELIX_GAME_CALL void HookStartup(void* self, const void* configuration, void* world,
                                   const char* map) {
    g_hooked.push_back("StartupServer");
    TableSwap::Original<sdk::StartupServerFn>(sdk::network_server_service_slot::kStartupServer)(
        self, configuration, world, map);
}
// Marks where the hooked StartupServer begins and ends.
VORELIX_GAME_CALL void HookStartupAround(void* self, const void* configuration, void* world,
                                         const char* map) {
    g_hooked.push_back("StartupServer(");
    TableSwap::Original<sdk::StartupServerFn>(sdk::network_server_service_slot::kStartupServer)(
        self, configuration, world, map);
    g_hooked.push_back(")");
}
// Calls the game first and only then applies its own refusal, so the game still sees and records a
// connection that the hook turns down. The hook can refuse a client but cannot admit one the game
// refused.
VORELIX_GAME_CALL bool HookConnect(void* self, std::int32_t slot, const char* name,
                                   std::uint64_t steam_id, const char* network_id, bool unused,
                                   void* reject) {
    g_hooked.push_back("ClientConnect");
    const bool allowed =
        TableSwap::Original<sdk::ClientConnectFn>(sdk::server_game_clients_slot::kClientConnect)(
            self, slot, name, steam_id, network_id, unused, reject);
    return allowed && !g_hookRefuses;
}
VORELIX_GAME_CALL void HookConnected(void* self, std::int32_t slot, const char* name,
                                     std::uint64_t steam_id, const char* network_id,
                                     const char* address, bool fake) {
    g_hooked.push_back("ClientConnected");
    TableSwap::Original<sdk::ClientConnectedFn>(sdk::server_game_clients_slot::kClientConnected)(
        self, slot, name, steam_id, network_id, address, fake);
}
VORELIX_GAME_CALL void HookPutInServer(void* self, std::int32_t slot, const char* name,
                                       sdk::ClientKind kind, std::uint64_t steam_id) {
    g_hooked.push_back("ClientPutInServer");
    TableSwap::Original<sdk::ClientPutInServerFn>(
        sdk::server_game_clients_slot::kClientPutInServer)(self, slot, name, kind, steam_id);
}
VORELIX_GAME_CALL void HookDisconnect(void* self, std::int32_t slot, std::int32_t reason,
                                      const char* name, std::uint64_t steam_id,
                                      const char* network_id) {
    g_hooked.push_back("ClientDisconnect");
    TableSwap::Original<sdk::ClientDisconnectFn>(sdk::server_game_clients_slot::kClientDisconnect)(
        self, slot, reason, name, steam_id, network_id);
}

// Detours differ in signature, so each is turned into the void* that the detour map holds;
// Original casts the saved entries back to their proper types.
void* Fn(auto function) {
    return reinterpret_cast<void*>(function);
}

// Reduces the recorded calls to their kinds, so that a test can compare a whole sequence at once
// without the arguments.
std::vector<Kind> KindsOf(const std::vector<ServerCall>& calls) {
    std::vector<Kind> kinds;
    for (const ServerCall& call : calls) {
        kinds.push_back(call.kind);
    }
    return kinds;
}

class SimServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log and the flag are globals that outlive a test, so each test has to start by
        // resetting them.
        g_hooked.clear();
        g_hookRefuses = false;
    }

    // Must stay first: the reference and the interface pointers below are initialised from it, in
    // order of declaration.
    engine::SimEngine engine_;
    SimServer& server_ = engine_.Server();
    // These are the same objects the engine calls through, which is why swapping their tables puts
    // a detour on the engine's path.
    void* serverGameDll_ = engine_.Interface("Source2Server001");
    void* gameClients_ = engine_.Interface("Source2GameClients001");
    void* networkService_ = engine_.Interface("NetworkServerService_001");
};

TEST_F(SimServerTest, EveryCallPassesThroughTheSlotOfItsObject) {
    namespace dll = sdk::server_game_dll_slot;
    namespace clients = sdk::server_game_clients_slot;
    // The three swaps are alive together and share one map of saved entries, keyed by slot number
    // alone.
    const TableSwap serverHooks(serverGameDll_, 64,
                                {{dll::kGameFrame, Fn(&HookGameFrame)},
                                 {dll::kGameServerSteamAPIActivated, Fn(&HookSteamActivated)}});
    const TableSwap clientHooks(gameClients_, 32,
                                {{clients::kClientConnect, Fn(&HookConnect)},
                                 {clients::kClientConnected, Fn(&HookConnected)},
                                 {clients::kClientPutInServer, Fn(&HookPutInServer)},
                                 {clients::kClientDisconnect, Fn(&HookDisconnect)}});
    const TableSwap serviceHooks(
        networkService_, 40,
        {{sdk::network_server_service_slot::kStartupServer, Fn(&HookStartup)}});

    server_.RunFrame();
    server_.StartMap("de_dust2");
    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(server_.Connect("Alice", false, &slot, error)) << error;
    ASSERT_TRUE(server_.Disconnect(slot, 7, error)) << error;
    EXPECT_EQ(g_hooked,
              (std::vector<std::string>{"GameFrame", "StartupServer", "GameServerSteamAPIActivated",
                                        "ClientConnect", "ClientConnected", "ClientPutInServer",
                                        "ClientDisconnect"}));
    // Each call went on into the game's own function.
    EXPECT_EQ(server_.FrameCount(), 1u);
    // The frame is missing from this list because Calls() does not record frames; FrameCount() and
    // LastFrame() report them.
    EXPECT_EQ(KindsOf(server_.Calls()),
              (std::vector<Kind>{Kind::kStartupServer, Kind::kGameServerSteamAPIActivated,
                                 Kind::kClientConnect, Kind::kClientConnected,
                                 Kind::kClientPutInServer, Kind::kClientDisconnect}));

    // What the hook answers is what the engine acts on.
    g_hookRefuses = true;
    EXPECT_FALSE(server_.Connect("Bob", false, &slot, error));
    EXPECT_EQ(error, "The game refused the connection.");
    // Alice has already left, and Bob must not keep a slot after the hook's refusal.
    EXPECT_EQ(server_.ClientCount(), 0u);
}

TEST_F(SimServerTest, GameFunctionsRecordTheirArguments) {
    server_.RunFrame();
    const FrameRecord& frame = server_.LastFrame();
    EXPECT_EQ(frame.self, serverGameDll_);
    // RunFrame runs a single tick, which is therefore both the first and the last of its frame.
    EXPECT_TRUE(frame.simulating && frame.firstTick && frame.lastTick);
    EXPECT_EQ(frame.thread, std::this_thread::get_id());

    server_.StartMap("de_mirage");
    std::int32_t human = -1;
    std::int32_t bot = -1;
    std::string ignored;
    ASSERT_TRUE(server_.Connect("Alice", false, &human, ignored));
    ASSERT_TRUE(server_.Connect("Bot01", true, &bot, ignored));
    // Copied, so the comparisons below do not rely on a pointer into the server's client list
    // after the bot leaves.
    const SimClient alice = *server_.Client(human);
    ASSERT_TRUE(server_.Disconnect(bot, SimServer::kDisconnectByUser, ignored));

    const std::vector<ServerCall>& calls = server_.Calls();
    // Two calls for the map start, three for each of the two connections and one for the bot's
    // disconnect: 2 + 3 + 3 + 1 = 9.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0].self, networkService_);
    EXPECT_EQ(calls[0].name, "de_mirage");
    EXPECT_EQ(calls[1].self, serverGameDll_);
    // The first two calls go to the network service and the game server object; from index 2 on
    // they are client calls.
    for (std::size_t i = 2; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].self, gameClients_) << i;
    }
    // The human: a Steam id and network id of the same account, a real address.
    EXPECT_EQ(calls[2].kind, Kind::kClientConnect);
    EXPECT_EQ(calls[2].slot, 0);
    EXPECT_EQ(calls[2].name, "Alice");
    EXPECT_NE(alice.steamId, 0u);
    EXPECT_EQ(calls[2].steamId, alice.steamId);
    // The account number is the Steam id less a fixed base: an id of the base plus 5 would give
    // "[U:1:5]".
    EXPECT_EQ(calls[2].networkId,
              "[U:1:" + std::to_string(alice.steamId - 76561197960265728ULL) + "]");
    EXPECT_EQ(calls[3].kind, Kind::kClientConnected);
    EXPECT_FALSE(calls[3].fakePlayer);
    EXPECT_FALSE(calls[3].address.empty());
    EXPECT_EQ(calls[4].kind, Kind::kClientPutInServer);
    // The record's value field depends on the kind of call: here it holds the client kind, and for
    // a disconnect it holds the reason.
    EXPECT_EQ(calls[4].value, static_cast<std::int32_t>(sdk::ClientKind::kHuman));
    EXPECT_EQ(calls[4].steamId, alice.steamId);
    // The bot: Steam id 0, the fake-player flag, client kind 1, then its disconnect reason.
    EXPECT_EQ(calls[5].slot, 1);
    EXPECT_EQ(calls[5].steamId, 0u);
    EXPECT_EQ(calls[5].networkId, "BOT");
    EXPECT_TRUE(calls[6].fakePlayer);
    EXPECT_EQ(calls[7].value, static_cast<std::int32_t>(sdk::ClientKind::kBot));
    EXPECT_EQ(calls[8].kind, Kind::kClientDisconnect);
    EXPECT_EQ(calls[8].slot, 1);
    EXPECT_EQ(calls[8].name, "Bot01");
    EXPECT_EQ(calls[8].value, SimServer::kDisconnectByUser);
}

// As on the game, the host's level init arrives while StartupServer runs, so whatever hooks
// StartupServer finds the map started when the call returns; only the first start announces
// Steam, and a map change ends the running map first.
TEST_F(SimServerTest, MapStartsDeliverLevelInitInsideStartupServer) {
    const TableSwap serviceHooks(
        networkService_, 40,
        {{sdk::network_server_service_slot::kStartupServer, Fn(&HookStartupAround)}});
    // The checks inside the callback matter most: the map must already be active under its new
    // name when level init arrives, not merely once StartMap returns.
    server_.SetLevelEvents({[this](std::string_view map) {
                                const SimGameServer& game = engine_.GameServer();
                                EXPECT_TRUE(game.mapActive);
                                EXPECT_EQ(game.mapName, map);
                                g_hooked.push_back("LevelInit " + std::string(map));
                            },
                            [] { g_hooked.push_back("LevelShutdown"); }});

    server_.StartMap("de_mirage");
    EXPECT_TRUE(server_.MapRunning());
    // Started without an EndMap before it, so the server has to end de_mirage itself; that
    // shutdown comes before the next StartupServer begins.
    server_.StartMap("de_nuke");
    EXPECT_EQ(engine_.GameServer().mapName, "de_nuke");
    server_.EndMap();
    EXPECT_FALSE(server_.MapRunning());
    EXPECT_FALSE(engine_.GameServer().mapActive);
    EXPECT_EQ(g_hooked, (std::vector<std::string>{"StartupServer(", "LevelInit de_mirage", ")",
                                                  "LevelShutdown", "StartupServer(",
                                                  "LevelInit de_nuke", ")", "LevelShutdown"}));
    // The second start has no Steam call after it, and EndMap adds no entry of its own.
    EXPECT_EQ(KindsOf(server_.Calls()),
              (std::vector<Kind>{Kind::kStartupServer, Kind::kGameServerSteamAPIActivated,
                                 Kind::kStartupServer}));
    EXPECT_EQ(server_.Calls()[2].name, "de_nuke");
}

using ServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);

// The engine's command buffer as the plug-in reaches it (IVEngineServer2 ServerCommand).
void* g_engineServer = nullptr;
// A line for the next GameFrame detour to hand over, or null when it should hand over nothing.
const char* g_commandInFrame = nullptr;

// Calls through the engine object's virtual table, as a plug-in would, so g_engineServer must be
// set first.
void HandOver(const char* line) {
    sdk::VirtualSlot<ServerCommandFn>(g_engineServer, sdk::engine_server_slot::kServerCommand)(
        g_engineServer, line);
}

VORELIX_GAME_CALL void HookGameFrameCommanding(void* self, bool simulating, bool first, bool last) {
    g_hooked.push_back("GameFrame");
    if (g_commandInFrame != nullptr) {
        // The exchange clears the pointer as it reads it, so the line is handed over in one frame
        // only and the follow-up frame of each case sends nothing. The hand-over comes before the
        // game's own frame function runs.
        HandOver(std::exchange(g_commandInFrame, nullptr));
    }
    TableSwap::Original<sdk::GameFrameFn>(sdk::server_game_dll_slot::kGameFrame)(self, simulating,
                                                                                 first, last);
}

// "changelevel NAME" in the command buffer changes the map once the frame that took it (or,
// handed over between frames, the next one) has returned, as `map` does; other lines that
// begin alike change nothing.
TEST_F(SimServerTest, ChangeLevelRunsAfterTheFrameAsAMapStart) {
    const TableSwap serverHooks(
        serverGameDll_, 64,
        {{sdk::server_game_dll_slot::kGameFrame, Fn(&HookGameFrameCommanding)}});
    g_engineServer = engine_.Interface("Source2EngineToServer001");
    ASSERT_NE(g_engineServer, nullptr);
    server_.SetLevelEvents(
        {[](std::string_view map) { g_hooked.push_back("LevelInit " + std::string(map)); },
         [] { g_hooked.push_back("LevelShutdown"); }});
    // The observer is told after the frame and before the old map shuts down, which puts its entry
    // between GameFrame and LevelShutdown.
    server_.SetChangeLevelObserver(
        [](std::string_view map) { g_hooked.push_back("changelevel " + std::string(map)); });
    server_.StartMap("de_dust2");

    struct Case {
        const char* line;
        bool inFrame;                     // handed over inside GameFrame, or before the frame
        std::vector<std::string> events;  // from the hand-over to the frame's end
    };
    // The first two lines show that a trailing newline and a second space are accepted. The other
    // three change nothing: two give no map name, and the last is a longer word that merely starts
    // the same.
    const Case cases[] = {
        {"changelevel de_nuke\n",
         true,
         {"GameFrame", "changelevel de_nuke", "LevelShutdown", "LevelInit de_nuke"}},
        {"changelevel  de_nuke",
         false,
         {"GameFrame", "changelevel de_nuke", "LevelShutdown", "LevelInit de_nuke"}},
        {"changelevel", false, {"GameFrame"}},
        {"changelevel ", true, {"GameFrame"}},
        {"changelevelx de_nuke", false, {"GameFrame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Puts every case back on de_dust2, whatever the one before it did. The start logs level
        // events of its own, so the log is cleared only afterwards.
        server_.StartMap("de_dust2");
        g_hooked.clear();
        if (c.inFrame) {
            g_commandInFrame = c.line;
        } else {
            HandOver(c.line);
            // Between frames the line only waits: nothing runs and the map stays the same until
            // the next frame has returned.
            EXPECT_TRUE(g_hooked.empty());
            EXPECT_EQ(engine_.GameServer().mapName, "de_dust2");
        }
        server_.RunFrame();
        EXPECT_EQ(g_hooked, c.events);
        // More than the one GameFrame entry means that the case expects a map change.
        EXPECT_EQ(engine_.GameServer().mapName, c.events.size() > 1 ? "de_nuke" : "de_dust2");
        // Once run, a change is not run again.
        g_hooked.clear();
        server_.RunFrame();
        EXPECT_EQ(g_hooked, std::vector<std::string>{"GameFrame"});
    }
    // Both sets of callbacks are taken off so that none is left installed once the body ends.
    server_.SetChangeLevelObserver(nullptr);
    server_.SetLevelEvents({});
}

TEST_F(SimServerTest, ClientsTakeTheLowestFreeSlotAndRefusedOnesLeaveIt) {
    std::int32_t slot = -1;
    std::string error;
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(server_.Connect(name, false, &slot, error)) << error;
    }
    // Frees the middle one of slots 0, 1 and 2, so the next client must get 1 and not 3.
    ASSERT_TRUE(server_.Disconnect(1, 2, error));
    EXPECT_EQ(server_.Client(1), nullptr);

    // A refusal frees the slot it was given and calls nothing more of the game.
    server_.SetAcceptConnections(false);
    server_.ClearCalls();
    // The game is asked with the free slot already chosen, so ClientConnect is recorded for slot 1
    // although the client is never added.
    EXPECT_FALSE(server_.Connect("D", false, &slot, error));
    EXPECT_EQ(error, "The game refused the connection.");
    EXPECT_EQ(KindsOf(server_.Calls()), std::vector<Kind>{Kind::kClientConnect});
    EXPECT_EQ(server_.Calls()[0].slot, 1);
    EXPECT_EQ(server_.Client(1), nullptr);

    server_.SetAcceptConnections(true);
    ASSERT_TRUE(server_.Connect("A", false, &slot, error));
    EXPECT_EQ(slot, 1);
    // User ids keep increasing (the refused attempt used one); the same name is the same
    // account.
    EXPECT_EQ(server_.Client(1)->userId, 5);
    // Slots 0 and 1 now both hold a client named A, which shows that the Steam id follows from the
    // name and not from the slot.
    EXPECT_EQ(server_.Client(1)->steamId, server_.Client(0)->steamId);
    EXPECT_NE(server_.Client(2)->steamId, server_.Client(0)->steamId);

    ASSERT_TRUE(server_.Disconnect(1, 2, error));
    const std::size_t calls = server_.Calls().size();
    // In turn: a slot just freed, one never used, one below the range and one just past the last
    // slot, 63.
    for (const std::int32_t empty : {1, 9, -1, 64}) {
        EXPECT_FALSE(server_.Disconnect(empty, 2, error)) << empty;
        EXPECT_EQ(error, "No client is in slot " + std::to_string(empty) + ".");
    }
    // A disconnect that finds no client must be turned down before the game is called.
    EXPECT_EQ(server_.Calls().size(), calls);
}

TEST_F(SimServerTest, SixtyFourSlotsThenTheServerIsFull) {
    std::int32_t slot = -1;
    std::string error;
    for (int i = 0; i < SimServer::kMaxClients; ++i) {
        ASSERT_TRUE(server_.Connect("bot" + std::to_string(i), true, &slot, error)) << error;
        EXPECT_EQ(slot, i);
    }
    server_.ClearCalls();
    // Unlike a refusal by the game, a full server answers by itself: no slot can be offered, so
    // ClientConnect is never reached.
    EXPECT_FALSE(server_.Connect("late", false, &slot, error));
    EXPECT_EQ(error, "Every player slot is taken.");
    EXPECT_TRUE(server_.Calls().empty());
    EXPECT_EQ(server_.ClientCount(), 64u);
}

// The game server's tick and time, as the engine interfaces report them, follow the frames,
// and a loop that owns the clock moves it one interval before each frame.
TEST_F(SimServerTest, FramesAdvanceTheGameServerAndTheSimulatedClock) {
    // Starts at 1,000 ns on the steady clock and 0 ms on the wall clock. The odd start shows that
    // the loop adds to the clock instead of setting it.
    os::ManualClock clock(1'000, 0);
    const os::ScopedClockOverride useClock(clock);
    host::GameLoop loop;
    loop.SetVirtualClock(&clock);
    std::vector<std::int64_t> seenByFrames;
    loop.SetFrameHandler([&] {
        // Read before RunFrame, to show that the loop has already moved the clock when the frame
        // begins.
        seenByFrames.push_back(os::SteadyNowNs());
        server_.RunFrame();
    });
    loop.Run(64);

    EXPECT_EQ(server_.FrameCount(), 64u);
    ASSERT_EQ(seenByFrames.size(), 64u);
    // One interval is 1,000,000,000 / 64 = 15,625,000 ns, so the first frame already sees a full
    // one and the 64th sees exactly one second.
    EXPECT_EQ(seenByFrames.front(), 1'000 + 15'625'000);
    EXPECT_EQ(seenByFrames.back(), 1'000 + 1'000'000'000);
    // The wall clock moves along with the steady one: one second is 1,000 ms.
    EXPECT_EQ(clock.WallUnixMilliseconds(), 1'000);

    // Asked of the network service through its virtual table, so the tick and time below are what
    // a caller of the engine interfaces would see.
    void* gameServer =
        sdk::CallVirtual<void*>(networkService_, sdk::network_server_service_slot::kGetGameServer);
    ASSERT_NE(gameServer, nullptr);
    EXPECT_EQ(sdk::CallVirtual<std::int32_t>(gameServer, sdk::game_server_slot::kTickCount), 64);
    // Exact comparison works because 1/64 is a power of two, so 64 such steps make 1.0 without
    // rounding.
    EXPECT_EQ(sdk::CallVirtual<float>(gameServer, sdk::game_server_slot::kTime), 1.0F);
}

}  // namespace
}  // namespace vorelix::sim::server
