// AllPluginsLoaded: the game-event listeners, the desktop link's configuration and worker, the
// readiness decision and the start-up probe that checks game frames arrive on the Load thread.

#include "bridge/plugin_bridge_config.h"
#include "os/thread.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"
#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {
namespace {

// Takes the loaded plug-in to the ready state: the link's configuration is found and read, its
// settings applied, the worker started and the required capabilities checked, and a failed step
// ends the sequence. Failures show up in the capability table, the crash context and the console.
// Ready is declared once the start-up probe is queued, not once it has passed, so the probe can
// still turn the state to failed a second later. The probe's task id and result are atomics,
// stored with release order.
constexpr std::int64_t kStartupProbeDelayNs = 1'000'000'000;
// Until the GameEventService exists its hook is never installed and no manager is known.
constexpr std::uint8_t kGameEventHookNotInstalled = 8;

}  // namespace

void VorelixPlugin::AllPluginsLoaded() {
    AttachGameEventListeners();
    std::filesystem::path path;
    bridge::PluginBridgeConfig config;
    // A false result from this or a later step has already been recorded and printed, so the
    // sequence just ends.
    if (!ReadBridgeConfiguration(path, config)) {
        return;
    }
    ApplyBridgeConfiguration(path, config);
    if (!StartBridgeWorker(path)) {
        return;
    }
    // Says that the worker has started; nothing here waits for a connection. It comes before
    // CheckReadiness because that step reads the same table.
    capabilities_.SetState(capability::kPluginBridge, CapabilityState::kAvailable, 0);
    if (!CheckReadiness()) {
        return;
    }
    BecomeReady();
}

void VorelixPlugin::AttachGameEventListeners() {
    // The player_spawn and player_chat listeners attach here once a game-event manager is known.
    capabilities_.SetState(capability::kCommandChat, CapabilityState::kUnavailable,
                           GameEventStatusCode(kGameEventHookNotInstalled));
    host::Print(
        "[VORELIX] player_spawn/player_chat probes skipped: GameEvent manager is unavailable; chat "
        "commands and event-driven modules remain disabled.\n");
}

// Two codes keep a file that can't be located apart from one that can't be loaded. The caller may
// use both outputs only after true: when loading fails, the path is already filled in.
bool VorelixPlugin::ReadBridgeConfiguration(std::filesystem::path& path,
                                            bridge::PluginBridgeConfig& config) {
    std::string error;
    path = bridge::PluginBridgeConfig::LocateConfigFile(error);
    if (path.empty()) {
        FailReadiness(capability::kPluginBridge, status_code::kBridgeConfigPath);
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config path resolution "
            "failed: %s\n",
            error.c_str());
        return false;
    }
    if (!bridge::PluginBridgeConfig::Load(path, config, error)) {
        FailReadiness(capability::kPluginBridge, status_code::kBridgeConfigInvalid);
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config is invalid: %s\n",
            error.c_str());
        return false;
    }
    return true;
}

void VorelixPlugin::ApplyBridgeConfiguration(const std::filesystem::path& path,
                                             const bridge::PluginBridgeConfig& config) {
    developerDiagnostics_.enabled = config.developerDiagnostics;
    // The scene directory of the PreAim, SprayControl and Sniper modules and the scene editor's
    // settings are applied here, with those modules.
    compatibilityAuditEnabled_ = config.compatibilityAudit;
    if (compatibilityAuditEnabled_) {
        // The report goes beside the configuration file: for cfg/link.json it is
        // cfg/compat-audit-runtime.json.
        compatibilityAuditReportPath_ = path.parent_path() / "compat-audit-runtime.json";
    } else {
        // Drops a path left by an earlier call, so an empty path goes with a disabled audit.
        compatibilityAuditReportPath_.clear();
    }
}

bool VorelixPlugin::StartBridgeWorker(const std::filesystem::path& path) {
    // Start reads the file again into a fresh record, and leaves a running worker alone.
    std::string error;
    if (bridge_.Start(path, error)) {
        return true;
    }
    FailReadiness(capability::kPluginBridge, status_code::kBridgeConfigInvalid);
    // The link's own state after the failed Start chooses the message.
    if (bridge_.GetStatus().state == bridge::BridgeState::kConfigInvalid) {
        host::Print(
            "[VORELIX] native core cannot become ready: PluginBridge config is invalid: %s\n",
            error.c_str());
    } else {
        // The worker thread could not be started: the link can never connect.
        host::Print("[VORELIX] native core cannot become ready: %s\n", error.c_str());
    }
    return false;
}

