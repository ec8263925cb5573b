// DevSceneEditorModule: the draft in the world. Every captured pose stands as a still, non-solid
// agent model with a short aim line and, for most keys, a floating label; Sniper paths are drawn
// as a line through their points, each Spray group as an arrow from its hide to its peek pose, and
// a group or path that moves by a replay shows a model at the replay's first frame. A rebuild
// removes everything and builds it again from the draft, so the world matches the draft after
// every edit; a failing preview never stops it, and only its first failure is told to the owner.
// A failed preview leaves no entity and no line behind.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/replay/bot_replay_recording.h"
#include "content/scenario/training_boundary_shape.h"
#include "content/scenario/training_pose.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_pose.h"
#include "dev/kit/editor_preview.h"
#include "entities/entity_lifecycle_service.h"
#include "json/json_value.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::dev {
namespace {

// Draws the draft as models, lines and labels, and keeps a record of what it drew.
// RebuildAllMarkers clears the old previews, then walks the draft and sends each pose through
// PreviewStaticModel, which stores model, aim line and label as one record in
// previews_.previewEntities. Path lines and hide-to-peek arrows belong to no single model, so only
// their owner names are kept, in previews_.previewLineOwners. ClearAllPreviews works from these
// two lists, so whatever is drawn must be entered in one of them. Replays pass through
// LoadReplayForPreview and ReplayStartPose and end in PreviewStaticModel too.
constexpr std::string_view kEditorPreviewAimOwnerPrefix = "business.devsceneeditor.aim.";
constexpr std::string_view kEditorPreviewPathOwnerPrefix = "business.devsceneeditor.sniperpath.";
// The three prefixes keep the owner names of lines apart: aim lines end in a running counter,
// sniper paths in the path id, and these arrows in the group's index.
constexpr std::string_view kEditorPreviewPairOwnerPrefix = "business.devsceneeditor.pair.";
// Labels float this far above the model's feet.
constexpr float kEditorPreviewLabelHeight = 88.0F;
constexpr std::string_view kEditorPreviewReplayTag = ":replay";
constexpr std::string_view kEditorPreviewReplayMovement = "replay";
constexpr std::string_view kEditorPreviewBadFrameText = "Replay start frame is invalid.";

// The precision of "%.*s" must be an int, and a string_view need not end in a null character, so
// log calls pass its length this way.
int EditorPreviewWidth(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// Removes an owned preview entity at once; its sentence is of no use to anyone.
void EditorPreviewRemove(entities::EntityLifecycleService* lifecycle,
                         entities::EntityToken& token) noexcept {
    if (lifecycle != nullptr) {
        std::string ignored;
        static_cast<void>(lifecycle->RemoveOwned(token, ignored));
    }
    // The token is emptied whatever RemoveOwned answered, and also without a service, so the
    // caller cannot try to remove the same entity twice.
    token = entities::EntityToken{};
}

// The team of the owner's pawn; none when there is no owner or it cannot be read.
std::optional<std::uint8_t> EditorPreviewOwnerTeam(
    players::PlayerService* players, const std::optional<players::PlayerRef>& owner) noexcept {
    if (players == nullptr || !owner.has_value()) {
        return std::nullopt;
    }
    std::uint8_t team = 0;
    std::string ignored;
    // A failed read gives no team instead of the initial 0, so the model choice can tell an
    // unknown team from a real one.
    if (!players->GetTeam(*owner, team, ignored)) {
        return std::nullopt;
    }
    return team;
}

training::TrainingPoint EditorPreviewPoint(const ScenePoint& point) noexcept {
    return {point.x, point.y, point.z};
}

ScenePoint EditorPreviewScenePoint(const std::array<float, 3>& point) noexcept {
    return {point[0], point[1], point[2]};
}

}  // namespace

void DevSceneEditorModule::RebuildAllMarkers() noexcept {
    // Clearing comes before the checks below, so an inactive editor, a draft without a scene type
    // or a missing owner ends with no previews instead of old ones.
    ClearAllPreviews();
    const DraftState& draft = work_.draft;
    if (!active_ || draft.sceneType == EditorSceneType::kNone || services_.players == nullptr ||
        !owner_.has_value()) {
        return;
    }
    try {
        std::string lookupError;
        // When the owner no longer resolves to a player, nothing is drawn and lookupError is
        // dropped, since the message would go to that same player.
        if (!services_.players->ResolvePlayerObject(players::IdentityOf(*owner_), lookupError)) {
            return;
        }
        std::string error;
        std::string firstError;
        // The lambda reads the shared error by reference. The call inside note(...) runs first and
        // fills it, so the result must be noted before another call overwrites error.
        const auto note = [&](bool succeeded) {
            if (!succeeded && firstError.empty()) {
                firstError = error;
            }
        };
        // A key without a captured aim point gives nullopt; PreviewStaticModel then hands
        // PreviewAimLine the pose's angles with no point.
        const auto aimOf = [&](const std::string& key) -> std::optional<ScenePoint> {
            const auto found = work_.capturedKeys.find(key);
            if (found == work_.capturedKeys.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        // Looked up once for the markers, because each call reads the owner's team again.
        const std::string_view botModel = PreviewBotModel();

        if (!draft.playerSpawn.empty()) {
            const std::string key(kPlayerMarkerKey);
            note(PreviewStaticModel(key, draft.playerSpawn, PreviewPlayerModel(), false, aimOf(key),
                                    error));
        }
        for (std::size_t i = 0; i < draft.prefireTargets.size(); ++i) {
            // One draft entry holds both the pose and the crouching flag. The marker key comes
            // from the index, so the captured aim is found by the target's place in the list.
            const PrefireTargetParts target = SplitPrefireTarget(draft.prefireTargets[i]);
            const std::string key = PrefireMarkerKey(i);
            note(PreviewStaticModel(key, target.pose, botModel, target.crouching, aimOf(key),
                                    error));
        }
        for (std::size_t i = 0; i < draft.sprayBots.size(); ++i) {
            const DraftSprayBot& group = draft.sprayBots[i];
            // The replay's model is added beside the hide and peek models, not in place of them.
            // LoadReplayForPreview writes firstError itself, so it is not wrapped in note.
            if (!group.replay.empty()) {
                LoadReplayForPreview(group.id, group.replay, firstError);
            }
            // An empty pose is skipped and not counted as a failure, so a half-captured group
            // still shows the pose it has.
            if (!group.hidePosition.empty()) {
                const std::string key = SprayMarkerKey(group.id, true);
                note(PreviewStaticModel(key, group.hidePosition, botModel, false, aimOf(key),
                                        error));
            }
            if (!group.peekPosition.empty()) {
                const std::string key = SprayMarkerKey(group.id, false);
                note(PreviewStaticModel(key, group.peekPosition, botModel, group.crouching,
                                        aimOf(key), error));
            }
            // Called for half-captured groups as well: PreviewSprayRelation answers true when a
            // pose is missing, so no failure is noted for them.
            note(PreviewSprayRelation(i, error));
        }
        for (const DraftSniperPath& path : draft.sniperPaths) {
            if (path.movement == kEditorPreviewReplayMovement) {
                const std::optional<training::BotReplayRecording>& pending =
                    recording_.pendingReplay;
                // An unsaved recording of this path shows where it starts.
                if (pending.has_value() && recording_.pendingReplayTargetId == path.id &&
                    !pending->frames.empty()) {
                    // The unsaved recording wins over the saved replay, and only one of them is
                    // shown. If it has no frames or belongs to another path, the saved replay is
                    // used.
                    ReplayStartPose(path.id, pending->frames.front(), firstError);
                } else if (!path.replay.empty()) {
                    LoadReplayForPreview(path.id, path.replay, firstError);
                }
            }
            training::TrainingPointList origins;
            for (std::size_t i = 0; i < path.points.size(); ++i) {
                // Only the last point can crouch. With three points, i = 2 gives 2 + 1 == 3 and
                // takes path.crouching, while points 0 and 1 stay false.
                const bool crouching = i + 1 == path.points.size() && path.crouching;
                const std::string key = SniperMarkerKey(path.id, i);
                note(PreviewStaticModel(key, path.points[i], botModel, crouching, aimOf(key),
                                        error));
                training::TrainingPose pose;
                std::string parseError;
                // The pose is parsed again because PreviewStaticModel does not hand its result
                // back. The line therefore does not depend on the model: a point whose model
                // failed still counts, while an unreadable pose is left out and its neighbours are
                // joined directly.
                if (training::ParseTrainingPose(path.points[i], pose, parseError)) {
                    const std::array<float, 3>& at = pose.loweredPosition;
                    origins.push_back({at[0], at[1], at[2]});
                }
            }
            // A line needs at least two readable points; a path with one shows just its model.
            if (origins.size() > 1 && services_.boundaries != nullptr) {
                std::string owner(kEditorPreviewPathOwnerPrefix);
                owner += path.id;
                // The name is recorded before the line is drawn. If push_back throws, no line
                // exists yet; in the reverse order a line could stand that ClearAllPreviews does
                // not know of.
                previews_.previewLineOwners.push_back(owner);
                note(services_.boundaries->ActivatePolygon(
                    owner, origins, training::TrainingBoundaryStyle{}, false, false, error, true));
            }
        }
        // Sent once, after the whole draft has been walked, so several failures give a single
        // message.
        if (!firstError.empty()) {
            SendPlayerMessage(owner_->slot, LocalizeFormat(kPreviewFailedText, {firstError}));
        }
    } catch (const std::exception&) {
        // Out of memory part way: the previews built so far stay, the next rebuild starts over.
    }
}

void DevSceneEditorModule::ClearAllPreviews() noexcept {
    training::TrainingBoundaryService* boundaries = services_.boundaries;
    if (boundaries != nullptr) {
        // The lines must be cleared while their names are still in the list, since the names are
        // the only way back to them.
        for (const std::string& owner : previews_.previewLineOwners) {
            boundaries->ClearOwner(owner);
        }
    }
    previews_.previewLineOwners.clear();
    for (EditorPreviewEntity& preview : previews_.previewEntities) {
        if (boundaries != nullptr) {
            boundaries->ClearOwner(preview.aimOwner);
        }
        // A record may have no label, because most kinds of key can do without one. The model is
        // removed without this check, since a record is stored only after its model was created.
        if (preview.label.IsActive()) {
            EditorPreviewRemove(services_.entityLifecycle, preview.label);
        }
        EditorPreviewRemove(services_.entityLifecycle, preview.model);
    }
    previews_.previewEntities.clear();
}

// Works all or nothing. The new model, aim line and label are built first, and only then is an
// older preview with the same key replaced, so a failure on the way removes the new parts and
// leaves the old preview standing. The crouching flag goes only into the log line and does not
// change the model.
bool DevSceneEditorModule::PreviewStaticModel(std::string_view key, std::string_view pose,
                                              std::string_view model, bool crouching,
                                              const std::optional<ScenePoint>& aim,
                                              std::string& error) {
    error.clear();
    training::TrainingBoundaryService* boundaries = services_.boundaries;
    // Both services are checked before anything is created, because a model without its aim line
    // would have to be taken down again.
    if (boundaries == nullptr || !propCollision_.IsReady()) {
        return Fail(kPreviewServicesText, error);
    }
    training::TrainingPose parsed;
    if (!training::ParseTrainingPose(pose, parsed, error)) {
        return false;
    }
    // Everything the record needs is allocated before an entity exists, so that keeping it
    // cannot fail once the preview stands.
    auto existing =
        std::find_if(previews_.previewEntities.begin(), previews_.previewEntities.end(),
                     [&](const EditorPreviewEntity& preview) { return preview.key == key; });
    if (existing == previews_.previewEntities.end()) {
        // Room for one more record is made now, so the push_back at the end does not reallocate.
        // reserve may move the storage and invalidate iterators, hence existing is set to end()
        // again; it must stay valid until the replace-or-add choice below, so the vector must not
        // change in between.
        previews_.previewEntities.reserve(previews_.previewEntities.size() + 1);
        existing = previews_.previewEntities.end();
    }
    std::string ownedKey(key);
    std::string aimOwner(kEditorPreviewAimOwnerPrefix);
    // The next number is only borrowed here. With the counter at 7 the name ends in 8; if the
    // model cannot be created the counter stays 7 and the next attempt uses 8 again. The new name
    // also differs from that of the preview being replaced, so both lines can exist for a moment.
    aimOwner += std::to_string(previews_.aimLineCounter + 1);
    std::string label;
    // A failure here is only remembered, and decides nothing until the label step, where the kind
    // of key says whether it matters.
    const bool labelBuilt = PreviewLabelText(key, work_.draft, label);
    const std::string safeKey = runtime::ConsoleSafeText(key);

    // The model stands at the lowered position, while the aim line below is given the position
    // before lowering.
    const std::array<float, 3>& origin = parsed.loweredPosition;
    const std::array<float, 3>& angles = parsed.angles;
    const entities::ModelPreviewPose where{origin, angles[0], angles[1], angles[2]};
    std::optional<entities::EntityToken> created =
        propCollision_.CreateStaticModelPreview(where, model, error);
    if (!created.has_value()) {
        const std::string safeError = runtime::ConsoleSafeText(error);
        runtime::Log::Printf(
            "[VORELIX] scene-editor preview-create-failed key=%.*s model=%.*s error=%s\n",
            EditorPreviewWidth(safeKey), safeKey.data(), EditorPreviewWidth(model), model.data(),
            safeError.c_str());
        return false;
    }
    entities::EntityToken prop = std::move(*created);

    // The number is used up once the model exists, even if the aim line then fails, so a later
    // attempt gets a fresh owner name.
    ++previews_.aimLineCounter;
    const std::array<ScenePoint, 2> aimLine =
        PreviewAimLine(aim, EditorPreviewScenePoint(parsed.position), angles[0], angles[1]);
    const std::array<training::TrainingPoint, 2> aimPoints = {EditorPreviewPoint(aimLine[0]),
                                                              EditorPreviewPoint(aimLine[1])};
    if (!boundaries->ActivateEditorPreview(aimOwner, aimPoints, false, error, false)) {
        const std::string safeError = runtime::ConsoleSafeText(error);
        runtime::Log::Printf("[VORELIX] scene-editor preview-aim-failed key=%.*s error=%s\n",
                             EditorPreviewWidth(safeKey), safeKey.data(), safeError.c_str());
        // The model is not in any record yet, so it must be removed here; ClearAllPreviews could
        // not find it.
        EditorPreviewRemove(services_.entityLifecycle, prop);
        return false;
    }

    entities::EntityToken labelToken;
    if (!labelBuilt) {
        error = Localize(kInvalidPrefirePreviewText);
    } else if (!label.empty()) {
        // Only the height changes: a model at z = 64 gets its label at z = 152.
        const std::array<float, 3> above = {origin[0], origin[1],
                                            origin[2] + kEditorPreviewLabelHeight};
        std::optional<entities::EntityToken> shown = worldText_.ShowPreview(
            entities::PropCollisionService::kPreviewOwner, label, above, 0.0F, error);
        if (shown.has_value()) {
            labelToken = std::move(*shown);
        }
    }
    // The player marker and prefire targets count as failed without a label. Other keys keep their
    // model and aim line when the label is missing.
    const bool labelRequired =
        key == kPlayerMarkerKey || key.starts_with(std::string_view("prefire:"));
    if (labelRequired && labelToken.Empty()) {
        // Undoes the aim line and the model; the label token is empty here, so there is no third
        // part to remove.
        boundaries->ClearOwner(aimOwner);
        EditorPreviewRemove(services_.entityLifecycle, prop);
        return false;
    }
    // An optional label may have failed and left its text in error, which must not accompany a
    // true result.
    error.clear();

    if (existing != previews_.previewEntities.end()) {
        // The old parts are taken down only now that the new ones are complete. The record keeps
        // its key, which equals the new one, so only the other three fields are replaced.
        boundaries->ClearOwner(existing->aimOwner);
        if (existing->label.IsActive()) {
            EditorPreviewRemove(services_.entityLifecycle, existing->label);
        }
        EditorPreviewRemove(services_.entityLifecycle, existing->model);
        existing->aimOwner = std::move(aimOwner);
        existing->model = std::move(prop);
        existing->label = std::move(labelToken);
    } else {
        previews_.previewEntities.push_back(EditorPreviewEntity{
            std::move(ownedKey), std::move(aimOwner), std::move(prop), std::move(labelToken)});
    }
    runtime::Log::Printf(
        "[VORELIX] scene-editor preview-created key=%.*s model=%.*s origin=(%.2f %.2f %.2f) "
        "angles=(%.2f %.2f) draftCrouching=%s\n",
        EditorPreviewWidth(safeKey), safeKey.data(), EditorPreviewWidth(model), model.data(),
        static_cast<double>(origin[0]), static_cast<double>(origin[1]),
        static_cast<double>(origin[2]), static_cast<double>(angles[0]),
        static_cast<double>(angles[1]), crouching ? "yes" : "no");
    return true;
}

// Redraws the arrow of one group without needing a full rebuild: it clears the group's old arrow
// itself and keeps its owner name in the list at most once. True means that nothing went wrong,
// not that an arrow was drawn.
bool DevSceneEditorModule::PreviewSprayRelation(std::size_t groupIndex, std::string& error) {
    error.clear();
    training::TrainingBoundaryService* boundaries = services_.boundaries;
    const DraftState& draft = work_.draft;
    if (boundaries == nullptr || draft.sceneType != EditorSceneType::kSpray ||
        groupIndex >= draft.sprayBots.size()) {
        return Fail(kSprayRelationUnavailableText, error);
    }
    std::string owner(kEditorPreviewPairOwnerPrefix);
    owner += std::to_string(groupIndex);
    // Cleared before the poses are examined, so an arrow for poses that have since been removed or
    // become unreadable does not remain.
    boundaries->ClearOwner(owner);
    std::vector<std::string>& owners = previews_.previewLineOwners;
    const auto kept = std::find(owners.begin(), owners.end(), owner);
    const DraftSprayBot& group = draft.sprayBots[groupIndex];
    if (group.hidePosition.empty() || group.peekPosition.empty()) {
        // With a pose missing there is no arrow to track, so its name leaves the list as well.
        if (kept != owners.end()) {
            owners.erase(kept);
        }
        return true;
    }
    training::TrainingPose hide;
    training::TrainingPose peek;
    if (!training::ParseTrainingPose(group.hidePosition, hide, error) ||
        !training::ParseTrainingPose(group.peekPosition, peek, error)) {
        return false;
    }
    const std::optional<std::array<ScenePoint, 5>> arrow =
        SprayRelationArrow(EditorPreviewScenePoint(hide.loweredPosition),
                           EditorPreviewScenePoint(peek.loweredPosition));
    // No arrow for these two positions counts as success, so the owner is not told of a failure.
    if (!arrow.has_value()) {
        return true;
    }
    // kept is still valid, because the list has not changed since the search. The name is added
    // before the arrow is drawn, so a drawn arrow can be found by ClearAllPreviews.
    if (kept == owners.end()) {
        try {
            // Caught here, a failed allocation becomes this group's error; left to
            // RebuildAllMarkers, it would end the whole rebuild.
            owners.push_back(owner);
        } catch (const std::exception&) {
            return Fail(kSprayRelationRetainText, error);
        }
    }
    std::array<training::TrainingPoint, 5> points{};
    std::transform(arrow->begin(), arrow->end(), points.begin(), EditorPreviewPoint);
    return boundaries->ActivatePolygon(owner, points, training::TrainingBoundaryStyle{}, false,
                                       false, error, true);
}

// An unreadable team is passed on as none, so PreviewBotModelFor is still asked and makes the
// choice.
std::string_view DevSceneEditorModule::PreviewBotModel() const noexcept {
    return PreviewBotModelFor(work_.draft.botModel,
                              EditorPreviewOwnerTeam(services_.players, owner_));
}

std::string_view DevSceneEditorModule::PreviewPlayerModel() const noexcept {
    return PreviewPlayerModelFor(work_.draft.botModel,
                                 EditorPreviewOwnerTeam(services_.players, owner_));
}

// Each step runs only if the one before it succeeded: read the text, parse the JSON, parse the
// recording, check map and frames. Only the full chain returns early; every failure falls through
// to the report at the bottom.
void DevSceneEditorModule::LoadReplayForPreview(std::string_view id, std::string_view replay,
                                                std::string& firstError) {
    const DraftState& draft = work_.draft;
    std::string document;
    std::string error;
    const bool read = ReadDraftReplay(replay, document, error);
    if (read) {
        json::JsonValue root;
        if (json::JsonValue::Parse(document, root, error)) {
            training::BotReplayParseOptions options;
            options.expectedModule = ExpectedReplayModule(root, draft.sceneType);
            training::BotReplayRecording recording;
            if (training::ParseBotReplayRecordingJson(root, options, recording, error)) {
                // A recording made on another map is refused even if it parses, since its
                // positions belong to that map. The check for empty frames also guards the front()
                // call.
                if (recording.map == draft.map && !recording.frames.empty()) {
                    ReplayStartPose(id, recording.frames.front(), firstError);
                    return;
                }
                // The parsers succeeded, so any text left in error would not be the reason;
                // emptying it selects the fixed bad-frame text below.
                error.clear();
            }
        }
    }
    // An earlier failure keeps its place; otherwise the failing step's own text is used, or the
    // fixed text when it gave none.
    if (firstError.empty()) {
        firstError = error.empty() ? std::string(kEditorPreviewBadFrameText) : error;
    }
}

void DevSceneEditorModule::ReplayStartPose(std::string_view id,
                                           const training::BotReplayFrame& frame,
                                           std::string& firstError) {
    // The frame is turned into pose text so that it can take the same route through
    // PreviewStaticModel as a captured pose.
    const std::optional<std::string> pose = ReplayStartPoseText(frame);
    if (!pose.has_value()) {
        if (firstError.empty()) {
            firstError = Localize(kReplayPoseFormatText);
        }
        return;
    }
    // The key is the scene type's name, the id and the tag: for the id "a1" it ends in
    // ":a1:replay". Showing the same replay again therefore replaces its model instead of adding a
    // second one.
    std::string key(SceneTypeName(work_.draft.sceneType));
    key += ':';
    key += id;
    key += kEditorPreviewReplayTag;
    std::string error;
    // The preview call must stay on the left of &&. With firstError tested first, one earlier
    // failure would keep every later replay model from being built.
    if (!PreviewStaticModel(key, *pose, PreviewBotModel(), false, std::nullopt, error) &&
        firstError.empty()) {
        firstError = error;
    }
}

}  // namespace vorelix::dev
