// DevSceneEditorModule: captures and edits of the draft. ".mark" turns the author's own pose into
// the player spawn, a Prefire target, a Spray group's hide or peek pose or a Sniper path point;
// ".insert" and ".del" add and remove Prefire targets by position; ".movetarget" and ".movebot"
// reorder targets and groups; ".del" removes a Spray group or a Sniper path; ".gototarget" puts the
// author on a Prefire target. Every edit takes an undo snapshot before it changes the draft; the
// Prefire edits build their lists as working copies and install them only once the snapshot is
// taken, so a refused snapshot leaves everything as it was.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/local_scene_store.h"
#include "content/scenario/training_pose.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_pose.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

// The kinds ".mark" takes; kNone in the table's scene column means every scene type.
enum class EditorCaptureMarkKind : std::uint8_t {
    kPlayer,
    kTarget,
    // The crouch words force a crouch; plain "target" records a standing one without reading the
    // author's state, while "peek" and "end" do read it.
    kTargetCrouch,
    kHide,
    kPeek,
    kPeekCrouch,
    kPoint,
    kEnd,
    kEndCrouch,
};

// One accepted word. It counts only in a draft of its scene type, so "hide" typed in a Sniper
// draft is not found and is answered with the Sniper usage.
struct EditorCaptureMarkRow {
    std::string_view word;
    EditorSceneType scene;
    EditorCaptureMarkKind kind;
};

// A new row also needs the 9 raised, since surplus initialisers do not compile. Words are compared
// whole, so "target" does not catch "targetcrouch" and the order of the rows is free.
constexpr std::array<EditorCaptureMarkRow, 9> kEditorCaptureMarkRows = {{
    {"player", EditorSceneType::kNone, EditorCaptureMarkKind::kPlayer},
    {"target", EditorSceneType::kPrefire, EditorCaptureMarkKind::kTarget},
    {"targetcrouch", EditorSceneType::kPrefire, EditorCaptureMarkKind::kTargetCrouch},
    {"hide", EditorSceneType::kSpray, EditorCaptureMarkKind::kHide},
    {"peek", EditorSceneType::kSpray, EditorCaptureMarkKind::kPeek},
    {"peekcrouch", EditorSceneType::kSpray, EditorCaptureMarkKind::kPeekCrouch},
    {"point", EditorSceneType::kSniper, EditorCaptureMarkKind::kPoint},
    {"end", EditorSceneType::kSniper, EditorCaptureMarkKind::kEnd},
    {"endcrouch", EditorSceneType::kSniper, EditorCaptureMarkKind::kEndCrouch},
}};

// At most this many Prefire targets.
constexpr std::size_t kEditorCaptureTargetLimit = 64;
// The HUD menu lists five rows a page.
constexpr std::size_t kEditorCaptureMenuRows = 5;

std::optional<EditorCaptureMarkKind> EditorCaptureFindMarkKind(std::string_view word,
                                                               EditorSceneType scene) noexcept {
    // The scene is tested together with the word, so a word of another scene type gives the same
    // empty result as an unknown one.
    for (const EditorCaptureMarkRow& row : kEditorCaptureMarkRows) {
        if ((row.scene == EditorSceneType::kNone || row.scene == scene) &&
            runtime::EqualsIgnoreCase(word, row.word)) {
            return row.kind;
        }
    }
    return std::nullopt;
}

const EditorText& EditorCaptureMarkUsage(EditorSceneType scene) noexcept {
    switch (scene) {
        case EditorSceneType::kSpray:
            return kSprayMarkUsageText;
        case EditorSceneType::kSniper:
            return kSniperMarkUsageText;
        case EditorSceneType::kPrefire:
            return kPrefireMarkUsageText;
        case EditorSceneType::kNone:
            break;
    }
    // Reached when the draft has no scene type yet. "player" is accepted even then, so only the
    // other words end up here.
    return kNoSceneTypeText;
}

