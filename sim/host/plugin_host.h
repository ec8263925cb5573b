#pragma once
// PluginHost: loads the plug-in library and drives it as the game's plug-in host does.
//
// The library is opened with dlopen (RTLD_NOW | RTLD_LOCAL), its exported CreateInterface is
// asked for "ISmmPlugin", and the plug-in is then called only by virtual slot number in the
// game's calling convention: 0 API version, 2 Load, 3 AllPluginsLoaded, 5 Unload, 6 Pause,
// 7 Unpause, 8-15 metadata, and slots 4 and 5 of each listener it registered (level init and
// shutdown). A plug-in that is still loaded when the host is destroyed is unloaded first,
// then the library is closed. Game thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/metamod.h"
#include "sim/host/game_loop.h"
#include "sim/host/host_api.h"
#include "sim/host/module_view.h"
#include "sim/host/players_view.h"
#include "sim/host/status_block_reader.h"
#include "sim/host/training_view.h"

namespace vorelix::sim::host {

// Metadata getters of the plug-in, by slot.
enum class PluginText : std::size_t {
    kAuthor = 8,
    kName = 9,
    kDescription = 10,
    kUrl = 11,
    kLicense = 12,
    kVersion = 13,
    kDate = 14,
    kLogTag = 15,
};

// One record of the plug-in's capability list as its diagnostics interface reports it.
struct CapabilityView {
    std::uint64_t id = 0;
    std::string name;
    std::uint8_t criticality = 0;
    std::uint8_t state = 0;
    std::uint64_t errorCode = 0;
};

class PluginHost {
  public:
    // The id the host gives the plug-in.
    static constexpr sdk::PluginId kPluginId = 1;
    // The size of the error buffer handed to the plug-in.
    static constexpr std::size_t kErrorBufferSize = 256;

    // Opens `library` and obtains its plug-in object. Null, with a sentence in `error`, when
    // the library cannot be opened, exports no CreateInterface, or answers "ISmmPlugin" with
    // null; success leaves `error` as it was. A path (a name with a slash) is checked first
    // (CheckSharedLibraryFile), so that a truncated file is refused instead of faulting inside
    // dlopen.
    static std::unique_ptr<PluginHost> Open(const std::filesystem::path& library,
                                            std::string& error);

  private:
    struct LibraryCloser {
        void operator()(void* handle) const;
    };
    using LibraryHandle = std::unique_ptr<void, LibraryCloser>;
    // Only Open constructs a host.
    struct ConstructionKey {};

  public:
    PluginHost(ConstructionKey, LibraryHandle library, sdk::CreateInterfaceFn create_interface);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Load (slot 2). Refused while loaded. On failure the plug-in's error text is returned in
    // `error` and the listeners it registered are forgotten; success leaves `error` as it was.
    bool Load(bool late, std::string& error);
    // AllPluginsLoaded (slot 3); false when the plug-in is not loaded.
    bool AllPluginsLoaded();
    // Unload (slot 5). Refused when not loaded. The plug-in's listeners are forgotten once it
    // has unloaded. False with the refusal in `error`; success leaves `error` as it was.
    bool Unload(std::string& error);
    // Pause (slot 6) and Unpause (slot 7): false with the plug-in's error text in `error`;
    // success leaves `error` as it was.
    bool Pause(std::string& error);
    bool Unpause(std::string& error);
    bool IsLoaded() const noexcept { return loaded_; }

    int ApiVersion();
    // The text a metadata getter returns; empty when it returns null.
    std::string Text(PluginText which);

    // Level init (listener slot 4) and level shutdown (slot 5) on every registered listener;
    // return how many listeners were called.
    std::size_t LevelInit(std::string_view map_name);
    std::size_t LevelShutdown();

    // The library's CreateInterface, in the game convention.
    void* CreateInterface(const char* name, int* return_code);

    // The library's status block (host::ReadStatusBlock): false with a sentence in `error`;
    // success leaves `error` as it was.
    bool ReadStatusBlock(StatusBlockSnapshot* out, std::string& error) const;
    // The capability list through "VorelixDiagnostics001" (slot 0 count, slot 1 record). False
    // with a sentence in `error` when the interface or a record is missing; success leaves
    // `error` as it was.
    bool ReadCapabilities(std::vector<CapabilityView>* out, std::string& error);
    // The players the plug-in knows through "VorelixDiagnostics001" (ReadPlayersView: slot 2
    // the counts, slot 3 each player). False with a sentence in `error` when the interface is
    // missing or its answers contradict each other; success leaves `error` as it was.
    bool ReadPlayers(PlayersView* out, std::string& error);
    // The training session through "VorelixDiagnostics001" (ReadTrainingView: slot 5). False
    // with a sentence in `error` when the interface or its answer is missing; success leaves
    // `error` as it was.
    bool ReadTraining(TrainingView* out, std::string& error);
    // The status line of the training module named `name` through "VorelixDiagnostics001"
    // (ReadModuleView: slot 6). False with a sentence in `error` when the interface is missing
    // or has no line for that module; success leaves `error` as it was.
    bool ReadModule(std::string_view name, std::string* out, std::string& error);

    HostApi& Api() noexcept { return api_; }
    GameLoop& Loop() noexcept { return loop_; }
    sdk::ISmmPlugin* Plugin() const noexcept { return plugin_; }

  private:
    // Pause and Unpause share their shape: (error buffer, length) -> bool. Writes `error` only
    // on failure.
    bool CallWithErrorBuffer(std::size_t slot, std::string& error);
    // The plug-in's diagnostics interface; null with a sentence in `error` when it has none.
    void* Diagnostics(std::string& error);

    // Declared first so that the API outlives nothing that points into the library and the
    // library closes last.
    LibraryHandle library_;
    HostApi api_;
    GameLoop loop_;
    sdk::CreateInterfaceFn createInterface_;
    sdk::ISmmPlugin* plugin_ = nullptr;
    bool loaded_ = false;
};

}  // namespace vorelix::sim::host
