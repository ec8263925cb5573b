/*
 * Calls seven game entry points through hand-built virtual tables and checks that a hook in each
 * slot brings the call both to the game's function and to a recording target. Control runs from an
 * Entry through the object's table into the hook, and from there to FakeTarget and a vx_server_
 * function, in the order that entry requires. The game's function leaves its number in the object,
 * and the target reads that number to tell which side of the game it was called on. Hooks, group
 * and registry share one Game per test, so slots and live counts can be compared after an
 * installation, a release or a failure.
 */
#include "plugin/hooks/server_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/hooks/native_hook.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "runtime/status.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"
#include "sdk/server_game.h"
#include "unit/plugin/console_capture.h"

extern "C" {
// Address drops these signatures, so the compiler cannot compare them with the arguments that
// Entries passes: a parameter changed here must be changed there as well. The first void* is the
// object whose table was called, in the place of a member function's hidden this.
void VORELIX_GAME_CALL vx_server_game_frame(void*, bool, bool, bool);
void VORELIX_GAME_CALL vx_server_startup_server(void*, const void*, void*, const char*);
void VORELIX_GAME_CALL vx_server_steam_activated(void*);
bool VORELIX_GAME_CALL vx_server_client_connect(void*, std::int32_t, const char*, std::uint64_t,
                                                const char*, bool, void*);
void VORELIX_GAME_CALL vx_server_client_connected(void*, std::int32_t, const char*, std::uint64_t,
                                                  const char*, const char*, bool);
void VORELIX_GAME_CALL vx_server_client_put_in_server(void*, std::int32_t, const char*,
                                                      vorelix::sdk::ClientKind, std::uint64_t);
void VORELIX_GAME_CALL vx_server_client_disconnect(void*, std::int32_t, std::int32_t, const char*,
                                                   std::uint64_t, const char*);
}

namespace vorelix::plugin {
namespace {

namespace dll_slot = sdk::server_game_dll_slot;
namespace clients_slot = sdk::server_game_clients_slot;
using Id = engine::EngineInterfaceId;

template <class Fn>
void* Address(Fn function) {
    // C++ supports turning a function pointer into a data pointer only conditionally; a table of
    // void* depends on a platform where both fit the same space.
    return reinterpret_cast<void*>(function);
}

// A game object: its virtual table, then the number the last of its game functions wrote.
struct GameObject {
    // The table gets its full size before the body takes its address. Growing the vector later
    // would leave vtable dangling, and a copied GameObject would still call through the table of
    // the object it was copied from.
    explicit GameObject(std::size_t slots) : table(slots, nullptr) { vtable = table.data(); }
    // Must stay the first member, because a virtual call reads the table pointer from the object's
    // own address.
    void** vtable = nullptr;
    // 0 means that no game function has written here since the last reset, so 0 cannot serve as a
    // function's number.
    std::int32_t lastGameCall = 0;
    std::vector<void*> table;
};

// The game: the three classes whose slots the part hooks, each slot holding its game function.
struct Game {
    // The three objects are complete when this body runs, since member initialisers come first. A
    // slot not filled here stays null, and calling it would jump to a null address.
    Game() {
        server.table[dll_slot::kGameFrame] = Address(&vx_server_game_frame);
        server.table[dll_slot::kGameServerSteamAPIActivated] = Address(&vx_server_steam_activated);
        clients.table[clients_slot::kClientConnect] = Address(&vx_server_client_connect);
        clients.table[clients_slot::kClientConnected] = Address(&vx_server_client_connected);
        clients.table[clients_slot::kClientPutInServer] = Address(&vx_server_client_put_in_server);
        clients.table[clients_slot::kClientDisconnect] = Address(&vx_server_client_disconnect);
        network.table[sdk::network_server_service_slot::kStartupServer] =
            Address(&vx_server_startup_server);
    }
    // Each table ends right behind the highest slot used on its object: index n needs n + 1
    // entries. Hooking a higher slot needs a longer table, as operator[] does not check the index.
    GameObject server{dll_slot::kGameServerSteamAPIActivated + 1};
    GameObject clients{clients_slot::kClientDisconnect + 1};
    GameObject network{sdk::network_server_service_slot::kStartupServer + 1};
};

// Stands in for the native runtime: finds the game's tables by module and class name, and
// answers a slot's trampoline with the function the slot holds.
struct FakeRuntime {
    // The runtime is itself called through a table, so self is the FakeRuntime whose slot was
    // used. That lets two runtimes with different classes exist side by side, as the failure test
    // needs.
    static std::int32_t VORELIX_GAME_CALL FindVtable(void* self, const char* module,
                                                     const char* class_name, void** out) {
        const auto& classes = static_cast<FakeRuntime*>(self)->classes;
        const auto it = classes.find(std::string(module) + "/" + class_name);
        // A class that was erased from the map answers kNotFound, and *out keeps the value it had.
        if (it == classes.end()) {
            return static_cast<std::int32_t>(sdk::NativeRuntimeStatus::kNotFound);
        }
        *out = it->second;
        return 0;
    }
    // No code is generated: the trampoline is the pointer found in the slot at this moment. It has
    // to be read before the hook's own function goes in, or the call to the original would come
    // back to the hook.
    static std::int32_t VORELIX_GAME_CALL InstallTrampoline(void*, void* slot, void** out) {
        *out = *static_cast<void**>(slot);
        return 0;
    }

