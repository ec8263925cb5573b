// Billboard authoring: the ".logo" chat lines and the one preview billboard they act on.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::RegisterBrandingDebugCommands() {
    return true;
}

commands::ChatDecision VorelixPlugin::HandleBrandingDebugChat(const commands::ChatMessage&) {
    return commands::ChatDecision::Pass;
}

void VorelixPlugin::PlaceLogoBillboardPreview(const players::PlayerIdentity&) noexcept {}

void VorelixPlugin::OutputLogoBillboardPreview(std::int32_t) noexcept {}

void VorelixPlugin::NudgeLogoBillboardPreview(std::int32_t, char, float) noexcept {}

void VorelixPlugin::ClearLogoBillboardPreview(std::int32_t, std::string_view) noexcept {}

}  // namespace vorelix::plugin