// Decides whether HandleMark wants two or three tokens. The kinds without an id are the ones
// listed, so a kind added to the enum needs an id unless it is named here as well.
constexpr bool EditorCaptureNeedsId(EditorCaptureMarkKind kind) noexcept {
    return kind != EditorCaptureMarkKind::kPlayer && kind != EditorCaptureMarkKind::kTarget &&
           kind != EditorCaptureMarkKind::kTargetCrouch;
}

// "up" true, "down" false, in any letter case; none for another word.
std::optional<bool> EditorCaptureDirectionUp(std::string_view word) noexcept {
    if (runtime::EqualsIgnoreCase(word, "up")) {
        return true;
    }
    if (runtime::EqualsIgnoreCase(word, "down")) {
        return false;
    }
    return std::nullopt;
}

ScenePoint EditorCapturePoint(const players::PlayerVector& vector) noexcept {
    return {vector[0], vector[1], vector[2]};
}

}  // namespace

// Builds the pose text from the author's origin and angles for HandleMark and InsertPrefireTarget.
// It only reads the player and leaves the draft alone, so both callers can run it before their
// undo snapshot; on failure the pose stays empty.
bool DevSceneEditorModule::CapturePoseCommand(const players::PlayerRef& player, std::string& pose,
                                              std::string& error) {
    pose.clear();
    error.clear();
    players::PlayerService* service = services_.players;
    if (service == nullptr) {
        return Fail(kCaptureNeedsLivingText, error);
    }
    // A failed read's own sentence is the answer; a read that failed without one, or a dead
    // author, gets the capture's own.
    std::string stepError;
    // Holds stepError by reference, so the one lambda answers for whichever read has just failed.
    // It may move the text out because each use returns at once.
    const auto failStep = [&]() {
        if (stepError.empty()) {
            return Fail(kCaptureNeedsLivingText, error);
        }
        error = std::move(stepError);
        return false;
    };
    bool alive = false;
    if (!service->IsAlive(player, alive, stepError)) {
        return failStep();
    }
    if (!alive) {
        return Fail(kCaptureNeedsLivingText, error);
    }
    players::PlayerVector origin{};
    if (!service->GetPosition(player, origin, stepError)) {
        return failStep();
    }
    players::PlayerVector angles{};
    if (!service->GetViewAngles(player, angles, stepError)) {
        // The eye angles stand in when the view angles cannot be read. The first failure's text is
        // dropped here, so if the second read fails without a sentence the author gets the
        // capture's own and not a stale one.
        stepError.clear();
        if (!service->GetEyeAngles(player, angles, stepError)) {
            return failStep();
        }
    }
    const ScenePoint originPoint = EditorCapturePoint(origin);
    const ScenePoint anglePoint = EditorCapturePoint(angles);
    // Tested before formatting, because the callers store the text in the draft as it is; a NaN or
    // an oversized coordinate must not get that far.
    if (!IsFiniteBoundedVector(originPoint) || !IsFiniteBoundedVector(anglePoint)) {
        return Fail(kPoseOutOfRangeText, error);
    }
    pose = FormatPoseText(originPoint, anglePoint);
    return true;
}

