// DevSceneEditorModule: the boundary (Sniper) and guide line (Prefire) shot point by point.
// ".boundstart" or ".linestart" begins a capture; every bullet impact of the owner's shots then
// adds one point (one per counted shot, so a burst of impacts of one bullet adds one), drawn live
// through the boundary service. The end word stores the points in the draft, the clear word
// empties the stored list; only those two take an undo snapshot.

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "content/scenario/training_boundary_shape.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_pose.h"
#include "os/clock.h"
#include "runtime/text_trim.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::dev {
namespace {

// A boundary holds at most 16 points; a guide line 129.
constexpr std::size_t kEditorGeometryBoundaryLimit = 16;
constexpr std::size_t kEditorGeometryGuideLineLimit = 129;
// A stored guide line needs at least two points.
constexpr std::size_t kEditorGeometryGuideLineMinimum = 2;
// Guide-line points float this far above the impact.
constexpr float kEditorGeometryGuideLineRaise = 8.0F;
// Without a counted shot, impacts this close after the last accepted point belong to it.
constexpr std::uint64_t kEditorGeometryImpactWindowNs = 45'000'000;

// The eight words, each with its family (kBoundaryCapture or kGuideLineCapture).
enum class EditorGeometryVerb : std::uint8_t { kStart, kEnd, kBack, kClear };
struct EditorGeometryWordRow {
    std::string_view word;
    std::uint8_t mode;
    EditorGeometryVerb verb;
};
constexpr EditorGeometryWordRow kEditorGeometryWordRows[] = {
    {"boundstart", kBoundaryCapture, EditorGeometryVerb::kStart},
    {"boundend", kBoundaryCapture, EditorGeometryVerb::kEnd},
    {"boundback", kBoundaryCapture, EditorGeometryVerb::kBack},
    {"boundclear", kBoundaryCapture, EditorGeometryVerb::kClear},
    {"linestart", kGuideLineCapture, EditorGeometryVerb::kStart},
    {"lineend", kGuideLineCapture, EditorGeometryVerb::kEnd},
    {"lineback", kGuideLineCapture, EditorGeometryVerb::kBack},
    {"lineclear", kGuideLineCapture, EditorGeometryVerb::kClear},
};

const EditorGeometryWordRow* EditorGeometryFindWord(std::string_view word) noexcept {
    for (const EditorGeometryWordRow& row : kEditorGeometryWordRows) {
        if (runtime::EqualsIgnoreCase(word, row.word)) {
            return &row;
        }
    }
    return nullptr;
}

// The points as the boundary service and its validator take them. Throws only std::bad_alloc.
training::TrainingPointList EditorGeometryTrainingPoints(std::span<const ScenePoint> points) {
    training::TrainingPointList converted;
    converted.reserve(points.size());
    for (const ScenePoint& point : points) {
        converted.push_back({point.x, point.y, point.z});
    }
    return converted;
}

}  // namespace

bool DevSceneEditorModule::HandleGeometryCommand(const EditorCommandTokens& tokens,
                                                 const players::PlayerRef& player,
                                                 std::string& error) {
    error.clear();
    const EditorGeometryWordRow* row = EditorGeometryFindWord(tokens.At(0));
    if (row == nullptr) {
        return Fail(kMenuUnknownActionText, error);
    }
    const std::uint8_t mode = row->mode;
    const bool boundary = mode == kBoundaryCapture;
    if (boundary && !IsSniperScene(work_.draft.sceneType)) {
        return Fail(kBoundaryUnsupportedText, error);
    }
    if (!boundary && work_.draft.sceneType != EditorSceneType::kPrefire) {
        return Fail(kGuideLineUnsupportedText, error);
    }
    std::vector<ScenePoint>& stored = boundary ? work_.draft.boundary : work_.draft.guideLine;

    switch (row->verb) {
        case EditorGeometryVerb::kStart:
            geometry_.geometryCapture = mode;
            geometry_.geometryPoints.clear();
            geometry_.lastPointTime = 0;
            geometry_.geometryShots = 0;
            geometry_.lastPointShots = 0;
            SendPreviewFailure(player.slot);
            SendText(player.slot, boundary ? kBoundStartedText : kLineStartedText);
            break;
        case EditorGeometryVerb::kBack:
            if (geometry_.geometryCapture != mode || geometry_.geometryPoints.empty()) {
                return Fail(kNoPointToRemoveText, error);
            }
            geometry_.geometryPoints.pop_back();
            if (!PreviewBoundary(error)) {
                return false;
            }
            SendText(player.slot, kPointRemovedText);
            break;
        case EditorGeometryVerb::kClear:
            if (!stored.empty() && !PushUndoSnapshot(error)) {
                return false;
            }
            stored.clear();
            geometry_.geometryCapture = kNoGeometryCapture;
            geometry_.geometryPoints.clear();
            SendPreviewFailure(player.slot);
            SendText(player.slot, kPointsClearedText);
            break;
        case EditorGeometryVerb::kEnd: {
            if (geometry_.geometryCapture != mode) {
                return Fail(kStartCaptureFirstText, error);
            }
            if (boundary) {
                // The validator's sentence is the answer; the capture goes on.
                if (!training::ValidateTrainingBoundaryPolygon(
                        EditorGeometryTrainingPoints(geometry_.geometryPoints), error)) {
                    return false;
                }
            } else if (geometry_.geometryPoints.size() < kEditorGeometryGuideLineMinimum) {
                return Fail(kGuideLineTooShortText, error);
            }
            // Copied before the snapshot is taken, so that running out of memory changes nothing.
            std::vector<ScenePoint> points = geometry_.geometryPoints;
            if (!PushUndoSnapshot(error)) {
                return false;
            }
            stored = std::move(points);
            geometry_.geometryCapture = kNoGeometryCapture;
            geometry_.geometryPoints.clear();
            SendPreviewFailure(player.slot);
            const std::string count = std::to_string(stored.size());
            SendPlayerMessage(player.slot, LocalizeFormat(kPointsStoredText, {count}));
            break;
        }
    }
    error.clear();
    return true;
}

