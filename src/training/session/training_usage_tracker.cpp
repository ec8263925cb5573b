#include "training/session/training_usage_tracker.h"

#include <utility>

namespace vorelix::training {

TrainingUsageTracker::TrainingUsageTracker(TrainingUsageIdGenerator id_generator)
    : idGenerator_(std::move(id_generator)) {}

void TrainingUsageTracker::Reset() noexcept {
    reportCallback_ = nullptr;
    module_.clear();
    map_.clear();
    accountScope_.clear();
    eligible_ = accountEnabled_ = engaged_ = playerPresent_ = running_ = reporting_ = false;
    droppedReports_ = 0;
    bridgeSeenConnected_ = false;
    flushConnectionMark_ = 0;
    nextFlushAt_ = 0;
    lastSteady_ = 0;
    lastWallMs_ = 0;
    currentRecord_.reset();
    pendingReports_.clear();
}

void TrainingUsageTracker::SetReportCallback(TrainingUsageReportCallback callback) noexcept {
    reportCallback_ = std::move(callback);
}

}  // namespace vorelix::training
