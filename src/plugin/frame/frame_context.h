#pragma once
// FrameContext: what the stages of one game frame share, passed to each stage in table order.
// A fresh one per frame; it lives on the stack of the frame and no stage keeps it.

#include <cstdint>

namespace vorelix::plugin {

struct FrameContext {
    std::uint64_t frame = 0;  // the frame count, this frame included
    bool simulating = false;  // the game's own flag for this frame
    // The steady clock as the tick-scheduler stage read it, after the dispatcher drain (so a
    // wall-clock task queued by a dispatcher task is due in this frame); 0 before that stage.
    std::int64_t nowNs = 0;
};

}  // namespace vorelix::plugin
