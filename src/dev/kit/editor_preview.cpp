/*
 * Works out what the editor's previews show: which model stands at a pose, where its aim line and
 * arrow run, and what its marker is labelled. Labels are found by parsing the keys that
 * editor_pose builds and looking the ids up in the draft, so a key whose group or path has left
 * the draft yields an empty label. Target and replay poses follow the same text format as
 * FormatPoseText. The functions share no mutable state and can be called in any order.
 */
#include "dev/kit/editor_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/scenario/training_boundary_shape.h"
#include "dev/kit/editor_pose.h"
#include "json/json_value.h"
#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

constexpr float kEditorPreviewAimLength = 120.0F;
constexpr double kEditorPreviewDegreesToRadians = 0.017453292;
constexpr float kEditorPreviewArrowMinimum = 1.0F;
constexpr float kEditorPreviewHeadShare = 0.35F;
constexpr float kEditorPreviewHeadLimit = 24.0F;
constexpr float kEditorPreviewWidthShare = 0.4F;
constexpr float kEditorPreviewWidthLimit = 8.0F;
// Must equal the crouching suffix PrefireTargetText appends; if the two differ, SplitPrefireTarget
// reports crouching targets as standing.
constexpr std::string_view kEditorPreviewCrouchSuffix = ";true";
constexpr std::string_view kEditorPreviewNadesModule = "nades";
// These prefixes must stay in step with the key builders in editor_pose, or PreviewLabelText falls
// through to an empty label.
constexpr std::string_view kEditorPreviewSprayPrefix = "spray:";
constexpr std::string_view kEditorPreviewSniperPrefix = "sniper:";
constexpr std::string_view kEditorPreviewPrefirePrefix = "prefire:";
constexpr std::string_view kEditorPreviewReplayTag = "replay";

// The 1-based position of the Spray group `id` as a label; empty when there is none.
std::string EditorPreviewGroupLabel(const DraftState& draft, std::string_view id) {
    const DraftSprayBot* group = FindDraftBot(draft, id);
    if (group == nullptr) {
        return {};
    }
    // The subtraction needs FindDraftBot to return a pointer into draft.sprayBots itself. The
    // third element gives 2 + 1, so "3".
    return std::to_string(static_cast<std::size_t>(group - draft.sprayBots.data()) + 1);
}

std::string EditorPreviewSniperLabel(const DraftState& draft, std::string_view rest) {
    // Splits at the last colon, so an id that contains colons itself stays whole.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const DraftSniperPath* path = FindDraftPath(draft, rest.substr(0, colon));
    if (path == nullptr) {
        return {};
    }
    const std::string_view tag = rest.substr(colon + 1);
    std::string_view word = "MID";
    // START is tested before END, so the single point of a finished path reads START. With four
    // points and the end captured, tag "3" reads END; while the end is not captured it stays MID.
    if (tag == kEditorPreviewReplayTag || tag == "0") {
        word = "START";
    } else if (path->endCaptured && !path->points.empty() &&
               tag == std::to_string(path->points.size() - 1)) {
        word = "END";
    }
    std::string label = path->id;
    label += ' ';
    label += word;
    return label;
}

}  // namespace

std::string_view PreviewBotModelFor(std::optional<std::uint8_t> botModel,
                                    std::optional<std::uint8_t> ownerTeam) noexcept {
    if (botModel.has_value()) {
        switch (*botModel) {
            case kBotModelT:
                return kEditorPreviewTModel;
            case kBotModelCt:
                return kEditorPreviewCtModel;
            default:
                return {};
        }
    }
    // An empty optional compares unequal to the team number, so an unread team takes the T model
    // below.
    if (ownerTeam == kEditorPreviewTeamT) {
        return training::TrainingBotModelForTeam(training::TrainingTeam::kCT);
    }
    return kEditorPreviewTModel;
}

std::string_view PreviewPlayerModelFor(std::optional<std::uint8_t> botModel,
                                       std::optional<std::uint8_t> ownerTeam) noexcept {
    if (botModel.has_value()) {
        return *botModel == kBotModelT ? kEditorPreviewCtModel : kEditorPreviewTModel;
    }
    // An owner whose side is unknown is taken for a CT.
    const bool ct = !ownerTeam.has_value() || *ownerTeam == kEditorPreviewTeamCt;
    return training::TrainingBotModelForTeam(ct ? training::TrainingTeam::kCT
                                                : training::TrainingTeam::kT);
}

std::array<ScenePoint, 2> PreviewAimLine(const std::optional<ScenePoint>& aim,
                                         const ScenePoint& eye, float pitch, float yaw) noexcept {
    // A bad aim point falls back to the eye, but the eye itself is used unchecked, so the caller
    // must pass a usable one.
    const ScenePoint start = aim.has_value() && IsFiniteBoundedVector(*aim) ? *aim : eye;
    const double p = static_cast<double>(pitch) * kEditorPreviewDegreesToRadians;
    const double y = static_cast<double>(yaw) * kEditorPreviewDegreesToRadians;
    const double length = kEditorPreviewAimLength;
    // Positive pitch looks down, hence the minus on z, and cos(p) shortens the horizontal part.
    // Pitch 30 and yaw 0 move the end about 103.9 along x and 60 down.
    const ScenePoint end{start.x + static_cast<float>(length * std::cos(p) * std::cos(y)),
                         start.y + static_cast<float>(length * std::cos(p) * std::sin(y)),
                         start.z - static_cast<float>(length * std::sin(p))};
    return {start, end};
}

