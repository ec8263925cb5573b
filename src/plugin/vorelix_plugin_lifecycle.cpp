// Load and Unload of the plug-in, in the order the host and a dump reader rely on.

#include "os/thread.h"
#include "plugin/build_info.h"
#include "plugin/capability_status_codes.h"
#include "plugin/console_log_sink.h"
#include "plugin/diagnostic_status_block.h"
#include "plugin/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/log.h"

namespace vorelix::plugin {

bool VorelixPlugin::Load(sdk::PluginId, sdk::ISmmAPI* api, char* error, std::size_t max_length,
                         bool late) {
    AttachHost(api);
    BeginLoad();
    if (late) {
        return FailLoad(status_code::kLateLoad, kLateLoadRefusedText, error, max_length, false);
    }
    runtime::Log::SetSink(&ConsoleLogSink);
    if (!RegisterCoreCapabilities(error, max_length)) {
        return false;
    }
    host::AddListener(this, this);
    FinishLoad();
    return true;
}

void VorelixPlugin::AttachHost(sdk::ISmmAPI* api) {
    host::Attach(api, static_cast<sdk::ISmmPlugin*>(this));
}

void VorelixPlugin::BeginLoad() {
    g_crash_context.Initialize(build_info::kBuildHash);
    gameThreadId_ = os::CurrentThreadId();
    ResetRuntimeState();
}

bool VorelixPlugin::RegisterCoreCapabilities(char* error, std::size_t max_length) {
    if (!capabilities_.Build()) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register required core capabilities.", error, max_length,
                        false);
    }
    capabilities_.SetState(capability::kLifecycle, CapabilityState::kAvailable, 0);
    capabilities_.SetState(capability::kHookRegistry, CapabilityState::kAvailable, 0);
    capabilities_.SetState(capability::kCompatPack, CapabilityState::kUnavailable,
                           status_code::kCompatPack);
    return true;
}

void VorelixPlugin::FinishLoad() {
    g_crash_context.SetState(LifecycleState::kLoaded);
    host::Print(
        "[VORELIX] native core loaded: version=%.*s build=%.*s s2binlib=ready swiftlyHooks=%.*s\n",
        static_cast<int>(build_info::kVersion.size()), build_info::kVersion.data(),
        static_cast<int>(build_info::kBuildId.size()), build_info::kBuildId.data(),
        static_cast<int>(build_info::kHookKitVersion.size()), build_info::kHookKitVersion.data());
}

bool VorelixPlugin::FailLoad(std::uint64_t code, const char* text, char* error,
                             std::size_t max_length, bool undo) noexcept {
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(code);
    host::WriteError(error, max_length, text);
    if (undo) {
        ReleaseTrainingResources();
        ResetFramework();
    }
    return false;
}

bool VorelixPlugin::Unload(char*, std::size_t) {
    g_crash_context.SetState(LifecycleState::kUnloading);
    ReleaseTrainingResources();
    ResetFramework();
    host::Print("[VORELIX] native core unloaded.\n");
    runtime::Log::SetSink(nullptr);
    g_crash_context.SetState(LifecycleState::kUnloaded);
    return true;
}

void VorelixPlugin::ReleaseTrainingResources() noexcept {}

void VorelixPlugin::ResetFramework() noexcept {
    engineInterfaces_.Reset();
    ResetRuntimeState();
}

void VorelixPlugin::ResetRuntimeState() noexcept {
    lastSpawnedController_ = -1;
    lastSpawnedPawn_ = -1;
    startupProbeTaskId_ = 0;
    gameFramePipelineDisabled_ = false;
    userCmdProbeSettled_ = false;
}

}  // namespace vorelix::plugin
