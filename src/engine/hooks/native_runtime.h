#pragma once
// NativeRuntime: the sibling library vorelix_native_runtime, loaded from the plug-in's own
// folder, and its "S2BINLIB004" interface, initialised for the game and published for every
// service that looks up virtual tables or hooks virtual slots.
//
// States: unloaded -> (Load) bound, or unloaded again after any failure; bound -> (Unload,
// destruction) unloaded. Load and Unload run on the game thread. `Current()` may be read from
// any thread: it is published with release ordering once the interface is bound and cleared
// with release ordering by the Unload of the runtime that published it (only then: an Unload
// leaves a pointer to another interface alone). Owners remove their hooks before Unload, since
// the runtime's release puts every redirected slot back and frees its trampolines.
//
// Failures return false with one English sentence in `error`; nothing throws.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/server/engine_interfaces.h"
#include "os/library.h"
#include "runtime/status.h"

namespace vorelix::engine {

// The full path of the plug-in library itself (the module holding this code); empty with
// "Unable to resolve the VORELIX plugin module path." when it cannot be found.
std::filesystem::path GetPluginModulePath(std::string& error);

class NativeRuntime {
  public:
    // The sibling library's file, as each platform's build names it.
#ifdef _WIN32
    static constexpr std::string_view kLibraryFileName = "vorelix_native_runtime.dll";
#else
    static constexpr std::string_view kLibraryFileName = "vorelix_native_runtime.so";
#endif

    NativeRuntime() = default;
    NativeRuntime(const NativeRuntime&) = delete;
    NativeRuntime& operator=(const NativeRuntime&) = delete;
    ~NativeRuntime() {
        Unload();
    }

    // Loads the library beside the plug-in and binds its interface: initialised with tier0's
    // game directory and "csgo", engine2's cross-references cached, "server" bound through the
    // IServerGameDLL pointer and "engine2" through the IVEngineServer2 pointer of `interfaces`.
    bool Load(const EngineInterfaces& interfaces, std::string& error);
    // The same with the library taken from `folder` (Load passes the plug-in's folder).
    bool LoadFrom(const std::filesystem::path& folder, const EngineInterfaces& interfaces,
                  std::string& error);
    // Withdraws `Current()` when it is ours, releases the interface and unloads the library.
    // Harmless when nothing is loaded.
    void Unload() noexcept;

    // The published "S2BINLIB004" interface, or null.
    static void* Current() noexcept {
        return current_.load(std::memory_order_acquire);
    }

    void* Runtime() const noexcept {
        return runtime_;
    }
    const std::filesystem::path& Path() const noexcept {
        return path_;
    }
    bool IsLibraryLoaded() const noexcept {
        return libraryLoaded_;
    }
    bool IsInterfaceCreated() const noexcept {
        return interfaceCreated_;
    }
    bool IsInitialized() const noexcept {
        return initialized_;
    }
    bool AreEngineCrossReferencesCached() const noexcept {
        return engine2CrossReferencesCached_;
    }
    bool AreModulesBound() const noexcept {
        return modulesBound_;
    }
    // Why the last Load failed, with what the sentence in `error` leaves out (the loader's own
    // text, the missing symbol or export, the file); success after a Load that bound.
    const runtime::Status& LastFailure() const noexcept {
        return lastFailure_;
    }

  private:
    bool Bind(const std::filesystem::path& folder, const EngineInterfaces& interfaces,
              std::string& error);
    // Keeps `status` as the last failure; always false.
    bool Fail(runtime::Status status) noexcept;

    static inline std::atomic<void*> current_{nullptr};

    std::optional<os::Library> module_;
    void* runtime_ = nullptr;
    bool libraryLoaded_ = false;
    bool interfaceCreated_ = false;
    bool initialized_ = false;
    bool engine2CrossReferencesCached_ = false;
    bool modulesBound_ = false;
    std::filesystem::path path_;
    runtime::Status lastFailure_;
};

}  // namespace vorelix::engine
