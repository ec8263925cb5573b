#pragma once
// TrainingUsageGlue: the usage tracker and what keeps it current. It prepares the tracker (the
// report callback, its link to the coordinator, the event publisher's activity callback, the 1 s
// tick), refreshes the activity (the flush rule, then the active module's training player engaged
// and present, or neither), applies the flush rule over the link as it is now, sends the reports
// and pauses usage when the training player leaves. It reaches the link, the coordinator and the
// players only through what Prepare gives it. Game thread only, as the tracker. Unprepared, the
// refreshes, the tick and the pause do nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plugin/usage/usage_activity.h"
#include "plugin/usage/usage_flush_rule.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_usage_tracker.h"
#include "training/session/wall_clock.h"

namespace vorelix::runtime {
class ScheduledTaskGroup;
}  // namespace vorelix::runtime

namespace vorelix::training {
class TrainingEventPublisher;
class TrainingModule;
}  // namespace vorelix::training

namespace vorelix::plugin::usage {

// What the glue acts through, given once at Prepare; the referenced objects outlive it.
struct TrainingUsagePorts {
    // The group the 1 s tick runs in; Prepare cancels its tasks first.
    runtime::ScheduledTaskGroup& tasks;
    // Its activity callback refreshes the activity before every "training-started".
    training::TrainingEventPublisher& events;
    // The tracker linked to the coordinator, which closes usage periods when it stops.
    std::function<void(training::TrainingUsageTracker& tracker)> linkTracker;
    // The coordinator's state now, and the module that receives the core's calls (null: none).
    std::function<training::TrainingCoordinatorState()> sessionState;
    std::function<training::TrainingModule*()> activeModule;
    // What the players know of one identity now.
    UsagePlayerLookup playerFacts;
    // The desktop link now: connected, and its connection count.
    std::function<UsageLinkStatus()> link;
    // One "training-usage" payload to the link, droppable; false when it was refused.
    std::function<bool(std::string_view payload)> sendReport;
};

class TrainingUsageGlue {
  public:
    static constexpr std::int64_t kTickNs = 1'000'000'000;

    // `id_generator`: the tracker's record ids (NewTrainingUsageId when empty).
    explicit TrainingUsageGlue(training::TrainingUsageIdGenerator id_generator = {})
        : tracker_(std::move(id_generator)) {}
    TrainingUsageGlue(const TrainingUsageGlue&) = delete;
    TrainingUsageGlue& operator=(const TrainingUsageGlue&) = delete;

    // Load: the tracker reset and prepared with the ports; a second preparation leaves one tick.
    void Prepare(TrainingUsagePorts ports);
    // The flush rule, then the activity as the session and the players are now. A module or a
    // report that throws stops the running period rather than letting it count on.
    void RefreshActivity();
    // The 1 s tick: the activity refresh, then the flush rule once more.
    void Tick() noexcept;
    // The flush rule over the link as it is now; flushes the tracker when it is due.
    void ApplyFlushRule(const training::WallClockStamp& now);
    // The tracker's report callback: nothing is built while the link is not connected (the
    // report stays pending), else the report's JSON goes to the link.
    bool SendReport(const training::TrainingUsageRecord& record);
    // A client left: when `slot` is `module`'s training player, usage pauses (and what the
    // running period counted is flushed).
    void PauseForDisconnect(std::int32_t slot, training::TrainingModule& module) noexcept;
    // The desktop's usage acknowledgement.
    void Acknowledge(std::string_view id, std::int64_t revision);
    // The desktop's account boundary: the period up to it is counted as it stood before.
    void HandleAccountBoundary(bool enabled, std::string_view scope);
    // The framework reset: the tracker as constructed; the ports stay.
    void Reset() noexcept { tracker_.Reset(); }

    const training::TrainingUsageTracker& Tracker() const noexcept { return tracker_; }

  private:
    std::optional<TrainingUsagePorts> ports_;
    training::TrainingUsageTracker tracker_;
};

}  // namespace vorelix::plugin::usage
