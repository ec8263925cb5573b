/*
 * Measures the stages of a game frame, reports the slow ones, tells on which frames a gated stage
 * runs, and marks the game-frame capability unavailable after an exception. GameFrameStageTimer
 * times each lap from the end of the previous report and the total from its construction; both go
 * through Report, which builds its number texts on the stack. Disable acts once, and later calls
 * return at once.
 */
#include "plugin/frame/game_frame_pipeline.h"

#include <charconv>

#include "os/clock.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {
namespace {

// Decimal text of a number, kept on the stack.
class Decimal {
  public:
    explicit Decimal(std::uint64_t value) noexcept {
        size_ =
            static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
    }
    // Points into this object's own buffer, so the view must not outlive the object or be taken
    // from a temporary copy.
    std::string_view View() const noexcept { return {text_, size_}; }

  private:
    // 20 characters hold the largest 64-bit value, 18446744073709551615, so to_chars has room for
    // every input; size_ marks the end, not a terminator.
    char text_[20] = {};
    std::size_t size_ = 0;
};

}  // namespace

GameFrameStageTimer::GameFrameStageTimer(const training::TrainingDeveloperDiagnostics& diagnostics,
                                         const GameFramePipeline& pipeline,
                                         bool simulating) noexcept
    : diagnostics_(diagnostics),
      pipeline_(pipeline),
      simulating_(simulating),
      enabled_(diagnostics.enabled) {
    if (enabled_) {
        frameStart_ = os::SteadyNowNs();
        lapStart_ = frameStart_;
    }
}

void GameFrameStageTimer::ReportLap(std::string_view stage,
                                    const StageReportFields& fields) noexcept {
    Report(stage, os::SteadyNowNs() - lapStart_, fields);
    // The next stage is timed from here, so the report's own cost is in neither stage.
    lapStart_ = os::SteadyNowNs();
}

void GameFrameStageTimer::ReportTotal() noexcept {
    Report(GameFramePipeline::kTotalStage, os::SteadyNowNs() - frameStart_, StageReportFields());
}

void GameFrameStageTimer::Report(std::string_view stage, std::int64_t duration_ns,
                                 const StageReportFields& fields) const noexcept {
    if (!diagnostics_.IsSlow(duration_ns)) {
        return;
    }
    constexpr std::size_t kCommon = 3;
    const Decimal frame(pipeline_.FrameCount());
    const Decimal simulatingFrame(pipeline_.SimulatingFrameCount());
    std::array<Decimal, StageReportFields::kCapacity> values{Decimal(0), Decimal(0), Decimal(0)};
    std::array<training::DiagnosticField, kCommon + StageReportFields::kCapacity> out{};
    out[0] = {"frame", frame.View()};
    out[1] = {"simulating", simulating_ ? "true" : "false"};
    out[2] = {"simulatingFrame", simulatingFrame.View()};
    std::size_t count = kCommon;
    for (const StageReportFields::Field& field : fields.View()) {
        // Stored in values before the view is taken, since out keeps only views and they must last
        // until ReportSlowOperation. The first field has count 3 and goes to values[0].
        values[count - kCommon] = Decimal(field.value);
        out[count] = {field.key, values[count - kCommon].View()};
        ++count;
    }
    diagnostics_.ReportSlowOperation("core", stage, duration_ns,
                                     std::span<const training::DiagnosticField>(out.data(), count));
}

bool GameFramePipeline::GateOpen(StageGate gate, std::uint64_t frame) noexcept {
    switch (gate) {
        case StageGate::kEveryFrame:
            return true;
        case StageGate::kEvery16thFrame:
            // True when the low four bits are 0: frames 16, 32 and 48 pass. Frame 64 opens the
            // next gate too.
            return (frame & 15U) == 0;
        case StageGate::kEvery64thFrame:
            return (frame & 63U) == 0;
    }
    return false;
}

void GameFramePipeline::Disable(const char* message) noexcept {
    if (flags_.disabled) {
        return;
    }
    // Set before the calls below, so a second call, even one made during them, records and prints
    // nothing more.
    flags_.disabled = true;
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(status_code::kGameFrameException);
    capabilities_.SetState(capability::kGameFrame, CapabilityState::kUnavailable,
                           status_code::kGameFrameException);
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    if (message != nullptr) {
        print_(
            "[VORELIX] GameFrame exception suppressed: %s; game-frame capability disabled to keep "
            "the server alive.\n",
            message);
    } else {
        print_(
            "[VORELIX] Unknown GameFrame exception suppressed; game-frame capability disabled to "
            "keep the server alive.\n");
    }
}

}  // namespace vorelix::plugin