// Runs in two halves. The switch does everything that can refuse, takes the snapshot and changes
// the draft; the shared tail then updates the aim point, previews and messages. Nothing after the
// switch returns false, so a failed preview is reported but the mark stays.
bool DevSceneEditorModule::HandleMark(const EditorCommandTokens& tokens,
                                      const players::PlayerRef& player, std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    const std::optional<EditorCaptureMarkKind> found =
        EditorCaptureFindMarkKind(tokens.At(1), draft.sceneType);
    if (!found.has_value()) {
        return Fail(EditorCaptureMarkUsage(draft.sceneType), error);
    }
    const EditorCaptureMarkKind kind = *found;
    // The count must match exactly: ".mark hide" has 2 tokens where 3 are needed and ".mark player
    // x" has 3 where 2 are, so both are refused.
    if (tokens.count != (EditorCaptureNeedsId(kind) ? 3U : 2U)) {
        return Fail(kMarkNoSlotText, error);
    }
    std::string pose;
    // Read before the checks of each kind, so a dead author is told about that first, even when
    // the id is wrong too.
    if (!CapturePoseCommand(player, pose, error)) {
        return false;
    }
    const std::string_view id = tokens.At(2);
    players::PlayerService* service = services_.players;
    // What the switch hands to the shared tail: the marker key, whether the pose crouches and, for
    // Spray only, the index of the group.
    std::string key;
    bool crouching = false;
    std::optional<std::size_t> sprayGroup;

    switch (kind) {
        case EditorCaptureMarkKind::kPlayer: {
            // An unreadable place name only leaves the suggestion at "scene".
            std::optional<std::string> place;
            std::string name;
            std::string ignored;
            if (service != nullptr && service->GetLastPlaceName(player, name, ignored)) {
                place = std::move(name);
            }
            std::string suggested = SuggestedNameFromPlace(place);
            // The name suggestion is worked out beforehand, so only plain assignments follow the
            // snapshot. Marking the player again replaces both the spawn and the suggested name.
            if (!PushUndoSnapshot(error)) {
                return false;
            }
            draft.playerSpawn = pose;
            draft.suggestedName = std::move(suggested);
            key = kPlayerMarkerKey;
            break;
        }
        case EditorCaptureMarkKind::kTarget:
        case EditorCaptureMarkKind::kTargetCrouch: {
            // With 63 targets one more is taken and makes 64; with 64 the mark is refused before
            // any snapshot.
            if (draft.prefireTargets.size() >= kEditorCaptureTargetLimit) {
                return Fail(kPrefireTargetLimitText, error);
            }
            crouching = kind == EditorCaptureMarkKind::kTargetCrouch;
            std::string target = PrefireTargetText(pose, crouching);
            // The size before the push is the new target's zero-based index: with 3 targets the
            // key is for index 3, while the message later prints the new count, 4.
            key = PrefireMarkerKey(draft.prefireTargets.size());
            if (!PushUndoSnapshot(error)) {
                return false;
            }
            // The text and its id go in at the same index. MovePrefireTarget refuses to work when
            // the two lists differ in length, and the selection is kept as an id, so it still
            // means the same target after a reorder.
            draft.prefireTargets.push_back(std::move(target));
            // The snapshot made room for 64 numbers: this cannot fail.
            work_.prefireTargetIds.push_back(++work_.nextPrefireTargetId);
            break;
        }
        case EditorCaptureMarkKind::kHide:
        case EditorCaptureMarkKind::kPeek:
        case EditorCaptureMarkKind::kPeekCrouch: {
            if (!content::IsSafeSceneName(id)) {
                return Fail(kMarkSprayIdUsageText, error);
            }
            const bool hide = kind == EditorCaptureMarkKind::kHide;
            // Static mode turns down only the hide pose; a peek pose can still be marked.
            if (hide && IsSprayStaticMode()) {
                return Fail(kSprayStaticOnlyText, error);
            }
            // The group limit matters only when the id is new. Marking a pose again for an
            // existing group adds none, so it works even at the limit.
            if (FindDraftBot(draft, id) == nullptr && !CheckSprayGroupLimit(error)) {
                return false;
            }
            if (kind == EditorCaptureMarkKind::kPeekCrouch) {
                crouching = true;
            } else if (kind == EditorCaptureMarkKind::kPeek) {
                if (service == nullptr) {
                    return Fail(kCaptureNeedsLivingText, error);
                }
                // Unlike the place name or the eye position, a crouch state that cannot be read
                // refuses the mark, and does so before the snapshot.
                if (!service->GetCrouchState(player, crouching, error)) {
                    return false;
                }
            }
            key = SprayMarkerKey(id, hide);
            if (!PushUndoSnapshot(error)) {
                return false;
            }
            DraftSprayBot* group = FindDraftBot(draft, id);
            if (group == nullptr) {
                DraftSprayBot fresh;
                fresh.id.assign(id);
                draft.sprayBots.push_back(std::move(fresh));
                // Taken after the push, because growing the vector can move its elements. The new
                // group sits at the end until it is reordered.
                group = &draft.sprayBots.back();
            }
            // A captured pose turns a Replay group back into a pose group.
            group->replay.clear();
            // Only the captured side is written. A hide pose leaves the peek pose and its crouch
            // flag as they were, so the two can be marked in either order.
            if (hide) {
                group->hidePosition = pose;
            } else {
                group->peekPosition = pose;
                group->crouching = crouching;
            }
            sprayGroup = static_cast<std::size_t>(group - draft.sprayBots.data());
            break;
        }
        case EditorCaptureMarkKind::kPoint:
        case EditorCaptureMarkKind::kEnd:
        case EditorCaptureMarkKind::kEndCrouch: {
            // Sniper marks need an existing path; unlike a Spray id, an unknown id creates
            // nothing. The pointer is used again after the snapshot, so PushUndoSnapshot must not
            // change the path list.
            DraftSniperPath* path = FindDraftPath(draft, id);
            if (path == nullptr) {
                return Fail(kSniperPathMissingText, error);
            }
            if (path->movement != "points") {
                return Fail(kSniperReplayPathText, error);
            }
            // A captured end closes the path: neither a further point nor a second end is taken.
            if (path->endCaptured) {
                return Fail(kSniperPointFinishedText, error);
            }
            const bool end = kind != EditorCaptureMarkKind::kPoint;
            // A start, at most one middle point, then the end.
            if (end ? path->points.empty() : path->points.size() > 1) {
                // With no points an end is refused; with one, both a point and an end are
                // accepted; with two, only an end is. A path finished here therefore has two or
                // three points.
                return Fail(kSniperPointOrderText, error);
            }
            if (kind == EditorCaptureMarkKind::kEndCrouch) {
                crouching = true;
            } else if (kind == EditorCaptureMarkKind::kEnd) {
                if (service == nullptr) {
                    return Fail(kCaptureNeedsLivingText, error);
                }
                if (!service->GetCrouchState(player, crouching, error)) {
                    return false;
                }
            }
            // Uses the size before the push, which is the index the new point is about to get.
            key = SniperMarkerKey(path->id, path->points.size());
            if (!PushUndoSnapshot(error)) {
                return false;
            }
            path->points.push_back(pose);
            // Only the end sets the path's crouch flag; a start or middle point leaves it alone.
            if (end) {
                path->crouching = crouching;
                path->endCaptured = true;
            }
            break;
        }
    }

    // The aim point: the eye position now; without one the item has none.
    std::optional<ScenePoint> aim;
    players::PlayerVector eyes{};
    std::string ignored;
    if (service != nullptr && service->GetEyePosition(player, eyes, ignored)) {
        aim = EditorCapturePoint(eyes);
        work_.capturedKeys.insert_or_assign(key, *aim);
    } else {
        // An earlier capture may have left an aim point under this key, as when the spawn is
        // marked twice. It belongs to the old pose, so it must go.
        work_.capturedKeys.erase(key);
    }

    std::string previewError;
    // The key test tells a path point from a spawn marked in a Sniper draft. The point rebuilds
    // all markers, while the spawn gets a single preview like any other pose.
    if (IsSniperScene(draft.sceneType) && key.starts_with("sniper:")) {
        RebuildAllMarkers();
    } else {
        const std::string_view model =
            kind == EditorCaptureMarkKind::kPlayer ? PreviewPlayerModel() : PreviewBotModel();
        if (!PreviewStaticModel(key, pose, model, crouching, aim, previewError) &&
            !previewError.empty()) {
            SendPlayerMessage(player.slot, LocalizeFormat(kPreviewFailedText, {previewError}));
        }
        if (sprayGroup.has_value() && !PreviewSprayRelation(*sprayGroup, previewError) &&
            !previewError.empty()) {
            SendPlayerMessage(player.slot, LocalizeFormat(kPreviewFailedText, {previewError}));
        }
    }

    if (kind == EditorCaptureMarkKind::kPlayer) {
        SendText(player.slot, kPlayerSpawnRecordedText);
    } else if (kind == EditorCaptureMarkKind::kTarget ||
               kind == EditorCaptureMarkKind::kTargetCrouch) {
        SendPlayerMessage(
            player.slot,
            LocalizeFormat(kPrefireTargetAddedText, {std::to_string(draft.prefireTargets.size())}));
    } else {
        SendText(player.slot, kPoseRecordedText);
    }
    // Sent for a crouch that was read from the author as well as for one forced by the word.
    if (crouching) {
        SendText(player.slot, kCrouchPreviewStandingText);
    }
    error.clear();
    return true;
}

