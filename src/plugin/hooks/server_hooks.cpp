#include "plugin/hooks/server_hooks.h"

#include <string>
#include <type_traits>

#include "sdk/native_runtime.h"

namespace vorelix::plugin {
namespace {

namespace dll_slot = sdk::server_game_dll_slot;
namespace clients_slot = sdk::server_game_clients_slot;

// The client set's name in its failure's context.
constexpr const char* kClientSet = "client lifecycle";

template <class Fn>
void* DetourAddress(Fn detour) noexcept {
    return reinterpret_cast<void*>(detour);
}

// The hooked function, when its hook may be called through.
template <class Fn>
Fn CallThrough(const engine::NativeHook& hook) noexcept {
    return hook.IsEnabled() ? hook.Original<Fn>() : nullptr;
}

// The class's virtual table in `module` into `table` (null on failure). The runtime reports a
// status number, never a sentence: a refusal keeps that number as the code behind the
// "<class> vtable unavailable" sentence the failure line prints.
runtime::Status FindVirtualTable(void* runtime, const char* module, const char* class_name,
                                 void**& table) noexcept {
    table = nullptr;
    const std::string sentence = std::string(class_name) + " vtable unavailable";
    if (runtime == nullptr) {
        return runtime::Status(runtime::StatusKind::kUnavailable, sentence)
            .AddContext("no native runtime");
    }
    void* found = nullptr;
    const auto code = sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable,
                                                     module, class_name, &found);
    if (code != 0) {
        return runtime::Status(runtime::StatusKind::kRefused, sentence).WithCode(code);
    }
    if (found == nullptr) {
        return runtime::Status(runtime::StatusKind::kUnavailable, sentence).WithCode(0);
    }
    table = static_cast<void**>(found);
    return {};
}

}  // namespace

void ServerHooks::Publish() noexcept {
    published_.store(this, std::memory_order_release);
}

