#pragma once
// GameEventService: the game server's events, typed, for the rest of the system.
//
// Two ways to receive an event:
// - FireEvent subscriptions: the service hooks the game-event manager's FireEvent. When the game
//   fires an event whose name a subscription asked for, the service duplicates the event, lets
//   the game fire it (its own listeners included), then calls the matching subscribers in
//   subscription order with the duplicate, and frees it. Subscribers see the event after the
//   game and cannot change it; the game's result is returned unchanged. An event nobody
//   subscribed to costs one name comparison per list entry: no duplicate, no key reads.
// - Listener subscriptions (SubscribeOwned): a GameEventListener registered with the manager,
//   called inside the game's own broadcast with the game's event.
//
// Install resolves the manager from server.dll's audited global and hooks FireEvent; it records
// a status (GameEventServiceStatus) and the install fields the compatibility audit report reads.
//
// Subscriptions return the group's id (HookGroup::Add), 0 on failure; a failure leaves no trace
// (the owner keep-alive dropped, any listener registration removed again). They are cancelled
// through their group: cancelling disarms at once, so a subscription cancelled during a dispatch
// is not called afterwards; one added during a dispatch is not called for that event. Disarmed
// entries leave the list at the next subscription or at the end of the outermost dispatch that
// met them, never under a walk.
//
// Game thread only: installation, subscription, dispatch (inside the game's FireEvent) and
// shutdown, checked in debug builds from Install to Shutdown, which lets go so the next Load may
// come from another thread (the status reads are left unchecked). The hook body finds its service
// through one process-wide pointer, published with a release store before the hook is installed and
// withdrawn by compare-and-exchange when the hook is removed, so a removal never clears a newer
// service's pointer. Nothing here throws.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hooks/native_hook.h"
#include "engine/server/engine_interfaces.h"
#include "events/fire_event_subscription.h"
#include "events/game_event_kind.h"
#include "events/game_event_listener.h"
#include "events/game_event_readers.h"
#include "events/typed_event_handler.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "sdk/game_abi.h"

namespace vorelix::events {

// 0 ready; 1 server module not found or not the descriptor's; 4 pattern invalid; 5 pattern not
// matched exactly once; 6 RIP-relative target unusable; 7 manager's virtual table rejected;
// 8 FireEvent hook not installed. No other values.
using GameEventServiceStatus = std::uint8_t;

namespace game_event_status {
inline constexpr GameEventServiceStatus kReady = 0;
inline constexpr GameEventServiceStatus kModule = 1;
inline constexpr GameEventServiceStatus kPatternInvalid = 4;
inline constexpr GameEventServiceStatus kPatternCount = 5;
inline constexpr GameEventServiceStatus kTarget = 6;
inline constexpr GameEventServiceStatus kVtable = 7;
inline constexpr GameEventServiceStatus kHook = 8;
}  // namespace game_event_status

class GameEventService {
  public:
    GameEventService() = default;
    GameEventService(const GameEventService&) = delete;
    GameEventService& operator=(const GameEventService&) = delete;
    // Removes the hook and frees the list.
    ~GameEventService();

    // Shutdown, then resolves the manager through the "core.game_event_manager.global"
    // descriptor of server.dll (the module holding `interfaces`' server code anchor) and hooks
    // slot 7 of its virtual table through `native_runtime` ("S2BINLIB004", null when the
    // sibling runtime is not loaded). False with the status set and one sentence in `error`.
    bool Install(const engine::EngineInterfaces& interfaces, void* native_runtime,
                 std::string& error) noexcept;

    // (group, name, callback, user, owner): see above. Requires an installed hook, a non-empty
    // name and a callback; the manager also gets a do-nothing server-side listener for the name.
    std::uint64_t SubscribeFireEvent(hooks::HookGroup& group, std::string_view event_name,
                                     GameEventCallback callback, void* user,
                                     std::shared_ptr<void> owner = {}) noexcept;
    // A listener subscription: `callback` runs inside the game's broadcast with its own event.
    // Needs a resolved manager only.
    std::uint64_t SubscribeOwned(hooks::HookGroup& group, std::string_view event_name,
                                 GameEventCallback callback, void* user) noexcept;