    // Only two slots are filled; the others stay null from the array's empty initialiser. The
    // object must not be copied, since vtable points into its own array.
    explicit FakeRuntime(Game& game) {
        table[sdk::native_runtime_slot::kFindVtable] = Address(&FindVtable);
        table[engine::NativeHook::kInstallTrampolineSlot] = Address(&InstallTrampoline);
        vtable = table.data();
        // The keys join module and class name with a slash, exactly as FindVtable builds them and
        // as the failure cases name the classes to erase.
        classes = {{"server/CSource2Server", game.server.vtable},
                   {"server/CSource2GameClients", game.clients.vtable},
                   {"engine2/CNetworkServerService", game.network.vtable}};
    }

    // First member for the same reason as in GameObject: the caller finds the table at the
    // object's address.
    void** vtable = nullptr;
    std::array<void*, sdk::kNativeRuntimeSlotCount> table{};
    std::map<std::string, void**> classes;
};

// Records each call with what the game had done by then: "<entry> <args> after|before".
struct FakeTarget final : ServerHookTarget {
    explicit FakeTarget(const Game& game) : game_(game) {}

    void OnGameFrame(bool simulating, bool first_tick, bool last_tick) noexcept override {
        // to_string turns a bool into 1 or 0, so the three flags become three digits: true, false,
        // true reads 101.
        Record(game_.server, "GameFrame " + std::to_string(simulating) +
                                 std::to_string(first_tick) + std::to_string(last_tick));
    }
    void OnStartupServer() noexcept override { Record(game_.network, "StartupServer"); }
    void OnSteamActivated() noexcept override { Record(game_.server, "SteamActivated"); }
    void OnClientConnect(std::int32_t slot, const char* name,
                         std::uint64_t steam_id) noexcept override {
        Record(game_.clients, "ClientConnect " + Client(slot, name, steam_id));
    }
    void OnClientConnected(std::int32_t slot, const char* name, std::uint64_t steam_id,
                           bool fake_player) noexcept override {
        // The flag follows the client's closing colon, so a fake player on slot 3 reads
        // 3:alice:76:1.
        Record(game_.clients,
               "ClientConnected " + Client(slot, name, steam_id) + std::to_string(fake_player));
    }
    void OnClientPutInServer(std::int32_t slot, const char* name, sdk::ClientKind kind,
                             std::uint64_t steam_id) noexcept override {
        // The kind is written last although it is passed before the Steam id; kBot shows up as the
        // final 1 in 3:alice:76:1.
        Record(game_.clients, "ClientPutInServer " + Client(slot, name, steam_id) +
                                  std::to_string(static_cast<int>(kind)));
    }
    void OnClientDisconnect(std::int32_t slot, std::int32_t reason, const char* name,
                            std::uint64_t steam_id) noexcept override {
        Record(game_.clients,
               "ClientDisconnect " + Client(slot, name, steam_id) + std::to_string(reason));
    }

    std::vector<std::string> calls;

  private:
    // Ends in a colon so that a caller can append one more value. ClientConnect has none to add,
    // and its line therefore reads "3:alice:76: before".
    static std::string Client(std::int32_t slot, const char* name, std::uint64_t steam_id) {
        return std::to_string(slot) + ":" + name + ":" + std::to_string(steam_id) + ":";
    }
    // The object must be the one whose table the entry uses. With another object the number would
    // still be 0 and the line would say "before" even when the game had already run.
    void Record(const GameObject& object, std::string call) {
        calls.push_back(call + (object.lastGameCall != 0 ? " after" : " before"));
    }

