// The seven plug-in-level native hooks: GameFrame, the network server's start-up and the five
// client life-cycle calls. Each sits on a virtual-table slot of a class that the native runtime
// finds by module and class name; each detour calls the game's function through its hook.

#include <type_traits>

#include "engine/hooks/native_runtime.h"
#include "plugin/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "sdk/native_runtime.h"

namespace vorelix::plugin {
namespace {

namespace dll_slot = sdk::server_game_dll_slot;
namespace clients_slot = sdk::server_game_clients_slot;

// Turns a typed detour into the untyped address that the hook tables store. The signature is lost
// here, so the static_assert in each installer is what ties a detour to the function type it is
// later called with.
template <class Fn>
void* DetourAddress(Fn detour) noexcept {
    return reinterpret_cast<void*>(detour);
}

// The hooked function, when its hook may be called through.
template <class Fn>
Fn CallThrough(const engine::NativeHook& hook) noexcept {
    // A null result tells the detour to skip the game's function, so each caller tests it before
    // the call. Fn has to be the hooked slot's own signature, because Original casts to whatever
    // type is asked for.
    return hook.IsEnabled() ? hook.Original<Fn>() : nullptr;
}

}  // namespace

// Takes the hooks off in the reverse of the client table's order, then the start-up and frame
// hooks. ReleaseAll afterwards may run clean-ups that call Remove on the same hooks again, so
// Remove has to accept a hook that is already off.
VorelixPlugin::~VorelixPlugin() {
    clientDisconnectHook_.Remove();
    clientPutInServerHook_.Remove();
    clientConnectedHook_.Remove();
    clientConnectHook_.Remove();
    steamActivatedHook_.Remove();
    startupHook_.Remove();
    gameFrameHook_.Remove();
    // The group's clean-ups call into the hooks, which are destroyed before the group is:
    // released here, while the hooks still exist.
    hookGroup_.ReleaseAll();
    // Comes last because the detours reach the plug-in through this pointer: it stays set until
    // the hooks are gone.
    WithdrawFromDetours();
}

void VorelixPlugin::PublishForDetours() noexcept {
    // The release store pairs with the acquire load in HookedPlugin: a detour that sees the
    // pointer also sees what the plug-in wrote before publishing it.
    hookedPlugin_.store(this, std::memory_order_release);
}

void VorelixPlugin::WithdrawFromDetours() noexcept {
    VorelixPlugin* expected = this;
    // Clears the pointer only while it still names this plug-in. If another instance has published
    // itself since, the exchange fails and that instance stays in place.
    hookedPlugin_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

VorelixPlugin* VorelixPlugin::HookedPlugin() noexcept {
    return hookedPlugin_.load(std::memory_order_acquire);
}

// Asks the native runtime for a class's virtual table by module and class name. The result is null
// without a runtime, on a non-zero status, or when the call reports success but leaves the table
// unset, so callers need one test only.
void** VorelixPlugin::FindVirtualTable(const char* module, const char* class_name) const noexcept {
    void* runtime = nativeRuntime_.Runtime();
    void* table = nullptr;
    if (runtime == nullptr ||
        sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable, module,
                                       class_name, &table) != 0) {
        return nullptr;
    }
    return static_cast<void**>(table);
}

// Installs one hook and hands its removal to the hook group. A hook that is already installed
// counts as success and keeps its id. Every failure after the install attempt removes the hook
// again, so false never leaves it half registered.
bool VorelixPlugin::InstallSingleHook(const SingleHook& target) {
    if (target.hook.IsInstalled()) {
        return true;
    }
    void* runtime = nativeRuntime_.Runtime();
    // The interface only has to be present; its pointer is not used, since the hook goes on the
    // table found by class name. This exit prints nothing.
    if (runtime == nullptr || engineInterfaces_.Get(target.requiredInterface) == nullptr) {
        return false;
    }
    void** table = FindVirtualTable(target.module, target.className);
    if (table == nullptr) {
        // The runtime reports a status, never a sentence.
        host::Print("[VORELIX] %s hook installation failed: %s vtable unavailable\n",
                    target.hookName, target.className);
        return false;
    }
    // Published before the first hook can call a detour.
    PublishForDetours();
    std::string error;
    if (!target.hook.InstallOnTable(runtime, table, target.slot, target.detour, error)) {
        host::Print("[VORELIX] %s hook installation failed: %s\n", target.hookName, error.c_str());
        target.hook.Remove();
        return false;
    }
    // The clean-up captures the plug-in's own hook through this reference. Capturing target
    // instead would dangle, as it is a temporary of the calling installer.
    engine::NativeHook& hook = target.hook;
    // The id is written through target into the plug-in's own field, where the matching Release
    // method later reads it.
    target.hookId = hookGroup_.Add([&hook] { hook.Remove(); });
    // Zero means the group took no clean-up. The hook would then outlive a group release, so it is
    // removed at once.
    if (target.hookId == 0) {
        hook.Remove();
        return false;
    }
    return true;
}

bool VorelixPlugin::InstallServerStartupHook() {
    static_assert(std::is_same_v<decltype(&StartupServerDetour), sdk::StartupServerFn>);
    return InstallSingleHook(
        {startupHook_, startupHookId_, engine::EngineInterfaceId::kNetworkServerService,
         "StartupServer", "engine2", "CNetworkServerService",
         sdk::network_server_service_slot::kStartupServer, DetourAddress(&StartupServerDetour)});
}

bool VorelixPlugin::InstallGameFrameHook() {
    static_assert(std::is_same_v<decltype(&GameFrameDetour), sdk::GameFrameFn>);
    return InstallSingleHook(
        {gameFrameHook_, gameFrameHookId_, engine::EngineInterfaceId::kServerGameDll, "GameFrame",
         "server", "CSource2Server", dll_slot::kGameFrame, DetourAddress(&GameFrameDetour)});
}

// Installs the five client hooks as one unit: either all are on and share a single group id, or
// all are removed and the result is false.
bool VorelixPlugin::InstallClientLifecycleHook() {
    static_assert(
        std::is_same_v<decltype(&SteamActivatedDetour), sdk::GameServerSteamAPIActivatedFn>);
    static_assert(std::is_same_v<decltype(&ClientConnectDetour), sdk::ClientConnectFn>);
    static_assert(std::is_same_v<decltype(&ClientConnectedDetour), sdk::ClientConnectedFn>);
    static_assert(std::is_same_v<decltype(&HookClientPutInServer), sdk::ClientPutInServerFn>);
    static_assert(std::is_same_v<decltype(&ClientDisconnectDetour), sdk::ClientDisconnectFn>);
    if (steamActivatedHook_.IsInstalled() && clientConnectHook_.IsInstalled() &&
        clientConnectedHook_.IsInstalled() && clientPutInServerHook_.IsInstalled() &&
        clientDisconnectHook_.IsInstalled()) {
        return true;
    }
    void* runtime = nativeRuntime_.Runtime();
    if (runtime == nullptr ||
        engineInterfaces_.Get(engine::EngineInterfaceId::kServerGameDll) == nullptr ||
        engineInterfaces_.Get(engine::EngineInterfaceId::kServerGameClients) == nullptr) {
        return false;
    }
    void** serverTable = FindVirtualTable("server", "CSource2Server");
    void** clientsTable = FindVirtualTable("server", "CSource2GameClients");
    // Only the loss of both tables ends here. If just the clients' table is missing, the first row
    // still installs from the server table, the second row fails, and the loop's failure path
    // removes the first again.
    if (serverTable == nullptr && clientsTable == nullptr) {
        host::Print("[VORELIX] client lifecycle vtable resolution failed.\n");
        return false;
    }
    PublishForDetours();
    struct Row {
        engine::NativeHook& hook;
        void** table;
        std::size_t slot;
        void* detour;
    };
    // The first row uses the server table and the other four the clients' table.
    // RemoveClientLifecycleHooks undoes them in reverse, so a row added here needs its counterpart
    // there and in the installed test above.
    const Row rows[] = {
        {steamActivatedHook_, serverTable, dll_slot::kGameServerSteamAPIActivated,
         DetourAddress(&SteamActivatedDetour)},
        {clientConnectHook_, clientsTable, clients_slot::kClientConnect,
         DetourAddress(&ClientConnectDetour)},
        {clientConnectedHook_, clientsTable, clients_slot::kClientConnected,
         DetourAddress(&ClientConnectedDetour)},
        {clientPutInServerHook_, clientsTable, clients_slot::kClientPutInServer,
         DetourAddress(&HookClientPutInServer)},
        {clientDisconnectHook_, clientsTable, clients_slot::kClientDisconnect,
         DetourAddress(&ClientDisconnectDetour)},
    };
    std::string error;
    for (const Row& row : rows) {
        // A missing table fails here with the hook's own sentence.
        if (!row.hook.InstallOnTable(runtime, row.table, row.slot, row.detour, error)) {
            host::Print("[VORELIX] client lifecycle hook installation failed: %s\n", error.c_str());
            // Removes all five, including rows the loop has not reached, so Remove also has to
            // accept a hook that was never installed.
            RemoveClientLifecycleHooks();
            return false;
        }
    }
    // One clean-up covers all five hooks, so releasing this id takes them off together.
    clientLifecycleHookId_ = hookGroup_.Add([this] { RemoveClientLifecycleHooks(); });
    if (clientLifecycleHookId_ == 0) {
        RemoveClientLifecycleHooks();
        return false;
    }
    return true;
}

void VorelixPlugin::RemoveClientLifecycleHooks() noexcept {
    clientDisconnectHook_.Remove();
    clientPutInServerHook_.Remove();
    clientConnectedHook_.Remove();
    clientConnectHook_.Remove();
    steamActivatedHook_.Remove();
}

// Prefers the group's clean-up and falls back to calling remove directly when the id is zero or
// the group no longer knows it. With id 7 still in the group, Remove(7) succeeds and the direct
// call is skipped; the id then becomes 0, so a second release takes the direct path.
void VorelixPlugin::ReleaseHooks(std::uint64_t& hookId, void (VorelixPlugin::*remove)()) noexcept {
    if (hookId == 0 || !hookGroup_.Remove(hookId)) {
        (this->*remove)();
    }
    hookId = 0;
}

void VorelixPlugin::ReleaseStartupHook() noexcept {
    ReleaseHooks(startupHookId_, &VorelixPlugin::RemoveServerStartupHook);
}

void VorelixPlugin::ReleaseClientLifecycleHooks() noexcept {
    ReleaseHooks(clientLifecycleHookId_, &VorelixPlugin::RemoveClientLifecycleHooks);
}

void VorelixPlugin::ReleaseGameFrameHook() noexcept {
    ReleaseHooks(gameFrameHookId_, &VorelixPlugin::RemoveGameFrameHook);
}

// A member of its own so that ReleaseHooks can take it as a member pointer.
void VorelixPlugin::RemoveServerStartupHook() noexcept {
    startupHook_.Remove();
}

void VorelixPlugin::RemoveGameFrameHook() noexcept {
    gameFrameHook_.Remove();
}

// The game's frame runs first and the plug-in's stages follow it. OnGameFrame runs even when the
// hook cannot be called through.
void VorelixPlugin::GameFrameDetour(void* self, bool simulating, bool first_tick, bool last_tick) {
    VorelixPlugin* plugin = HookedPlugin();
    if (const auto original = CallThrough<sdk::GameFrameFn>(plugin->gameFrameHook_)) {
        original(self, simulating, first_tick, last_tick);
    }
    plugin->OnGameFrame(simulating, first_tick, last_tick);
}

void VorelixPlugin::StartupServerDetour(void* self, const void* configuration, void* world_session,
                                        const char* map_name) {
    VorelixPlugin* plugin = HookedPlugin();
    if (const auto original = CallThrough<sdk::StartupServerFn>(plugin->startupHook_)) {
        original(self, configuration, world_session, map_name);
    }
    std::string error;
    // Refreshed after the game's start-up call has returned, so the lookup meets the state which
    // that call left. A failure is only logged, and an empty error gets a fallback text.
    if (!plugin->entitySystem_.Refresh(error)) {
        host::Print("[VORELIX] GameEntitySystem startup refresh failed: %s\n",
                    error.empty() ? "unknown compatibility error" : error.c_str());
    }
}

void VorelixPlugin::SteamActivatedDetour(void* self) {
    VorelixPlugin* plugin = HookedPlugin();
    // The Steam auth-ticket callback of the PlayerService is registered again here first, with
    // the PlayerService.
    if (const auto original =
            CallThrough<sdk::GameServerSteamAPIActivatedFn>(plugin->steamActivatedHook_)) {
        original(self);
    }
}

bool VorelixPlugin::ClientConnectDetour(void* self, std::int32_t slot, const char* name,
                                        std::uint64_t steam_id, const char* network_id, bool unused,
                                        void* reject_reason) {
    VorelixPlugin* plugin = HookedPlugin();
    // PlayerService::BeginSession comes here first, with the PlayerService.
    if (const auto original = CallThrough<sdk::ClientConnectFn>(plugin->clientConnectHook_)) {
        // The game's verdict is returned unchanged. Without a callable original the result is
        // false and reject_reason stays unwritten.
        return original(self, slot, name, steam_id, network_id, unused, reject_reason);
    }
    return false;
}

void VorelixPlugin::ClientConnectedDetour(void* self, std::int32_t slot, const char* name,
                                          std::uint64_t steam_id, const char* network_id,
                                          const char* address, bool fake_player) {
    VorelixPlugin* plugin = HookedPlugin();
    // The bot session and the auth-validated mark of the PlayerService come here first, with
    // the PlayerService.
    if (const auto original = CallThrough<sdk::ClientConnectedFn>(plugin->clientConnectedHook_)) {
        original(self, slot, name, steam_id, network_id, address, fake_player);
    }
}

void VorelixPlugin::HookClientPutInServer(void* self, std::int32_t slot, const char* name,
                                          sdk::ClientKind kind, std::uint64_t steam_id) {
    VorelixPlugin* plugin = HookedPlugin();
    if (const auto original =
            CallThrough<sdk::ClientPutInServerFn>(plugin->clientPutInServerHook_)) {
        original(self, slot, name, kind, steam_id);
    }
    // The player's registration with the PlayerService, the active module's notice, the
    // training-menu welcome and notice, and the menu-input refresh come here, with their owners.
}

void VorelixPlugin::ClientDisconnectDetour(void* self, std::int32_t slot, std::int32_t reason,
                                           const char* name, std::uint64_t steam_id,
                                           const char* network_id) {
    VorelixPlugin* plugin = HookedPlugin();
    if (const auto original = CallThrough<sdk::ClientDisconnectFn>(plugin->clientDisconnectHook_)) {
        original(self, slot, reason, name, steam_id, network_id);
    }
    // The player's identity, the equipment panel, the slot's menu records, the active module's
    // and the usage tracker's notices, and the end of the player's session come here, with their
    // owners.
    host::Print("[VORELIX] client disconnected slot=%d reason=%d menuBinding=cleared\n", slot,
                reason);
}

}  // namespace vorelix::plugin
