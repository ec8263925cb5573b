/*
 * Finds the game's event manager inside server.dll, hooks its FireEvent and passes fired events on
 * to subscribers. Install goes from module to pattern match to global pointer to virtual table,
 * and gives up with a status at the first step that fails. From then on OnFireEvent duplicates a
 * wanted event before the game fires it, and Dispatch walks the subscription list with the
 * duplicate. The list holds weak references, since the hook groups keep the subscriptions alive,
 * so entries can expire or be disarmed at any time and are pruned when no walk is running.
 */
#include "events/game_event_service.h"

#include <atomic>
#include <optional>
#include <utility>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/pe/byte_pattern.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_export.h"
#include "engine/pe/module_image.h"
#include "engine/pe/try_read_pointer.h"
#include "events/game_event_key.h"
#include "runtime/assign_error.h"
#include "sdk/game_events.h"
#include "sdk/tier0_memory.h"

namespace vorelix::events {
namespace {

namespace manager_slot = sdk::game_event_manager_slot;
using FireEventFn = bool(VORELIX_GAME_CALL*)(void* manager, void* event, bool dont_broadcast);

// A computed digest of any other length counts as no match, which only leaves auditedBuild_ false.
constexpr std::size_t kDigestLength = 64;
// Two hits already prove the pattern ambiguous, so counting further would add nothing.
constexpr std::uint64_t kPatternScanLimit = 2;

constexpr std::string_view kWrongModule = "IServerGameDLL does not belong to the expected module.";
constexpr std::string_view kPatternInvalid =
    "The built-in GameEvent compatibility pattern is invalid.";
constexpr std::string_view kPatternCount =
    "The GameEvent compatibility pattern did not match exactly once.";
constexpr std::string_view kRipOutside = "The GameEvent RIP-relative target is outside server.dll.";
constexpr std::string_view kTargetUnreadable =
    "The GameEvent compatibility target is not readable.";
constexpr std::string_view kVtableRejected =
    "The resolved GameEvent manager failed its vtable validation.";
// Also reported when installing the hook throws, so it does not by itself prove that the runtime
// pointer was null.
constexpr std::string_view kRuntimeMissing = "S2BINLIB004 is unavailable for the FireEvent hook.";

// The installed service, for the hook body.
std::atomic<GameEventService*> g_published{nullptr};

// The lookup is a constant expression, so a call does no search at run time.
const engine::CompatibilityDescriptor& ManagerDescriptor() noexcept {
    // A missing row fails the build: the constant expression would dereference null.
    static constexpr const engine::CompatibilityDescriptor& kDescriptor =
        *engine::FindCompatibilityDescriptor("core.game_event_manager.global");
    return kDescriptor;
}

// The first ten characters of `file` equal `module` with ASCII letters folded, and both are
// ten long.
bool IsDescriptorModule(std::string_view file, std::string_view module) noexcept {
    constexpr std::size_t kLength = 10;
    // Checking both lengths first makes the fixed loop bound valid for both views. "Server.DLL"
    // matches "server.dll", since 'D' - 'A' + 'a' is 'd', while "server.dll.bak" is rejected on
    // length.
    if (file.size() != kLength || module.size() != kLength) {
        return false;
    }
    const auto fold = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < kLength; ++i) {
        if (fold(file[i]) != fold(module[i])) {
            return false;
        }
    }
    return true;
}

// The view points into the event and is valid only as long as the event is. A null name becomes
// empty, which callers treat as nothing to match.
std::string_view EventName(void* event) noexcept {
    const char* name = sdk::CallVirtual<const char*>(event, sdk::game_event_slot::kGetName);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// Looked up afresh at every install: a tier0 of an earlier load may be gone.
void PublishStringTokenRegistrar() noexcept {
    // Clearing first means that an exception in the lookup leaves null and not a stale address.
    // The exception is swallowed, so it does not fail Install.
    SetStringTokenRegistrar(nullptr);
    try {
        std::string error;
        void* registrar =
            engine::FindModuleExport(sdk::kTier0Module, sdk::kRegisterStringTokenExport, error);
        SetStringTokenRegistrar(reinterpret_cast<sdk::RegisterStringTokenFn>(registrar));
    } catch (...) {
    }
}

}  // namespace

// Also fine for a service that was never installed: the list is empty, and the
// compare-and-exchange leaves another service's published pointer alone.
GameEventService::~GameEventService() {
    Shutdown();
}

// The result is always false, so Install can record status and sentence and leave in one
// statement.
bool GameEventService::Fail(GameEventServiceStatus status, std::string_view sentence,
                            std::string& error) noexcept {
    status_ = status;
    runtime::AssignErrorView(error, sentence);
    return false;
}

bool GameEventService::Install(const engine::EngineInterfaces& interfaces, void* native_runtime,
                               std::string& error) noexcept {
    // Has to come before Bind, because Shutdown ends by unbinding the thread checker. It also
    // resets the install fields, so a failure further down shows no values from an earlier
    // install.
    Shutdown();
    // Install's thread is the game thread until the next Shutdown.
    gameThread_.Bind();
    error.clear();
    const engine::CompatibilityDescriptor& descriptor = ManagerDescriptor();
    std::optional<engine::ModuleImage> image;
    try {
        std::string moduleError;
        image = engine::ModuleImage::FromAddress(interfaces.ServerCodeAnchor(), moduleError);
        if (!image) {
            return Fail(game_event_status::kModule, moduleError, error);
        }
        if (!IsDescriptorModule(image->path.filename().string(), descriptor.module)) {
            return Fail(game_event_status::kModule, kWrongModule, error);
        }
        std::string digestError;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, digestError);
        // A missing or different digest does not stop the install. It is only recorded, and the
        // pattern and pointer checks below decide whether the manager can be used.
        auditedBuild_ = digest && digest->size() == kDigestLength && *digest == descriptor.digest;
    } catch (...) {
        return Fail(game_event_status::kModule, kWrongModule, error);
    }

