#include "engine/hooks/native_runtime.h"

#include <cstdint>
#include <exception>

#include "engine/pe/module_export.h"
#include "os/module_registry.h"
#include "runtime/assign_error.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"

namespace vorelix::engine {
namespace {

namespace slot = sdk::native_runtime_slot;

// The longest path the game's platform hands back; anything at or past it counts as unresolved.
constexpr std::size_t kLongestModulePath = 32768;

using PlatGetGameDirectoryFn = const char*(VORELIX_GAME_CALL*)();

}  // namespace

std::filesystem::path GetPluginModulePath(std::string& error) {
    try {
        const auto self =
            os::FindModuleByAddress(reinterpret_cast<const void*>(&GetPluginModulePath));
        if (self && !self->path.empty()) {
            // The dynamic linker keeps the path the library was opened by, which may be relative.
            std::filesystem::path path = std::filesystem::absolute(self->path);
            if (path.native().size() < kLongestModulePath) {
                return path;
            }
        }
    } catch (...) {
    }
    runtime::AssignErrorView(error, "Unable to resolve the VORELIX plugin module path.");
    return {};
}

bool NativeRuntime::Load(const EngineInterfaces& interfaces, std::string& error) {
    Unload();
    const std::filesystem::path plugin = GetPluginModulePath(error);
    if (plugin.empty()) {
        return false;
    }
    return LoadFrom(plugin.parent_path(), interfaces, error);
}

bool NativeRuntime::LoadFrom(const std::filesystem::path& folder,
                             const EngineInterfaces& interfaces, std::string& error) {
    Unload();
    try {
        if (Bind(folder, interfaces, error)) {
            error.clear();
            return true;
        }
    } catch (const std::exception& exception) {
        runtime::AssignErrorJoined(
            error, "S2BINLIB004 initialization raised an exception: ", exception.what());
    } catch (...) {
        runtime::AssignErrorView(error, "S2BINLIB004 initialization raised an unknown exception.");
    }
    Unload();
    return false;
}

bool NativeRuntime::Bind(const std::filesystem::path& folder, const EngineInterfaces& interfaces,
                         std::string& error) {
    path_ = folder / kLibraryFileName;
    // The throwing form: absence is a plain false, any other file-system error an exception.
    if (!std::filesystem::is_regular_file(path_)) {
        runtime::AssignErrorJoined(
            error,
            "Pinned native binary runtime is missing beside vorelix_mm.dll: ", path_.string());
        return false;
    }

    std::string loadError;
    std::uint32_t loadErrorNumber = 0;
    module_ = os::Library::Open(path_, loadError, loadErrorNumber);
    if (!module_) {
        runtime::AssignErrorJoined(error,
                                   "Unable to load the pinned native binary runtime; win32Error=",
                                   std::to_string(loadErrorNumber), ".");
        return false;
    }
    libraryLoaded_ = true;

    std::string symbolError;
    auto* factory = reinterpret_cast<sdk::NativeRuntimeFactoryFn>(
        module_->Resolve(sdk::kNativeRuntimeFactorySymbol, symbolError));
    if (factory == nullptr) {
        runtime::AssignErrorView(error,
                                 "The native binary runtime is missing its required interface.");
        return false;
    }
    runtime_ = factory(sdk::kNativeRuntimeInterfaceName);
    if (runtime_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "The native binary runtime could not create its interface.");
        return false;
    }
    interfaceCreated_ = true;

    std::string exportError;
    auto* gameDirectory = reinterpret_cast<PlatGetGameDirectoryFn>(
        FindModuleExport("tier0.dll", "Plat_GetGameDirectory", exportError));
    const char* root = gameDirectory != nullptr ? gameDirectory() : nullptr;
    if (root == nullptr || *root == '\0' ||
        sdk::CallVirtual<std::int32_t>(runtime_, slot::kInitialize, root, "csgo") != 0) {
        runtime::AssignErrorView(error,
                                 "S2BINLIB004 initialization failed for the csgo game root.");
        return false;
    }
    initialized_ = true;

    if (sdk::CallVirtual<std::int32_t>(runtime_, slot::kCacheCrossReferences, "engine2") != 0) {
        runtime::AssignErrorView(error, "S2BINLIB004 could not cache engine2 cross-references.");
        return false;
    }
    engine2CrossReferencesCached_ = true;

    const void* server = interfaces.Get(EngineInterfaceId::kServerGameDll);
    const void* engine = interfaces.Get(EngineInterfaceId::kEngineServer);
    if (server == nullptr || engine == nullptr ||
        sdk::CallVirtual<std::int32_t>(runtime_, slot::kBindModule, "server", server) != 0 ||
        sdk::CallVirtual<std::int32_t>(runtime_, slot::kBindModule, "engine2", engine) != 0) {
        runtime::AssignErrorView(error,
                                 "S2BINLIB004 could not bind the live server/engine2 modules.");
        return false;
    }
    modulesBound_ = true;

    current_.store(runtime_, std::memory_order_release);
    return true;
}

void NativeRuntime::Unload() noexcept {
    if (runtime_ != nullptr) {
        void* expected = runtime_;
        current_.compare_exchange_strong(expected, nullptr, std::memory_order_release,
                                         std::memory_order_relaxed);
        sdk::CallVirtual<std::int32_t>(runtime_, slot::kRelease);
        runtime_ = nullptr;
    }
    module_.reset();
    libraryLoaded_ = false;
    interfaceCreated_ = false;
    initialized_ = false;
    engine2CrossReferencesCached_ = false;
    modulesBound_ = false;
    path_.clear();
}

}  // namespace vorelix::engine
