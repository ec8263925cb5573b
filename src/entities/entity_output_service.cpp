/*
 * Finds one function in the server library by byte pattern, hooks it inline, and shows each fired
 * output to the matching subscribers before passing the call on to the game. Prepare must succeed
 * before Subscribe accepts anything, and Uninstall undoes both. A hooked call enters OnFireOutput,
 * which finds the service through g_published, lets Dispatch walk the list, then has CallGame run
 * the original under callLock_. The list holds weak pointers and each HookGroup the strong ones,
 * so ending an entry and erasing it are separate steps, and walkDepth_ holds back the erasing
 * while a walk is running.
 */
#include "entities/entity_output_service.h"

#include <atomic>
#include <utility>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/pe/byte_pattern.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/compatibility_hash.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "sdk/entity_io.h"
#include "sdk/entity_system.h"

namespace vorelix::entities {
namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::string_view kWrongModule =
    "IServerGameDLL does not belong to the expected EntityOutput module.";

// The installed service, for the hook body.
std::atomic<EntityOutputService*> g_published{nullptr};
// The last hooked function's entry, kept after removal: a call that waited for the lock while
// the hook went runs the game's bytes there (server.dll outlives the plug-in).
std::atomic<void*> g_gameEntry{nullptr};

const engine::CompatibilityDescriptor& FireOutputDescriptor() noexcept {
    // A missing row fails the build: the constant expression would dereference null.
    static constexpr const engine::CompatibilityDescriptor& kDescriptor =
        *engine::FindCompatibilityDescriptor("server.CEntityIOOutput.FireOutputInternal");
    return kDescriptor;
}

// Only the subscribed side has a wildcard, and only as the whole name: "OnTrigger" matches a fired
// "ontrigger" but not "OnTriggerStart", and "On*" is compared literally.
bool NameMatches(std::string_view subscribed, std::string_view fired) noexcept {
    return subscribed == "*" || runtime::EqualsIgnoreCase(subscribed, fired);
}

// Without bytes of value 32 or below at either end.
std::string_view Trim(std::string_view text) noexcept {
    // The cast matters where char is signed: byte 0xC3 would read as -61 and be trimmed as blank,
    // eating the end of a UTF-8 name.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Returns a view of the game's own string, so nothing is copied. The null tests come first because
// a string_view must not be built from a null pointer; an empty view stands for every unusable
// case.
std::string_view OutputName(const void* output) noexcept {
    if (output == nullptr) {
        return {};
    }
    const sdk::EntityOutputDescription* description =
        static_cast<const sdk::EntityIOOutput*>(output)->description;
    if (description == nullptr || description->name == nullptr) {
        return {};
    }
    return description->name;
}

std::string_view DesignerName(const void* entity) noexcept {
    if (entity == nullptr) {
        return {};
    }
    const sdk::EntityIdentity* identity = static_cast<const sdk::EntityInstance*>(entity)->identity;
    if (identity == nullptr || identity->designerName == nullptr) {
        return {};
    }
    return identity->designerName;
}

}  // namespace

// The hook has to go before the members do, or the hook body would reach a destroyed service
// through g_published.
EntityOutputService::~EntityOutputService() {
    Uninstall();
}

// Returns false so that a failing step can record its status and leave in one statement. The
// sentence must not be a view into `error`, which is overwritten here.
bool EntityOutputService::Fail(EntityOutputServiceStatus status, std::string_view sentence,
                               std::string& error) noexcept {
    status_ = status;
    runtime::AssignErrorView(error, sentence);
    return false;
}

bool EntityOutputService::Prepare(const void* server_code_anchor, EntitySystem* entity_system,
                                  std::uint32_t game_thread_id, std::string& error) noexcept {
    // Comes before the fields are set because Uninstall clears them, the thread id and entity
    // system included.
    Uninstall();
    gameThreadId_ = game_thread_id;
    entitySystem_ = entity_system;
    error.clear();
    const engine::CompatibilityDescriptor& descriptor = FireOutputDescriptor();
    std::optional<engine::ModuleImage> image;
    std::uintptr_t address = 0;
    try {
        std::string moduleError;
        image = engine::ModuleImage::FromAddress(server_code_anchor, moduleError);
        if (!image) {
            return Fail(entity_output_status::kModule, moduleError, error);
        }
        serverLibraryLocated_ = true;
        const std::string file = image->path.filename().string();
        if (file.size() != descriptor.module.size() ||
            !runtime::EqualsIgnoreCase(file, descriptor.module)) {
            return Fail(entity_output_status::kModule, kWrongModule, error);
        }
        // A digest that cannot be computed counts as not matched, and its error text is dropped;
        // neither case stops Prepare.
        std::string digestError;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, digestError);
        // The digest only records whether this is the audited build; the pattern decides.
        buildDigestMatched_ =
            digest && digest->size() == kDigestLength && *digest == descriptor.digest;

        std::string patternError;
        switch (engine::CompatibilityDescriptor::ResolvePattern(*image, descriptor, address,
                                                                patternMatchCount_, patternError)) {
            case engine::PatternResolveResult::Resolved:
                break;
            case engine::PatternResolveResult::InvalidPattern:
                return Fail(entity_output_status::kPatternInvalid, patternError, error);
            // A wrong match count still means the pattern itself could be read, so patternValid_
            // is set here and in the next case but stays false for InvalidPattern.
            case engine::PatternResolveResult::CountMismatch:
                patternValid_ = true;
                return Fail(entity_output_status::kPatternCount, patternError, error);
            case engine::PatternResolveResult::TargetNotExecutable:
                patternValid_ = true;
                return Fail(entity_output_status::kTarget, patternError, error);
        }
        patternValid_ = true;
    } catch (...) {
        // Path conversion and string building can throw, and in a noexcept function that would end
        // the process. The fixed sentence needs no text built here.
        return Fail(entity_output_status::kModule, kWrongModule, error);
    }
    // From here a failure concerns the hook alone: resolved_, the offset and the address stay set,
    // which tells a hook failure from a pattern failure.
    resolved_ = true;
    // The offset does not depend on where the library was loaded: base 0x180000000 and address
    // 0x180012340 give 0x12340.
    patternOffset_ = address - image->base;
    fireOutput_ = reinterpret_cast<void*>(address);

