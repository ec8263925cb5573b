// Menu keys: the game frame's stage that drains the training menus' keys through the hub.

#include <cstdint>

#include "os/clock.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// The game frame's stage: the keys pressed since the last frame act on the menus.
bool VorelixPlugin::DrainMenuInput(FrameContext& frame, StageReportFields&) {
    // Cheap enough to ask on every frame: nothing below runs without a pending key.
    if (ui_.menuInput.PendingMask() == 0) {
        return true;
    }
    // The scheduler stages read the clock for this frame already.
    const std::int64_t now = frame.nowNs != 0 ? frame.nowNs : os::SteadyNowNs();
    trainingMenuHub_.DrainInput(static_cast<std::uint64_t>(now));
    return true;
}

}  // namespace vorelix::plugin
