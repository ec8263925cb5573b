/*
 * Hooks the server's session manifest build through its vtable slot and adds the registered
 * resource paths once the game's own build has run. Install proves that server.dll and engine2.dll
 * are the audited builds and that the slot holds the expected function before it publishes the
 * service and patches the table. A build then goes from the static hook body through the published
 * pointer to Build, which copies the path list and checks the manifest's own table before each
 * call. Install empties the path list, so paths must be registered after it.
 */
#include "engine/manifest/resource_manifest_service.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "engine/audit/audited_game_build.h"
#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/hooks/native_runtime.h"
#include "engine/manifest/resource_path.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sdk/native_runtime.h"
#include "sdk/resource_manifest.h"

namespace vorelix::engine {
namespace {

constexpr std::size_t kDigestLength = 64;
// The game-rules table must hold its leading slots inside the image.
constexpr std::uintptr_t kTableRoom = 64;
// The vtable lookup takes the module name without its extension, while IsModule compares whole
// file names such as "server.dll".
constexpr const char* kRuntimeModule = "server";

constexpr const CompatibilityDescriptor* kBuildDescriptor =
    FindCompatibilityDescriptor("server.CGameRulesGameSystem.BuildGameSessionManifest");
constexpr const CompatibilityDescriptor* kAddResourceDescriptor =
    FindCompatibilityDescriptor("engine2.CEntityResourceManifest.AddResource");
// Both rows exist (a missing one does not compile) and name the slots the service calls.
static_assert(kBuildDescriptor->slot == sdk::game_rules_system_slot::kBuildGameSessionManifest);
static_assert(kAddResourceDescriptor->slot == sdk::resource_manifest_slot::kAddResource);

constexpr std::string_view kUnexpectedServerText =
    "ResourceManifest resolver received an unexpected module.";
constexpr std::string_view kServerNotAuditedText =
    "ResourceManifest hook is blocked because server.dll has not been audited for this fixed "
    "vtable descriptor.";
constexpr std::string_view kServiceTableText =
    "ResourceManifest could not resolve the engine2 interface vtable.";
constexpr std::string_view kUnexpectedEngine2Text =
    "ResourceManifest AddResource resolver received an unexpected module.";
constexpr std::string_view kEngine2NotAuditedText =
    "ResourceManifest AddResource is blocked because engine2.dll has not been audited for this "
    "fixed vtable descriptor.";
constexpr std::string_view kRuntimeText =
    "ResourceManifest requires the initialized S2BinLib service.";
constexpr std::string_view kTableText =
    "S2BinLib could not resolve the CGameRulesGameSystem vtable.";
constexpr std::string_view kBuildSlotText =
    "CGameRulesGameSystem::BuildGameSessionManifest vtable slot does not match the audited "
    "server.dll target.";
// Build keeps string views of this text and the two below beyond the loop pass that set them,
// which works because they refer to literals. Text built at run time would dangle there.
constexpr std::string_view kEmptyPathText = "Resource manifest or resource path is invalid.";
constexpr std::string_view kAddResourceSlotText =
    "IEntityResourceManifest::AddResource vtable slot does not match the audited engine2.dll "
    "target.";
constexpr std::string_view kManifestTableText = "IEntityResourceManifest vtable is unavailable.";

// Compares the file name without its directory and ignores case. It can't tell builds apart, which
// is why a digest check follows it in Install.
bool IsModule(const ModuleImage& image, std::string_view file) {
    return runtime::EqualsIgnoreCase(image.path.filename().string(), file);
}

// The digest check of Install's steps: false with the status to report.
ResourceManifestStatus CheckDigest(const ModuleImage& image, std::string_view audited,
                                   std::string& error) {
    // When no digest can be computed, the caller passes an empty text to Fail, so whatever error
    // holds at this point is what gets reported.
    const std::optional<std::string> digest =
        CompatibilityHash::ComputeModuleDigest(image.path, error);
    if (!digest) {
        return ResourceManifestStatus::kDigest;
    }
    // The comparison is exact, so the audited constant must use the same letter case as the
    // computed digest. For a mismatch error is not set here; the caller adds the sentence that
    // names the module.
    if (digest->size() != kDigestLength || *digest != audited) {
        return ResourceManifestStatus::kNotAudited;
    }
    return ResourceManifestStatus::kOk;
}

// Packs the hook's arguments behind the single void pointer that the marker's callback accepts. It
// lives on the stack of OnBuildManifest, so it must not be kept after that call returns.
struct BuildCall {
    ResourceManifestService* service;
    void* gameRules;
    const void* event;
};

}  // namespace

// The hook body is a plain static function without a context argument, so it finds its service
// here. One service at a time can be reached this way.
std::atomic<ResourceManifestService*> ResourceManifestService::published_{nullptr};

// An empty text leaves error as it is, which keeps the sentence a failing callee wrote. The flags
// are not reset, so after a failed Install they show how far it got. The constant false lets
// callers write "return Fail(...)".
bool ResourceManifestService::Fail(ResourceManifestStatus status, std::string& error,
                                   std::string_view text) {
    if (!text.empty()) {
        runtime::AssignErrorView(error, text);
    }
    status_.store(static_cast<std::uint8_t>(status), std::memory_order_release);
    return false;
}

// Starting with Uninstall makes a repeated Install begin from zeroed state, and it also drops the
// paths registered so far. The game thread id is stored after it because Uninstall sets that field
// to zero.
bool ResourceManifestService::Install(const void* server_code_anchor,
                                      const void* game_resource_service,
                                      os::ThreadId game_thread_id, std::string& error) {
    Uninstall();
    error.clear();
    gameThread_ = game_thread_id;
    try {
        return InstallChecked(server_code_anchor, game_resource_service, error);
    } catch (...) {
        // Only allocation throws here; nothing is installed before the last step.
        serverImage_.reset();
        engine2Image_.reset();
        return Fail(ResourceManifestStatus::kModule, error,
                    "ResourceManifest installation ran out of memory.");
    }
}

bool ResourceManifestService::InstallChecked(const void* server_code_anchor,
                                             const void* game_resource_service,
                                             std::string& error) {
    using enum ResourceManifestStatus;
    // The anchor is an address inside the server module, used to find the image that contains it.
    std::optional<ModuleImage> server = ModuleImage::FromAddress(server_code_anchor, error);
    if (!server) {
        return Fail(kModule, error, {});
    }
    flags_.serverModuleFound = true;
    if (!IsModule(*server, "server.dll")) {
        return Fail(kModule, error, kUnexpectedServerText);
    }
    // The digest comes before any table is read, because the fixed slot numbers and audited target
    // are tied to one build of the module.
    if (const ResourceManifestStatus digest = CheckDigest(*server, audited::kServerDigest, error);
        digest != kOk) {
        return Fail(digest, error, digest == kNotAudited ? kServerNotAuditedText : "");
    }
    flags_.serverAudited = true;

    // The first word of a polymorphic object points to its vtable. The table's address, not the
    // object's, is looked up next, because the object may lie on the heap while its table is part
    // of the engine2 image.
    std::uintptr_t serviceTable = 0;
    if (game_resource_service == nullptr ||
        !TryReadPointerQuiet(reinterpret_cast<std::uintptr_t>(game_resource_service),
                             serviceTable)) {
        return Fail(kModule, error, kServiceTableText);
    }
    std::optional<ModuleImage> engine2 =
        ModuleImage::FromAddress(reinterpret_cast<const void*>(serviceTable), error);
    if (!engine2) {
        return Fail(kModule, error, {});
    }
    if (!IsModule(*engine2, "engine2.dll")) {
        return Fail(kModule, error, kUnexpectedEngine2Text);
    }
    if (const ResourceManifestStatus digest = CheckDigest(*engine2, audited::kEngine2Digest, error);
        digest != kOk) {
        return Fail(digest, error, digest == kNotAudited ? kEngine2NotAuditedText : "");
    }

    void* runtime = NativeRuntime::Current();
    if (runtime == nullptr) {
        return Fail(kHook, error, kRuntimeText);
    }
    void* found = nullptr;
    const std::string className(kClassName);
    const auto code = sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable,
                                                     kRuntimeModule, className.c_str(), &found);
    if (code != 0 || found == nullptr) {
        return Fail(kGameRulesSlot, error, kTableText);
    }
    const auto table = reinterpret_cast<std::uintptr_t>(found);
    std::uintptr_t target = 0;
    // The order of the tests keeps the unsigned subtractions from wrapping: a table below the base
    // fails first, then one past the end. With base 0x1000 and size 0x100, a table at 0x10C0
    // leaves exactly 64 bytes and passes, while one at 0x10C8 leaves 56 and fails.
    const bool inside = table >= server->base && table - server->base <= server->size &&
                        server->size - (table - server->base) >= kTableRoom;
    // Short-circuiting matters here: the slot is read after the table is known to lie inside the
    // image, and the target is compared after that read succeeded. A slot that no longer holds the
    // audited function is refused before anything is patched.
    if (!inside ||
        !TryReadPointerQuiet(
            table + sdk::game_rules_system_slot::kBuildGameSessionManifest * sizeof(void*),
            target) ||
        !ModuleImage::MatchesAuditedRva(*server, *kBuildDescriptor, target)) {
        return Fail(kGameRulesSlot, error, kBuildSlotText);
    }
    flags_.tableResolved = true;
    flags_.slotAudited = true;
    table_ = found;
    buildTarget_ = target;
    // Both images must be in their members before the hook goes live, since Build checks
    // AddResource targets against engine2Image_. The locals must not be used after this point.
    serverImage_ = std::move(server);
    engine2Image_ = std::move(engine2);