// Serves both commands: "insert" as the first token inserts, any other word deletes. Everything
// that can refuse comes before the three lists are installed.
bool DevSceneEditorModule::InsertPrefireTarget(const EditorCommandTokens& tokens,
                                               const players::PlayerRef& player,
                                               std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    if (!IsPrefireScene(draft.sceneType)) {
        return Fail(kInsertPrefireOnlyText, error);
    }
    const bool insert = runtime::EqualsIgnoreCase(tokens.At(0), "insert");
    const std::size_t count = draft.prefireTargets.size();
    const std::optional<std::uint64_t> number = ParseEditorNumber(tokens.At(1));
    // With 3 targets an insert takes 1 to 4, where 4 appends, and a delete takes 1 to 3. In an
    // empty list an insert takes only 1, and a delete takes nothing because the last number is 0.
    const std::uint64_t last = insert ? count + 1 : count;
    if (tokens.count != 2 || !number.has_value() || *number < 1 || *number > last) {
        return Fail(insert ? kPrefireInsertIndexText : kPrefireDeleteIndexText, error);
    }
    const auto at = static_cast<std::size_t>(*number - 1);
    if (insert && count >= kEditorCaptureTargetLimit) {
        return Fail(kPrefireTargetLimitText, error);
    }

    std::string pose;
    bool crouching = false;
    std::optional<ScenePoint> aim;
    // Only an insert reads the author, so a delete also works while dead. The crouch comes from
    // the live state here, since this command has no crouch word.
    if (insert) {
        if (!CapturePoseCommand(player, pose, error)) {
            return false;
        }
        if (services_.players == nullptr) {
            return Fail(kCaptureNeedsLivingText, error);
        }
        if (!services_.players->GetCrouchState(player, crouching, error)) {
            return false;
        }
        players::PlayerVector eyes{};
        std::string ignored;
        if (services_.players->GetEyePosition(player, eyes, ignored)) {
            aim = EditorCapturePoint(eyes);
        }
    }

    // Working copies, installed only once the snapshot is taken.
    std::vector<std::string> targets = draft.prefireTargets;
    std::vector<std::uint64_t> ids = work_.prefireTargetIds;
    // Starts empty so that no key outlives its target: after deleting one of 3 targets, only
    // indexes 0 and 1 may have an aim point.
    CapturedKeyMap keys;
    if (insert) {
        targets.insert(targets.begin() + static_cast<std::ptrdiff_t>(at),
                       PrefireTargetText(pose, crouching));
        // The position is held to the end of the id list, so a list shorter than the targets still
        // gives a valid iterator: index 5 with 3 ids inserts at 3.
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(at, ids.size())),
                   ++work_.nextPrefireTargetId);
    } else {
        targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(at));
        if (at < ids.size()) {
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    // The aim points follow their targets; other keys' (the spawn's) are not carried.
    for (std::size_t i = 0; i < count; ++i) {
        // Walks the old indexes. With 3 targets, an insert at index 1 moves aims 0, 1, 2 to 0, 2,
        // 3 and leaves 1 for the new one; a delete at index 1 moves 0 and 2 to 0 and 1.
        if (!insert && i == at) {
            continue;
        }
        const auto old = work_.capturedKeys.find(PrefireMarkerKey(i));
        if (old == work_.capturedKeys.end()) {
            continue;
        }
        std::size_t moved = i;
        if (insert && i >= at) {
            moved = i + 1;
        } else if (!insert && i > at) {
            moved = i - 1;
        }
        keys.insert_or_assign(PrefireMarkerKey(moved), old->second);
    }
    if (insert && aim.has_value()) {
        keys.insert_or_assign(PrefireMarkerKey(at), *aim);
    }

    if (!PushUndoSnapshot(error)) {
        return false;
    }
    draft.prefireTargets = std::move(targets);
    work_.prefireTargetIds = std::move(ids);
    work_.capturedKeys = std::move(keys);
    // Marker keys contain the index, so each target behind the change has a new key and a single
    // preview would not be enough.
    RebuildAllMarkers();
    SendPlayerMessage(
        player.slot,
        LocalizeFormat(insert ? kPrefireInsertedText : kPrefireDeletedText,
                       {std::to_string(*number), std::to_string(draft.prefireTargets.size())}));
    error.clear();
    return true;
}