    std::optional<engine::BytePattern> pattern;
    std::vector<std::uint64_t> matches;
    try {
        pattern = engine::BytePattern::Parse(descriptor.pattern);
        if (pattern) {
            matches = engine::ModuleImage::FindPattern(*image, *pattern, kPatternScanLimit);
        }
    } catch (...) {
        // An exception during the scan lands here too, so it is reported as an invalid pattern and
        // not as a count of zero.
        pattern.reset();
    }
    if (!pattern) {
        return Fail(game_event_status::kPatternInvalid, kPatternInvalid, error);
    }
    // Stored before the test so that the count can still be read after a failed install.
    patternMatchCount_ = matches.size();
    if (matches.size() != 1) {
        return Fail(game_event_status::kPatternCount, kPatternCount, error);
    }

    // The result is an offset from the image base, not an address; the base is added before the
    // read below.
    const std::optional<std::uint64_t> target =
        engine::ModuleImage::ResolveRipRelative(*image, matches.front());
    if (!target) {
        return Fail(game_event_status::kTarget, kRipOutside, error);
    }
    std::uintptr_t manager = 0;
    // Testing the offset against the size first keeps the unsigned subtraction from wrapping. With
    // a size of 0x1000 and 8-byte pointers, offset 0xFF8 leaves exactly 8 bytes and passes, while
    // 0xFFC leaves 4 and fails. A global that is readable but still null is rejected as well.
    if (*target > image->size || image->size - *target < sizeof(void*) ||
        !engine::TryReadPointer(image->base + *target, manager) || manager == 0) {
        return Fail(game_event_status::kTarget, kTargetUnreadable, error);
    }
    std::uintptr_t table = 0;
    std::uintptr_t first = 0;
    // The manager object may lie anywhere readable, but its virtual table must be inside the image
    // with room for at least one pointer, and the first entry must point to executable bytes. As
    // above, the comparisons come before the subtractions they protect.
    if (!engine::TryReadPointer(manager, table) || table < image->base ||
        table - image->base > image->size || image->size - (table - image->base) < sizeof(void*) ||
        !engine::TryReadPointer(table, first) ||
        !engine::ModuleImage::ContainsExecutable(*image, first)) {
        return Fail(game_event_status::kVtable, kVtableRejected, error);
    }
    manager_ = reinterpret_cast<void*>(manager);
    managerResolved_ = true;
    PublishStringTokenRegistrar();