    // Held to the end of the function, so a call that arrives while the hook is going in waits in
    // CallGame until the outcome is settled.
    HookCallLock::Exclusive exclusive(callLock_);
    if (!hook_.Create(fireOutput_, reinterpret_cast<void*>(&OnFireOutput), error)) {
        // Copied because Fail writes to `error` while reading the sentence, and the two must not
        // share storage.
        const std::string sentence = error;
        return Fail(entity_output_status::kHook, sentence, error);
    }
    serverImage_ = std::move(image);
    // Both pointers are stored before Enable because a hooked call can arrive as soon as the entry
    // is patched, and without a service the body returns without reaching the game.
    g_gameEntry.store(fireOutput_, std::memory_order_release);
    g_published.store(this, std::memory_order_release);
    if (!hook_.Enable(error)) {
        const std::string sentence = error;
        Withdraw();
        hook_.Reset();
        serverImage_.reset();
        return Fail(entity_output_status::kHook, sentence, error);
    }
    installed_ = true;
    status_ = entity_output_status::kInstalled;
    return true;
}

void VORELIX_GAME_CALL EntityOutputService::OnFireOutput(void* output, void* activator,
                                                         void* caller, const void* value,
                                                         float delay, void* extra) noexcept {
    EntityOutputService* const service = g_published.load(std::memory_order_acquire);
    if (service == nullptr) {
        // Only while the hook is being removed by another thread; the game's entry then has
        // nothing to call through.
        return;
    }
    // With an empty list the dispatch is skipped, so outputsObserved_ counts only outputs fired
    // while the list had entries.
    if (!service->subscriptions_.empty()) {
        service->Dispatch(output, activator, caller, value, delay, extra);
    }
    service->CallGame(output, activator, caller, value, delay, extra);
}

void EntityOutputService::Dispatch(void* output, void* activator, void* caller, const void* value,
                                   float delay, void* extra) noexcept {
    ++outputsObserved_;
    const std::string_view outputName = OutputName(output);
    if (outputName.empty()) {
        ++invalidOutputs_;
        return;
    }
    const EntityOutputEvent event{
        DesignerName(caller), outputName, activator, caller, output, value, extra, delay};
    // Entries added by a callback wait for the next output; none moves while any walk runs.
    ++walkDepth_;
    bool prune = false;
    const std::size_t count = subscriptions_.size();
    // `count` shuts out entries added during the walk: with 3 at the start, a fourth appended by a
    // callback is not visited. The second test covers a list cleared by a callback.
    for (std::size_t i = 0; i < count && i < subscriptions_.size(); ++i) {
        // The local strong pointer keeps the entry alive through its callback, even if that
        // callback ends the subscription or makes the vector reallocate.
        const std::shared_ptr<EntityOutputSubscription> subscription = subscriptions_[i].lock();
        if (subscription == nullptr || !subscription->active) {
            prune = true;
            continue;
        }
        if (subscription->callback == nullptr ||
            !NameMatches(subscription->outputName, event.outputName)) {
            continue;
        }
        // Without a caller only "*" matches: the empty designer name equals no trimmed name.
        if (!NameMatches(subscription->designerName, event.designerName)) {
            continue;
        }
        // An exception must not leave the callback: this function is noexcept, so it would end the
        // process.
        subscription->callback(event, subscription->context);
        ++callbacksDelivered_;
    }
    --walkDepth_;
    // A nested walk that met an ended entry gets only a deferral: depth falls from 2 to 1 and
    // PruneSubscriptions sets pruneDeferred_. The outer walk then reaches 0 and erases, even if it
    // met no ended entry itself.
    if (prune || (walkDepth_ == 0 && pruneDeferred_)) {
        PruneSubscriptions();
    }
}

