#pragma once
// GameFramePipeline: the state and the loop of the game frame, the plug-in's only main loop.
//
// Every frame that runs counts itself, then runs the owner's stages in table order, each behind
// its gate, passing each the frame's FrameContext (what the stages share). With developer
// diagnostics on, each stage that ran is timed from the end of the previous report to its own end
// and reported as a slow operation of module "core", and the whole frame as "game-frame.total";
// with them off no clock is read and no text is built.
//
// The kill switch: an exception that leaves any stage (or a scheduler pass, a handler, a verdict)
// switches the pipeline off. The first time, the status block goes to failed with code 1303,
// "core.game_frame" becomes unavailable with 1303 and one console line names the exception; the
// stages after the throwing one do not run, and every later frame returns at once without
// counting, until the per-Load reset. Nothing ever leaves RunFrame.
//
// The two once-per-Load verdicts are given through GiveUserCmdVerdict and GiveContentPackVerdict
// from the stages of their owners.
//
// Game thread only (checked in debug builds); no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

#include "plugin/frame/frame_context.h"
#include "plugin/frame/game_frame_verdicts.h"
#include "plugin/status/capability_list.h"
#include "runtime/game_thread_checker.h"
#include "runtime/training_developer_diagnostics.h"

namespace vorelix::plugin {

// Which frames run a stage, by the frame count.
enum class StageGate : std::uint8_t {
    kEveryFrame,
    kEvery16thFrame,  // frames whose count is a multiple of 16
    kEvery64thFrame,  // frames whose count is a multiple of 64
};

// The numeric fields a stage adds to its report, after the common ones. Keys are static texts.
// A frame that reports nothing does not want them: a stage may then skip working them out.
class StageReportFields {
  public:
    static constexpr std::size_t kCapacity = 3;

    explicit StageReportFields(bool wanted = true) noexcept : wanted_(wanted) {}

    // Whether the frame's stages are reported (developer diagnostics on).
    bool Wanted() const noexcept { return wanted_; }

    // Fields past the capacity are dropped.
    void Add(std::string_view key, std::uint64_t value) noexcept {
        if (size_ < kCapacity) {
            fields_[size_++] = {key, value};
        }
    }
    // Drops every field, for the next stage.
    void Clear() noexcept { size_ = 0; }

    struct Field {
        std::string_view key;
        std::uint64_t value = 0;
    };
    std::span<const Field> View() const noexcept { return {fields_.data(), size_}; }

  private:
    std::array<Field, kCapacity> fields_{};
    std::size_t size_ = 0;
    bool wanted_ = true;
};

// One row of an owner's stage table.
template <class Owner>
struct GameFrameStage {
    std::string_view name;  // the operation name of its report; empty: never reported
    StageGate gate;
    // Runs the stage and fills its report fields; false ends the frame after this stage (the
    // total is still reported). May throw.
    bool (Owner::*run)(FrameContext& frame, StageReportFields& fields);
};

// The per-Load flags of the pipeline.
struct GameFrameFlags {
    bool disabled = false;
    bool userCmdCapabilityUnavailable = false;
    bool userCmdVerdictPassed = false;
    bool userCmdVerdictFailed = false;
    bool contentPackVerdictGiven = false;
};

class GameFramePipeline;

// Times the stages of one frame when developer diagnostics are on; reads no clock otherwise.
class GameFrameStageTimer {
  public:
    GameFrameStageTimer(const training::TrainingDeveloperDiagnostics& diagnostics,
                        const GameFramePipeline& pipeline, bool simulating) noexcept;

    // Reports `stage` from the end of the previous report to now; an empty name is not
    // reported (its time goes to the next stage's). Inline: with diagnostics off it is one test.
    void Lap(std::string_view stage, const StageReportFields& fields) noexcept {
        if (enabled_ && !stage.empty()) {
            ReportLap(stage, fields);
        }
    }
    bool Enabled() const noexcept { return enabled_; }
    // Reports "game-frame.total" from the start of the frame to now.
    void Total() noexcept {
        if (enabled_) {
            ReportTotal();
        }
    }
    // One report: the common fields "frame", "simulating" and "simulatingFrame", then `fields`.
    void Report(std::string_view stage, std::int64_t duration_ns,
                const StageReportFields& fields) const noexcept;

  private:
    void ReportLap(std::string_view stage, const StageReportFields& fields) noexcept;
    void ReportTotal() noexcept;

    const training::TrainingDeveloperDiagnostics& diagnostics_;
    const GameFramePipeline& pipeline_;
    const bool simulating_;
    const bool enabled_;
    std::int64_t frameStart_ = 0;
    std::int64_t lapStart_ = 0;
};

class GameFramePipeline {
  public:
    static constexpr std::string_view kTotalStage = "game-frame.total";

    // `capabilities` and `diagnostics` must outlive the pipeline.
    GameFramePipeline(CapabilityList& capabilities,
                      const training::TrainingDeveloperDiagnostics& diagnostics,
                      ConsolePrintf print) noexcept
        : capabilities_(capabilities), diagnostics_(diagnostics), print_(print) {}
    GameFramePipeline(const GameFramePipeline&) = delete;
    GameFramePipeline& operator=(const GameFramePipeline&) = delete;