// Swaps a target with its neighbour, one place per command, and takes its text, id and aim point
// along together.
bool DevSceneEditorModule::MovePrefireTarget(const EditorCommandTokens& tokens,
                                             std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    const std::optional<bool> up = EditorCaptureDirectionUp(tokens.At(2));
    if (!IsPrefireScene(draft.sceneType) || tokens.count != 3 || !up.has_value()) {
        return Fail(kPrefireMoveUsageText, error);
    }
    const std::optional<std::size_t> found = ParseTargetNumber(tokens.At(1));
    const std::size_t count = draft.prefireTargets.size();
    // The parsed number is used as a zero-based index: of 3 targets, index 0 cannot go up and
    // index 2 cannot go down. Unequal lists are refused because the same two positions are swapped
    // in both.
    if (!found.has_value() || work_.prefireTargetIds.size() != count || (*up && *found == 0) ||
        (!*up && *found + 1 >= count)) {
        return Fail(kPrefireMoveUnavailableText, error);
    }
    const std::size_t from = *found;
    const std::size_t to = *up ? from - 1 : from + 1;

    std::vector<std::string> targets = draft.prefireTargets;
    std::vector<std::uint64_t> ids = work_.prefireTargetIds;
    // A full copy this time, unlike the insert: only two keys change, and the spawn's aim point is
    // kept.
    CapturedKeyMap keys = work_.capturedKeys;
    std::swap(targets[from], targets[to]);
    std::swap(ids[from], ids[to]);
    const std::string fromKey = PrefireMarkerKey(from);
    const std::string toKey = PrefireMarkerKey(to);
    // Both keys are cleared first and then refilled from the unchanged map. If only one target has
    // an aim point, the other ends up without one and does not keep its neighbour's.
    keys.erase(fromKey);
    keys.erase(toKey);
    if (const auto aim = work_.capturedKeys.find(fromKey); aim != work_.capturedKeys.end()) {
        keys.insert_or_assign(toKey, aim->second);
    }
    if (const auto aim = work_.capturedKeys.find(toKey); aim != work_.capturedKeys.end()) {
        keys.insert_or_assign(fromKey, aim->second);
    }
    // Read after the swap, so ids[to] is the moved target and the selection follows it.
    std::string selection = std::to_string(ids[to]);

    if (!PushUndoSnapshot(error)) {
        return false;
    }
    draft.prefireTargets = std::move(targets);
    work_.prefireTargetIds = std::move(ids);
    work_.capturedKeys = std::move(keys);
    work_.selection = std::move(selection);
    // Turns the menu to the page showing the moved item: index 4 is on page 0, index 5 on page 1.
    hud_.menuPage = to / kEditorCaptureMenuRows;
    RebuildAllMarkers();
    return true;
}