void EntityOutputService::CallGame(void* output, void* activator, void* caller, const void* value,
                                   float delay, void* extra) noexcept {
    // Taken before the hook is examined, since its state can change while waiting, and held across
    // the game's function so the trampoline cannot be removed under a running call.
    const HookCallLock::Call call(callLock_);
    void* function = nullptr;
    if (hook_.IsEnabled() && hook_.CallThrough() != nullptr) {
        function = hook_.CallThrough();
    } else if (!hook_.IsInstalled()) {
        // Removed while this call waited: the entry holds the game's own bytes again.
        function = g_gameEntry.load(std::memory_order_acquire);
    }
    if (function != nullptr) {
        reinterpret_cast<sdk::FireOutputInternalFn>(function)(output, activator, caller, value,
                                                              delay, extra);
    }
}

std::uint64_t EntityOutputService::Subscribe(hooks::HookGroup& group,
                                             std::string_view designer_name,
                                             std::string_view output_name,
                                             EntityOutputCallback callback, void* context,
                                             std::shared_ptr<void> keep_alive) noexcept {
    const std::string_view designer = Trim(designer_name);
    const std::string_view outputName = Trim(output_name);
    if (!serverImage_ || !resolved_ || !installed_ || designer.empty() || outputName.empty() ||
        callback == nullptr) {
        return 0;
    }
    // During a dispatch this only defers, so the entry below is appended and the indexes of the
    // running walk stay valid.
    PruneSubscriptions();
    try {
        auto subscription = std::make_shared<EntityOutputSubscription>(
            std::string(designer), std::string(outputName), callback, context,
            std::move(keep_alive));
        // The closure handed to the group owns the subscription, while the list gets a weak
        // pointer; once the group lets go, the list entry expires by itself.
        const std::uint64_t id =
            group.Add([subscription]() noexcept { subscription->Deactivate(); }, subscription);
        if (id == 0) {
            subscription->Deactivate();
            return 0;
        }
        try {
            subscriptions_.push_back(subscription);
        } catch (...) {
            // The group entry is taken back, because the caller gets 0 and would have no id to
            // remove it by.
            group.Remove(id);
            return 0;
        }
        return id;
    } catch (...) {
        return 0;
    }
}

void EntityOutputService::PruneSubscriptions() noexcept {
    if (walkDepth_ > 0) {
        pruneDeferred_ = true;
        return;
    }
    pruneDeferred_ = false;
    // Both tests are needed: an ended subscription may still be held elsewhere, so its weak
    // pointer has not expired although it is inactive.
    std::erase_if(subscriptions_, [](const std::weak_ptr<EntityOutputSubscription>& weak) {
        const std::shared_ptr<EntityOutputSubscription> subscription = weak.lock();
        return subscription == nullptr || !subscription->active;
    });
}

void EntityOutputService::Withdraw() noexcept {
    EntityOutputService* expected = this;
    g_published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void EntityOutputService::Uninstall() noexcept {
    {
        // Waits for calls already inside the game's function. The lock covers only the hook and
        // the pointer, and is released before the subscriptions are ended.
        const HookCallLock::Exclusive exclusive(callLock_);
        // The entry holds the game's bytes before the pointer goes, so no new call finds the
        // body without its service.
        hook_.Reset();
        Withdraw();
    }
    // Groups may still hold these entries, so each is ended and not merely dropped from the list.
    for (const std::weak_ptr<EntityOutputSubscription>& weak : subscriptions_) {
        if (const std::shared_ptr<EntityOutputSubscription> subscription = weak.lock()) {
            subscription->Deactivate();
        }
    }
    // A walk still running (Uninstall from a subscriber) stops at the shortened list.
    subscriptions_.clear();
    // walkDepth_ is left alone on purpose. If a subscriber called Uninstall at depth 1 and it were
    // zeroed, the walk's own decrement would leave -1, and the next dispatch would run at depth 0,
    // where a prune erases under the walk.
    pruneDeferred_ = false;
    serverImage_.reset();
    entitySystem_ = nullptr;
    gameThreadId_ = 0;
    // This is 0, the same value as before the first Prepare, so installed_ and not the status
    // tells whether the hook is in place.
    status_ = entity_output_status::kInstalled;
    serverLibraryLocated_ = false;
    buildDigestMatched_ = false;
    patternValid_ = false;
    patternMatchCount_ = 0;
    patternOffset_ = 0;
    resolved_ = false;
    installed_ = false;
    fireOutput_ = nullptr;
    outputsObserved_ = 0;
    callbacksDelivered_ = 0;
    invalidOutputs_ = 0;
}

}  // namespace vorelix::entities