    // Refers to the same Game that the hooks are placed on, because the side of a call is read
    // from its objects during the call.
    const Game& game_;
};

// One entry point as the engine calls it: through the object's table.
struct Entry {
    const char* name;
    std::int32_t gameCall;  // what the game's function writes
    std::function<void(Game&)> call;
};

// Built once and shared by the tests, which works because the lambdas capture nothing and receive
// the game to call. The order here is the order of the lines that the first test expects.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {"GameFrame", 1,
         [](Game& g) {
             sdk::CallVirtual<void>(&g.server, dll_slot::kGameFrame, true, false, true);
         }},
        {"StartupServer", 2,
         [](Game& g) {
             // The casts give the null arguments the pointer types of vx_server_startup_server; a
             // bare nullptr has a type of its own.
             sdk::CallVirtual<void>(&g.network, sdk::network_server_service_slot::kStartupServer,
                                    static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                                    "de_dust2");
         }},
        {"SteamActivated", 3,
         [](Game& g) {
             sdk::CallVirtual<void>(&g.server, dll_slot::kGameServerSteamAPIActivated);
         }},
        {"ClientConnect", 4,
         [](Game& g) {
             // The expectation sits inside the call, so the game's true has to come back through
             // the hook while one is installed and directly from the slot when none is.
             EXPECT_TRUE(sdk::CallVirtual<bool>(&g.clients, clients_slot::kClientConnect, 3,
                                                "alice", std::uint64_t{76}, "net", false,
                                                static_cast<void*>(nullptr)));
         }},
        {"ClientConnected", 5,
         [](Game& g) {
             sdk::CallVirtual<void>(&g.clients, clients_slot::kClientConnected, 3, "alice",
                                    std::uint64_t{76}, "net", "127.0.0.1", true);
         }},
        {"ClientPutInServer", 6,
         [](Game& g) {
             sdk::CallVirtual<void>(&g.clients, clients_slot::kClientPutInServer, 3, "alice",
                                    sdk::ClientKind::kBot, std::uint64_t{76});
         }},
        {"ClientDisconnect", 7,
         [](Game& g) {
             // Slot 3 and reason 2 differ on purpose of the comparison: swapped arguments would
             // record 2:alice:76:3 instead of 3:alice:76:2.
             sdk::CallVirtual<void>(&g.clients, clients_slot::kClientDisconnect, 3, 2, "alice",
                                    std::uint64_t{76}, "net");
         }},
    };
    return entries;
}

// Members are built from top to bottom and destroyed in reverse: the game comes first because the
// runtime and the target refer to it, and the registry comes before the group that uses it. A
// ServerHooks local to a test body is gone before any of them.
class ServerHooksTest : public ::testing::Test {
  protected:
    ServerHooksTest() {
        interfaces.Set(Id::kServerGameDll, &game.server);
        interfaces.Set(Id::kServerGameClients, &game.clients);
        interfaces.Set(Id::kNetworkServerService, &game.network);
        // The captured lines outlive a single test, so each test starts by dropping what an
        // earlier one printed.
        testing::CapturedLines().clear();
    }

    // Stops at the first set that fails, leaving the later ones untried. The three calls place 1,
    // 1 and 5 hooks, the last set holding the Steam notice and the four client entries.
    bool InstallAll(ServerHooks& hooks) {
        return hooks.InstallStartup(interfaces, &runtime) &&
               hooks.InstallGameFrame(interfaces, &runtime) &&
               hooks.InstallClientLifecycle(interfaces, &runtime);
    }
    // Calls every entry point; the calls the target saw.
    std::vector<std::string> CallEveryEntry() {
        target.calls.clear();
        for (const Entry& entry : Entries()) {
            SCOPED_TRACE(entry.name);
            GameObject* objects[] = {&game.server, &game.clients, &game.network};
            for (GameObject* object : objects) {
                // All three objects are cleared before each entry. A number left by the entry
                // before would make the target record "after" for a hook that in fact runs ahead
                // of the game.
                object->lastGameCall = 0;
            }
            entry.call(game);
            // The two objects that were not called stay at 0, so the OR yields the number of the
            // called one without asking which it was: 0 | 5 | 0 is 5 for ClientConnected. This
            // check also runs when no hook is installed and then shows that the slot leads to the
            // game again.
            const std::int32_t reached =
                game.server.lastGameCall | game.clients.lastGameCall | game.network.lastGameCall;
            EXPECT_EQ(reached, entry.gameCall);
        }
        return target.calls;
    }

    Game game;
    FakeRuntime runtime{game};
    engine::EngineInterfaces interfaces;
    hooks::HookRegistry registry;
    hooks::HookGroup group{registry, "framework.core"};
    FakeTarget target{game};
};

