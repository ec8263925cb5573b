// The plug-in's steps for the centre menus: Load's bring-up of the centre HTML, HUD and menu
// services with core.menu_hud, the map's start and end, the framework reset and the game
// frame's menu stage.

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareMenuHud() {
    std::string error;
    // Without the game-event manager (core.game_events unavailable) the centre service refuses
    // with its own sentence and the menus draw only through presentations.
    if (!centerHtml_.Prepare(engineInterfaces_.ServerCodeAnchor(), gameEvents_.Manager(),
                             gameThreadId_, error)) {
        // The sentence may carry a module name read from the process.
        host::Print("[VORELIX] CenterHTML menu capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    hud_.Prepare(engineInterfaces_, gameThreadId_);
    menus_.Prepare(&centerHtml_, gameThreadId_);
    RefreshMenuHudCapability();
    return true;
}

void VorelixPlugin::RefreshMenuHudCapability() noexcept {
    if (menus_.HtmlReady()) {
        capabilities_.SetState(capability::kMenuHud, CapabilityState::kAvailable, 0);
    } else if (centerHtml_.IsReady()) {
        capabilities_.SetState(capability::kMenuHud, CapabilityState::kUnavailable,
                               status_code::kMenuServiceNotReady);
    } else {
        capabilities_.SetState(
            capability::kMenuHud, CapabilityState::kUnavailable,
            CenterHtmlStatusCode(static_cast<std::uint8_t>(centerHtml_.Status())));
    }
}

void VorelixPlugin::StartMenuMap(std::uint64_t generation) noexcept {
    menuInput_.Reset(generation);
    menus_.CloseAll();
    menus_.SetMapGeneration(generation);
}

void VorelixPlugin::EndMenuMap() noexcept {
    menus_.CloseAll();
    menus_.SetMapGeneration(0);
    ResetMenuInputState();
    menuInput_.Reset(0);
}

void VorelixPlugin::ResetMenus() noexcept {
    menuInput_.Reset(0);
    menus_.Reset();
}

// After the menu input drain, before the centre panels' refresh: a label scrolled here is sent
// in the same frame.
bool VorelixPlugin::RunMenuService(FrameContext&, StageReportFields&) {
    menus_.Tick();
    return true;
}

}  // namespace vorelix::plugin