bool DevSceneEditorModule::PreviewBoundary(std::string& error) {
    training::TrainingBoundaryService* service = services_.boundaries;
    if (service != nullptr) {
        service->ClearOwner(kBoundaryOwner);
        service->ClearOwner(kGuideLineOwner);
    }
    const EditorSceneType type = work_.draft.sceneType;
    const bool sniper = IsSniperScene(type);
    if (!sniper && type != EditorSceneType::kPrefire) {
        error.clear();
        return true;
    }
    if (service == nullptr) {
        return Fail(kBoundaryPreviewUnavailableText, error);
    }
    // A running capture shows its points in place of the stored ones.
    if (sniper) {
        const std::vector<ScenePoint>& points = geometry_.geometryCapture == kBoundaryCapture
                                                    ? geometry_.geometryPoints
                                                    : work_.draft.boundary;
        if (points.size() >= 2 &&
            !service->ActivateEditorPreview(kBoundaryOwner, EditorGeometryTrainingPoints(points),
                                            points.size() >= 3, error)) {
            return false;
        }
    } else {
        const std::vector<ScenePoint>& points = geometry_.geometryCapture == kGuideLineCapture
                                                    ? geometry_.geometryPoints
                                                    : work_.draft.guideLine;
        if (points.size() >= 2 &&
            !service->ActivateEditorPreview(kGuideLineOwner, EditorGeometryTrainingPoints(points),
                                            false, error)) {
            return false;
        }
    }
    error.clear();
    return true;
}

void DevSceneEditorModule::ClearBoundaryPreview() noexcept {
    if (services_.boundaries != nullptr) {
        services_.boundaries->ClearOwner(kBoundaryOwner);
        services_.boundaries->ClearOwner(kGuideLineOwner);
    }
}

void DevSceneEditorModule::SendPreviewFailure(std::int32_t slot) noexcept {
    try {
        std::string previewError;
        if (!PreviewBoundary(previewError) && !previewError.empty()) {
            SendPlayerMessage(slot, LocalizeFormat(kPreviewFailedText, {previewError}));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the preview or its line: the state change stands without it.
    }
}

bool DevSceneEditorModule::GeometryCaptureListensTo(std::int32_t slot) const noexcept {
    return active_ && !hud_.hudOpen && owner_.has_value() &&
           geometry_.geometryCapture != kNoGeometryCapture && owner_->slot == slot;
}

void DevSceneEditorModule::OnPointCaptured(const events::PositionEvent& event) noexcept {
    if (!GeometryCaptureListensTo(event.playerSlot)) {
        return;
    }
    const auto now = static_cast<std::uint64_t>(os::SteadyNowNs());
    // One point per shot; with no shot counted, impacts right after an accepted point are its.
    if (geometry_.geometryShots != 0) {
        if (geometry_.geometryShots == geometry_.lastPointShots) {
            return;
        }
    } else if (geometry_.lastPointTime != 0 &&
               now - geometry_.lastPointTime <= kEditorGeometryImpactWindowNs) {
        return;
    }
    const bool boundary = geometry_.geometryCapture == kBoundaryCapture;
    ScenePoint point{event.x, event.y, event.z};
    if (!boundary) {
        point.z += kEditorGeometryGuideLineRaise;
    }
    const std::int32_t slot = owner_->slot;
    const std::size_t limit =
        boundary ? kEditorGeometryBoundaryLimit : kEditorGeometryGuideLineLimit;
    if (!IsFiniteBoundedVector(point) || geometry_.geometryPoints.size() >= limit) {
        SendText(slot, kPointRejectedText);
        return;
    }
    try {
        geometry_.geometryPoints.push_back(point);
        geometry_.lastPointShots = geometry_.geometryShots;
        geometry_.lastPointTime = now;
        std::string previewError;
        if (!PreviewBoundary(previewError) && !previewError.empty()) {
            SendPlayerMessage(slot, LocalizeFormat(kPreviewFailedText, {previewError}));
        }
        const std::string count = std::to_string(geometry_.geometryPoints.size());
        SendPlayerMessage(slot, LocalizeFormat(kPointCapturedText, {count}));
        RenderMenu();
    } catch (const std::bad_alloc&) {
        SendText(slot, kPointCaptureFailedText);
    }
}

void DevSceneEditorModule::OnBulletImpact(const events::PositionEvent& event, void* user) noexcept {
    static_cast<DevSceneEditorModule*>(user)->OnPointCaptured(event);
}

void DevSceneEditorModule::OnWeaponFire(const events::WeaponFireEvent& event, void* user) noexcept {
    DevSceneEditorModule& editor = *static_cast<DevSceneEditorModule*>(user);
    if (editor.GeometryCaptureListensTo(event.playerSlot)) {
        ++editor.geometry_.geometryShots;
    }
}

}  // namespace vorelix::dev