// Names the group by its id, whereas DeleteSprayGroup takes its position in the list.
bool DevSceneEditorModule::MoveSprayGroup(const EditorCommandTokens& tokens, std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    const std::optional<bool> up = EditorCaptureDirectionUp(tokens.At(2));
    if (draft.sceneType != EditorSceneType::kSpray || tokens.count != 3 || !up.has_value()) {
        return Fail(kSprayMoveUsageText, error);
    }
    if (!CheckReorderAllowed(error)) {
        return false;
    }
    const DraftSprayBot* group = FindDraftBot(draft, tokens.At(1));
    if (group == nullptr) {
        return Fail(kSprayMoveUnavailableText, error);
    }
    const auto from = static_cast<std::size_t>(group - draft.sprayBots.data());
    // A lone group can go neither way: at index 0 up is refused, and down fails because 0 + 1
    // reaches the size of 1.
    if ((*up && from == 0) || (!*up && from + 1 >= draft.sprayBots.size())) {
        return Fail(kSprayMoveUnavailableText, error);
    }
    const std::size_t to = *up ? from - 1 : from + 1;
    // Copied before the swap, because the pointer stays on the old slot, which then holds the
    // neighbour.
    std::string selection = group->id;
    if (!PushUndoSnapshot(error)) {
        return false;
    }
    // Spray aim points are keyed by the group's id and not by its place, so unlike the Prefire
    // move nothing has to be rekeyed.
    std::swap(draft.sprayBots[from], draft.sprayBots[to]);
    work_.selection = std::move(selection);
    hud_.menuPage = to / kEditorCaptureMenuRows;
    RebuildAllMarkers();
    return true;
}

