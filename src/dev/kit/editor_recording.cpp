/*
 * Tidies a recorded bot replay and derives data from its frames. TrimIdleTail shortens the frame
 * list in place, using the neutral and same-pose tests, while FindSniperAimMarker reads the frames
 * and returns indices into them. Those indices refer to the list as it was passed in, so a marker
 * found before trimming may point past the new end. The two name functions are used in sequence: a
 * base from target and time, then numbered candidates from that base.
 */
#include "dev/kit/editor_recording.h"

#include <array>
#include <cmath>

#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

constexpr float kEditorRecordingMoveTolerance = 0.01F;
constexpr float kEditorRecordingVelocityTolerance = 0.5F;
constexpr float kEditorRecordingImpulseTolerance = 0.01F;
constexpr float kEditorRecordingPositionTolerance = 0.1F;
constexpr float kEditorRecordingAngleTolerance = 0.05F;
// A stop is a drop from above 100 to 100 or less. It counts after a run-up that reached 180, and
// the aim begins once the speed has fallen to 150 or less. Raising the aim speed above the run
// speed would break that order.
constexpr float kEditorRecordingStopSpeed = 100.0F;
constexpr float kEditorRecordingRunSpeed = 180.0F;
constexpr float kEditorRecordingAimSpeed = 150.0F;
constexpr std::size_t kEditorRecordingLookBack = 192;

constexpr std::array<std::string_view, 11> kEditorRecordingRifles = {
    "weapon_ak47",  "weapon_aug",           "weapon_famas", "weapon_galilar",
    "weapon_m4a1",  "weapon_m4a1_silencer", "weapon_sg556", "weapon_awp",
    "weapon_g3sg1", "weapon_scar20",        "weapon_ssg08"};

bool EditorRecordingSmallMove(float value) noexcept {
    // NaN and infinity count as movement, so a frame with a broken value is not taken for an idle
    // one.
    return std::isfinite(value) && std::fabs(value) <= kEditorRecordingMoveTolerance;
}

bool EditorRecordingWithin(float a, float b, float tolerance) noexcept {
    const float difference = a - b;
    return std::isfinite(difference) && std::fabs(difference) <= tolerance;
}

// The yaw difference brought into [-180, 180] by whole turns.
bool EditorRecordingSameYaw(float a, float b) noexcept {
    const double difference = static_cast<double>(a) - static_cast<double>(b);
    if (!std::isfinite(difference)) {
        return false;
    }
    // Removing the nearest number of whole turns lets angles on both sides of the seam match:
    // 179.99 and -179.99 differ by 359.98, which becomes -0.02 and passes the 0.05 tolerance.
    const double wrapped = difference - 360.0 * std::round(difference / 360.0);
    return std::fabs(wrapped) <= kEditorRecordingAngleTolerance;
}

// Yaw alone is compared across the wrap; pitch and roll are compared directly. The weapon name
// must match exactly, so a weapon switch ends the idle tail even when the bot stands still.
bool EditorRecordingSamePose(const training::BotReplayFrame& a,
                             const training::BotReplayFrame& b) noexcept {
    return EditorRecordingWithin(a.position.x, b.position.x, kEditorRecordingPositionTolerance) &&
           EditorRecordingWithin(a.position.y, b.position.y, kEditorRecordingPositionTolerance) &&
           EditorRecordingWithin(a.position.z, b.position.z, kEditorRecordingPositionTolerance) &&
           EditorRecordingWithin(a.viewRotation.pitch, b.viewRotation.pitch,
                                 kEditorRecordingAngleTolerance) &&
           EditorRecordingWithin(a.viewRotation.roll, b.viewRotation.roll,
                                 kEditorRecordingAngleTolerance) &&
           EditorRecordingSameYaw(a.viewRotation.yaw, b.viewRotation.yaw) &&
           a.activeWeaponDesignerName == b.activeWeaponDesignerName;
}

}  // namespace

bool IsNearZeroVector(const training::BotReplayVector& vector, float tolerance) noexcept {
    const auto near = [tolerance](float value) {
        return std::isfinite(value) && std::fabs(value) <= tolerance;
    };
    return near(vector.x) && near(vector.y) && near(vector.z);
}

// A frame is neutral when it carries no input and no motion. Buttons, impulse and mouse deltas
// must be exactly zero, while float moves and velocities get small tolerances. An attack start
// index of 0 or more counts as input, as does any subtick move.
bool IsNeutral(const training::BotReplayFrame& frame) noexcept {
    const training::BotReplayUserCmd& command = frame.userCmd;
    const training::BotReplayMovementInput& input = frame.movementInput;
    return command.buttons0 == 0 && command.buttons1 == 0 && command.buttons2 == 0 &&
           EditorRecordingSmallMove(command.cmdForwardMove) &&
           EditorRecordingSmallMove(command.cmdLeftMove) &&
           EditorRecordingSmallMove(command.cmdUpMove) &&
           EditorRecordingSmallMove(input.ForwardMove) &&
           EditorRecordingSmallMove(input.LeftMove) && EditorRecordingSmallMove(input.UpMove) &&
           command.cmdImpulse == 0 && command.cmdMouseDx == 0 && command.cmdMouseDy == 0 &&
           command.attack1StartHistoryIndex < 0 && command.attack2StartHistoryIndex < 0 &&
           IsNearZeroVector(frame.absVelocity, kEditorRecordingVelocityTolerance) &&
           IsNearZeroVector(frame.baseVelocity, kEditorRecordingVelocityTolerance) &&
           IsNearZeroVector(input.LastMovementImpulses, kEditorRecordingImpulseTolerance) &&
           command.subtickMoves.empty();
}