    // The hook body finds the service before the hook can call it.
    Publish();
    if (!hook_.InstallOnTable(runtime, static_cast<void**>(found),
                              sdk::game_rules_system_slot::kBuildGameSessionManifest,
                              reinterpret_cast<void*>(&OnBuildManifest), error)) {
        // Takes back the publication made just before, so a failed Install leaves no pointer to
        // this service behind. The table address, target and flags stay readable until the next
        // Uninstall.
        Withdraw();
        serverImage_.reset();
        engine2Image_.reset();
        return Fail(kHook, error, {});
    }
    flags_.hookInstalled = true;
    status_.store(0, std::memory_order_release);
    // Set last and with release order, so a thread that sees IsReady return true also sees the
    // fields written before it.
    ready_.store(true, std::memory_order_release);
    runtime::Log::Printf(
        "[VORELIX] ResourceManifest capability ready class=%.*s method=%.*s vtable=0x%llX "
        "target=0x%llX buildSlot=%zu addResourceSlot=%zu hash=%s.\n",
        static_cast<int>(kClassName.size()), kClassName.data(),
        static_cast<int>(kMethodName.size()), kMethodName.data(),
        static_cast<unsigned long long>(table), static_cast<unsigned long long>(target),
        sdk::game_rules_system_slot::kBuildGameSessionManifest,
        sdk::resource_manifest_slot::kAddResource, flags_.serverAudited ? "verified" : "pending");
    return true;
}

