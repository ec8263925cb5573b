// The developer diagnostics of BotPathMovementService: the two early-completion lines with the
// path's progress, and the slow tick and predicate stage records. Each reads the service and the
// movement, changes nothing, and builds its text only once it will print.
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "runtime/format_vector3.h"
#include "runtime/log.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_path_progress.h"
#include "training/services/training_stage_text.h"

namespace vorelix::training {
namespace {

// A number with two decimals, on the stack.
class Fixed2 {
  public:
    // A negative length means that formatting failed; the text then becomes empty, so the getters
    // still return a terminated string.
    explicit Fixed2(float value) noexcept {
        const int length =
            std::snprintf(text_.data(), text_.size(), "%.2f", static_cast<double>(value));
        if (length < 0) {
            text_[0] = '\0';
        }
    }
    const char* c_str() const noexcept { return text_.data(); }
    std::string_view View() const noexcept { return text_.data(); }

  private:
    // The longest finite float takes 39 digits, a sign and ".00", which is 43 characters plus the
    // terminator, so 48 bytes hold it.
    std::array<char, 48> text_{};
};

// "S/N": the target number and the point count.
class TargetText {
  public:
    // Target 2 of 3 points gives "2/3". The casts match %llu whatever the width of the counters'
    // own type.
    explicit TargetText(const BotPathProgress& progress) noexcept {
        std::snprintf(text_.data(), text_.size(), "%llu/%llu",
                      static_cast<unsigned long long>(progress.targetNumber),
                      static_cast<unsigned long long>(progress.pointCount));
    }
    const char* c_str() const noexcept { return text_.data(); }
    std::string_view View() const noexcept { return text_.data(); }

