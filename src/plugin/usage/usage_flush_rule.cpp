#include "plugin/usage/usage_flush_rule.h"

#include <limits>

namespace vorelix::plugin {

bool TakeUsageFlushTurn(training::TrainingUsageTracker& tracker, const UsageLinkStatus& link,
                        std::int64_t steady_ns) noexcept {
    const bool reconnected = link.connected && (!tracker.BridgeSeenConnected() ||
                                                tracker.FlushConnectionMark() != link.connections);
    tracker.SetReporting(link.connected);
    tracker.BridgeSeenConnected() = link.connected;
    tracker.FlushConnectionMark() = link.connections;
    if (!reconnected && steady_ns < tracker.NextFlushAt()) {
        return false;
    }
    // A steady clock this close to its end saturates rather than wrapping into the past.
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    tracker.NextFlushAt() =
        steady_ns > kLast - kUsageFlushIntervalNs ? kLast : steady_ns + kUsageFlushIntervalNs;
    return true;
}

}  // namespace vorelix::plugin