    std::uint64_t SubscribePlayerSpawn(hooks::HookGroup& group,
                                       TypedEventCallback<PlayerSpawnEvent> callback,
                                       void* user) noexcept;
    std::uint64_t SubscribePlayerTeam(hooks::HookGroup& group,
                                      TypedEventCallback<PlayerTeamEvent> callback,
                                      void* user) noexcept;
    std::uint64_t SubscribePlayerDeath(hooks::HookGroup& group,
                                       TypedEventCallback<PlayerDeathEvent> callback,
                                       void* user) noexcept;
    std::uint64_t SubscribePlayerHurt(hooks::HookGroup& group,
                                      TypedEventCallback<PlayerHurtEvent> callback,
                                      void* user) noexcept;
    std::uint64_t SubscribePlayerBlind(hooks::HookGroup& group,
                                       TypedEventCallback<PlayerBlindEvent> callback,
                                       void* user) noexcept;
    std::uint64_t SubscribeMolotovDetonate(hooks::HookGroup& group,
                                           TypedEventCallback<PositionEvent> callback,
                                           void* user) noexcept;
    std::uint64_t SubscribeBulletImpact(hooks::HookGroup& group,
                                        TypedEventCallback<PositionEvent> callback,
                                        void* user) noexcept;
    std::uint64_t SubscribeWeaponFire(hooks::HookGroup& group,
                                      TypedEventCallback<WeaponFireEvent> callback,
                                      void* user) noexcept;

    // Removes the FireEvent hook and withdraws the published pointer if it is this service's.
    void RemoveFireEventHook() noexcept;
    // RemoveFireEventHook, disarms every live subscription and clears manager, status, install
    // fields and the list. Listener registrations stay with the manager until their groups
    // release them (a FireEvent subscription's does nothing); SubscribeOwned is untouched.
    void Shutdown() noexcept;

    // The resolved manager, null when none.
    void* Manager() const noexcept { return manager_; }
    GameEventServiceStatus Status() const noexcept { return status_; }
    // The install fields the compatibility audit report reads.
    bool AuditedBuild() const noexcept { return auditedBuild_; }
    std::uint64_t PatternMatchCount() const noexcept { return patternMatchCount_; }
    bool ManagerResolved() const noexcept { return managerResolved_; }
    bool HookInstalled() const noexcept { return hookInstalled_; }
    // The game's own FireEvent (the hook's call-through), null unless installed.
    void* FireEventCallThrough() const noexcept { return fireEventHook_.CallThrough(); }

    // The hook body, in the game convention: (manager, event, don't-broadcast) -> bool.
    static bool VORELIX_GAME_CALL OnFireEvent(void* manager, void* event,
                                              bool dont_broadcast) noexcept;

  private:
    bool Fail(GameEventServiceStatus status, std::string_view sentence,
              std::string& error) noexcept;
    // Removes every entry that is gone or disarmed, keeping order; deferred while a dispatch
    // walks the list.
    void PruneSubscriptions() noexcept;
    // Calls every live, armed subscription of `name` with `duplicate`.
    void Dispatch(void* duplicate) noexcept;
    bool HasArmedSubscription(std::string_view name) const noexcept;
    template <class Event>
    std::uint64_t SubscribeTyped(hooks::HookGroup& group, GameEventKind kind,
                                 GameEventCallback adapter, TypedEventCallback<Event> callback,
                                 void* user) noexcept;

    void* manager_ = nullptr;
    GameEventServiceStatus status_ = game_event_status::kReady;
    bool auditedBuild_ = false;
    std::uint64_t patternMatchCount_ = 0;
    bool managerResolved_ = false;
    bool hookInstalled_ = false;
    // A weak reference with the subscription's address: while the reference has not expired the
    // address is the live subscription (only the game thread drops the last strong reference),
    // so the match check before the game's FireEvent reads it without taking a reference.
    struct Entry {
        std::weak_ptr<FireEventSubscription> weak;
        const FireEventSubscription* subscription = nullptr;
    };
    std::vector<Entry> subscriptions_;
    // Dispatches running now (a subscriber may fire another event); prunes wait for 0.
    int walkDepth_ = 0;
    bool pruneDeferred_ = false;
    engine::NativeHook fireEventHook_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::events