TEST_F(ServerHooksTest, EveryEntryReachesTheGameAndTheTargetOnItsSideUntilReleased) {
    ServerHooks hooks(group, target, &testing::CapturePrintf);
    ASSERT_TRUE(InstallAll(hooks));
    // Two different counts: seven hooked slots, but three live registrations in the group, one for
    // each installed set.
    EXPECT_EQ(hooks.InstalledCount(), 7u);
    EXPECT_TRUE(hooks.IsGameFrameInstalled());
    EXPECT_EQ(group.LiveCount(), 3u);
    EXPECT_TRUE(InstallAll(hooks));  // in place: nothing more
    EXPECT_EQ(group.LiveCount(), 3u);

    // The last word fixes the side. Frame, start-up, put-in-server and disconnect are reported
    // once the game has handled them; the Steam notice and the two connect calls are reported
    // ahead of it.
    EXPECT_EQ(CallEveryEntry(), (std::vector<std::string>{
                                    "GameFrame 101 after",
                                    "StartupServer after",
                                    "SteamActivated before",
                                    "ClientConnect 3:alice:76: before",
                                    "ClientConnected 3:alice:76:1 before",
                                    "ClientPutInServer 3:alice:76:1 after",
                                    "ClientDisconnect 3:alice:76:2 after",
                                }));
    // The game's refusal is the engine's answer.
    EXPECT_FALSE(sdk::CallVirtual<bool>(&game.clients, clients_slot::kClientConnect, 0, "bob",
                                        std::uint64_t{0}, "net", false,
                                        static_cast<void*>(nullptr)));

    // Takes out the start-up set alone: one slot and one registration go, 7 to 6 and 3 to 2, and
    // Release then removes the rest.
    hooks.ReleaseStartup();
    EXPECT_EQ(hooks.InstalledCount(), 6u);
    EXPECT_EQ(group.LiveCount(), 2u);
    hooks.Release();
    EXPECT_EQ(hooks.InstalledCount(), 0u);
    EXPECT_EQ(group.LiveCount(), 0u);
    // An empty result means that the target heard nothing, while the checks inside the helper
    // still require all seven game functions to be reached.
    EXPECT_TRUE(CallEveryEntry().empty());
    EXPECT_TRUE(testing::CapturedLines().empty());
}

