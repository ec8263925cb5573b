#pragma once
// PluginInstall: the plug-in as the game finds it installed. Creating one copies vorelix_mm.so
// and the native runtime that lies beside it into
//
//   <root>/addons/vorelix/bin/linux64/{vorelix_mm.so, vorelix_native_runtime.so}
//
// so that the plug-in locates its desktop-link configuration where an installed one would:
// <root>/addons/vorelix/config/vorelix-bridge.json. The Panorama folder that lies beside the
// plug-in (panorama/, the build's copy of the repository's content/panorama/) goes with
// everything in it to <root>/addons/vorelix/panorama/, as the Windows install tree holds it.
// Every install is a private copy, so tests that run side by side never share a configuration
// file, and the build tree is never written.
//
// The root folder is created and, when the install is destroyed, removed with everything in
// it. A library that is still loaded keeps working after its file is gone. Game thread only.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorelix::sim::host {

class PluginInstall {
  public:
    static constexpr std::string_view kConfigFileName = "vorelix-bridge.json";
    // The native runtime's file, installed from beside the plug-in.
    static constexpr std::string_view kRuntimeFileName = "vorelix_native_runtime.so";
    // The Panorama content folder, installed from beside the plug-in.
    static constexpr std::string_view kPanoramaFolderName = "panorama";

    // Installs `plugin` (and the native runtime and Panorama folder found beside it) under
    // `root`, which must not exist yet. Null with a sentence in `error` when a copy fails; success
    // leaves `error` as it was.
    static std::unique_ptr<PluginInstall> Create(const std::filesystem::path& plugin,
                                                 const std::filesystem::path& root,
                                                 std::string& error);
    // The same under a fresh folder of the system's temporary directory.
    static std::unique_ptr<PluginInstall> CreateTemporary(const std::filesystem::path& plugin,
                                                          std::string& error);

    ~PluginInstall();
    PluginInstall(const PluginInstall&) = delete;
    PluginInstall& operator=(const PluginInstall&) = delete;

    const std::filesystem::path& Root() const noexcept { return root_; }
    // The installed vorelix_mm.so.
    const std::filesystem::path& PluginPath() const noexcept { return plugin_; }
    // Where the plug-in looks for vorelix-bridge.json (it need not exist).
    const std::filesystem::path& ConfigPath() const noexcept { return config_; }
    // The installed Panorama folder, <root>/addons/vorelix/panorama.
    std::filesystem::path PanoramaPath() const {
        return root_ / "addons" / "vorelix" / std::string(kPanoramaFolderName);
    }

    // Writes `text` as the configuration file, readable and writable by the owner only; the
    // file is replaced whole. False with a sentence in `error` on failure; success leaves
    // `error` as it was.
    bool WriteConfig(std::string_view text, std::string& error) const;
    // Removes the configuration file; true when it is gone.
    bool RemoveConfig() const;

  private:
    // Only Create constructs an install.
    struct ConstructionKey {};

  public:
    PluginInstall(ConstructionKey, std::filesystem::path root, std::filesystem::path plugin);

  private:
    std::filesystem::path root_;
    std::filesystem::path plugin_;
    std::filesystem::path config_;
};

}  // namespace vorelix::sim::host