    if (fireEventHook_.IsInstalled()) {
        hookInstalled_ = true;
        status_ = game_event_status::kReady;
        return true;
    }
    // Tested only after the manager has been resolved, so the audit fields are filled in even
    // without the runtime. Clearing manager_ makes both kinds of subscription return 0, while
    // managerResolved_ stays true.
    if (native_runtime == nullptr) {
        manager_ = nullptr;
        hookInstalled_ = false;
        return Fail(game_event_status::kHook, kRuntimeMissing, error);
    }
    // Must happen before the hook goes in: the game can enter OnFireEvent as soon as the slot is
    // patched, and with a null pointer there the event would never reach the game's function.
    g_published.store(this, std::memory_order_release);
    try {
        if (!fireEventHook_.InstallOnInstance(native_runtime, manager_, manager_slot::kFireEvent,
                                              reinterpret_cast<void*>(&OnFireEvent), error)) {
            // Copied because Fail takes a view and assigns it to error; a view of error itself
            // would alias the string being overwritten.
            const std::string sentence = error;
            RemoveFireEventHook();
            manager_ = nullptr;
            hookInstalled_ = false;
            return Fail(game_event_status::kHook, sentence, error);
        }
    } catch (...) {
        RemoveFireEventHook();
        manager_ = nullptr;
        hookInstalled_ = false;
        return Fail(game_event_status::kHook, kRuntimeMissing, error);
    }
    hookInstalled_ = true;
    status_ = game_event_status::kReady;
    return true;
}

bool VORELIX_GAME_CALL GameEventService::OnFireEvent(void* manager, void* event,
                                                     bool dont_broadcast) noexcept {
    GameEventService* const service = g_published.load(std::memory_order_acquire);
    if (service == nullptr) {
        // Only while the hook is being removed; nothing to call through then but the slot.
        return false;
    }
    service->gameThread_.Check("GameEventService");
    const auto fire = service->fireEventHook_.Original<FireEventFn>();
    void* duplicate = nullptr;
    if (manager != nullptr && event != nullptr) {
        // This view belongs to the game's event, so it is used only before the call to fire below.
        // Dispatch reads the name again from the duplicate.
        const std::string_view name = EventName(event);
        if (!name.empty() && service->HasArmedSubscription(name)) {
            // The duplicate has to be made before firing, since the original must not be relied on
            // once the game has handled it. If no armed subscription matches at this point, one
            // added while the game fires the event does not receive it.
            duplicate = sdk::CallVirtual<void*>(manager, manager_slot::kDuplicateEvent, event);
        }
    }
    const bool result = fire(manager, event, dont_broadcast);
    if (duplicate != nullptr) {
        service->Dispatch(duplicate);
        // Uses the manager argument and not the service's field, which a subscriber calling
        // Shutdown would have set to null. Text views read from the duplicate end here.
        sdk::CallVirtual<void>(manager, manager_slot::kFreeEvent, duplicate);
    }
    return result;
}

bool GameEventService::HasArmedSubscription(std::string_view name) const noexcept {
    for (const Entry& entry : subscriptions_) {
        // The order of the tests matters: the raw pointer may dangle once the weak reference has
        // expired, so expiry is checked before anything is read through it.
        if (!entry.weak.expired() && entry.subscription->armed &&
            entry.subscription->name == name) {
            return true;
        }
    }
    return false;
}