bool DevSceneEditorModule::DeleteSprayGroup(const EditorCommandTokens& tokens,
                                            const players::PlayerRef& player, std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    const std::optional<std::uint64_t> number = ParseEditorNumber(tokens.At(1));
    if (tokens.count != 2 || !number.has_value() || *number < 1 ||
        *number > draft.sprayBots.size()) {
        return Fail(kSprayDeleteIndexText, error);
    }
    const auto at = static_cast<std::size_t>(*number - 1);
    // Both strings are copied because the erase destroys the group, while its keys, the message
    // and the cleanup still need them.
    const std::string id = draft.sprayBots[at].id;
    const std::string replay = draft.sprayBots[at].replay;
    if (!replay.empty()) {
        // The replay file goes at the next save: no snapshot may name it any more.
        if (!AddPendingReplayCleanup(replay, error)) {
            return false;
        }
        // The price is that neither this deletion nor the edits before it can be undone. A group
        // made only of poses takes the ordinary snapshot instead.
        work_.undoStack.clear();
    } else if (!PushUndoSnapshot(error)) {
        return false;
    }
    draft.sprayBots.erase(draft.sprayBots.begin() + static_cast<std::ptrdiff_t>(at));
    // Both poses' aim points go, or a later group given the same id would inherit them.
    work_.capturedKeys.erase(SprayMarkerKey(id, true));
    work_.capturedKeys.erase(SprayMarkerKey(id, false));
    // A recording still waiting for this group would point at an id that is gone, so it is dropped
    // too.
    if (recording_.pendingReplayTargetId == id) {
        recording_.pendingReplay.reset();
        recording_.pendingReplayTargetId.clear();
    }
    RebuildAllMarkers();
    const std::string position = std::to_string(*number);
    const std::string left = std::to_string(draft.sprayBots.size());
    SendPlayerMessage(player.slot,
                      LocalizeFormat(replay.empty() ? kSprayDeletedText : kSprayReplayDeletedText,
                                     {position, id, left}));
    if (!replay.empty()) {
        CleanupReplays(player);
    }
    error.clear();
    return true;
}