float HorizontalSpeed(const training::BotReplayFrame& frame) noexcept {
    // Leaves out z, so falling or jumping adds nothing to the speed.
    return std::hypot(frame.absVelocity.x, frame.absVelocity.y);
}

bool IsRifleOrSniperWeapon(const training::BotReplayFrame& frame) noexcept {
    std::string_view name = frame.activeWeaponDesignerName;
    // Trims spaces and control bytes from a view, leaving the frame's own string untouched. The
    // unsigned cast keeps bytes from 0x80 up from looking negative and being trimmed.
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 0x20) {
        name.remove_prefix(1);
    }
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 0x20) {
        name.remove_suffix(1);
    }
    for (const std::string_view rifle : kEditorRecordingRifles) {
        if (runtime::EqualsIgnoreCase(name, rifle)) {
            return true;
        }
    }
    return false;
}

void TrimIdleTail(training::BotReplayRecording& recording) noexcept {
    auto& frames = recording.frames;
    while (frames.size() > training::kBotReplayMinFrames) {
        const training::BotReplayFrame& last = frames[frames.size() - 1];
        const training::BotReplayFrame& before = frames[frames.size() - 2];
        // The last frame goes only when the one before it is just as idle, so one idle frame of
        // the tail remains. If frames 6 to 9 of ten are idle in one pose and the minimum allows
        // it, 9, 8 and 7 are dropped and 6 stays, because frame 5 is not neutral.
        if (!IsNeutral(last) || !IsNeutral(before) || !EditorRecordingSamePose(last, before)) {
            return;
        }
        frames.pop_back();
    }
}

std::optional<training::BotReplaySniperAiMarker> FindSniperAimMarker(
    const training::BotReplayRecording& recording) {
    const auto& frames = recording.frames;
    // Searches backwards, so the latest stop that qualifies wins. Starting at 0 for an empty or
    // single-frame list skips the loop and keeps i - 1 valid.
    for (std::size_t i = frames.size() > 0 ? frames.size() - 1 : 0; i >= 1; --i) {
        const training::BotReplayFrame& stop = frames[i];
        const training::BotReplayFrame& run = frames[i - 1];
        const float stopSpeed = HorizontalSpeed(stop);
        const float runSpeed = HorizontalSpeed(run);
        if (!IsRifleOrSniperWeapon(stop) || !IsRifleOrSniperWeapon(run) ||
            !std::isfinite(stopSpeed) || !std::isfinite(runSpeed) ||
            stopSpeed > kEditorRecordingStopSpeed || runSpeed <= kEditorRecordingStopSpeed) {
            continue;
        }
        const std::size_t window = i > kEditorRecordingLookBack ? i - kEditorRecordingLookBack : 0;
        bool ranUp = false;
        std::optional<std::size_t> lastFast;
        // Tests k before decrementing it, so the walk covers i - 1 down to window, at most 192
        // frames, without wrapping below 0.
        for (std::size_t k = i; k-- > window;) {
            const training::BotReplayFrame& frame = frames[k];
            if (!IsRifleOrSniperWeapon(frame)) {
                // A different weapon ends the look-back, but speeds already seen with the rifle
                // still count.
                break;
            }
            const float speed = HorizontalSpeed(frame);
            ranUp = ranUp || speed >= kEditorRecordingRunSpeed;
            if (!lastFast.has_value() && speed > kEditorRecordingAimSpeed) {
                lastFast = k;
            }
        }
        // Without a real run-up this slowdown is skipped and an earlier one is tried.
        if (!ranUp) {
            continue;
        }
        training::BotReplaySniperAiMarker marker;
        // The aim starts on the frame after the latest one above 150. With speeds 0, 190, 200,
        // 160, 140, 90 the stop is frame 5 and the last fast frame is 3, so the aim release is 4
        // and the attack release is 5.
        marker.aimReleaseFrame =
            static_cast<std::int32_t>(lastFast.has_value() ? *lastFast + 1 : i);
        marker.attackReleaseFrame = static_cast<std::int32_t>(i);
        marker.source = std::string(kSniperAimMarkerSource);
        return marker;
    }
    return std::nullopt;
}

std::string ReplayNameBase(std::string_view targetId, std::int64_t createdAtUnixMs) {
    const std::string suffix = "_" + std::to_string(createdAtUnixMs);
    // The target id is cut to fit, not the time, so names from different times stay distinct. If
    // the suffix alone fills the limit, room is 0 and the base is just the suffix.
    const std::size_t room =
        suffix.size() < kReplayNameBaseLimit ? kReplayNameBaseLimit - suffix.size() : 0;
    std::string base(targetId.substr(0, room));
    base += suffix;
    return base;
}

std::string ReplayNameCandidate(std::string_view base, std::size_t number) {
    std::string name(base);
    // Number 0 gives the base itself and 2 gives the base plus "_2". The number comes on top of
    // the base's length limit.
    if (number != 0) {
        name += '_';
        name += std::to_string(number);
    }
    return name;
}

}  // namespace vorelix::dev