void GameEventService::Dispatch(void* duplicate) noexcept {
    const std::string_view name = EventName(duplicate);
    if (name.empty()) {
        return;
    }
    // Entries added by a callback wait for the next event; none moves while any walk runs.
    ++walkDepth_;
    bool prune = false;
    // The count is fixed up front so that entries appended by a callback are not visited.
    // Indexing, unlike iterators, also survives the reallocation such an append can cause.
    const std::size_t count = subscriptions_.size();
    for (std::size_t i = 0; i < count && i < subscriptions_.size(); ++i) {
        // The strong reference keeps the subscription, and the owner handed to it, alive through
        // its callback even if that callback cancels it.
        const std::shared_ptr<FireEventSubscription> subscription = subscriptions_[i].weak.lock();
        if (subscription == nullptr || !subscription->armed) {
            prune = true;
            continue;
        }
        if (subscription->name == name && subscription->callback != nullptr) {
            subscription->callback(duplicate, subscription->user);
        }
    }
    --walkDepth_;
    // With nested events, an inner walk that meets a disarmed entry drops the depth from 2 to 1,
    // so its prune is only deferred. The outer walk then reaches 0 and erases the entry, even if
    // it met none itself.
    if (prune || (walkDepth_ == 0 && pruneDeferred_)) {
        PruneSubscriptions();
    }
}

void GameEventService::PruneSubscriptions() noexcept {
    // Erasing shifts later entries down, so a walk in progress would skip some of them.
    if (walkDepth_ > 0) {
        pruneDeferred_ = true;
        return;
    }
    pruneDeferred_ = false;
    std::erase_if(subscriptions_, [](const Entry& entry) {
        return entry.weak.expired() || !entry.subscription->armed;
    });
}

std::uint64_t GameEventService::SubscribeFireEvent(hooks::HookGroup& group,
                                                   std::string_view event_name,
                                                   GameEventCallback callback, void* user,
                                                   std::shared_ptr<void> owner) noexcept {
    gameThread_.Check("GameEventService");
    if (manager_ == nullptr || !fireEventHook_.IsInstalled() || event_name.empty() ||
        callback == nullptr) {
        return 0;
    }
    PruneSubscriptions();
    try {
        auto listener = std::make_shared<GameEventListener>();
        // The callback does nothing because delivery comes from the hook; the listener is there
        // only for its registration with the manager.
        if (!listener->Listen(
                manager_, event_name, [](void*, void*) noexcept {}, nullptr)) {
            return 0;
        }
        auto subscription = std::make_shared<FireEventSubscription>(
            std::string(event_name), callback, user, std::move(owner));
        // The entry keeps a weak reference and the bare address, so being in the list never
        // extends the subscription's life. The strong references are this local one and those
        // handed to the group.
        Entry entry{subscription, subscription.get()};
        const std::uint64_t id = group.Add(
            [subscription, listener]() noexcept {
                subscription->Disarm();
                listener->Reset();
            },
            subscription);
        // Nothing is in the list yet, so disarming and resetting the listener undoes everything
        // done so far.
        if (id == 0) {
            subscription->Disarm();
            listener->Reset();
            return 0;
        }
        try {
            subscriptions_.push_back(std::move(entry));
        } catch (...) {
            // The group already holds the subscription here, so the rollback goes through its id.
            group.Remove(id);
            return 0;
        }
        return id;
    } catch (...) {
        return 0;
    }
}

std::uint64_t GameEventService::SubscribeOwned(hooks::HookGroup& group, std::string_view event_name,
                                               GameEventCallback callback, void* user) noexcept {
    gameThread_.Check("GameEventService");
    if (manager_ == nullptr) {
        return 0;
    }
    try {
        auto listener = std::make_shared<GameEventListener>();
        // The callback goes straight to the listener and never enters subscriptions_, so neither
        // the hook nor Dispatch plays a part. The closure given to the group keeps the listener
        // alive.
        if (!listener->Listen(manager_, event_name, callback, user)) {
            return 0;
        }
        return group.Add([listener]() noexcept { listener->Reset(); });
    } catch (...) {
        return 0;
    }
}

// Wraps a typed callback in a heap handler and subscribes the untyped adapter with that handler as
// its user pointer. The handler is also passed as owner, so it lives as long as the subscription
// that points to it.
template <class Event>
std::uint64_t GameEventService::SubscribeTyped(hooks::HookGroup& group, GameEventKind kind,
                                               GameEventCallback adapter,
                                               TypedEventCallback<Event> callback,
                                               void* user) noexcept {
    const std::string_view name = GameEventKindName(kind);
    if (name.empty() || callback == nullptr) {
        return 0;
    }
    try {
        auto handler = std::make_shared<TypedEventHandler<Event>>();
        handler->callback = callback;
        handler->user = user;
        // Taken in its own statement because argument evaluation order is unspecified: calling
        // get() beside the move could yield null.
        void* const raw = handler.get();
        return SubscribeFireEvent(group, name, adapter, raw, std::move(handler));
    } catch (...) {
        return 0;
    }
}

