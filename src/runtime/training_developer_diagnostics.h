#pragma once
// TrainingDeveloperDiagnostics: the slow-operation reporter that developers switch on.
//
// Timed code measures a duration on the steady clock (os::SteadyNowNs) and hands it over;
// when enabled and the duration in whole microseconds reaches the threshold, one debug line
// goes to Log::Printf:
//   [VORELIX] debug slow-operation module=M operation=O durationUs=D thresholdUs=T k=v...
// Sensitive field values print as "[redacted]". The test comes first: a disabled reporter or
// a fast operation costs one comparison and builds no text; callers with costly fields ask
// IsSlow before building them. The line is built on the stack and cut with the log's buffer.
//
// `enabled` follows the bridge configuration's developerDiagnostics and the desktop's log
// level; the threshold keeps its default. Game thread only.

#include <cstdint>
#include <span>
#include <string_view>

namespace vorelix::training {

struct DiagnosticField {
    std::string_view key;
    std::string_view value;
    bool sensitive = false;
};

struct TrainingDeveloperDiagnostics {
    std::int64_t slowThresholdUs = 1000;
    bool enabled = false;

    bool IsSlow(std::int64_t duration_ns) const noexcept {
        return enabled && duration_ns / 1000 >= slowThresholdUs;
    }
    void ReportSlowOperation(std::string_view module, std::string_view operation,
                             std::int64_t duration_ns,
                             std::span<const DiagnosticField> fields = {}) const noexcept;
};

}  // namespace vorelix::training