// Finds the path by id and refuses while a recording is running; a wrong token count and an
// unknown id get the same usage answer.
bool DevSceneEditorModule::DeleteSniperPath(const EditorCommandTokens& tokens,
                                            const players::PlayerRef& player, std::string& error) {
    error.clear();
    DraftState& draft = work_.draft;
    const DraftSniperPath* path = FindDraftPath(draft, tokens.At(1));
    if (tokens.count != 2 || recording_.recording.has_value() || path == nullptr) {
        return Fail(kSniperDeleteUsageText, error);
    }
    const std::string id = path->id;
    const std::string replay = path->replay;
    const bool replayPath = path->movement == "replay";
    // Three cases: a path that names a replay queues it for cleanup and drops the undo history; a
    // "replay" path without a name has nothing to queue but still drops the history; any other
    // path takes a snapshot and can be undone.
    if (!replay.empty()) {
        if (!AddPendingReplayCleanup(replay, error)) {
            return false;
        }
        work_.undoStack.clear();
    } else if (replayPath) {
        work_.undoStack.clear();
    } else if (!PushUndoSnapshot(error)) {
        return false;
    }
    const auto at = static_cast<std::ptrdiff_t>(path - draft.sniperPaths.data());
    draft.sniperPaths.erase(draft.sniperPaths.begin() + at);
    // Deleting the selected path moves the selection to the first one left: with a and b, deleting
    // a selects b. Deleting an unselected path leaves the selection alone.
    if (work_.selectedPathId == id) {
        if (draft.sniperPaths.empty()) {
            work_.selectedPathId.clear();
        } else {
            work_.selectedPathId = draft.sniperPaths.front().id;
        }
    }
    // A path has one key per captured point, so they are removed by their common prefix instead of
    // being counted.
    const std::string prefix = SniperMarkerPrefix(id);
    std::erase_if(work_.capturedKeys,
                  [&prefix](const auto& entry) { return entry.first.starts_with(prefix); });
    if (recording_.pendingReplayTargetId == id) {
        recording_.pendingReplay.reset();
        recording_.pendingReplayTargetId.clear();
    }
    RebuildAllMarkers();
    SendPlayerMessage(
        player.slot,
        LocalizeFormat(replayPath ? kSniperReplayDeletedText : kSniperPathDeletedText, {id}));
    // Comes after the path has left the draft and the undo history is empty, so neither still
    // holds this entry.
    if (!replay.empty()) {
        CleanupReplays(player);
    }
    error.clear();
    return true;
}

// Changes only the selection and not the draft, so it takes no undo snapshot.
bool DevSceneEditorModule::TeleportToPrefireTarget(const EditorCommandTokens& tokens,
                                                   const players::PlayerRef& player,
                                                   std::string& error) {
    error.clear();
    const DraftState& draft = work_.draft;
    // The number is parsed only for a Prefire draft and exactly two tokens; otherwise the result
    // is empty and the one test below covers each wrong use.
    const std::optional<std::size_t> found = IsPrefireScene(draft.sceneType) && tokens.count == 2
                                                 ? ParseTargetNumber(tokens.At(1))
                                                 : std::nullopt;
    if (!found.has_value() || *found >= draft.prefireTargets.size()) {
        return Fail(kPrefireTargetUnavailableText, error);
    }
    players::PlayerService* service = services_.players;
    bool alive = false;
    if (service == nullptr || !service->IsAlive(player, alive, error)) {
        // A missing service leaves the error empty and gets the fixed text, while a failed read
        // that gave its own sentence keeps it.
        if (error.empty()) {
            return Fail(kPrefireTeleportRequiresAliveText, error);
        }
        return false;
    }
    if (!alive) {
        return Fail(kPrefireTeleportRequiresAliveText, error);
    }
    training::TrainingPose pose;
    // A stored target carries its crouch as well as its pose, so the pose part is taken out before
    // parsing.
    if (!training::ParseTrainingPose(PrefireTargetPose(draft.prefireTargets[*found]), pose,
                                     error)) {
        return false;
    }
    if (!service->SnapViewAngles(player, pose.position, pose.angles, error)) {
        return false;
    }
    // Set only once the author has been moved, so a failed teleport keeps the previous selection.
    work_.selection = std::to_string(work_.prefireTargetIds[*found]);
    error.clear();
    return true;
}

}  // namespace vorelix::dev
