// The plug-in's steps for the centre menus: Load's bring-up of the centre HTML, HUD and menu
// services with core.menu_hud, the map's start and end, the framework reset and the game
// frame's menu stage.

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

// The centre HTML, HUD and menu services, then core.menu_hud; each failure logs its line.
bool VorelixPlugin::PrepareMenuHud() {
    std::string error;
    // Without the game-event manager (core.game_events unavailable) the centre service refuses
    // with its own sentence and the menus draw only through presentations.
    if (!ui_.centerHtml.Prepare(engine_.interfaces.ServerCodeAnchor(), events_.service.Manager(),
                                gameThreadId_, error)) {
        // The sentence may carry a module name read from the process.
        host::Print("[VORELIX] CenterHTML menu capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    ui_.hud.Prepare(engine_.interfaces, gameThreadId_);
    ui_.menus.Prepare(&ui_.centerHtml, gameThreadId_);
    RefreshMenuHudCapability();
    return true;
}

// core.menu_hud: available while the menu service draws through a ready centre HTML
// service; otherwise 2101 when the centre service is ready, else its status's code.
void VorelixPlugin::RefreshMenuHudCapability() noexcept {
    if (ui_.menus.HtmlReady()) {
        capabilities_.SetState(capability::kMenuHud, CapabilityState::kAvailable, 0);
    } else if (ui_.centerHtml.IsReady()) {
        capabilities_.SetState(capability::kMenuHud, CapabilityState::kUnavailable,
                               status_code::kMenuServiceNotReady);
    } else {
        capabilities_.SetState(
            capability::kMenuHud, CapabilityState::kUnavailable,
            CenterHtmlStatusCode(static_cast<std::uint8_t>(ui_.centerHtml.Status())));
    }
}

// The menus and the menu input table at a level start (bound to the new generation), at a
// level end (generation 0) and in the framework reset (the menu input first).
void VorelixPlugin::StartMenuMap(std::uint64_t generation) noexcept {
    ui_.menuInput.Reset(generation);
    ui_.menus.CloseAll();
    ui_.menus.SetMapGeneration(generation);
}

void VorelixPlugin::EndMenuMap() noexcept {
    ui_.menus.CloseAll();
    ui_.menus.SetMapGeneration(0);
    trainingMenuHub_.ResetInput();
    ui_.menuInput.Reset(0);
}

void VorelixPlugin::ResetMenus() noexcept {
    ui_.menuInput.Reset(0);
    ui_.menus.Reset();
}

}  // namespace vorelix::plugin
