#pragma once
// ServerHooks: the plug-in's seven native hooks on the game's entry points, each on one slot of
// a virtual table that the native runtime finds by module and class name, in three sets:
//   start-up    INetworkServerService::StartupServer (engine2, CNetworkServerService);
//   GameFrame   IServerGameDLL::GameFrame (server, CSource2Server);
//   client set  the Steam activation notice (CSource2Server), ClientConnect, ClientConnected,
//               ClientPutInServer and ClientDisconnect (server, CSource2GameClients).
// A set is installed whole or not at all; it then holds one registration in the owner's hook
// group, whose release removes the set. Every detour calls the game's function through its hook
// and the ServerHookTarget on the side of it that the target's header gives.
//
// Teardown has one path: Release removes the start-up hook, the client set last to first and
// GameFrame, then withdraws the detours' pointer; the destructor calls it. ReleaseStartup takes
// the start-up hook alone, earlier. A set whose registration the group or the registry released
// first is already gone; Release leaves it so.
//
// The detours find their part through one process-wide pointer, published (release) before the
// first hook is installed and withdrawn (only by the part that published it) after the last one
// is removed; so one ServerHooks holds hooks at a time.
//
// Threads: installation and release on the game thread (checked in debug builds; a whole Release
// lets the next installation bind again); the detours run on the thread the engine calls the
// hooked function on. The group and the target must outlive the part. Failures print their line
// through the console function and return false, keeping the whole failure as LastFailure();
// nothing throws.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/hooks/native_hook.h"
#include "engine/server/engine_interfaces.h"
#include "plugin/hooks/server_hook_target.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/printf_format.h"
#include "runtime/status.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"

namespace vorelix::plugin {

class ServerHooks {
  public:
    typedef void (*Printf)(const char* format, ...) VORELIX_PRINTF_FORMAT(1, 2);

    ServerHooks(hooks::HookGroup& group, ServerHookTarget& target, Printf print) noexcept
        : group_(group), target_(target), print_(print) {}
    // Nothing else uses a part that is being destroyed: whichever thread does it may release.
    ~ServerHooks() {
        gameThread_.Unbind();
        Release();
    }
    ServerHooks(const ServerHooks&) = delete;
    ServerHooks& operator=(const ServerHooks&) = delete;

    // Each installs its set on the tables that `runtime` (the "S2BINLIB004" interface) finds;
    // true at once when the set is in place. False without a line when `runtime` or an interface
    // the set hooks is missing; otherwise false after the set's failure line:
    //   "[VORELIX] StartupServer hook installation failed: ..." / "[VORELIX] GameFrame hook
    //   installation failed: ...": "<class> vtable unavailable" or the hook's sentence;
    //   "[VORELIX] client lifecycle vtable resolution failed." when neither table is found,
    //   "[VORELIX] client lifecycle hook installation failed: <the hook's sentence>".
    // A failed set leaves none of its hooks installed.
    bool InstallStartup(const engine::EngineInterfaces& interfaces, void* runtime);
    bool InstallGameFrame(const engine::EngineInterfaces& interfaces, void* runtime);
    bool InstallClientLifecycle(const engine::EngineInterfaces& interfaces, void* runtime);

    // The start-up hook alone.
    void ReleaseStartup() noexcept;
    // Every hook: start-up, the client set last to first, GameFrame; then the detours' pointer.
    void Release() noexcept;

    // Why the last installation failed, for tests and diagnostics, with the set's name as its
    // context: a table the native runtime refused (its return code, behind the "<class> vtable
    // unavailable" sentence), the hook's own failure, a missing runtime or interface, or the
    // group's refusal. Success after an installation that succeeded.
    const runtime::Status& LastFailure() const noexcept { return lastFailure_; }

    bool IsGameFrameInstalled() const noexcept { return gameFrameHook_.IsInstalled(); }
    // Hooks in place, of the seven.
    std::size_t InstalledCount() const noexcept;

  private:
    // A set of one hook.
    struct SingleHook {
        engine::NativeHook& hook;
        hooks::HookGroupRegistration& registration;
        engine::EngineInterfaceId requiredInterface;
        const char* hookName;  // as the failure line names it
        const char* module;
        const char* className;
        std::size_t slot;
        void* detour;
        void (ServerHooks::*remove)() noexcept;
    };
    bool InstallSingle(const SingleHook& target, const engine::EngineInterfaces& interfaces,
                       void* runtime);
    // Keeps `status` as the last failure, in the context of `set`; false.
    bool Fail(runtime::Status status, const char* set) noexcept;
    // A set's removal, run by its registration's release or directly by ReleaseSet.
    void RemoveStartup() noexcept;
    void RemoveGameFrame() noexcept;
    void RemoveClientLifecycle() noexcept;
    // Through the registration's release when the group still holds it, then directly for a
    // set that has none (a refused registration, a half-installed set).
    void ReleaseSet(hooks::HookGroupRegistration& registration,
                    void (ServerHooks::*remove)() noexcept) noexcept;
    void Publish() noexcept;
    void Withdraw() noexcept;
    static ServerHooks* Published() noexcept;

    static VORELIX_GAME_CALL void GameFrameDetour(void* self, bool simulating, bool first_tick,
                                                  bool last_tick);
    static VORELIX_GAME_CALL void StartupServerDetour(void* self, const void* configuration,
                                                      void* world_session, const char* map_name);
    static VORELIX_GAME_CALL void SteamActivatedDetour(void* self);
    static VORELIX_GAME_CALL bool ClientConnectDetour(void* self, std::int32_t slot,
                                                      const char* name, std::uint64_t steam_id,
                                                      const char* network_id, bool unused,
                                                      void* reject_reason);
    static VORELIX_GAME_CALL void ClientConnectedDetour(void* self, std::int32_t slot,
                                                        const char* name, std::uint64_t steam_id,
                                                        const char* network_id, const char* address,
                                                        bool fake_player);
    static VORELIX_GAME_CALL void ClientPutInServerDetour(void* self, std::int32_t slot,
                                                          const char* name, sdk::ClientKind kind,
                                                          std::uint64_t steam_id);
    static VORELIX_GAME_CALL void ClientDisconnectDetour(void* self, std::int32_t slot,
                                                         std::int32_t reason, const char* name,
                                                         std::uint64_t steam_id,
                                                         const char* network_id);

    static inline std::atomic<ServerHooks*> published_{nullptr};

    hooks::HookGroup& group_;
    ServerHookTarget& target_;
    Printf print_;
    engine::NativeHook gameFrameHook_;
    engine::NativeHook startupHook_;
    engine::NativeHook steamActivatedHook_;
    engine::NativeHook clientConnectHook_;
    engine::NativeHook clientConnectedHook_;
    engine::NativeHook clientPutInServerHook_;
    engine::NativeHook clientDisconnectHook_;
    // Declared after the hooks: destroyed first, while the hooks their releases remove exist.
    hooks::HookGroupRegistration gameFrameRegistration_;
    hooks::HookGroupRegistration startupRegistration_;
    hooks::HookGroupRegistration clientLifecycleRegistration_;
    runtime::Status lastFailure_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::plugin