// Runs at the start of each Install too, so it has to cope with a service that was never
// installed. The operation marker is not touched and carries over to the next installation.
void ResourceManifestService::Uninstall() noexcept {
    ready_.store(false, std::memory_order_release);
    // The hook goes before the service is withdrawn, so a running body always finds it.
    hook_.Remove();
    Withdraw();
    // Build reads the engine2 image without a lock, so the images may go only once the hook has
    // been removed.
    serverImage_.reset();
    engine2Image_.reset();
    {
        // Register and Registered take the same lock, so the list is never cleared while one of
        // them is using it.
        const std::lock_guard guard(lock_);
        registered_.clear();
    }
    gameThread_ = 0;
    status_.store(0, std::memory_order_release);
    flags_ = {};
    table_ = nullptr;
    buildTarget_ = 0;
    buildCallbacks_.store(0, std::memory_order_relaxed);
    resourcesAdded_.store(0, std::memory_order_relaxed);
    resourcesFailed_.store(0, std::memory_order_relaxed);
    buildsWithoutManifest_.store(0, std::memory_order_relaxed);
    duplicates_.store(0, std::memory_order_relaxed);
    lastManifest_.store(nullptr, std::memory_order_relaxed);
    lastAddResource_.store(0, std::memory_order_relaxed);
}

