#include "plugin/usage/training_usage_glue.h"

#include <utility>

#include "plugin/usage/training_usage_report.h"
#include "runtime/scheduled_task_group.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module.h"

namespace vorelix::plugin::usage {

void TrainingUsageGlue::Prepare(TrainingUsagePorts ports) {
    ports_.emplace(std::move(ports));
    // A second preparation leaves one tick: the group's tasks go first.
    ports_->tasks.CancelAll();
    tracker_.Reset();
    tracker_.SetReportCallback(
        [this](const training::TrainingUsageRecord& record) { return SendReport(record); });
    // The coordinator closes usage periods when it stops.
    ports_->linkTracker(tracker_);
    ports_->events.SetActivityCallback([this] { RefreshActivity(); });
    try {
        ports_->tasks.ScheduleRepeating(kTickNs, [this] { Tick(); });
    } catch (...) {
        // Out of memory for the task: usage is then refreshed only by the publisher's activity.
    }
}

void TrainingUsageGlue::ApplyFlushRule(const training::WallClockStamp& now) {
    if (!ports_) {
        return;
    }
    if (TakeUsageFlushTurn(tracker_, ports_->link(), now.steadyNs)) {
        tracker_.Flush(now);
    }
}

void TrainingUsageGlue::RefreshActivity() {
    if (!ports_) {
        return;
    }
    const training::WallClockStamp now = training::WallClock::NowMs();
    try {
        ApplyFlushRule(now);
        const UsageActivity activity =
            DecideUsageActivity(tracker_.Running(), ports_->sessionState(), ports_->activeModule(),
                                ports_->playerFacts);
        tracker_.SetActive(activity.engaged, activity.present, now);
    } catch (...) {
        // A module or the report that threw: the running period stops rather than counting on.
        try {
            tracker_.Stop(now);
        } catch (...) {
            // Out of memory for the publication: the period has stopped all the same.
        }
    }
}

void TrainingUsageGlue::Tick() noexcept {
    RefreshActivity();
    try {
        ApplyFlushRule(training::WallClock::NowMs());
    } catch (...) {
        // Out of memory for a report: it stays pending for the next flush.
    }
}

bool TrainingUsageGlue::SendReport(const training::TrainingUsageRecord& record) {
    // Not connected: nothing is built, the report stays pending in the tracker.
    if (!ports_ || !ports_->link().connected) {
        return false;
    }
    const std::string payload = WriteTrainingUsageJson(record);
    return ports_->sendReport(payload);
}

void TrainingUsageGlue::PauseForDisconnect(std::int32_t slot,
                                           training::TrainingModule& module) noexcept {
    if (!ports_) {
        return;
    }
    try {
        if (module.GetTrainingPlayerStatus().player.slot != slot) {
            return;
        }
        const training::WallClockStamp now = training::WallClock::NowMs();
        const bool was_running = tracker_.Running();
        tracker_.SetActive(false, false, now);
        if (was_running) {
            tracker_.Flush(now);
        }
    } catch (...) {
        // A module that threw, or no memory for the report: the next refresh decides again.
    }
}

void TrainingUsageGlue::Acknowledge(std::string_view id, std::int64_t revision) {
    tracker_.Acknowledge(id, revision);
}

void TrainingUsageGlue::HandleAccountBoundary(bool enabled, std::string_view scope) {
    // The period that runs up to the boundary is counted as it stood before the account changes.
    RefreshActivity();
    tracker_.HandleAccountBoundary(enabled, training::WallClock::NowMs(), scope);
}

}  // namespace vorelix::plugin::usage