void ServerHooks::Withdraw() noexcept {
    ServerHooks* expected = this;
    published_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

ServerHooks* ServerHooks::Published() noexcept {
    return published_.load(std::memory_order_acquire);
}

std::size_t ServerHooks::InstalledCount() const noexcept {
    std::size_t count = 0;
    for (const engine::NativeHook* hook :
         {&gameFrameHook_, &startupHook_, &steamActivatedHook_, &clientConnectHook_,
          &clientConnectedHook_, &clientPutInServerHook_, &clientDisconnectHook_}) {
        count += hook->IsInstalled() ? 1 : 0;
    }
    return count;
}

bool ServerHooks::Fail(runtime::Status status, const char* set) noexcept {
    lastFailure_ = std::move(status);
    lastFailure_.AddContext(set);
    return false;
}

bool ServerHooks::InstallSingle(const SingleHook& target,
                                const engine::EngineInterfaces& interfaces, void* runtime) {
    gameThread_.Check("ServerHooks");
    lastFailure_ = {};
    if (target.hook.IsInstalled()) {
        return true;
    }
    if (runtime == nullptr || interfaces.Get(target.requiredInterface) == nullptr) {
        return Fail(runtime::Status(runtime::StatusKind::kUnavailable,
                                    "the native runtime or an interface the set hooks is missing"),
                    target.hookName);
    }
    void** table = nullptr;
    if (runtime::Status found = FindVirtualTable(runtime, target.module, target.className, table);
        !found) {
        print_("[VORELIX] %s hook installation failed: %s vtable unavailable\n", target.hookName,
               target.className);
        return Fail(std::move(found), target.hookName);
    }
    // Published before the first hook can call a detour.
    Publish();
    std::string error;
    if (!target.hook.InstallOnTable(runtime, table, target.slot, target.detour, error)) {
        print_("[VORELIX] %s hook installation failed: %s\n", target.hookName, error.c_str());
        runtime::Status failure = target.hook.LastFailure();
        ReleaseSet(target.registration, target.remove);
        return Fail(std::move(failure), target.hookName);
    }
    target.registration = group_.AddHeld([this, remove = target.remove] { (this->*remove)(); });
    if (target.registration.Empty()) {
        ReleaseSet(target.registration, target.remove);
        return Fail(runtime::Status(runtime::StatusKind::kRefused,
                                    "the hook group refused the registration"),
                    target.hookName);
    }
    return true;
}

bool ServerHooks::InstallStartup(const engine::EngineInterfaces& interfaces, void* runtime) {
    static_assert(std::is_same_v<decltype(&StartupServerDetour), sdk::StartupServerFn>);
    return InstallSingle(
        {startupHook_, startupRegistration_, engine::EngineInterfaceId::kNetworkServerService,
         "StartupServer", "engine2", "CNetworkServerService",
         sdk::network_server_service_slot::kStartupServer, DetourAddress(&StartupServerDetour),
         &ServerHooks::RemoveStartup},
        interfaces, runtime);
}

bool ServerHooks::InstallGameFrame(const engine::EngineInterfaces& interfaces, void* runtime) {
    static_assert(std::is_same_v<decltype(&GameFrameDetour), sdk::GameFrameFn>);
    return InstallSingle(
        {gameFrameHook_, gameFrameRegistration_, engine::EngineInterfaceId::kServerGameDll,
         "GameFrame", "server", "CSource2Server", dll_slot::kGameFrame,
         DetourAddress(&GameFrameDetour), &ServerHooks::RemoveGameFrame},
        interfaces, runtime);
}

bool ServerHooks::InstallClientLifecycle(const engine::EngineInterfaces& interfaces,
                                         void* runtime) {
    static_assert(
        std::is_same_v<decltype(&SteamActivatedDetour), sdk::GameServerSteamAPIActivatedFn>);
    static_assert(std::is_same_v<decltype(&ClientConnectDetour), sdk::ClientConnectFn>);
    static_assert(std::is_same_v<decltype(&ClientConnectedDetour), sdk::ClientConnectedFn>);
    static_assert(std::is_same_v<decltype(&ClientPutInServerDetour), sdk::ClientPutInServerFn>);
    static_assert(std::is_same_v<decltype(&ClientDisconnectDetour), sdk::ClientDisconnectFn>);
    gameThread_.Check("ServerHooks");
    lastFailure_ = {};
    if (steamActivatedHook_.IsInstalled() && clientConnectHook_.IsInstalled() &&
        clientConnectedHook_.IsInstalled() && clientPutInServerHook_.IsInstalled() &&
        clientDisconnectHook_.IsInstalled()) {
        return true;
    }
    if (runtime == nullptr ||
        interfaces.Get(engine::EngineInterfaceId::kServerGameDll) == nullptr ||
        interfaces.Get(engine::EngineInterfaceId::kServerGameClients) == nullptr) {
        return Fail(runtime::Status(runtime::StatusKind::kUnavailable,
                                    "the native runtime or an interface the set hooks is missing"),
                    kClientSet);
    }
    void** serverTable = nullptr;
    void** clientsTable = nullptr;
    runtime::Status serverFound =
        FindVirtualTable(runtime, "server", "CSource2Server", serverTable);
    runtime::Status clientsFound =
        FindVirtualTable(runtime, "server", "CSource2GameClients", clientsTable);
    if (!serverFound && !clientsFound) {
        print_("[VORELIX] client lifecycle vtable resolution failed.\n");
        // The first table the set needs speaks for both.
        return Fail(std::move(serverFound), kClientSet);
    }
    Publish();
    struct Row {
        engine::NativeHook& hook;
        void** table;
        std::size_t slot;
        void* detour;
    };
    const Row rows[] = {
        {steamActivatedHook_, serverTable, dll_slot::kGameServerSteamAPIActivated,
         DetourAddress(&SteamActivatedDetour)},
        {clientConnectHook_, clientsTable, clients_slot::kClientConnect,
         DetourAddress(&ClientConnectDetour)},
        {clientConnectedHook_, clientsTable, clients_slot::kClientConnected,
         DetourAddress(&ClientConnectedDetour)},
        {clientPutInServerHook_, clientsTable, clients_slot::kClientPutInServer,
         DetourAddress(&ClientPutInServerDetour)},
        {clientDisconnectHook_, clientsTable, clients_slot::kClientDisconnect,
         DetourAddress(&ClientDisconnectDetour)},
    };
    std::string error;
    for (const Row& row : rows) {
        // A missing table fails here with the hook's own sentence.
        if (!row.hook.InstallOnTable(runtime, row.table, row.slot, row.detour, error)) {
            print_("[VORELIX] client lifecycle hook installation failed: %s\n", error.c_str());
            runtime::Status failure = row.hook.LastFailure();
            ReleaseSet(clientLifecycleRegistration_, &ServerHooks::RemoveClientLifecycle);
            return Fail(std::move(failure), kClientSet);
        }
    }
    clientLifecycleRegistration_ = group_.AddHeld([this] { RemoveClientLifecycle(); });
    if (clientLifecycleRegistration_.Empty()) {
        ReleaseSet(clientLifecycleRegistration_, &ServerHooks::RemoveClientLifecycle);
        return Fail(runtime::Status(runtime::StatusKind::kRefused,
                                    "the hook group refused the registration"),
                    kClientSet);
    }
    return true;
}

void ServerHooks::RemoveStartup() noexcept {
    startupHook_.Remove();
}

void ServerHooks::RemoveGameFrame() noexcept {
    gameFrameHook_.Remove();
}

void ServerHooks::RemoveClientLifecycle() noexcept {
    clientDisconnectHook_.Remove();
    clientPutInServerHook_.Remove();
    clientConnectedHook_.Remove();
    clientConnectHook_.Remove();
    steamActivatedHook_.Remove();
}

void ServerHooks::ReleaseSet(hooks::HookGroupRegistration& registration,
                             void (ServerHooks::*remove)() noexcept) noexcept {
    registration.Reset();
    (this->*remove)();
}

void ServerHooks::ReleaseStartup() noexcept {
    gameThread_.Check("ServerHooks");
    ReleaseSet(startupRegistration_, &ServerHooks::RemoveStartup);
}

void ServerHooks::Release() noexcept {
    gameThread_.Check("ServerHooks");
    ReleaseStartup();
    ReleaseSet(clientLifecycleRegistration_, &ServerHooks::RemoveClientLifecycle);
    ReleaseSet(gameFrameRegistration_, &ServerHooks::RemoveGameFrame);
    Withdraw();
    // Nothing is left: the next installation may come from the thread of another Load.
    gameThread_.Unbind();
}

void ServerHooks::GameFrameDetour(void* self, bool simulating, bool first_tick, bool last_tick) {
    ServerHooks* hooks = Published();
    if (const auto original = CallThrough<sdk::GameFrameFn>(hooks->gameFrameHook_)) {
        original(self, simulating, first_tick, last_tick);
    }
    hooks->target_.OnGameFrame(simulating, first_tick, last_tick);
}

void ServerHooks::StartupServerDetour(void* self, const void* configuration, void* world_session,
                                      const char* map_name) {
    ServerHooks* hooks = Published();
    if (const auto original = CallThrough<sdk::StartupServerFn>(hooks->startupHook_)) {
        original(self, configuration, world_session, map_name);
    }
    hooks->target_.OnStartupServer();
}

void ServerHooks::SteamActivatedDetour(void* self) {
    ServerHooks* hooks = Published();
    hooks->target_.OnSteamActivated();
    if (const auto original =
            CallThrough<sdk::GameServerSteamAPIActivatedFn>(hooks->steamActivatedHook_)) {
        original(self);
    }
}

bool ServerHooks::ClientConnectDetour(void* self, std::int32_t slot, const char* name,
                                      std::uint64_t steam_id, const char* network_id, bool unused,
                                      void* reject_reason) {
    ServerHooks* hooks = Published();
    hooks->target_.OnClientConnect(slot, name, steam_id);
    if (const auto original = CallThrough<sdk::ClientConnectFn>(hooks->clientConnectHook_)) {
        return original(self, slot, name, steam_id, network_id, unused, reject_reason);
    }
    return false;
}

void ServerHooks::ClientConnectedDetour(void* self, std::int32_t slot, const char* name,
                                        std::uint64_t steam_id, const char* network_id,
                                        const char* address, bool fake_player) {
    ServerHooks* hooks = Published();
    hooks->target_.OnClientConnected(slot, name, steam_id, fake_player);
    if (const auto original = CallThrough<sdk::ClientConnectedFn>(hooks->clientConnectedHook_)) {
        original(self, slot, name, steam_id, network_id, address, fake_player);
    }
}

void ServerHooks::ClientPutInServerDetour(void* self, std::int32_t slot, const char* name,
                                          sdk::ClientKind kind, std::uint64_t steam_id) {
    ServerHooks* hooks = Published();
    if (const auto original =
            CallThrough<sdk::ClientPutInServerFn>(hooks->clientPutInServerHook_)) {
        original(self, slot, name, kind, steam_id);
    }
    hooks->target_.OnClientPutInServer(slot, name, kind, steam_id);
}

void ServerHooks::ClientDisconnectDetour(void* self, std::int32_t slot, std::int32_t reason,
                                         const char* name, std::uint64_t steam_id,
                                         const char* network_id) {
    ServerHooks* hooks = Published();
    if (const auto original = CallThrough<sdk::ClientDisconnectFn>(hooks->clientDisconnectHook_)) {
        original(self, slot, reason, name, steam_id, network_id);
    }
    hooks->target_.OnClientDisconnect(slot, reason, name, steam_id);
}

}  // namespace vorelix::plugin