  private:
    // Two numbers of 20 digits, the slash and the terminator need 42 bytes.
    std::array<char, 48> text_{};
};

// Allocates and may throw, so the noexcept methods below call it inside their try blocks.
std::string VectorText(const players::PlayerVector& vector) {
    return runtime::FormatVector3(vector[0], vector[1], vector[2]);
}

// Leaves the vertical part out: a velocity of (30, 40, -200) gives 50.
float HorizontalSpeedOf(const players::PlayerVector& velocity) noexcept {
    return std::hypot(velocity[0], velocity[1]);
}

// The pointer belongs to `owner_name` or to a literal, so it must be used before the name changes.
const char* ModuleOf(const std::string& owner_name) noexcept {
    return owner_name.empty() ? "training" : owner_name.c_str();
}

}  // namespace

// Measures the progress from the position passed in, not from the movement's last sample, so the
// line shows the path as it stood for that position.
void BotPathMovementService::LogEarlyStopStarted(const BotPathMovementState& movement,
                                                 const players::PlayerVector& position,
                                                 const players::PlayerVector& velocity,
                                                 std::string_view reason) const noexcept {
    if (!DiagnosticsEnabled()) {
        return;
    }
    // Building the texts may allocate. An exception leaving a noexcept method would end the
    // program, so the line is dropped instead.
    try {
        const BotPathProgress progress =
            ComputeBotPathProgressAt(movement.points, movement.targetIndex, position);
        const TargetText target(progress);
        const Fixed2 remaining(progress.remaining);
        const Fixed2 traveled(progress.traveled);
        const Fixed2 total(progress.total);
        const Fixed2 percent(progress.percent);
        const Fixed2 speed(HorizontalSpeedOf(velocity));
        const Fixed2 vertical(velocity[2]);
        const std::string where = VectorText(position);
        // progress.segment serves as an index into the points, so an empty path must be caught
        // before it is used.
        const std::string targetPosition =
            movement.points.empty() ? std::string() : VectorText(movement.points[progress.segment]);
        // `reason` is a view that need not end in a zero byte, so its length is passed along with
        // %.*s. The other texts are locals or members that live through the call.
        runtime::Log::Printf(
            "[VORELIX] debug path early-stop-started owner=%s path=%s reason=%.*s target=%s "
            "remaining=%s traveled=%s/%s percent=%s speed=%s velocityZ=%s position=%s "
            "targetPosition=%s\n",
            ownerName_.c_str(), movement.pathName.c_str(), static_cast<int>(reason.size()),
            reason.data(), target.c_str(), remaining.c_str(), traveled.c_str(), total.c_str(),
            percent.c_str(), speed.c_str(), vertical.c_str(), where.c_str(),
            targetPosition.c_str());
    } catch (const std::exception&) {
    }
}

// Complete calls this after EndMovement has emptied movement_, so everything about the path must
// come from the `movement` argument.
void BotPathMovementService::LogEarlyCompletionNotTriggered(
    const BotPathMovementState& movement, std::uint8_t outcome,
    std::string_view detail) const noexcept {
    if (!DiagnosticsEnabled()) {
        return;
    }
    try {
        const BotPathMovementSample& sample = movement.lastSample;
        // A movement that ended before any sample was taken has no remaining distance, so 0 is
        // passed in its place, while speed, height and positions print as "unknown".
        const BotPathProgress progress =
            ComputeBotPathProgress(movement.points, movement.targetIndex,
                                   sample.hasSample ? sample.remainingDistance : 0.0F);
        const TargetText target(progress);
        const Fixed2 remaining(progress.remaining);
        const Fixed2 traveled(progress.traveled);
        const Fixed2 total(progress.total);
        const Fixed2 percent(progress.percent);
        const std::string unknown = "unknown";
        // The Fixed2 is a temporary that dies at the end of this statement, so its characters are
        // copied into a string rather than kept as a view.
        const std::string speed =
            sample.hasSample ? std::string(Fixed2(HorizontalSpeedOf(sample.velocity)).View())
                             : unknown;
        const std::string vertical =
            sample.hasSample ? std::string(Fixed2(sample.velocity[2]).View()) : unknown;
        const std::string where = sample.hasSample ? VectorText(sample.position) : unknown;
        const std::string targetPosition =
            sample.hasSample ? VectorText(sample.targetPoint) : unknown;
        const std::string_view completion = BotPathMovementOutcomeName(outcome);
        const char* lastReason =
            movement.lastPredicateNote.empty() ? "none" : movement.lastPredicateNote.c_str();
        // The strings made inside the argument list last until Printf returns, which keeps their
        // c_str() pointers valid for the call.
        runtime::Log::Printf(
            "[VORELIX] debug path early-completion-not-triggered owner=%s path=%s completion=%s "
            "detail=%.*s lastReason=%s checks=%s verticalSkips=%s target=%s remaining=%s "
            "traveled=%s/%s percent=%s speed=%s velocityZ=%s position=%s targetPosition=%s\n",
            ownerName_.c_str(), movement.pathName.c_str(), std::string(completion).c_str(),
            static_cast<int>(detail.size()), detail.data(), lastReason,
            std::to_string(movement.predicateChecks).c_str(),
            std::to_string(movement.verticalSkips).c_str(), target.c_str(), remaining.c_str(),
            traveled.c_str(), total.c_str(), percent.c_str(), speed.c_str(), vertical.c_str(),
            where.c_str(), targetPosition.c_str());
    } catch (const std::exception&) {
    }
}

// generation_ rises whenever a movement ends, so the number passed in, not the member, names the
// tick that was timed.
void BotPathMovementService::ReportTickStage(std::uint64_t generation,
                                             std::int64_t duration_ns) const noexcept {
    // The null test must come first, as IsSlow is called through the pointer. A tick that is not
    // slow costs no text building.
    if (diagnostics_ == nullptr || !diagnostics_->IsSlow(duration_ns)) {
        return;
    }
    const StageText serviceGeneration = StageText::Decimal(generation);
    // Both are tested because the path name is read through the optional. With no movement left,
    // the record shows "none" and "false".
    const bool running = active_ && movement_.has_value();
    // The fields take views of serviceGeneration and possibly of the path name, so both must stay
    // unchanged until the report call has returned.
    const std::array<DiagnosticField, 3> fields = {{
        {"trainingPath", running ? std::string_view(movement_->pathName) : "none"},
        {"active", active_ ? "true" : "false"},
        {"serviceGeneration", serviceGeneration.View()},
    }};
    diagnostics_->ReportSlowOperation(ModuleOf(ownerName_), "bot-path-movement.tick", duration_ns,
                                      fields);
}

// `answer` and `note` are the predicate's result as the caller passes it; nothing here runs the
// predicate again, so reporting cannot alter its outcome.
void BotPathMovementService::ReportPredicateStage(const BotPathMovementState& movement,
                                                  std::int64_t duration_ns, bool answer,
                                                  std::string_view note) const noexcept {
    if (diagnostics_ == nullptr || !diagnostics_->IsSlow(duration_ns)) {
        return;
    }
    // The progress only supplies the "S/N" target text here; the remaining distance and the speed
    // are printed straight from the last sample.
    const BotPathProgress progress = ComputeBotPathProgress(movement.points, movement.targetIndex,
                                                            movement.lastSample.remainingDistance);
    const TargetText target(progress);
    const StageText checks = StageText::Decimal(movement.predicateChecks);
    const Fixed2 remaining(movement.lastSample.remainingDistance);
    const Fixed2 speed(HorizontalSpeedOf(movement.lastSample.velocity));
    // `target`, `checks`, `remaining` and `speed` are named locals because the fields view their
    // buffers; temporaries would be gone before the report is made.
    const std::array<DiagnosticField, 7> fields = {{
        {"trainingPath", movement.pathName},
        {"targetPoint", target.View()},
        {"checks", checks.View()},
        {"triggered", answer ? "true" : "false"},
        {"predicateDetail", note.empty() ? std::string_view("none") : note},
        {"remainingDistance", remaining.View()},
        {"horizontalSpeed", speed.View()},
    }};
    diagnostics_->ReportSlowOperation(
        ModuleOf(ownerName_), "bot-path-movement.early-completion-predicate", duration_ns, fields);
}

}  // namespace vorelix::training
