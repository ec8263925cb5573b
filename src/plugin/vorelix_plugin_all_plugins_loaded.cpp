// AllPluginsLoaded: the game-event listeners (vorelix_plugin_game_events.cpp), the desktop
// link's configuration and worker, then the readiness decision and the start-up probe
// (plugin/readiness/).

#include <string>

#include "bridge/plugin_bridge_config.h"
#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// The line under a readiness error about the configuration: the file the plug-in looked for,
// indented beneath the error it belongs to, so that the error's own sentence stays as it is.
void PrintConfigFileLookedFor(const std::filesystem::path& path) noexcept {
    try {
        host::Print("          configuration file looked for: %s\n",
                    runtime::ConsoleSafeText(path.string()).c_str());
    } catch (...) {
        // Out of memory, or a name the narrow form cannot hold: the error line stands alone.
    }
}

}  // namespace

void VorelixPlugin::AllPluginsLoaded() {
    gameThread_.Check("VorelixPlugin");
    AttachGameEventListeners();
    std::filesystem::path path;
    bridge::PluginBridgeConfig config;
    if (!ReadBridgeConfiguration(path, config)) {
        return;
    }
    ApplyBridgeConfiguration(path, config);
    if (!StartBridgeWorker(path)) {
        return;
    }
    capabilities_.SetState(capability::kPluginBridge, CapabilityState::kAvailable, 0);
    readiness_.Decide(*this, gameThreadId_);
}

bool VorelixPlugin::ReadBridgeConfiguration(std::filesystem::path& path,
                                            bridge::PluginBridgeConfig& config) {
    std::string error;
    path = bridge::PluginBridgeConfig::LocateConfigFile(error);
    if (path.empty()) {
        readiness_.Fail(capability::kPluginBridge, status_code::kBridgeConfigPath);
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config path resolution "
            "failed: %s\n",
            error.c_str());
        return false;
    }
    if (!bridge::PluginBridgeConfig::Load(path, config, error)) {
        readiness_.Fail(capability::kPluginBridge, status_code::kBridgeConfigInvalid);
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config is invalid: %s\n",
            error.c_str());
        PrintConfigFileLookedFor(path);
        return false;
    }
    return true;
}

void VorelixPlugin::ApplyBridgeConfiguration(const std::filesystem::path& path,
                                             const bridge::PluginBridgeConfig& config) {
    training_.modules.DeveloperDiagnostics().enabled = config.developerDiagnostics;
    if (training::TrainingModuleSet* modules = training_.modules.Modules()) {
        modules->ApplyConfiguration(config.sceneDataDir, config.sceneEditorEnabled,
                                    config.sceneEditorProjectToolsEnabled);
    }
    compatibilityAudit_.Configure(config.compatibilityAudit, path);
}

bool VorelixPlugin::StartBridgeWorker(const std::filesystem::path& path) {
    // Start reads the file again into a fresh record, and leaves a running worker alone.
    std::string error;
    if (bridge_.Start(path, error)) {
        return true;
    }
    readiness_.Fail(capability::kPluginBridge, status_code::kBridgeConfigInvalid);
    if (bridge_.GetStatus().state == bridge::BridgeState::kConfigInvalid) {
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config is invalid: %s\n",
            error.c_str());
        PrintConfigFileLookedFor(path);
    } else {
        // The worker thread could not be started: the link can never connect.
        host::Print("[VORELIX] native core cannot become ready: %s\n", error.c_str());
    }
    return false;
}

void VorelixPlugin::StopLink() {
    bridge_.Stop();
}

bool VorelixPlugin::GameFrameHookInstalled() const noexcept {
    return serverHooks_.IsGameFrameInstalled();
}

std::uint64_t VorelixPlugin::GameFrameCount() const noexcept {
    return gameFrame_.FrameCount();
}

// With a map already active, the compatibility audit for its generation.
void VorelixPlugin::StartupProbeQueued() noexcept {
    if (scheduling_.mapLifecycle.active) {
        compatibilityAudit_.Schedule(scheduling_.mapLifecycle.generation);
    }
}

}  // namespace vorelix::plugin