    // One frame over `Stages`, the constant stage table of `owner`: each stage is a direct call
    // behind a gate known at compile time.
    template <const auto& Stages, class Owner>
    void RunFrame(Owner& owner, bool simulating) noexcept;

    // The user-command verdict, while neither of its flags is set. Failed closed: both flags,
    // then `disable_hook()` (the owner removes its hooks and disables its service), then the
    // capability, the status block and the line; returns false so that the frame ends. Passed:
    // the flag and the line. Returns true otherwise.
    template <class DisableHook>
    bool GiveUserCmdVerdict(const UserCmdProbeStatusView& status, DisableHook&& disable_hook);
    // The content-pack verdict, while it has not been given: on any failure the flag, then
    // `remove_detour(kind)` (the owner removes its detour and keeps the kind as its disable
    // reason), then the capability, the status block and the line.
    template <class RemoveDetour>
    void GiveContentPackVerdict(const ContentPackStatusView& status, RemoveDetour&& remove_detour);

    // Clears the per-Load flags; the frame counts keep counting.
    void ResetPerLoad() noexcept {
        gameThread_.Check("GameFramePipeline");
        flags_ = {};
    }

    static bool GateOpen(StageGate gate, std::uint64_t frame) noexcept;

    std::uint64_t FrameCount() const noexcept { return frameCount_; }
    std::uint64_t SimulatingFrameCount() const noexcept { return simulatingFrameCount_; }
    bool IsDisabled() const noexcept { return flags_.disabled; }
    const GameFrameFlags& Flags() const noexcept { return flags_; }
    GameFrameFlags& Flags() noexcept { return flags_; }

  private:
    // Stage `Index` of `Stages`, when its gate is open; false ends the frame.
    template <const auto& Stages, std::size_t Index, class Owner>
    bool RunStage(Owner& owner, FrameContext& context, StageReportFields& fields,
                  GameFrameStageTimer& timer);
    // Counts the frame; false when the pipeline is disabled.
    bool BeginFrame(bool simulating) noexcept {
        gameThread_.Check("GameFramePipeline");
        if (flags_.disabled) {
            return false;
        }
        ++frameCount_;
        if (simulating) {
            ++simulatingFrameCount_;
        }
        return true;
    }
    // The kill switch; `message` is null for an exception that is not a standard one.
    void Disable(const char* message) noexcept;

    CapabilityList& capabilities_;
    const training::TrainingDeveloperDiagnostics& diagnostics_;
    ConsolePrintf print_;
    std::uint64_t frameCount_ = 0;
    std::uint64_t simulatingFrameCount_ = 0;
    GameFrameFlags flags_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

template <const auto& Stages, class Owner>
void GameFramePipeline::RunFrame(Owner& owner, bool simulating) noexcept {
    if (!BeginFrame(simulating)) {
        return;
    }
    try {
        GameFrameStageTimer timer(diagnostics_, *this, simulating);
        FrameContext context{frameCount_, simulating, 0};
        // One set for the whole frame, emptied before each stage: no stage sees another's.
        StageReportFields fields(timer.Enabled());
        // In table order; the fold stops at the first stage that ends the frame.
        [&]<std::size_t... Index>(std::index_sequence<Index...>) {
            (RunStage<Stages, Index>(owner, context, fields, timer) && ...);
        }
        (std::make_index_sequence<std::size(Stages)>{});
        timer.Total();
    } catch (const std::exception& exception) {
        Disable(exception.what());
    } catch (...) {
        Disable(nullptr);
    }
}

template <const auto& Stages, std::size_t Index, class Owner>
bool GameFramePipeline::RunStage(Owner& owner, FrameContext& context, StageReportFields& fields,
                                 GameFrameStageTimer& timer) {
    constexpr const GameFrameStage<Owner>& stage = Stages[Index];
    if constexpr (stage.gate != StageGate::kEveryFrame) {
        if (!GateOpen(stage.gate, frameCount_)) {
            return true;
        }
    }
    fields.Clear();
    const bool more = (owner.*stage.run)(context, fields);
    timer.Lap(stage.name, fields);
    return more;
}

template <class DisableHook>
bool GameFramePipeline::GiveUserCmdVerdict(const UserCmdProbeStatusView& status,
                                           DisableHook&& disable_hook) {
    gameThread_.Check("GameFramePipeline");
    if (flags_.userCmdVerdictPassed || flags_.userCmdVerdictFailed) {
        return true;
    }
    if (status.failedClosed) {
        flags_.userCmdVerdictFailed = true;
        flags_.userCmdCapabilityUnavailable = true;
        disable_hook();
        ReportUserCmdProbeFailedClosed(status, capabilities_, print_);
        return false;
    }
    if (status.passed) {
        flags_.userCmdVerdictPassed = true;
        ReportUserCmdProbePassed(status, print_);
    }
    return true;
}

template <class RemoveDetour>
void GameFramePipeline::GiveContentPackVerdict(const ContentPackStatusView& status,
                                               RemoveDetour&& remove_detour) {
    gameThread_.Check("GameFramePipeline");
    if (flags_.contentPackVerdictGiven) {
        return;
    }
    const std::uint8_t kind = ContentPackFailureKind(status);
    if (kind == 0) {
        return;
    }
    flags_.contentPackVerdictGiven = true;
    remove_detour(kind);
    ReportContentPackFailedClosed(status, kind, capabilities_, print_);
}

}  // namespace vorelix::plugin
