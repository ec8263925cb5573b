// The content pack's steps of the plug-in: the KV3 hook and its content store at Load, the
// localization bundles read from the store, and the game frame's content-pack verdict.

#include "content/packed_content_store.h"
#include "plugin/content/localization_loader.h"
#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

// The KV3 hook and the content store it owns: optional, each capability recorded.
bool VorelixPlugin::InstallKv3MemoryStep() {
    std::string error;
    engine_.kv3Memory.SetOperationMarker(&engine_.operationMarker);
    if (engine_.kv3Memory.Install(engine_.contentPack, error)) {
        capabilities_.SetState(capability::kKv3Memory, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(capability::kKv3Memory, CapabilityState::kUnavailable,
                               Kv3MemoryStatusCode(engine_.kv3Memory.GetStatus().status));
        // The image's own sentence may name a file of the process.
        host::Print("[VORELIX] KV3 memory capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    // Readers of packed content depend on the store alone, whatever became of the hook.
    if (engine_.kv3Memory.Store().IsOpen()) {
        capabilities_.SetState(capability::kContentStore, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(capability::kContentStore, CapabilityState::kUnavailable,
                               status_code::kContentPackNotReady);
    }
    return true;
}

// The four localization bundles from the content store: optional.
bool VorelixPlugin::LoadLocalizationStep() {
    std::string error;
    if (LoadLocalizationBundles(engine_.kv3Memory.Store(), engine_.localizer, error)) {
        capabilities_.SetState(capability::kLocalization, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(capability::kLocalization, CapabilityState::kUnavailable,
                               status_code::kLocalization);
        host::Print("[VORELIX] localization capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    return true;
}

// The first load failure or store read failure turns the detour off for the rest of this Load.
void VorelixPlugin::GiveContentPackVerdict() {
    const engine::KV3MemoryStatus status = engine_.kv3Memory.GetStatus();
    if (!status.detourLive) {
        return;
    }
    const ContentPackStatusView view{
        .callbacks = status.matched,
        .parseFailures = status.loadFailures,
        .contentOpenFailures = status.storeReadFailures,
        .contentErrorName = content::ContentPackStatusName(status.storeLastReadStatus),
        .pathId = status.lastKey,
    };
    gameFrame_.GiveContentPackVerdict(
        view, [this](std::uint8_t kind) { engine_.kv3Memory.DisableAfterFailure(kind); });
}

}  // namespace vorelix::plugin
