/*
 * Schedules the next redraw of a scrolling label from the time of its last render.
 */
#include "ui/menu_marquee.h"

#include <limits>

namespace vorelix::ui {

void MenuMarquee::Rendered(bool scrolls, std::int64_t nowNs) noexcept {
    if (!scrolls) {
        Clear();
        return;
    }
    const std::int64_t delay = offset == 0 ? kHoldNs : kStepNs;
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    active = true;
    // Compared before adding, because signed overflow is undefined.
    nextRedrawNs = nowNs > kLatest - delay ? kLatest : nowNs + delay;
}

}  // namespace vorelix::ui