// The group's or the registry's release, Release and the destructor all take the same path:
// whichever comes first removes the hooks, the others find nothing left, and a new part can
// then hook the same slots.
TEST_F(ServerHooksTest, WhicheverReleaseComesFirstRemovesEveryHookOnce) {
    // The lambdas differ in who starts the release: the part itself, its group, the registry above
    // it, or nobody until the scope ends.
    const struct {
        const char* name;
        std::function<void(ServerHooks&)> release;
    } cases[] = {
        {"Release", [](ServerHooks& hooks) { hooks.Release(); }},
        {"group", [this](ServerHooks&) { group.ReleaseAll(); }},
        {"registry", [this](ServerHooks&) { registry.ReleaseAll(); }},
        {"destructor", [](ServerHooks&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ServerHooks hooks(group, target, &testing::CapturePrintf);
            ASSERT_TRUE(InstallAll(hooks));
            c.release(hooks);
            // In the destructor case the hooks are still in place at this point, so their absence
            // can be checked only behind the closing brace.
            if (std::string(c.name) != "destructor") {
                EXPECT_EQ(hooks.InstalledCount(), 0u);
                EXPECT_TRUE(CallEveryEntry().empty());
            }
        }
        // The next round registers in the same group and registry, so a ReleaseAll has to empty
        // them and leave them usable.
        EXPECT_EQ(group.LiveCount(), 0u);
        EXPECT_TRUE(CallEveryEntry().empty());
    }
    ServerHooks again(group, target, &testing::CapturePrintf);
    ASSERT_TRUE(InstallAll(again));
    EXPECT_EQ(CallEveryEntry().size(), 7u);
}

// Each case breaks one thing that a set needs, then checks the slots, the printed line and the
// kept failure together.
TEST_F(ServerHooksTest, AFailedSetLeavesNoneOfItsHooksAndSaysWhy) {
    enum class Set { kStartup, kGameFrame, kClients };
    using runtime::StatusKind;
    const std::int64_t notFound = static_cast<std::int64_t>(sdk::NativeRuntimeStatus::kNotFound);
    // Stays empty for failures that did not come from a return code of the runtime.
    const std::optional<std::int64_t> noCode;
    const struct {
        const char* name;
        Set set;
        std::vector<std::string> missingClasses;
        Id missingInterface;  // kCvar: none that the sets need
        bool refusingGroup;
        const char* line;  // null: none
        // The kept failure: the runtime's refusal keeps its return code.
        StatusKind kind;
        std::optional<std::int64_t> code;
        const char* context;
    } cases[] = {
        {"start-up table",
         Set::kStartup,
         {"engine2/CNetworkServerService"},
         Id::kCvar,
         false,
         "[VORELIX] StartupServer hook installation failed: CNetworkServerService vtable "
         "unavailable",
         StatusKind::kRefused,
         notFound,
         "StartupServer"},
        {"GameFrame table",
         Set::kGameFrame,
         {"server/CSource2Server"},
         Id::kCvar,
         false,
         "[VORELIX] GameFrame hook installation failed: CSource2Server vtable unavailable",
         StatusKind::kRefused,
         notFound,
         "GameFrame"},
        // The Steam notice is hooked first and must go again.
        {"clients table",
         Set::kClients,
         {"server/CSource2GameClients"},
         Id::kCvar,
         false,
         "[VORELIX] client lifecycle hook installation failed: VFunction hook received an "
         "invalid vtable or index.",
         StatusKind::kInvalidArgument,
         noCode,
         "client lifecycle"},
        {"both client tables",
         Set::kClients,
         {"server/CSource2Server", "server/CSource2GameClients"},
         Id::kCvar,
         false,
         "[VORELIX] client lifecycle vtable resolution failed.",
         StatusKind::kRefused,
         notFound,
         "client lifecycle"},
        {"interface",
         Set::kClients,
         {},
         Id::kServerGameClients,
         false,
         nullptr,
         StatusKind::kUnavailable,
         noCode,
         "client lifecycle"},
        {"refused registration",
         Set::kGameFrame,
         {},
         Id::kCvar,
         true,
         nullptr,
         StatusKind::kRefused,
         noCode,
         "GameFrame"},
        {"refused registration of the set",
         Set::kClients,
         {},
         Id::kCvar,
         true,
         nullptr,
         StatusKind::kRefused,
         noCode,
         "client lifecycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CapturedLines().clear();
        FakeRuntime broken(game);
        // Erasing from a runtime of its own keeps the fixture's intact for the other cases and for
        // the installation at the end.
        for (const std::string& name : c.missingClasses) {
            broken.classes.erase(name);
        }
        // Works on a copy, since the loop would otherwise carry one case's missing interface into
        // the next.
        engine::EngineInterfaces partial = interfaces;
        partial.Set(c.missingInterface, nullptr);
        hooks::HookGroup refusing(registry, "");
        // The runtime and both groups are declared ahead of hooks, so they still exist when its
        // destructor runs at the end of the round.
        ServerHooks hooks(c.refusingGroup ? refusing : group, target, &testing::CapturePrintf);
        bool installed = true;
        switch (c.set) {
            case Set::kStartup:
                installed = hooks.InstallStartup(partial, &broken);
                break;
            case Set::kGameFrame:
                installed = hooks.InstallGameFrame(partial, &broken);
                break;
            case Set::kClients:
                installed = hooks.InstallClientLifecycle(partial, &broken);
                break;
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(hooks.InstalledCount(), 0u);
        EXPECT_EQ(group.LiveCount(), 0u);
        // The slots themselves are tested, not just the counters: a Steam hook left behind by a
        // half-installed client set would put "SteamActivated" into the target's calls.
        EXPECT_TRUE(CallEveryEntry().empty());
        // Compares the whole output, so a second line fails the case as surely as a wrong one, and
        // a null line demands silence.
        EXPECT_EQ(testing::CapturedLines(), c.line != nullptr ? std::vector<std::string>{c.line}
                                                              : std::vector<std::string>{});
        EXPECT_EQ(hooks.LastFailure().Kind(), c.kind);
        EXPECT_EQ(hooks.LastFailure().Code(), c.code);
        // The context names the set that failed, not the class: a missing CSource2Server table is
        // kept under "GameFrame".
        EXPECT_EQ(hooks.LastFailure().Context(), c.context);
    }
    // Without a runtime nothing is tried.
    ServerHooks hooks(group, target, &testing::CapturePrintf);
    EXPECT_FALSE(hooks.InstallGameFrame(interfaces, nullptr));
    EXPECT_EQ(hooks.InstalledCount(), 0u);
    EXPECT_EQ(hooks.LastFailure().Kind(), runtime::StatusKind::kUnavailable);
    // A later installation that succeeds forgets the failure.
    ASSERT_TRUE(hooks.InstallGameFrame(interfaces, &runtime));
    // Uses the part that has just failed, so the success must clear a failure that was really
    // stored.
    EXPECT_TRUE(hooks.LastFailure().IsOk());
}

}  // namespace
}  // namespace vorelix::plugin
