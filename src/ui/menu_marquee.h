#pragma once
// When a menu's scrolling label moves: it holds still for a second after each full render, then
// moves one glyph every 120 ms. Pure: the caller reads the steady clock (os/clock.h) once and
// passes its reading.

#include <cstdint>

namespace vorelix::ui {

struct MenuMarquee {
    // How long the label holds still after a render at offset 0, and between later steps.
    static constexpr std::int64_t kHoldNs = 1'000'000'000;
    static constexpr std::int64_t kStepNs = 120'000'000;

    std::uint64_t offset = 0;
    bool active = false;
    // Steady-clock nanoseconds of the next redraw; 0 = none.
    std::int64_t nextRedrawNs = 0;

    // Back to the start: offset 0, not scrolling, no redraw due (a navigation, a fresh render).
    void Clear() noexcept { *this = MenuMarquee{}; }

    // After a render at `nowNs` that drew the label scrolling or not: a scrolling label is
    // redrawn kHoldNs later when drawn from its start and kStepNs later otherwise (the time
    // saturates at the clock's largest reading); a still one returns to the start.
    void Rendered(bool scrolls, std::int64_t nowNs) noexcept;

    // True when a scrolling label's redraw time has come at `nowNs`.
    bool Due(std::int64_t nowNs) const noexcept {
        return active && nextRedrawNs != 0 && nowNs >= nextRedrawNs;
    }

    // The step taken when Due: one glyph further (wraps past the largest offset).
    void Step() noexcept { ++offset; }
};

}  // namespace vorelix::ui
