#pragma once
// KV3MemoryHook: brings the content pack up in its PackedContentStore, and serves the game's KV3
// loads under "scripts/ai/_v/" from it through an inline detour on tier0.dll's
// LoadKV3FromFile, parsing each entry with tier0's in-memory loader LoadKV3.
//
// Install: (1) Uninstall; (2) open the store over the pack: failure "Embedded ContentPack V1
// initialization failed: <status name>." (status 7); (3) tier0.dll must be loaded: "tier0.dll
// is not loaded; KV3 memory hook cannot be resolved." (status 1; so is a refused image, with
// the image's own sentence); (4) tier0's digest against the audited one is only reported;
// (5) both loaders and the four CUtlBuffer operations by their decorated names, else
// "tier0.dll does not expose the verified CKV3Arena KV3 ABI." (status 4); (6) the loaders must
// be distinct executable code inside tier0: "The resolved tier0.dll KV3 exports are not
// distinct executable targets inside the verified module." (status 5); (7) create, publish and
// enable the detour (status 6 with the hook's sentence). A failed Install may leave the store
// open: readers of packed content depend only on the store's own readiness.
//
// The detour: a name that fails IsKv3ServedPath goes to the game's own loader, one call at a
// time under the hook's call lock. A matched name never reaches the game's loader: it is
// counted, keyed (MakeContentKey; a name the key rules reject counts as rejected, false), read
// from the store (a failed read or an empty entry counts as missing, false), put into a
// text-mode tier0 buffer with a zero byte past its put position and parsed with LoadKV3
// (served, or a load failure). Every plaintext byte is zero-filled before it is released,
// also on failure. While a matched load runs, the operation marker (if one is set) marks it.
//
// The game frame watches GetStatus: on the first load failure or store read failure it calls
// DisableAfterFailure (status 9 or 8) and the detour stays off until the next Install.
//
// Threads: Install, Uninstall, DisableAfterFailure and SetOperationMarker on the game thread.
// The detour runs on any engine thread; the served path reads the store without a lock of its
// own (the store allows concurrent reads), the counters are atomic. Uninstall withdraws the
// published hook, then waits for every detour call in flight to leave before it destroys the
// trampoline and closes the store. Nothing throws.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/packed_content_store.h"
#include "engine/hooks/native_hook.h"
#include "engine/hooks/operation_marker.h"
#include "engine/pe/module_image.h"
#include "sdk/game_abi.h"
#include "sdk/kv3.h"

namespace vorelix::engine {

// The pack to open and what opens it (PackedContentStore::Open's arguments).
struct Kv3ContentPack {
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t, 32> digest;
    std::span<const std::uint8_t, 32> key_material;
    std::span<const std::uint8_t, 32> key_mask;
    std::string_view context;
};

// The operation a served load is marked with.
inline constexpr std::string_view kKv3LoadOperation = "tier0.LoadKV3FromFile.CKV3Arena";

struct KV3MemoryStatus {
    std::uint8_t status = 0;
    bool tier0Found = false;
    bool tier0Verified = false;
    bool loadKv3Resolved = false;
    bool loadKv3FromFileResolved = false;
    bool targetsValid = false;
    bool detourLive = false;
    bool storeOpen = false;
    content::ContentPackStatus storeOpenStatus = content::ContentPackStatus::kNone;
    content::ContentPackStatus storeLastReadStatus = content::ContentPackStatus::kNone;
    std::uint64_t packId = 0;
    std::uint64_t storeEntries = 0;
    std::uint64_t storeReads = 0;
    std::uint64_t storeReadFailures = 0;
    std::uintptr_t loadKv3 = 0;
    std::uintptr_t loadKv3FromFile = 0;
    std::uint64_t matched = 0;
    std::uint64_t served = 0;
    std::uint64_t missing = 0;
    std::uint64_t rejected = 0;
    std::uint64_t loadFailures = 0;
    std::uint64_t lastKey = 0;
};

class KV3MemoryHook {
  public:
    // Status codes (capability codes map them).
    static constexpr std::uint8_t kInstalled = 0;
    static constexpr std::uint8_t kTier0Unavailable = 1;
    static constexpr std::uint8_t kAbiMissing = 4;
    static constexpr std::uint8_t kTargetsInvalid = 5;
    static constexpr std::uint8_t kDetourFailed = 6;
    static constexpr std::uint8_t kContentPackFailed = 7;
    static constexpr std::uint8_t kDisabledAfterReadFailures = 8;
    static constexpr std::uint8_t kDisabledAfterLoadFailures = 9;

