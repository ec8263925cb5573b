#include "engine/kv3/kv3_memory_hook.h"

#include <thread>
#include <vector>

#include "content/content_key.h"
#include "engine/audit/audited_game_build.h"
#include "engine/kv3/kv3_served_path.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_export.h"
#include "os/module_registry.h"
#include "runtime/assign_error.h"
#include "sdk/tier0_memory.h"

namespace vorelix::engine {
namespace {

// The hook the detour serves, published once the detour exists.
std::atomic<KV3MemoryHook*> g_published{nullptr};
// Detour calls between their entry and their return: Uninstall waits for them to leave before
// the trampoline and the store go.
std::atomic<std::uint64_t> g_inFlight{0};

class InFlight {
  public:
    InFlight() noexcept { g_inFlight.fetch_add(1, std::memory_order_seq_cst); }
    ~InFlight() { g_inFlight.fetch_sub(1, std::memory_order_release); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

void* Resolve(std::string_view name) {
    std::string ignored;
    return FindModuleExport(sdk::kTier0Module, name, ignored);
}

}  // namespace

struct KV3MemoryHook::ServedLoad {
    KV3MemoryHook* hook;
    sdk::CKV3Arena* arena;
    sdk::CUtlString* error;
    const char* fileName;
    const sdk::KV3ID_t* format;
    unsigned int flags;
};

KV3MemoryHook::~KV3MemoryHook() {
    Uninstall();
}

bool KV3MemoryHook::Fail(std::uint8_t status, std::string& error, std::string_view text) {
    status_ = status;
    if (!text.empty()) {
        runtime::AssignErrorView(error, text);
    }
    return false;
}

bool KV3MemoryHook::Install(const Kv3ContentPack& pack, std::string& error) {
    Uninstall();
    error.clear();
    if (!store_.Open(pack.bytes, pack.digest, pack.key_mask, pack.key_material, pack.context)) {
        runtime::AssignErrorJoined(error, "Embedded ContentPack V1 initialization failed: ",
                                   content::ContentPackStatusName(store_.OpenStatus()), ".");
        return Fail(kContentPackFailed, error, {});
    }
    if (!os::FindModuleByName(sdk::kTier0Module)) {
        return Fail(kTier0Unavailable, error,
                    "tier0.dll is not loaded; KV3 memory hook cannot be resolved.");
    }
    std::optional<ModuleImage> image = ModuleImage::FromName(sdk::kTier0Module, error);
    if (!image) {
        return Fail(kTier0Unavailable, error, {});
    }
    tier0Found_ = true;
    // The decorated export names are this hook's ABI check; the digest is only reported.
    std::string digestError;
    const std::optional<std::string> digest =
        CompatibilityHash::ComputeModuleDigest(image->path, digestError);
    tier0Verified_ = digest.has_value() && *digest == audited::kTier0Digest;
    if (!ResolveExports(*image, error)) {
        return false;
    }
    targetsValid_ = true;
    std::string hookError;
    if (!hook_.Create(reinterpret_cast<void*>(loadKv3FromFileAddress_),
                      reinterpret_cast<void*>(&LoadKV3FromFileDetour), hookError)) {
        loadKv3_ = nullptr;
        return Fail(kDetourFailed, error, hookError);
    }
    loadKv3_ = reinterpret_cast<sdk::LoadKV3Fn>(loadKv3Address_);
    tier0_ = std::move(image);
    g_published.store(this, std::memory_order_release);
    if (!hook_.Enable(hookError)) {
        KV3MemoryHook* expected = this;
        g_published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        hook_.Remove();
        tier0_.reset();
        loadKv3_ = nullptr;
        return Fail(kDetourFailed, error, hookError);
    }
    status_ = kInstalled;
    return true;
}

bool KV3MemoryHook::ResolveExports(const ModuleImage& image, std::string& error) {
    void* const loadKv3 = Resolve(sdk::kLoadKV3Export);
    void* const loadFromFile = Resolve(sdk::kLoadKV3FromFileExport);
    loadKv3Address_ = reinterpret_cast<std::uintptr_t>(loadKv3);
    loadKv3FromFileAddress_ = reinterpret_cast<std::uintptr_t>(loadFromFile);
    loadKv3Resolved_ = loadKv3 != nullptr;
    loadKv3FromFileResolved_ = loadFromFile != nullptr;
    bufferConstruct_ =
        reinterpret_cast<sdk::UtlBufferConstructFn>(Resolve(sdk::kUtlBufferConstructExport));
    bufferDestruct_ =
        reinterpret_cast<sdk::UtlBufferDestructFn>(Resolve(sdk::kUtlBufferDestructExport));
    bufferPut_ = reinterpret_cast<sdk::UtlBufferPutFn>(Resolve(sdk::kUtlBufferPutExport));
    bufferBase_ = reinterpret_cast<sdk::UtlBufferBaseFn>(Resolve(sdk::kUtlBufferBaseExport));
    if (!loadKv3Resolved_ || !loadKv3FromFileResolved_ || bufferConstruct_ == nullptr ||
        bufferDestruct_ == nullptr || bufferPut_ == nullptr || bufferBase_ == nullptr) {
        return Fail(kAbiMissing, error,
                    "tier0.dll does not expose the verified CKV3Arena KV3 ABI.");
    }
    if (loadKv3 == loadFromFile || !ModuleImage::ContainsExecutable(image, loadKv3Address_) ||
        !ModuleImage::ContainsExecutable(image, loadKv3FromFileAddress_)) {
        return Fail(kTargetsInvalid, error,
                    "The resolved tier0.dll KV3 exports are not distinct executable targets "
                    "inside the verified module.");
    }
    return true;
}

void KV3MemoryHook::Uninstall() noexcept {
    hook_.Disable();  // no new call reaches the detour
    KV3MemoryHook* expected = this;
    g_published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    // A call that entered the detour before may still be serving or calling through.
    while (g_inFlight.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    hook_.Remove();
    loadKv3_ = nullptr;
    tier0_.reset();
    store_.Reset();
    ClearState();
}

void KV3MemoryHook::ClearState() noexcept {
    status_ = 0;
    tier0Found_ = tier0Verified_ = loadKv3Resolved_ = loadKv3FromFileResolved_ = targetsValid_ =
        false;
    loadKv3Address_ = loadKv3FromFileAddress_ = 0;
    bufferConstruct_ = nullptr;
    bufferDestruct_ = nullptr;
    bufferPut_ = nullptr;
    bufferBase_ = nullptr;
    for (std::atomic<std::uint64_t>* counter :
         {&matched_, &served_, &missing_, &rejected_, &loadFailures_, &lastKey_}) {
        counter->store(0, std::memory_order_relaxed);
    }
}

void KV3MemoryHook::DisableAfterFailure(std::uint8_t status) noexcept {
    // Disabled, not removed: the trampoline stays for a call already on its way through it.
    hook_.Disable();
    status_ = status;
}

KV3MemoryStatus KV3MemoryHook::GetStatus() const noexcept {
    KV3MemoryStatus status;
    status.status = status_;
    status.tier0Found = tier0Found_;
    status.tier0Verified = tier0Verified_;
    status.loadKv3Resolved = loadKv3Resolved_;
    status.loadKv3FromFileResolved = loadKv3FromFileResolved_;
    status.targetsValid = targetsValid_;
    status.detourLive = hook_.IsInstalled() && hook_.IsEnabled();
    status.storeOpen = store_.IsOpen();
    status.storeOpenStatus = store_.OpenStatus();
    status.storeLastReadStatus = store_.LastFailureStatus();
    status.packId = store_.PackId();
    status.storeEntries = store_.EntryCount();
    status.storeReads = store_.RequestCount();
    status.storeReadFailures = store_.FailureCount();
    status.loadKv3 = loadKv3Address_;
    status.loadKv3FromFile = loadKv3FromFileAddress_;
    status.matched = matched_.load(std::memory_order_relaxed);
    status.served = served_.load(std::memory_order_relaxed);
    status.missing = missing_.load(std::memory_order_relaxed);
    status.rejected = rejected_.load(std::memory_order_relaxed);
    status.loadFailures = loadFailures_.load(std::memory_order_relaxed);
    status.lastKey = lastKey_.load(std::memory_order_relaxed);
    return status;
}

bool KV3MemoryHook::LoadKV3FromFileDetour(sdk::CKV3Arena* arena, sdk::CUtlString* error,
                                          const char* file_name, const char* path_id,
                                          const sdk::KV3ID_t& format, unsigned int flags) {
    const InFlight inFlight;
    KV3MemoryHook* const hook = g_published.load(std::memory_order_acquire);
    if (hook == nullptr) {
        return false;
    }
    if (!IsKv3ServedPath(file_name)) {
        return hook->PassThrough(arena, error, file_name, path_id, format, flags);
    }
    ServedLoad load{hook, arena, error, file_name, &format, flags};
    const auto run = [](void* context) noexcept {
        auto* served = static_cast<ServedLoad*>(context);
        return served->hook->Serve(*served);
    };
    OperationMarker* const marker = hook->marker_;
    return marker != nullptr ? marker->Run(kKv3LoadOperation, run, &load) : run(&load);
}

bool KV3MemoryHook::PassThrough(sdk::CKV3Arena* arena, sdk::CUtlString* error,
                                const char* file_name, const char* path_id,
                                const sdk::KV3ID_t& format, unsigned int flags) noexcept {
    const std::lock_guard lock(callLock_);
    const auto original = hook_.Original<sdk::LoadKV3FromFileFn>();
    if (original == nullptr) {
        return false;
    }
    return original(arena, error, file_name, path_id, format, flags);
}

bool KV3MemoryHook::Serve(ServedLoad& load) noexcept {
    matched_.fetch_add(1, std::memory_order_relaxed);
    const content::ContentKey key = content::MakeContentKey(load.fileName);
    lastKey_.store(key.key, std::memory_order_relaxed);
    if (key.status != content::ContentKeyStatus::kValid) {
        rejected_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const sdk::LoadKV3Fn parse = loadKv3_;
    if (load.arena == nullptr || parse == nullptr) {
        loadFailures_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    content::ContentLease lease = store_.ReadEntry(key.key);
    if (!lease.Ok() || lease.Bytes().empty()) {
        missing_.fetch_add(1, std::memory_order_relaxed);
        lease.Release();
        return false;
    }
    const std::span<const std::uint8_t> bytes = lease.Bytes();
    if (bytes.size() > kMaxEntryLength) {
        lease.Release();
        return false;
    }
    const int length = static_cast<int>(bytes.size());
    sdk::CUtlBufferStorage storage{};
    auto* buffer = reinterpret_cast<sdk::CUtlBuffer*>(&storage);
    bufferConstruct_(buffer, 0, length + 1, sdk::kUtlBufferText);
    bufferPut_(buffer, bytes.data(), length);
    // The text ends in a zero byte that lies past the put position, not inside the content.
    static_cast<char*>(bufferBase_(buffer))[length] = '\0';
    const bool parsed =
        parse(load.arena, load.error, buffer, *load.format, load.fileName, load.flags);
    (parsed ? served_ : loadFailures_).fetch_add(1, std::memory_order_relaxed);
    // The buffer's copy of the content is wiped before tier0 frees it.
    volatile char* const copy = static_cast<char*>(bufferBase_(buffer));
    for (int i = 0; i < length; ++i) {
        copy[i] = 0;
    }
    bufferDestruct_(buffer);
    lease.Release();
    return parsed;
}

}  // namespace vorelix::engine
