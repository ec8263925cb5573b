#pragma once
// EntityOutputService: every entity output the map fires, seen before the game handles it.
//
// Prepare puts an inline hook on server.dll's FireOutputInternal (the audited pattern
// "server.CEntityIOOutput.FireOutputInternal", capability core.entity_output). For each fired
// output the hook body hands an EntityOutputEvent to every matching subscription, in
// subscription order, then calls the game's function with the same arguments: subscribers only
// observe, they never change or suppress an output. A subscription names a designer name and an
// output name, each "*" for any or compared with ASCII letters folded (same length, equal bytes
// after folding); both are trimmed of bytes up to 32 first. An output without a caller matches
// designer "*" only; an output without a usable name (no object, description or name, or an
// empty one) is counted invalid and reaches no subscriber, but still reaches the game.
//
// Subscriptions return their group's id (HookGroup::Add), 0 when refused (not installed, a name
// empty after trimming, no callback); a refusal drops the keep-alive. They end with their group
// entry (release, removal by id, owner reset) or Uninstall: an ended subscription is not called
// again, even during the dispatch that ended it, and leaves the list at the next subscription or
// at the end of the outermost dispatch that met it. One added during a dispatch is first called
// for the next output. Nothing is allocated while dispatching.
//
// The call through the trampoline holds the call lock (HookCallLock): calls share it and a
// thread in a call enters again, so an output whose handling fires the next output on the same
// thread (a chained output) goes through the hook again; installing and removing hold it alone.
// Should the hook be gone by the time a call holds the lock, the call goes to the function's
// own entry, whose bytes are the game's again.
//
// Threads: Prepare, Subscribe, PruneSubscriptions and Uninstall on the game thread; the hook
// body on the thread that fires outputs (the game thread). The hook body finds its service
// through one process-wide pointer, published before the hook is enabled and withdrawn (only if
// it is this service's) before the hook goes. Nothing here throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/hooks/native_hook.h"
#include "engine/pe/module_image.h"
#include "entities/entity_output_subscription.h"
#include "entities/hook_call_lock.h"
#include "runtime/hook_group.h"
#include "sdk/game_abi.h"

namespace vorelix::entities {

// 0 installed; 1 server library not found or not "server.dll"; 4 pattern invalid; 5 pattern
// matched another number of times than expected; 6 target not executable; 7 hook not created or
// not enabled.
using EntityOutputServiceStatus = std::uint8_t;

namespace entity_output_status {
inline constexpr EntityOutputServiceStatus kInstalled = 0;
inline constexpr EntityOutputServiceStatus kModule = 1;
inline constexpr EntityOutputServiceStatus kPatternInvalid = 4;
inline constexpr EntityOutputServiceStatus kPatternCount = 5;
inline constexpr EntityOutputServiceStatus kTarget = 6;
inline constexpr EntityOutputServiceStatus kHook = 7;
}  // namespace entity_output_status

class EntityOutputService {
  public:
    EntityOutputService() = default;
    EntityOutputService(const EntityOutputService&) = delete;
    EntityOutputService& operator=(const EntityOutputService&) = delete;
    // Uninstall, then the hook object goes.
    ~EntityOutputService();

    // Uninstall, then hooks FireOutputInternal in the library that holds `server_code_anchor`
    // (an address inside IServerGameDLL's code), which must be "server.dll". `entity_system` is
    // kept for the owner's use. False with the status set and one sentence in `error`.
    bool Prepare(const void* server_code_anchor, EntitySystem* entity_system,
                 std::uint32_t game_thread_id, std::string& error) noexcept;

    // (group, designer name, output name, callback, context, keep-alive): see above.
    std::uint64_t Subscribe(hooks::HookGroup& group, std::string_view designer_name,
                            std::string_view output_name, EntityOutputCallback callback,
                            void* context, std::shared_ptr<void> keep_alive = {}) noexcept;
    // Drops ended entries, keeping the order of the rest; deferred while a dispatch walks.
    void PruneSubscriptions() noexcept;
    // Removes the hook, ends every subscription and clears every field.
    void Uninstall() noexcept;

    EntityOutputServiceStatus Status() const noexcept { return status_; }
    bool Installed() const noexcept { return installed_; }
    bool Resolved() const noexcept { return resolved_; }
    bool ServerLibraryLocated() const noexcept { return serverLibraryLocated_; }
    bool BuildDigestMatched() const noexcept { return buildDigestMatched_; }
    bool PatternValid() const noexcept { return patternValid_; }
    std::uint64_t PatternMatchCount() const noexcept { return patternMatchCount_; }
    std::uint64_t PatternOffset() const noexcept { return patternOffset_; }
    // The hooked FireOutputInternal, null unless resolved.
    void* FireOutputAddress() const noexcept { return fireOutput_; }
    // The game's own FireOutputInternal (the hook's call-through), null unless installed.
    void* FireOutputCallThrough() const noexcept { return hook_.CallThrough(); }
    EntitySystem* Entities() const noexcept { return entitySystem_; }
    std::uint32_t GameThreadId() const noexcept { return gameThreadId_; }
    std::size_t SubscriptionCount() const noexcept { return subscriptions_.size(); }
    std::uint64_t OutputsObserved() const noexcept { return outputsObserved_; }
    std::uint64_t CallbacksDelivered() const noexcept { return callbacksDelivered_; }
    std::uint64_t InvalidOutputs() const noexcept { return invalidOutputs_; }

    // The hook body, in the game convention.
    static void VORELIX_GAME_CALL OnFireOutput(void* output, void* activator, void* caller,
                                               const void* value, float delay,
                                               void* extra) noexcept;

  private:
    bool Fail(EntityOutputServiceStatus status, std::string_view sentence,
              std::string& error) noexcept;
    void Dispatch(void* output, void* activator, void* caller, const void* value, float delay,
                  void* extra) noexcept;
    void CallGame(void* output, void* activator, void* caller, const void* value, float delay,
                  void* extra) noexcept;
    // Withdraws the published pointer if it is this service's.
    void Withdraw() noexcept;

    std::optional<engine::ModuleImage> serverImage_;
    engine::NativeHook hook_;
    HookCallLock callLock_;
    EntitySystem* entitySystem_ = nullptr;
    std::uint32_t gameThreadId_ = 0;
    EntityOutputServiceStatus status_ = entity_output_status::kInstalled;
    bool serverLibraryLocated_ = false;
    bool buildDigestMatched_ = false;
    bool patternValid_ = false;
    std::uint64_t patternMatchCount_ = 0;
    std::uint64_t patternOffset_ = 0;
    bool resolved_ = false;
    bool installed_ = false;
    void* fireOutput_ = nullptr;
    std::vector<std::weak_ptr<EntityOutputSubscription>> subscriptions_;
    // Dispatches running now (a chained output dispatches inside another); prunes wait for 0.
    int walkDepth_ = 0;
    bool pruneDeferred_ = false;
    std::uint64_t outputsObserved_ = 0;
    std::uint64_t callbacksDelivered_ = 0;
    std::uint64_t invalidOutputs_ = 0;
};

}  // namespace vorelix::entities