// In this and the following wrappers the kind selects the event name and the adapter selects the
// reader. Event is deduced from the callback alone and the adapter's type does not mention it, so
// the compiler will not catch an adapter paired with the wrong callback type.
std::uint64_t GameEventService::SubscribePlayerSpawn(hooks::HookGroup& group,
                                                     TypedEventCallback<PlayerSpawnEvent> callback,
                                                     void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kPlayerSpawn, &AdaptPlayerSpawnEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribePlayerTeam(hooks::HookGroup& group,
                                                    TypedEventCallback<PlayerTeamEvent> callback,
                                                    void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kPlayerTeam, &AdaptPlayerTeamEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribePlayerDeath(hooks::HookGroup& group,
                                                     TypedEventCallback<PlayerDeathEvent> callback,
                                                     void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kPlayerDeath, &AdaptPlayerDeathEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribePlayerHurt(hooks::HookGroup& group,
                                                    TypedEventCallback<PlayerHurtEvent> callback,
                                                    void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kPlayerHurt, &AdaptPlayerHurtEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribePlayerBlind(hooks::HookGroup& group,
                                                     TypedEventCallback<PlayerBlindEvent> callback,
                                                     void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kPlayerBlind, &AdaptPlayerBlindEvent, callback,
                          user);
}

// Shares its adapter and struct with SubscribeBulletImpact; only the kind, and so the event name,
// differs.
std::uint64_t GameEventService::SubscribeMolotovDetonate(hooks::HookGroup& group,
                                                         TypedEventCallback<PositionEvent> callback,
                                                         void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kMolotovDetonate, &AdaptPositionEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribeBulletImpact(hooks::HookGroup& group,
                                                      TypedEventCallback<PositionEvent> callback,
                                                      void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kBulletImpact, &AdaptPositionEvent, callback,
                          user);
}

std::uint64_t GameEventService::SubscribeWeaponFire(hooks::HookGroup& group,
                                                    TypedEventCallback<WeaponFireEvent> callback,
                                                    void* user) noexcept {
    return SubscribeTyped(group, game_event_kind::kWeaponFire, &AdaptWeaponFireEvent, callback,
                          user);
}

void GameEventService::RemoveFireEventHook() noexcept {
    gameThread_.Check("GameEventService");
    // The hook goes before the pointer: withdrawn first, the pointer would be null for a FireEvent
    // still arriving through the hook, which would then return false without calling the game.
    fireEventHook_.Remove();
    GameEventService* expected = this;
    g_published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void GameEventService::Shutdown() noexcept {
    gameThread_.Check("GameEventService");
    RemoveFireEventHook();
    // Disarming has to precede the clear, since the list is the only way from here to the
    // subscriptions. Their groups may keep them alive afterwards, and the cleared flag stops
    // further calls.
    for (const Entry& entry : subscriptions_) {
        if (const std::shared_ptr<FireEventSubscription> subscription = entry.weak.lock()) {
            subscription->Disarm();
        }
    }
    // A walk still running (Shutdown from a subscriber) stops at the shortened list.
    subscriptions_.clear();
    SetStringTokenRegistrar(nullptr);
    // walkDepth_ is not reset along with this, because a Dispatch still on the stack will
    // decrement it when it ends.
    pruneDeferred_ = false;
    manager_ = nullptr;
    // kReady is also the idle value, so the status alone does not show that a hook is in place;
    // hookInstalled_ does.
    status_ = game_event_status::kReady;
    auditedBuild_ = false;
    patternMatchCount_ = 0;
    managerResolved_ = false;
    hookInstalled_ = false;
    // The release: the next Install may come from the thread of another Load.
    gameThread_.Unbind();
}

}  // namespace vorelix::events
