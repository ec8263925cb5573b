// The plug-in's steps for the HUD lines, centre panels and custom HUD layouts: the map's start and
// end, the framework reset and the game frame's refresh of every open panel.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

void VorelixPlugin::StartCenterHtmlMap(std::uint64_t generation) noexcept {
    centerHtml_.ClearSlots();
    centerHtml_.SetMapGeneration(generation);
}

void VorelixPlugin::EndCenterHtmlMap() noexcept {
    centerHtml_.ClearSlots();
    centerHtml_.SetMapGeneration(0);
    // The custom HUD's layouts go at once, while the entity life cycle still holds the map.
    customHud_.CloseAll();
}

void VorelixPlugin::ResetHudServices() noexcept {
    hud_.Reset();
    centerHtml_.Reset();
    customHud_.Reset();  // before the entity services it closes its layouts through
}

// The service checks its own gate (prepared, its game thread, a map); per-slot errors are
// dropped, and the stage reports either way.
bool VorelixPlugin::RunCenterHtmlRefresh(FrameContext&, StageReportFields&) {
    centerHtml_.RefreshActiveSlots();
    return true;
}

}  // namespace vorelix::plugin
