#pragma once
// BoundaryStageTimer: times one step of TrainingBoundaryService and hands it to the developer
// diagnostics as a stage record of module "training-boundary" when it was slow. The clock is
// read only while the diagnostics are bound and enabled, and a record's texts are formatted only
// once Slow() said it will print, so a step of a quiet service costs two comparisons.
//
// BoundaryText holds one formatted value ("%f", a decimal number, or an operation joined from
// two parts) on the stack; a text too long for it is cut. Game thread only, nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/clock.h"
#include "runtime/training_developer_diagnostics.h"

namespace vorelix::training {

inline constexpr std::string_view kBoundaryStageModule = "training-boundary";

class BoundaryText {
  public:
    BoundaryText() noexcept = default;
    static BoundaryText Decimal(std::uint64_t value) noexcept;
    // printf's "%f".
    static BoundaryText Fixed(float value) noexcept;
    // The three values with "%f", joined by single spaces.
    static BoundaryText Fixed3(float x, float y, float z) noexcept;
    static BoundaryText Joined(std::string_view first, std::string_view second) noexcept;

    std::string_view View() const noexcept { return {data_.data(), size_}; }

  private:
    void Append(std::string_view text) noexcept;

    std::array<char, 160> data_{};
    std::size_t size_ = 0;
};

class BoundaryStageTimer {
  public:
    explicit BoundaryStageTimer(const TrainingDeveloperDiagnostics* diagnostics) noexcept
        : diagnostics_(diagnostics),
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
            diagnostics_->ReportSlowOperation(kBoundaryStageModule, operation, duration_ns, fields);
        }
    }

  private:
    const TrainingDeveloperDiagnostics* diagnostics_;
    std::int64_t start_;
};

}  // namespace vorelix::training
