// Load's steps for console commands and chat: the CommandService with the slot resolver, and
// the console registration of the plug-in's static declarations.

#include <string>

#include "engine/server/console_registration.h"
#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareCommandService(char* error, std::size_t max_length) {
    std::string text;
    // The slot resolver: the player in the slot as of now; the resolution's sentence is dropped.
    const auto resolver = [this](std::int32_t slot) {
        std::string ignored;
        return players_.ResolvePlayerIdentity(slot, ignored);
    };
    if (!commands_.Prepare(&engine_.interfaces, hooks_.registry, gameThreadId_, resolver, text)) {
        FailLoad(status_code::kCommandService, text.c_str(), error, max_length, true);
        // After the undo, which leaves the capability records as they are.
        capabilities_.SetState(capability::kCommandChat, CapabilityState::kUnavailable,
                               status_code::kCommandService);
        return false;
    }
    return true;
}

bool VorelixPlugin::RegisterStaticConsoleDeclarations() {
    engine::RegisterConsoleDeclarations(
        engine_.interfaces.Get(engine::EngineInterfaceId::kCvar),
        [](engine::ConsoleDeclaration& declaration) {
            if (declaration.Kind() == engine::ConsoleDeclarationKind::kVariable) {
                host::ReportConVar(&declaration);
            } else {
                host::ReportConCommand(&declaration);
            }
        });
    return true;
}

}  // namespace vorelix::plugin
