#pragma once
// When the usage tracker hands its pending reports to the desktop link: at once after every
// (re)connection of the link, otherwise at most every 30 s of the steady clock. The rule keeps
// what it last saw of the link (connected, connection count) and the next periodic deadline in
// the tracker, and sets the tracker's reporting flag to whether the link is connected now.
// Game thread only, as the tracker.

#include <cstdint>

#include "training/session/training_usage_tracker.h"

namespace vorelix::plugin {

inline constexpr std::int64_t kUsageFlushIntervalNs = 30'000'000'000;

// The desktop link as the rule sees it: connected (state connected) and its connection count.
struct UsageLinkStatus {
    bool connected = false;
    std::uint64_t connections = 0;
};

// Records `link` in the tracker and answers whether a flush is due at `steady_ns`: a connected
// link that the tracker had not seen connected, or whose connection count moved, is due at once;
// otherwise a flush is due once the deadline is reached. A due flush moves the deadline to
// `steady_ns` + 30 s. The caller then runs TrainingUsageTracker::Flush.
bool TakeUsageFlushTurn(training::TrainingUsageTracker& tracker, const UsageLinkStatus& link,
                        std::int64_t steady_ns) noexcept;

}  // namespace vorelix::plugin
