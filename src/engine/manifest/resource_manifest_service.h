#pragma once
// ResourceManifestService: declares the plug-in's own resources (the training bots' models,
// and whatever the plug-in and its modules register) in every resource manifest the game
// builds, so that the engine lets the server spawn them.
//
// Install (game thread) checks that server.dll and engine2.dll are the audited builds, finds
// the game-rules system's table through the native runtime and hooks its slot 7
// (BuildGameSessionManifest) once its target is the audited function. The hook body runs the
// game's own build first, always, then adds every registered path, in registration order,
// through the manifest's slot 2 (AddResource), only when that slot is engine2's audited
// function; a path that fails is skipped and the others are still added. Every build prints
// one summary line; a build without a manifest prints the skipped line.
//
// Failures: Install returns false with one English sentence in `error` and StatusCode() 1-5
// (module missing or unexpected, digest failed, not audited, table or slot not the audited
// one, runtime missing or hook refused); a build sets 6 (empty path) or 7 (AddResource slot
// unavailable or not audited), which the next added path clears. Nothing throws.
//
// Threads: Install, Uninstall and the destructor on the game thread. Register may be called
// from any thread, also while a build runs: the list is guarded by the service's lock, and a
// build adds a copy of it, without the lock. The hook body runs on whatever thread the engine
// builds on; counters are atomic. Uninstall removes the hook before the list is cleared, and
// drops every registration: Load installs before anything registers. The runtime keeps the
// hooked slot redirected to its trampoline until it is released (which puts the slot back), so
// a second Install needs the runtime of the first one gone, as every Unload does.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hooks/native_hook.h"
#include "engine/hooks/operation_marker.h"
#include "engine/pe/module_image.h"
#include "os/thread.h"
#include "sdk/game_abi.h"

namespace vorelix::engine {

// The failure status, one byte; 0 = installed / the last resource added.
enum class ResourceManifestStatus : std::uint8_t {
    kOk = 0,
    kModule = 1,
    kDigest = 2,
    kNotAudited = 3,
    kGameRulesSlot = 4,
    kHook = 5,
    kEmptyPath = 6,
    kAddResourceSlot = 7,
};

class ResourceManifestService {
  public:
    static constexpr std::string_view kClassName = "CGameRulesGameSystem";
    static constexpr std::string_view kMethodName = "BuildGameSessionManifest";
    // The operation the status block names while a build runs.
    static constexpr std::string_view kOperation =
        "server.CGameRulesGameSystem.BuildGameSessionManifest";

    struct Counters {
        std::uint64_t buildCallbacks = 0;
        std::uint64_t resourcesAdded = 0;
        std::uint64_t resourcesFailed = 0;
        std::uint64_t buildsWithoutManifest = 0;
        std::uint64_t duplicateRegistrations = 0;
    };

    ResourceManifestService() = default;
    ~ResourceManifestService() { Uninstall(); }
    ResourceManifestService(const ResourceManifestService&) = delete;
    ResourceManifestService& operator=(const ResourceManifestService&) = delete;

    // `serverCodeAnchor`: an address inside server.dll's code; `gameResourceService`:
    // "GameResourceServiceServerV001", whose table lies in engine2.dll. The native runtime
    // (NativeRuntime::Current) must be loaded. Uninstalls first; success prints the ready line.
    bool Install(const void* server_code_anchor, const void* game_resource_service,
                 os::ThreadId game_thread_id, std::string& error);
    // Removes the hook, withdraws the service, drops both images, the registered paths, the
    // flags and the counters. Idempotent.
    void Uninstall() noexcept;
    // Both images held and every flag set.
    bool IsReady() const noexcept;

    // Adds `path` as NormalizeResourcePath gives it; false for an unusable path. A path already
    // registered (byte for byte) counts a duplicate and answers true. Prints the registered
    // line for a new path.
    bool Register(std::string_view path);

    // Null clears it; it must outlive the installation.
    void SetOperationMarker(OperationMarker* marker) noexcept {
        marker_.store(marker, std::memory_order_release);
    }

    // The hook body, in the game convention; runs the game's build through the trampoline.
    static VORELIX_GAME_CALL void OnBuildManifest(void* game_rules, const void* event);

    std::uint8_t StatusCode() const noexcept { return status_.load(std::memory_order_acquire); }
    std::vector<std::string> Registered() const;
    Counters Snapshot() const noexcept;
    void* GameRulesTable() const noexcept { return table_; }
    std::uintptr_t BuildTarget() const noexcept { return buildTarget_; }
    const void* LastManifest() const noexcept {
        return lastManifest_.load(std::memory_order_acquire);
    }
    std::uintptr_t LastAddResourceTarget() const noexcept {
        return lastAddResource_.load(std::memory_order_acquire);
    }

  private:
    struct Flags {
        bool serverModuleFound = false;
        bool serverAudited = false;
        bool tableResolved = false;
        bool slotAudited = false;
        bool hookInstalled = false;
    };

    bool Fail(ResourceManifestStatus status, std::string& error, std::string_view text);
    bool InstallChecked(const void* server_code_anchor, const void* game_resource_service,
                        std::string& error);
    void Build(void* game_rules, const void* event);
    // Whether `manifest`'s slot 2 is engine2's audited AddResource; its target in `target`.
    ResourceManifestStatus CheckAddResource(const void* manifest, std::uintptr_t& target,
                                            std::string_view& error) const noexcept;
    void Publish() noexcept;
    void Withdraw() noexcept;

    static std::atomic<ResourceManifestService*> published_;

    mutable std::mutex lock_;
    std::vector<std::string> registered_;  // guarded by lock_
    std::optional<ModuleImage> serverImage_;
    std::optional<ModuleImage> engine2Image_;
    NativeHook hook_;
    os::ThreadId gameThread_ = 0;
    std::atomic<std::uint8_t> status_{0};
    Flags flags_;
    std::atomic<bool> ready_{false};  // every flag set and both images held
    void* table_ = nullptr;
    std::uintptr_t buildTarget_ = 0;
    std::atomic<OperationMarker*> marker_{nullptr};
    std::atomic<std::uint64_t> buildCallbacks_{0};
    std::atomic<std::uint64_t> resourcesAdded_{0};
    std::atomic<std::uint64_t> resourcesFailed_{0};
    std::atomic<std::uint64_t> buildsWithoutManifest_{0};
    std::atomic<std::uint64_t> duplicates_{0};
    std::atomic<const void*> lastManifest_{nullptr};
    std::atomic<std::uintptr_t> lastAddResource_{0};
};

}  // namespace vorelix::engine
