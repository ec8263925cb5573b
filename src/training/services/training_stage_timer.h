#pragma once
// TrainingStageTimer: times one step of a training service and hands it to the developer
// diagnostics as a stage record of the service's module when it was slow. The clock is read only
// while the diagnostics are bound and enabled, and a record's texts are formatted only once
// Slow() said it will print, so a step of a quiet service costs two comparisons.
//
// Game thread only, nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/clock.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/training_stage_text.h"

namespace vorelix::training {

class TrainingStageTimer {
  public:
    TrainingStageTimer(const TrainingDeveloperDiagnostics* diagnostics,
                       std::string_view module) noexcept
        : diagnostics_(diagnostics),
          module_(module),
          start_(diagnostics != nullptr && diagnostics->enabled ? os::SteadyNowNs() : 0) {}

    // Nanoseconds since construction or the last Restart (0 when nothing can print).
    std::int64_t Elapsed() const noexcept {
        return diagnostics_ != nullptr && diagnostics_->enabled ? os::SteadyNowNs() - start_ : 0;
    }
    void Restart() noexcept {
        if (diagnostics_ != nullptr && diagnostics_->enabled) {
            start_ = os::SteadyNowNs();
        }
    }
    // Whether a record of `duration_ns` prints; only then are its fields built.
    bool Slow(std::int64_t duration_ns) const noexcept {
        return diagnostics_ != nullptr && diagnostics_->IsSlow(duration_ns);
    }
    void Report(std::string_view operation, std::int64_t duration_ns,
                std::span<const DiagnosticField> fields) const noexcept {
        if (diagnostics_ != nullptr) {
            diagnostics_->ReportSlowOperation(module_, operation, duration_ns, fields);
        }
    }

  private:
    const TrainingDeveloperDiagnostics* diagnostics_;
    std::string_view module_;
    std::int64_t start_;
};

}  // namespace vorelix::training