std::optional<std::array<ScenePoint, 5>> SprayRelationArrow(const ScenePoint& hide,
                                                            const ScenePoint& peek) noexcept {
    const float dx = peek.x - hide.x;
    const float dy = peek.y - hide.y;
    const float w = std::sqrt(dx * dx + dy * dy);
    // Guards the divisions by w below. Squares that overflow to infinity and NaN inputs are caught
    // here as well.
    if (!std::isfinite(w) || w < kEditorPreviewArrowMinimum) {
        return std::nullopt;
    }
    const float ux = dx / w;
    const float uy = dy / w;
    // At a distance of 100 the head would be 35 and is capped at 24, and its half width 9.6 is
    // capped at 8. At 20 neither cap applies: 7 and 2.8.
    const float head = std::min(kEditorPreviewHeadShare * w, kEditorPreviewHeadLimit);
    const float half = std::min(kEditorPreviewWidthShare * head, kEditorPreviewWidthLimit);
    const float baseX = peek.x - head * ux;
    const float baseY = peek.y - head * uy;
    // The barbs lie on the perpendicular (-uy, ux) through the base. From (0, 0) to (100, 0) the
    // base is (76, 0) and the barbs are (76, 8) and (76, -8). The peek is repeated so that the
    // second barb also starts at the tip.
    return std::array<ScenePoint, 5>{
        hide,
        peek,
        ScenePoint{baseX - half * uy, baseY + half * ux, peek.z},
        peek,
        ScenePoint{baseX + half * uy, baseY - half * ux, peek.z},
    };
}

bool PreviewLabelText(std::string_view key, const DraftState& draft, std::string& label) {
    label.clear();
    if (key == kPlayerMarkerKey) {
        label = "P";
        return true;
    }
    if (key.starts_with(kEditorPreviewPrefirePrefix)) {
        const std::optional<std::uint64_t> index =
            ParseEditorNumber(key.substr(kEditorPreviewPrefirePrefix.size()));
        // The largest value is refused because adding 1 would wrap it to 0.
        if (!index.has_value() || *index == UINT64_MAX) {
            return false;
        }
        label = std::to_string(*index + 1);
        return true;
    }
    if (key.starts_with(kEditorPreviewSprayPrefix)) {
        const std::size_t colon = key.rfind(':');
        const std::string_view tag = key.substr(colon + 1);
        // The prefix holds a colon, so rfind succeeds; in "spray:hide" it finds that very colon,
        // and this test keeps the id length below from underflowing. Peek keys get an empty label
        // but still return true.
        if (colon >= kEditorPreviewSprayPrefix.size() &&
            (tag == "hide" || tag == kEditorPreviewReplayTag)) {
            label = EditorPreviewGroupLabel(draft,
                                            key.substr(kEditorPreviewSprayPrefix.size(),
                                                       colon - kEditorPreviewSprayPrefix.size()));
        }
        return true;
    }
    if (key.starts_with(kEditorPreviewSniperPrefix)) {
        label = EditorPreviewSniperLabel(draft, key.substr(kEditorPreviewSniperPrefix.size()));
    }
    return true;
}

PrefireTargetParts SplitPrefireTarget(std::string_view target) noexcept {
    const std::string_view pose = PrefireTargetPose(target);
    // The pose is a leading part of the target, so what follows it is ";true", ";false" or
    // nothing.
    return {pose, target.substr(pose.size()) == kEditorPreviewCrouchSuffix};
}

std::optional<std::string> ReplayStartPoseText(const training::BotReplayFrame& frame) {
    char buffer[192];
    const float eyeZ = frame.position.z + kPoseEyeHeight;
    const int written = std::snprintf(
        buffer, sizeof(buffer), "setpos %.6f %.6f %.6f;setang %.6f %.6f %.6f",
        static_cast<double>(frame.position.x), static_cast<double>(frame.position.y),
        static_cast<double>(eyeZ), static_cast<double>(frame.viewRotation.pitch),
        static_cast<double>(frame.viewRotation.yaw), static_cast<double>(frame.viewRotation.roll));
    // Unlike FormatPoseText, a text that does not fit is refused rather than cut. Replay values
    // are not bounded here, and very large floats can print dozens of digits each.
    if (written < 1 || static_cast<std::size_t>(written) >= sizeof(buffer)) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(written));
}

std::string_view ExpectedReplayModule(const json::JsonValue& document,
                                      EditorSceneType sceneType) noexcept {
    const json::JsonValue* module = document.FindMember("module");
    const std::optional<std::string_view> word =
        module != nullptr ? module->AsString() : std::nullopt;
    if (word.has_value() && runtime::EqualsIgnoreCase(*word, kEditorPreviewNadesModule)) {
        // Returns the constant rather than the document's own word, so the result has fixed
        // lower-case spelling and does not depend on the document's lifetime.
        return kEditorPreviewNadesModule;
    }
    return SceneTypeName(sceneType);
}

}  // namespace vorelix::dev
