#include "sim/host/plugin_host.h"

#include <dlfcn.h>

#include <array>
#include <utility>

#include "plugin/status/diagnostics_interface.h"
#include "sdk/game_abi.h"
#include "sim/host/shared_library_file.h"

namespace vorelix::sim::host {
namespace {

// Slots of the plug-in and listener interfaces the host calls.
constexpr std::size_t kPluginApiVersionSlot = 0;
constexpr std::size_t kPluginLoadSlot = 2;
constexpr std::size_t kPluginAllLoadedSlot = 3;
constexpr std::size_t kPluginUnloadSlot = 5;
constexpr std::size_t kPluginPauseSlot = 6;
constexpr std::size_t kPluginUnpauseSlot = 7;
constexpr std::size_t kListenerLevelInitSlot = 4;
constexpr std::size_t kListenerLevelShutdownSlot = 5;
constexpr std::size_t kDiagnosticsCountSlot = 0;
constexpr std::size_t kDiagnosticsRecordSlot = 1;

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// The plug-in's text: cut at the buffer's end even when the plug-in forgot the terminator.
std::string ErrorText(const std::array<char, PluginHost::kErrorBufferSize>& buffer) {
    const std::string_view text(buffer.data(), buffer.size());
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

void PluginHost::LibraryCloser::operator()(void* handle) const {
    dlclose(handle);
}

std::unique_ptr<PluginHost> PluginHost::Open(const std::filesystem::path& library,
                                             std::string& error) {
    // A name without a slash is a system library that dlopen looks up itself; a path is a file
    // that may be cut short, and dlopen would fault on it rather than fail.
    if (library.string().find('/') != std::string::npos &&
        !CheckSharedLibraryFile(library, "plug-in library", error)) {
        return nullptr;
    }
    LibraryHandle handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* reason = dlerror();
        Fail(error, std::string("Cannot open the plug-in library: ") +
                        (reason != nullptr ? reason : library.string()) + ".");
        return nullptr;
    }
    auto* create_interface =
        reinterpret_cast<sdk::CreateInterfaceFn>(dlsym(handle.get(), "CreateInterface"));
    if (create_interface == nullptr) {
        Fail(error,
             "The plug-in library " + library.string() + " does not export CreateInterface.");
        return nullptr;
    }
    auto host =
        std::make_unique<PluginHost>(ConstructionKey{}, std::move(handle), create_interface);
    int return_code = sdk::kInterfaceFailed;
    host->plugin_ = static_cast<sdk::ISmmPlugin*>(
        host->CreateInterface(sdk::kSmmPluginInterfaceName, &return_code));
    if (host->plugin_ == nullptr) {
        Fail(error, "The plug-in library " + library.string() + " does not provide " +
                        sdk::kSmmPluginInterfaceName + ".");
        return nullptr;
    }
    return host;
}

PluginHost::PluginHost(ConstructionKey, LibraryHandle library,
                       sdk::CreateInterfaceFn create_interface)
    : library_(std::move(library)), createInterface_(create_interface) {}

PluginHost::~PluginHost() {
    if (loaded_) {
        std::string ignored;
        Unload(ignored);
    }
}

bool PluginHost::Load(bool late, std::string& error) {
    if (loaded_) {
        return Fail(error, "The plug-in is already loaded.");
    }
    std::array<char, kErrorBufferSize> buffer{};
    sdk::ISmmAPI* api = &api_;
    loaded_ = sdk::CallVirtual<bool>(plugin_, kPluginLoadSlot, kPluginId, api, buffer.data(),
                                     buffer.size(), late);
    if (!loaded_) {
        api_.RemoveListeners(plugin_);
        return Fail(error, ErrorText(buffer));
    }
    return true;
}

bool PluginHost::AllPluginsLoaded() {
    if (!loaded_) {
        return false;
    }
    sdk::CallVirtual<void>(plugin_, kPluginAllLoadedSlot);
    return true;
}

bool PluginHost::Unload(std::string& error) {
    if (!loaded_) {
        return Fail(error, "The plug-in is not loaded.");
    }
    std::array<char, kErrorBufferSize> buffer{};
    if (!sdk::CallVirtual<bool>(plugin_, kPluginUnloadSlot, buffer.data(), buffer.size())) {
        return Fail(error, ErrorText(buffer));
    }
    loaded_ = false;
    api_.RemoveListeners(plugin_);
    return true;
}

bool PluginHost::Pause(std::string& error) {
    return CallWithErrorBuffer(kPluginPauseSlot, error);
}

bool PluginHost::Unpause(std::string& error) {
    return CallWithErrorBuffer(kPluginUnpauseSlot, error);
}

bool PluginHost::CallWithErrorBuffer(std::size_t slot, std::string& error) {
    std::array<char, kErrorBufferSize> buffer{};
    if (!sdk::CallVirtual<bool>(plugin_, slot, buffer.data(), buffer.size())) {
        return Fail(error, ErrorText(buffer));
    }
    return true;
}

int PluginHost::ApiVersion() {
    return sdk::CallVirtual<int>(plugin_, kPluginApiVersionSlot);
}

std::string PluginHost::Text(PluginText which) {
    const char* text = sdk::CallVirtual<const char*>(plugin_, static_cast<std::size_t>(which));
    return text != nullptr ? std::string(text) : std::string();
}

std::size_t PluginHost::LevelInit(std::string_view map_name) {
    const std::string name(map_name);
    // A copy: a listener may register or remove listeners while it is being called.
    const std::vector<HostApi::Listener> listeners = api_.Listeners();
    for (const auto& entry : listeners) {
        sdk::CallVirtual<void>(entry.listener, kListenerLevelInitSlot, name.c_str(), "", "", "",
                               false, false);
    }
    return listeners.size();
}

std::size_t PluginHost::LevelShutdown() {
    const std::vector<HostApi::Listener> listeners = api_.Listeners();
    for (const auto& entry : listeners) {
        sdk::CallVirtual<void>(entry.listener, kListenerLevelShutdownSlot);
    }
    return listeners.size();
}

void* PluginHost::CreateInterface(const char* name, int* return_code) {
    return createInterface_(name, return_code);
}

bool PluginHost::ReadStatusBlock(StatusBlockSnapshot* out, std::string& error) const {
    return host::ReadStatusBlock(library_.get(), out, error);
}

bool PluginHost::ReadCapabilities(std::vector<CapabilityView>* out, std::string& error) {
    out->clear();
    void* diagnostics = Diagnostics(error);
    if (diagnostics == nullptr) {
        return false;
    }
    const auto count = sdk::CallVirtual<std::size_t>(diagnostics, kDiagnosticsCountSlot);
    for (std::size_t index = 0; index < count; ++index) {
        plugin::CapabilitySnapshot snapshot{};
        if (!sdk::CallVirtual<bool>(diagnostics, kDiagnosticsRecordSlot, index, &snapshot) ||
            (snapshot.name == nullptr && snapshot.nameLength != 0)) {
            return Fail(error, "The plug-in did not report capability record " +
                                   std::to_string(index) + ".");
        }
        out->push_back(
            {snapshot.id,
             std::string(snapshot.name != nullptr ? snapshot.name : "", snapshot.nameLength),
             snapshot.criticality, snapshot.state, snapshot.errorCode});
    }
    return true;
}

bool PluginHost::ReadPlayers(PlayersView* out, std::string& error) {
    *out = PlayersView{};
    void* diagnostics = Diagnostics(error);
    return diagnostics != nullptr && ReadPlayersView(diagnostics, out, error);
}

bool PluginHost::ReadTraining(TrainingView* out, std::string& error) {
    *out = TrainingView{};
    void* diagnostics = Diagnostics(error);
    return diagnostics != nullptr && ReadTrainingView(diagnostics, out, error);
}

bool PluginHost::ReadModule(std::string_view name, std::string* out, std::string& error) {
    out->clear();
    void* diagnostics = Diagnostics(error);
    if (diagnostics == nullptr) {
        return false;
    }
    if (!ReadModuleView(diagnostics, name, out)) {
        return Fail(error, "The plug-in has no status line for that module.");
    }
    return true;
}

void* PluginHost::Diagnostics(std::string& error) {
    int return_code = sdk::kInterfaceFailed;
    void* diagnostics = CreateInterface(plugin::kDiagnosticsInterfaceName, &return_code);
    if (diagnostics == nullptr) {
        Fail(error, std::string("The plug-in does not provide ") +
                        plugin::kDiagnosticsInterfaceName + ".");
    }
    return diagnostics;
}

}  // namespace vorelix::sim::host
