#pragma once
// The "training-usage" message's payload: one usage record as a JSON object without blanks,
// members in a fixed order: schemaVersion, id, accountScope, revision, module, map,
// startedAtUnixMs, durationMs, days (one {"date","durationMs"} object per day entry, in record
// order; [] when there is none), ended, and only for an ended record endedAtUnixMs and endReason.
// Numbers are plain unsigned decimals (a negative stamp or revision is written as 0).
//
// The tracker keeps every text of a record plain, so its values are written as they stand; they
// still pass through the one escaping rule (json/json_writer.h), so that a value that slipped
// past the tracker's checks can never break the message. Pure; fails only by std::bad_alloc.

#include <string>

#include "training/session/training_usage_tracker.h"

namespace vorelix::plugin {

inline constexpr int kTrainingUsageSchemaVersion = 1;

std::string WriteTrainingUsageJson(const training::TrainingUsageRecord& record);

}  // namespace vorelix::plugin