    // An entry larger than this is not handed to the loader (its length is an int there).
    static constexpr std::uint64_t kMaxEntryLength = 2'147'483'646;

    KV3MemoryHook() = default;
    ~KV3MemoryHook();
    KV3MemoryHook(const KV3MemoryHook&) = delete;
    KV3MemoryHook& operator=(const KV3MemoryHook&) = delete;

    bool Install(const Kv3ContentPack& pack, std::string& error);
    void Uninstall() noexcept;
    // The game frame's verdict: the detour off for good (until the next Install), `status`
    // (8 or 9) kept; the store stays open.
    void DisableAfterFailure(std::uint8_t status) noexcept;
    // Null: served loads are not marked. The marker outlives the hook's installation.
    void SetOperationMarker(OperationMarker* marker) noexcept { marker_ = marker; }

    KV3MemoryStatus GetStatus() const noexcept;
    // A load failure or a store read failure has been counted: what the game frame waits for
    // before it reads the whole status.
    bool HasFailure() const noexcept {
        return loadFailures_.load(std::memory_order_relaxed) != 0 || store_.FailureCount() != 0;
    }
    // The content store every reader of packed content reads through.
    const content::PackedContentStore& Store() const noexcept { return store_; }

    static bool VORELIX_GAME_CALL LoadKV3FromFileDetour(sdk::CKV3Arena* arena,
                                                        sdk::CUtlString* error,
                                                        const char* file_name, const char* path_id,
                                                        const sdk::KV3ID_t& format,
                                                        unsigned int flags);

  private:
    struct ServedLoad;
    bool Fail(std::uint8_t status, std::string& error, std::string_view text);
    bool ResolveExports(const ModuleImage& image, std::string& error);
    bool Serve(ServedLoad& load) noexcept;
    bool PassThrough(sdk::CKV3Arena* arena, sdk::CUtlString* error, const char* file_name,
                     const char* path_id, const sdk::KV3ID_t& format, unsigned int flags) noexcept;
    void ClearState() noexcept;

    content::PackedContentStore store_;
    NativeHook hook_;
    std::mutex callLock_;
    std::optional<ModuleImage> tier0_;
    OperationMarker* marker_ = nullptr;

    std::uint8_t status_ = 0;
    bool tier0Found_ = false;
    bool tier0Verified_ = false;
    bool loadKv3Resolved_ = false;
    bool loadKv3FromFileResolved_ = false;
    bool targetsValid_ = false;
    sdk::LoadKV3Fn loadKv3_ = nullptr;  // the detour's parser; null unless installed
    std::uintptr_t loadKv3Address_ = 0;
    std::uintptr_t loadKv3FromFileAddress_ = 0;
    sdk::UtlBufferConstructFn bufferConstruct_ = nullptr;
    sdk::UtlBufferDestructFn bufferDestruct_ = nullptr;
    sdk::UtlBufferPutFn bufferPut_ = nullptr;
    sdk::UtlBufferBaseFn bufferBase_ = nullptr;

    std::atomic<std::uint64_t> matched_{0};
    std::atomic<std::uint64_t> served_{0};
    std::atomic<std::uint64_t> missing_{0};
    std::atomic<std::uint64_t> rejected_{0};
    std::atomic<std::uint64_t> loadFailures_{0};
    std::atomic<std::uint64_t> lastKey_{0};
};

}  // namespace vorelix::engine