// Names no single capability as the cause, so it leaves the records and the crash code alone and
// prints the whole table instead.
bool VorelixPlugin::CheckReadiness() {
    if (capabilities_.AllRequiredReady()) {
        return true;
    }
    // The worker is already running at this point, so giving up has to stop it.
    bridge_.Stop();
    g_crash_context.SetState(LifecycleState::kFailed);
    host::Print(
        "[VORELIX] native core cannot become ready: a required capability is unavailable.\n");
    PrintCapabilityReport();
    return false;
}

void VorelixPlugin::BecomeReady() {
    ScheduleStartupProbe();
    // An id of 0 means that nothing was queued. RunStartupProbe stores 0 as well, so this test
    // relies on the probe still being a second away.
    if (startupProbeTaskId_.load(std::memory_order_acquire) == 0) {
        bridge_.Stop();
        FailReadiness(capability::kScheduler, status_code::kScheduler);
        host::Print(
            "[VORELIX] native core cannot become ready: scheduler probe could not be queued.\n");
        return;
    }
    // With a map already active, the compatibility audit's report is scheduled here, with the
    // audit.
    g_crash_context.SetState(LifecycleState::kReady);
    host::Print("[VORELIX] native core ready.\n");
}

void VorelixPlugin::ScheduleStartupProbe() {
    // The delay is 1,000,000,000 ns, one second, which gives the game time to run frames for the
    // probe to count.
    const std::uint64_t id =
        mainScheduler_.ScheduleAfter(kStartupProbeDelayNs, [this] { RunStartupProbe(); });
    startupProbeTaskId_.store(id, std::memory_order_release);
}

void VorelixPlugin::RunStartupProbe() {
    // The task is spent once it runs, so its id is cleared before anything else.
    startupProbeTaskId_.store(0, std::memory_order_release);
    // Read once, so that the count tested is also the count printed.
    const std::uint64_t callbacks = gameFrame_.FrameCount();
    // All three must hold: with the hook installed on the right thread, 0 callbacks still fail,
    // and so do 64 callbacks when this task runs on another thread.
    const bool passed =
        os::CurrentThreadId() == gameThreadId_ && gameFrameHook_.IsInstalled() && callbacks != 0;
    startupProbePassed_.store(passed, std::memory_order_release);
    if (passed) {
        host::Print(
            "[VORELIX] scheduler probe passed on the Metamod load thread after %llu GameFrame "
            "callbacks.\n",
            static_cast<unsigned long long>(callbacks));
        return;
    }
    // BecomeReady may have set the state to ready by now; this turns it to failed.
    FailReadiness(capability::kScheduler, status_code::kScheduler);
    host::Print("[VORELIX] scheduler probe failed; native core is no longer healthy.\n");
}

void VorelixPlugin::PrintCapabilityReport() {
    for (const CapabilityRecord& record : capabilities_.Records()) {
        const std::string_view criticality = CriticalityName(record.criticality);
        const std::string_view state = CapabilityStateName(record.state);
        // The names are string views, which need not end in a null, so each is printed with its
        // length; precision arguments must be int, hence the casts.
        host::Print(
            "[VORELIX] capability name=%.*s id=%llu criticality=%.*s status=%.*s error=%llu\n",
            static_cast<int>(record.name.size()), record.name.data(),
            static_cast<unsigned long long>(record.id), static_cast<int>(criticality.size()),
            criticality.data(), static_cast<int>(state.size()), state.data(),
            static_cast<unsigned long long>(record.errorCode));
    }
}

// Stores the same code in the capability's record and the crash context; a later failure replaces
// the crash context's code. It neither prints nor stops anything, so that is left to each caller.
void VorelixPlugin::FailReadiness(std::uint64_t capability, std::uint64_t code) {
    capabilities_.SetState(capability, CapabilityState::kUnavailable, code);
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(code);
}

}  // namespace vorelix::plugin
