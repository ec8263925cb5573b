// Logo billboards and their authoring lines: the plug-in's forwards to LogoBillboards, which
// acts through the services bound here.

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareLogoBillboards() {
    logoBillboards_.Prepare(branding::LogoBillboardServices{
        .mapTasks = &scheduling_.mapTaskGroup,
        .content = &engine_.kv3Memory.Store(),
        .entitySystem = &engine_.entitySystem,
        .lifecycle = &entities_.lifecycle,
        .teleport = &entities_.teleport,
        .manifest = &engine_.resourceManifest,
        .commands = &commands_,
        .hookGroup = &hooks_.group,
        .players = &players_,
        .hud = &ui_.hud,
        .map =
            [this] {
                return branding::LogoBillboardMap{scheduling_.mapLifecycle.active,
                                                  scheduling_.mapLifecycle.generation,
                                                  scheduling_.mapLifecycle.mapName};
            },
        .developerDiagnostics = [this] { return training_.modules.DeveloperDiagnostics().enabled; },
        .print = &host::Print,
    });
    return true;
}

void VorelixPlugin::ScheduleLogoBillboardRefresh(std::uint64_t generation, std::uint32_t delay_ms,
                                                 const char* reason) noexcept {
    logoBillboards_.ScheduleRefresh(generation, delay_ms, reason);
}

void VorelixPlugin::RefreshLogoBillboards(std::string_view reason) noexcept {
    logoBillboards_.Refresh(reason);
}

void VorelixPlugin::ClearConfiguredLogoBillboards(std::string_view reason) noexcept {
    logoBillboards_.ClearConfigured(reason);
}

bool VorelixPlugin::RegisterBrandingDebugCommands() {
    return logoBillboards_.RegisterAuthoringLines();
}

commands::ChatDecision VorelixPlugin::HandleBrandingDebugChat(
    const commands::ChatMessage& message) {
    return logoBillboards_.HandleChat(message);
}

void VorelixPlugin::PlaceLogoBillboardPreview(const players::PlayerIdentity& sender) noexcept {
    logoBillboards_.PlacePreview(sender);
}

void VorelixPlugin::OutputLogoBillboardPreview(std::int32_t slot) noexcept {
    logoBillboards_.OutputPreview(slot);
}

void VorelixPlugin::NudgeLogoBillboardPreview(std::int32_t slot, char axis, float delta) noexcept {
    logoBillboards_.NudgePreview(slot, axis, delta);
}

void VorelixPlugin::ClearLogoBillboardPreview(std::int32_t slot, std::string_view reason) noexcept {
    logoBillboards_.ClearPreview(slot, reason);
}

}  // namespace vorelix::plugin
