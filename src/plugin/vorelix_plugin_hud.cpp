// The plug-in's steps for the HUD lines, centre panels and custom HUD layouts: the map's start and
// end, the framework reset and the game frame's refresh of every open panel.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// The centre panels at a level start (cleared, bound to the new generation) and end
// (cleared, generation 0); the framework reset's UI step: the HUD unprepared, the centre
// panels reset.
void VorelixPlugin::StartCenterHtmlMap(std::uint64_t generation) noexcept {
    ui_.centerHtml.ClearSlots();
    ui_.centerHtml.SetMapGeneration(generation);
}

void VorelixPlugin::EndCenterHtmlMap() noexcept {
    ui_.centerHtml.ClearSlots();
    ui_.centerHtml.SetMapGeneration(0);
    // The custom HUD's layouts go at once, while the entity life cycle still holds the map.
    entities_.customHud.CloseAll();
}

void VorelixPlugin::ResetHudServices() noexcept {
    ui_.hud.Reset();
    ui_.centerHtml.Reset();
    entities_.customHud.Reset();  // before the entity services it closes its layouts through
}

}  // namespace vorelix::plugin
