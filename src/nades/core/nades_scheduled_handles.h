#pragma once
// NadesScheduledHandles: the ids of the Nades module's scheduled tasks and of its two spawn
// trigger subscriptions, 0 when none. The tasks and subscriptions themselves live in the
// module's resource scope, which cancels them; once it has, the ids are stale and Clear zeroes
// them (the scope's "nades-scheduled-handles" clean-up, and Stop when no clean-up runs).
// A plain value.

#include <cstdint>

namespace vorelix::nades {

struct NadesScheduledHandles {
    std::uint64_t dataRequestRetry = 0;
    std::uint64_t dataRequestTimeout = 0;
    std::uint64_t dataRequestNextFrame = 0;
    std::uint64_t proximityHudRefresh = 0;
    std::uint64_t inputDrain = 0;
    std::uint64_t holdToFollow = 0;
    std::uint64_t projectileFollow = 0;
    std::uint64_t followWatch = 0;
    std::uint64_t flightStatistics = 0;
    std::uint64_t availabilityRefresh = 0;
    std::uint64_t lifecycleAvailabilityRefresh = 0;
    std::uint64_t replayBot = 0;
    std::uint64_t replayRequest = 0;
    std::uint64_t proReplay = 0;
    std::uint64_t replayViewer = 0;
    std::uint64_t spawnTriggerStartTouch = 0;  // subscription ids
    std::uint64_t spawnTriggerEndTouch = 0;

    void Clear() noexcept { *this = NadesScheduledHandles{}; }
    bool AllZero() const noexcept;
};

inline bool NadesScheduledHandles::AllZero() const noexcept {
    return dataRequestRetry == 0 && dataRequestTimeout == 0 && dataRequestNextFrame == 0 &&
           proximityHudRefresh == 0 && inputDrain == 0 && holdToFollow == 0 &&
           projectileFollow == 0 && followWatch == 0 && flightStatistics == 0 &&
           availabilityRefresh == 0 && lifecycleAvailabilityRefresh == 0 && replayBot == 0 &&
           replayRequest == 0 && proReplay == 0 && replayViewer == 0 &&
           spawnTriggerStartTouch == 0 && spawnTriggerEndTouch == 0;
}

}  // namespace vorelix::nades
