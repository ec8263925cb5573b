#pragma once
// NadesInputEdges: the use (E), duck (Ctrl) and reload (R) key edges of the training player's
// user commands, latched by the command observer and consumed by the module's input drain with
// atomic exchanges, so that an edge is neither lost nor doubled wherever the game runs the
// commands. The held states are the keys as the last observed command had them; reloadRearm makes
// the next command report the reload key's state as a fresh press or release.

#include <atomic>
#include <cstdint>

namespace vorelix::nades {

struct NadesInputEdges {
    // The button bits of a command's first button word.
    static constexpr std::uint64_t kUseButton = 0x20;
    static constexpr std::uint64_t kDuckButton = 0x4;
    static constexpr std::uint64_t kReloadButton = 0x2000;

    std::atomic<bool> useHeld{false};
    std::atomic<bool> duckHeld{false};
    std::atomic<bool> reloadHeld{false};
    std::atomic<bool> reloadRearm{false};
    std::atomic<std::int32_t> duckPressCount{0};
    std::atomic<bool> usePressed{false};
    std::atomic<bool> reloadPressed{false};
    std::atomic<bool> reloadReleased{false};

    // Every state and edge cleared.
    void Reset() noexcept {
        useHeld.store(false);
        duckHeld.store(false);
        reloadHeld.store(false);
        reloadRearm.store(false);
        duckPressCount.store(0);
        usePressed.store(false);
        reloadPressed.store(false);
        reloadReleased.store(false);
    }
};

}  // namespace vorelix::nades