bool ResourceManifestService::IsReady() const noexcept {
    return ready_.load(std::memory_order_acquire);
}

// Returns true for a path that is already listed and false when normalization leaves nothing.
// Readiness is logged but not required: a path added after a build has copied the list waits for
// the next build.
bool ResourceManifestService::Register(std::string_view path) {
    std::string normalized = NormalizeResourcePath(path);
    if (normalized.empty()) {
        return false;
    }
    std::size_t count = 0;
    {
        const std::lock_guard guard(lock_);
        // The search compares normalized text, so two spellings that normalize alike count as one
        // path. New paths go to the end, which makes registration order the order in which Build
        // adds them.
        if (std::ranges::find(registered_, normalized) != registered_.end()) {
            duplicates_.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        registered_.push_back(normalized);
        // The count is taken under the lock so that the log line can be written after it is
        // released.
        count = registered_.size();
    }
    runtime::Log::Printf("[VORELIX] resource-manifest registered resource=%s count=%zu ready=%s.\n",
                         normalized.c_str(), count, IsReady() ? "yes" : "no");
    return true;
}

// Hands out a copy made under the lock, so callers can walk the list while other threads register
// paths.
std::vector<std::string> ResourceManifestService::Registered() const {
    const std::lock_guard guard(lock_);
    return registered_;
}

// Each counter is loaded on its own, so a snapshot taken during a build can mix values from before
// and after it.
ResourceManifestService::Counters ResourceManifestService::Snapshot() const noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    return Counters{
        .buildCallbacks = buildCallbacks_.load(relaxed),
        .resourcesAdded = resourcesAdded_.load(relaxed),
        .resourcesFailed = resourcesFailed_.load(relaxed),
        .buildsWithoutManifest = buildsWithoutManifest_.load(relaxed),
        .duplicateRegistrations = duplicates_.load(relaxed),
    };
}

void ResourceManifestService::Publish() noexcept {
    published_.store(this, std::memory_order_release);
}

void ResourceManifestService::Withdraw() noexcept {
    ResourceManifestService* expected = this;
    // Clears the pointer only if it still names this service, so withdrawing one instance can't
    // unpublish another.
    published_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// Entry point that the patched slot calls. The lambda captures nothing, so it converts to the
// plain function pointer handed to the marker, and the same body runs directly when no marker is
// set.
void ResourceManifestService::OnBuildManifest(void* game_rules, const void* event) {
    ResourceManifestService* service = published_.load(std::memory_order_acquire);
    if (service == nullptr) {
        // Only a body entered while the hook was being removed gets here; the hook is gone and
        // with it the way to the game's build.
        return;
    }
    BuildCall call{service, game_rules, event};
    const auto body = [](void* argument) noexcept {
        auto& build = *static_cast<BuildCall*>(argument);
        // An exception must not unwind into engine frames, and leaving this noexcept lambda would
        // end the process. It is counted as a single failure, however many paths were waiting.
        try {
            build.service->Build(build.gameRules, build.event);
        } catch (...) {
            build.service->resourcesFailed_.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    };
    if (OperationMarker* marker = service->marker_.load(std::memory_order_acquire)) {
        marker->Run(kOperation, body, &call);
    } else {
        body(&call);
    }
}

void ResourceManifestService::Build(void* game_rules, const void* event) {
    // Without the original function the game's build can't be run, so nothing is added either.
    // This counts as a failure but not as a build callback.
    const auto original = hook_.Original<sdk::BuildGameSessionManifestFn>();
    if (original == nullptr) {
        resourcesFailed_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The game's build runs first, so the manifest is read from the event and extended only after
    // the game has finished with it.
    original(game_rules, event);
    const std::uint64_t callbacks = buildCallbacks_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The event is the engine's; a guarded read keeps a broken one from faulting here.
    std::uintptr_t word = 0;
    // The first pointer-sized word of the event is taken as the manifest. A null event, a failed
    // read and a null word all end up as a null manifest, which raises both the missing-manifest
    // and the failure counter.
    void* manifest =
        event != nullptr && TryReadPointerQuiet(reinterpret_cast<std::uintptr_t>(event), word)
            ? reinterpret_cast<void*>(word)
            : nullptr;
    lastManifest_.store(manifest, std::memory_order_release);
    if (manifest == nullptr) {
        buildsWithoutManifest_.fetch_add(1, std::memory_order_relaxed);
        resourcesFailed_.fetch_add(1, std::memory_order_relaxed);
        runtime::Log::Printf(
            "[VORELIX] resource-manifest build callback skipped: manifest=null callbacks=%llu.\n",
            static_cast<unsigned long long>(callbacks));
        return;
    }
    // Working on a copy means the lock is not held during the engine calls below, so one that led
    // back to Register would not deadlock.
    const std::vector<std::string> paths = Registered();
    std::size_t added = 0;
    std::size_t failed = 0;
    std::string_view firstError;
    for (const std::string& path : paths) {
        std::string_view failure;
        std::uintptr_t target = 0;
        ResourceManifestStatus status = ResourceManifestStatus::kOk;
        // Register refuses empty paths, so this guards the engine call should the list ever be
        // filled another way.
        if (path.empty()) {
            status = ResourceManifestStatus::kEmptyPath;
            failure = kEmptyPathText;
        } else {
            status = CheckAddResource(manifest, target, failure);
        }
        // Each path overwrites the status, so after a build it reflects the last path, not the
        // worst one. With no registered paths the earlier status stays. A failure here does not
        // clear the ready flag.
        status_.store(static_cast<std::uint8_t>(status), std::memory_order_release);
        if (status != ResourceManifestStatus::kOk) {
            ++failed;
            if (firstError.empty()) {
                firstError = failure;
            }
            continue;
        }
        lastAddResource_.store(target, std::memory_order_release);
        // The text belongs to the local copy of the list and is gone once Build returns.
        reinterpret_cast<sdk::AddResourceFn>(target)(manifest, path.c_str());
        ++added;
    }
    // The totals are added once after the loop: three paths that all fail the slot check raise the
    // failure counter by three and leave the added counter alone.
    resourcesAdded_.fetch_add(added, std::memory_order_relaxed);
    resourcesFailed_.fetch_add(failed, std::memory_order_relaxed);
    runtime::Log::Printf(
        "[VORELIX] resource-manifest build callback resources=%zu added=%zu failed=%zu "
        "manifest=0x%llX callbacks=%llu%s%.*s.\n",
        paths.size(), added, failed,
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(manifest)),
        static_cast<unsigned long long>(callbacks),
        firstError.empty() ? "" : " firstError=", static_cast<int>(firstError.size()),
        firstError.data());
}

// Follows two guarded reads, from the manifest to its table and from the table to the AddResource
// slot, then compares the result with the audited engine2 function. The target may be filled in
// even when the check fails, so callers must use it only on kOk. Build repeats this for each path
// because it calls the address directly.
ResourceManifestStatus ResourceManifestService::CheckAddResource(
    const void* manifest, std::uintptr_t& target, std::string_view& error) const noexcept {
    std::uintptr_t table = 0;
    if (!engine2Image_ || !TryReadPointerQuiet(reinterpret_cast<std::uintptr_t>(manifest), table) ||
        !TryReadPointerQuiet(table + sdk::resource_manifest_slot::kAddResource * sizeof(void*),
                             target)) {
        error = kManifestTableText;
        return ResourceManifestStatus::kAddResourceSlot;
    }
    if (!ModuleImage::MatchesAuditedRva(*engine2Image_, *kAddResourceDescriptor, target)) {
        error = kAddResourceSlotText;
        return ResourceManifestStatus::kAddResourceSlot;
    }
    return ResourceManifestStatus::kOk;
}

}  // namespace vorelix::engine
