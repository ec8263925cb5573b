// DevSceneEditorModule: movement recording. ".record start" arms the recorder on the author's
// movement services; every command his living pawn then runs appends one replay frame (slots 13
// and 14). ".record end" moves the recording into the pending replay and saves it at once: the
// idle tail trimmed (unless kept), a Sniper recording marked where a rifle run stops, written
// under the first free name and attached to its Bot group or Sniper path. A recording that
// reaches the frame limit ends inside the movement hook, which never writes: its save runs on the
// next tick. A save that fails keeps the pending replay for ".record save".

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/replay/bot_replay_recording.h"
#include "content/replay/replay_weapon_names.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_pose.h"
#include "dev/kit/editor_recording.h"
#include "dev/kit/editor_scene_file.h"
#include "players/player_motion.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "training/services/replay_frame_builder.h"

namespace vorelix::dev {
namespace {

// Holds a recorded take in recording_ as either running (`recording`) or finished and unsaved
// (`pendingReplay`). HandleRecordCommand starts and ends takes, and ObserveUserCmdSnapshot appends
// frames while the armed movement services match those of the command. Either ending moves the
// take and its target id to the pending side, then saves it through SaveRecordedReplay, at once or
// by way of RunDeferredReplaySave. The armed address is the switch the hook tests, so both endings
// set it back to zero.
constexpr std::string_view kRecordingKeepTail = "--keep-tail";
constexpr std::string_view kRecordingReplayMovement = "replay";
constexpr std::string_view kRecordingNewGroupPrefix = "bot";
// Room for the first 512 frames is taken at start, so those appends inside the movement hook do
// not have to grow the vector.
constexpr std::size_t kRecordingReservedFrames = 512;
// Sniper: root/sniper/map/replays/name.json.gz (the local Sniper replay store's); Spray: the
// editor's Spray replays.
constexpr std::string_view kRecordingSniperFolder = "sniper";
constexpr std::string_view kRecordingSniperReplays = "replays";
constexpr std::string_view kRecordingSniperExtension = ".json.gz";

// ".record end" and ".record save" take nothing or "--keep-tail"; none when anything else
// follows.
std::optional<bool> RecordingKeepTail(const EditorCommandTokens& tokens) noexcept {
    // The count includes the command word itself: ".record end" counts 2, and ".record end
    // --keep-tail" counts 3 with the option at index 2.
    if (tokens.count == 2) {
        return false;
    }
    if (tokens.count == 3 && runtime::EqualsIgnoreCase(tokens.At(2), kRecordingKeepTail)) {
        return true;
    }
    return std::nullopt;
}

// Whether `path` is taken: false when nothing is there; none when the question failed.
std::optional<bool> RecordingNameTaken(const std::filesystem::path& path) noexcept {
    std::error_code code;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken. The type is tested before the error code because a missing file may set the code as
    // well.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, code);
    // Nothing there, or a path that runs through no directory: the write decides.
    if (status.type() == std::filesystem::file_type::not_found) {
        return false;
    }
    if (code) {
        // Any other failure, such as a denied directory, is kept apart from "free", so the caller
        // does not pick a name it could not check.
        return std::nullopt;
    }
    return true;
}

}  // namespace

// Handles start, end and save for Sniper scenes and for Spray scenes outside static mode. A
// refused start changes nothing, because the new take is built in locals and stored after the last
// check.
bool DevSceneEditorModule::HandleRecordCommand(const EditorCommandTokens& tokens,
                                               const players::PlayerRef& player,
                                               std::string& error) {
    DraftState& draft = work_.draft;
    const bool sniper = IsSniperScene(draft.sceneType);
    if (draft.sceneType == EditorSceneType::kSpray && IsSprayStaticMode()) {
        return Fail(kSprayStaticOnlyText, error);
    }
    if (draft.sceneType != EditorSceneType::kSpray && !sniper) {
        return Fail(kRecordSceneTypeText, error);
    }
    const std::string_view word = tokens.At(1);
    if (runtime::EqualsIgnoreCase(word, "start")) {
        // A running take blocks a new start, but a finished unsaved one does not: it is dropped
        // further down once the start has succeeded.
        if (recording_.recording.has_value()) {
            return Fail(kRecordingActiveText, error);
        }
        std::string target;
        if (sniper) {
            if (tokens.count != 2) {
                return Fail(kSniperRecordStartUsageText, error);
            }
            // The selected path is fixed as the target here. The save compares this id with the
            // selection of that moment, so a change of path in between is noticed.
            const DraftSniperPath* path = FindDraftPath(draft, work_.selectedPathId);
            if (path == nullptr || path->movement != kRecordingReplayMovement) {
                return Fail(kRecordNeedsReplayPathText, error);
            }
            target = path->id;
        } else {
            // The group id is optional. When it is empty, the save picks the first free group
            // name.
            const std::string_view id = tokens.At(2);
            // The id becomes the replay's file name.
            if (tokens.count > 3 || (!id.empty() && !content::IsSafeSceneName(id))) {
                return Fail(kSprayRecordStartUsageText, error);
            }
            // An id that matches no group will add one at the save, so the group limit is checked
            // before the author spends time recording. The save checks it again, since the draft
            // can change meanwhile.
            if (FindDraftBot(draft, id) == nullptr && !CheckSprayGroupLimit(error)) {
                return false;
            }
            target.assign(id);
        }
        players::PlayerService* players = services_.players;
        bool alive = false;
        void* movementServices = nullptr;
        // Cleared first so that an empty text after the chain means no read reported a reason, as
        // with a dead player. The general message is used then, while a failed read keeps its own
        // text.
        error.clear();
        if (players == nullptr || !players->IsAlive(player, alive, error) || !alive ||
            !players->GetMovementServices(player, movementServices, error) ||
            movementServices == nullptr) {
            if (error.empty()) {
                return Fail(kRecordNeedsLivingPlayerText, error);
            }
            return false;
        }
        training::BotReplayRecording recording;
        recording.playerId = players->GetUserId(player);
        std::string nameError;
        // The name is extra information: when it cannot be read, the take goes on with an empty
        // one.
        if (!players->GetPlayerName(player, recording.playerName, nameError)) {
            recording.playerName.clear();
        }
        recording.map = draft.map;
        recording.frames.reserve(kRecordingReservedFrames);
        recording_.recording = std::move(recording);
        // The address is kept as an integer to be matched against the services of each command.
        // Should the pawn come to use other services, its commands no longer match and add no
        // frames.
        recording_.recordedMovementServices =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(movementServices));
        recording_.recordingTargetId = std::move(target);
        // An earlier unsaved take is given up here, after all checks, so a refused start leaves it
        // available to ".record save".
        recording_.pendingReplay.reset();
        recording_.pendingReplayTargetId.clear();
        // -1 stands for no weapon, so the first frame with a weapon in hand reads its name afresh
        // instead of reusing one from an earlier take.
        recording_.weaponHandle = -1;
        recording_.weaponName.clear();
        SendText(player.slot, kRecordStartedText);
        error.clear();
        return true;
    }
    if (runtime::EqualsIgnoreCase(word, "end")) {
        const std::optional<bool> keepTail = RecordingKeepTail(tokens);
        if (!keepTail.has_value()) {
            return Fail(kRecordEndUsageText, error);
        }
        if (!recording_.recording.has_value()) {
            return Fail(kNoRecordingText, error);
        }
        // Disarmed before the length is judged, so that a take stops collecting frames whether it
        // is kept or thrown away.
        recording_.recordedMovementServices = 0;
        // A take below the minimum is discarded together with its target and cannot be saved
        // later.
        if (recording_.recording->frames.size() < training::kBotReplayMinFrames) {
            recording_.recording.reset();
            recording_.recordingTargetId.clear();
            return Fail(kReplayTooShortText, error);
        }
        // The stamp goes into the base of the replay's file name, so it must be set before the
        // take is saved.
        recording_.recording->createdAtUnixMs = training::CurrentUnixTimeMilliseconds();
        recording_.pendingReplay = std::move(recording_.recording);
        // A moved-from optional still reports a value. Without this reset the take would count as
        // running, and SaveRecordedReplay would refuse it.
        recording_.recording.reset();
        recording_.pendingReplayTargetId = std::move(recording_.recordingTargetId);
        recording_.recordingTargetId.clear();
        // The reason is collected separately because it becomes an argument of the final message.
        // The pending replay is kept on this failure.
        std::string saveError;
        if (!SaveRecordedReplay(*keepTail, player, saveError)) {
            error = LocalizeFormat(kRecordAutoSaveFailedText, {saveError});
            return false;
        }
        error.clear();
        return true;
    }
    if (runtime::EqualsIgnoreCase(word, "save")) {
        const std::optional<bool> keepTail = RecordingKeepTail(tokens);
        if (!keepTail.has_value()) {
            return Fail(kRecordSaveUsageText, error);
        }
        return SaveRecordedReplay(*keepTail, player, error);
    }
    return Fail(kRecordUsageText, error);
}

// Works in the order check, name, copy, undo snapshot, write, attach. Everything that can be
// refused comes before the file is written, and the draft's groups and paths change after the
// write has succeeded. The pending replay is cleared last, so each failure can be retried.
bool DevSceneEditorModule::SaveRecordedReplay(bool keepTail, const players::PlayerRef& player,
                                              std::string& error) {
    if (!recording_.pendingReplay.has_value()) {
        return Fail(kRecordBeforeSaveText, error);
    }
    if (recording_.recording.has_value()) {
        return Fail(kRecordingActiveText, error);
    }
    DraftState& draft = work_.draft;
    const bool sniper = IsSniperScene(draft.sceneType);
    std::string target = recording_.pendingReplayTargetId;
    if (sniper) {
        // A Sniper take belongs to the path chosen at start. It must still be selected, still
        // exist and still use replay movement, since the author may have edited the draft since
        // then.
        if (target.empty() || target != work_.selectedPathId) {
            return Fail(kRecordedPathNotSelectedText, error);
        }
        const DraftSniperPath* path = FindDraftPath(draft, target);
        if (path == nullptr || path->movement != kRecordingReplayMovement) {
            return Fail(kRecordedPathChangedText, error);
        }
    } else if (target.empty()) {
        // Picks the lowest free number: with bot1 and bot3 in the draft, the new group becomes
        // bot2. The choice stays in a local, so a retry after a failure searches again.
        for (std::size_t n = 1;; ++n) {
            target = std::string(kRecordingNewGroupPrefix) + std::to_string(n);
            if (FindDraftBot(draft, target) == nullptr) {
                break;
            }
        }
    }
    const training::BotReplayRecording& pending = *recording_.pendingReplay;
    // Positions are valid on one map, and the draft may have moved to another since the recording.
    if (pending.map != draft.map) {
        return Fail(kReplayMapMismatchText, error);
    }

    // This must name the same place the two writers below use, or the search for a free name would
    // look at the wrong files.
    const std::filesystem::path directory =
        sniper ? sceneRoot_ / kRecordingSniperFolder / draft.map / kRecordingSniperReplays
               : sceneRoot_ / kSprayReplayFolder / kSprayReplayModule / draft.map;
    const std::string_view extension = sniper ? kRecordingSniperExtension : kSprayReplayExtension;
    const std::string base = ReplayNameBase(target, pending.createdAtUnixMs);
    std::string name;
    // Tries candidate numbers from 0 up to the limit and stops at the first free one. A path that
    // cannot be checked ends the search with an empty name, which is reported just like a full set
    // of taken names.
    for (std::size_t number = 0; number < kReplayNameCandidates; ++number) {
        std::string candidate = ReplayNameCandidate(base, number);
        const std::optional<bool> taken =
            RecordingNameTaken(directory / (candidate + std::string(extension)));
        if (!taken.has_value()) {
            break;
        }
        if (!*taken) {
            name = std::move(candidate);
            break;
        }
    }
    if (name.empty()) {
        return Fail(kRecordNameUnavailableText, error);
    }

    // Trimming works on a copy so that the pending replay keeps its full length. After a failed
    // save, ".record save --keep-tail" can still write the idle tail.
    training::BotReplayRecording copy = pending;
    if (!keepTail) {
        TrimIdleTail(copy);
    }
    if (sniper) {
        // Searched after the trim, so the marker is found in the frames that will be written.
        copy.sniperAi = FindSniperAimMarker(copy);
    }
    DraftSprayBot attached;
    if (!sniper) {
        attached.id = target;
        attached.replay = name;
        // A group that exists keeps its weapon and gets a new replay; a new group keeps the
        // default weapon of DraftSprayBot.
        if (const DraftSprayBot* existing = FindDraftBot(draft, target)) {
            attached.weapon = existing->weapon;
        } else {
            if (!CheckSprayGroupLimit(error)) {
                return false;
            }
            // Space for the new group is taken before the write, so the push_back after it needs
            // no allocation and cannot fail with the file already on disk.
            draft.sprayBots.reserve(draft.sprayBots.size() + 1);
        }
    }
    const std::string text =
        training::BotReplayRecordingToJson(copy, SceneTypeName(draft.sceneType));
    // The snapshot has to hold the draft as it was before the replay is attached. Taking it ahead
    // of the write also means that its failure leaves no file behind.
    if (!PushUndoSnapshot(error)) {
        return false;
    }
    // Both kinds are stored under the name found above. The final true asks the Spray store to
    // create a new file, so one that appeared since the name check is not replaced.
    const bool written =
        sniper ? content::SaveLocalSniperReplay(sceneRoot_, draft.map, name, text, error)
               : content::LocalSceneStore::WriteScene(
                     sceneRoot_ / kSprayReplayFolder, kSprayReplayModule, draft.map, name,
                     kSprayReplayExtension, {}, text, error, content::kLocalReplayByteLimit, true);
    if (!written) {
        // The draft did not change, so the snapshot just pushed is taken back; otherwise the next
        // undo would be a step without effect.
        if (!work_.undoStack.empty()) {
            work_.undoStack.pop_back();
        }
        return false;
    }

    if (sniper) {
        DraftSniperPath* path = FindDraftPath(draft, target);
        path->replay = name;
        // The path now follows the replay, so the points and capture flags it held before are
        // dropped.
        path->points.clear();
        path->crouching = false;
        path->endCaptured = false;
        SendPlayerMessage(player.slot, LocalizeFormat(kSniperRecordSavedText, {target, name}));
    } else {
        if (DraftSprayBot* existing = FindDraftBot(draft, target)) {
            *existing = std::move(attached);
        } else {
            draft.sprayBots.push_back(std::move(attached));
        }
        // Both marker keys of the group are forgotten, because they were captured before this
        // replay was attached.
        work_.capturedKeys.erase(SprayMarkerKey(target, true));
        work_.capturedKeys.erase(SprayMarkerKey(target, false));
        SendPlayerMessage(player.slot, LocalizeFormat(kSprayRecordSavedText, {target, name}));
    }
    recording_.pendingReplay.reset();
    recording_.pendingReplayTargetId.clear();
    RebuildAllMarkers();
    error.clear();
    return true;
}

// Runs a tick after the limit was reached, when the state may have moved on. The owner must be the
// same, no new take may be running, and the creation stamp must match the pending replay. If the
// author has already saved it by hand, nothing is pending and the task does nothing.
void DevSceneEditorModule::RunDeferredReplaySave(const players::PlayerRef& owner,
                                                 std::int64_t createdAtUnixMs) {
    if (!active_ || !owner_.has_value() || !(*owner_ == owner) ||
        recording_.recording.has_value() || !recording_.pendingReplay.has_value() ||
        recording_.pendingReplay->createdAtUnixMs != createdAtUnixMs ||
        services_.players == nullptr) {
        return;
    }
    std::string error;
    // The player is looked up again by identity, because the reference captured a tick earlier may
    // no longer be current.
    const std::optional<players::PlayerRef> player =
        services_.players->ResolvePlayerObject(players::IdentityOf(owner), error);
    if (!player.has_value()) {
        return;
    }
    try {
        // The save goes through the same action route as an author's command, without the option
        // that keeps the idle tail.
        EditorAction action;
        action.kind = static_cast<std::uint8_t>(EditorActionKind::kRecord);
        action.arguments.emplace_back("save");
        if (!ExecuteEditorAction(action, *player, error)) {
            SendPlayerMessage(
                player->slot,
                "[Editor] [red]" + LocalizeFormat(kRecordAutoSaveFailedText, {error}) + "[/]");
        }
    } catch (const std::exception&) {
        // Out of memory for the save: the replay stays pending for ".record save".
    }
}

// Zero means disarmed, so it is excluded explicitly: a command with null services would otherwise
// equal the disarmed value.
bool DevSceneEditorModule::WantsUserCmdSnapshot(std::uint64_t movementServices) {
    // Asked for every command of every player: the armed services first, which are null while
    // nothing records.
    return recording_.recordedMovementServices == movementServices && movementServices != 0 &&
           recording_.recording.has_value() && active_;
}

// Appends at most one frame per command. It runs inside the movement hook, so a failed read is
// passed over quietly and no file is written from here.
void DevSceneEditorModule::ObserveUserCmdSnapshot(std::uint64_t movementServices,
                                                  const movement::UserCmdSnapshot& snapshot) {
    if (!WantsUserCmdSnapshot(movementServices) || !owner_.has_value() ||
        services_.players == nullptr) {
        return;
    }
    players::PlayerService& players = *services_.players;
    std::string& error = recording_.readError;
    const std::optional<players::PlayerRef> player =
        players.ResolvePlayerObject(players::IdentityOf(*owner_), error);
    bool alive = false;
    players::PlayerVector position{};
    const auto* message = static_cast<const movement::UserCmd::Message*>(snapshot.message);
    // These reads are required: without a living player, a position and a decoded command, no
    // frame is added. The take stays armed, so death pauses it rather than ending it.
    if (!player.has_value() || !players.IsAlive(*player, alive, error) || !alive ||
        !players.GetPosition(*player, position, error) ||
        !recording_.commandReader.ReadCommand(message, recording_.command, error)) {
        return;
    }
    training::ReplayFrameReads reads;
    reads.position = position;
    // Velocities are optional, and a failed read does not cost the frame.
    static_cast<void>(players.GetVelocity(*player, reads.absVelocity, error));
    static_cast<void>(players.GetBaseVelocity(*player, reads.baseVelocity, error));
    // What the movement services gave before a failing read stays; the rest stays zero.
    players::MovementReplayState movement{};
    static_cast<void>(players.ReadMovementInput(
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(movementServices)), movement,
        error));
    reads.movement = &movement;
    std::int32_t weapon = -1;
    // A failed read is recorded the same way as empty hands.
    if (!players.GetActiveWeapon(*player, weapon, error)) {
        weapon = -1;
    }

    training::BotReplayRecording& recording = *recording_.recording;
    try {
        // A handle names one entity for its life: its weapon name is read once.
        if (weapon == -1) {
            recording_.weaponName.clear();
        } else if (weapon != recording_.weaponHandle) {
            std::string designer;
            recording_.weaponName = players.GetWeaponDesignerName(weapon, designer, error)
                                        ? training::NormalizeKnifeWeaponName(designer)
                                        : std::string();
        }
        // Stored even when the name lookup failed, so that weapon keeps an empty name and is not
        // asked for again until the handle changes.
        recording_.weaponHandle = weapon;
        training::BotReplayFrame& frame = recording.frames.emplace_back();
        // The index is the position in the vector: the first frame gets 0, and the one that makes
        // the size 513 gets 512.
        frame.index = static_cast<std::int32_t>(recording.frames.size() - 1);
        try {
            training::BuildReplayFrame(recording_.command, reads, frame);
            frame.activeWeaponDesignerName = recording_.weaponName;
        } catch (...) {
            // Removes the half-built frame before passing the exception on, so that the frames
            // stay complete and the next index still matches its position.
            recording.frames.pop_back();
            throw;
        }
    } catch (const std::exception&) {
        // Out of memory for the frame: the command goes unrecorded.
        recording_.weaponHandle = -1;
        return;
    }
    // Checked after the append, so a take ended by the limit holds exactly the maximum number of
    // frames.
    if (recording.frames.size() < training::kBotReplayMaxFrames) {
        return;
    }

    // The limit: the recording ends here and is saved on the next tick, outside the hook.
    recording_.recordedMovementServices = 0;
    // `recording` refers into the optional that is moved and reset next, so the stamp has to be
    // written first.
    recording.createdAtUnixMs = training::CurrentUnixTimeMilliseconds();
    recording_.pendingReplay = std::move(recording_.recording);
    recording_.recording.reset();
    recording_.pendingReplayTargetId = std::move(recording_.recordingTargetId);
    recording_.recordingTargetId.clear();
    const std::int32_t slot = owner_->slot;
    // The stamp lets the deferred task tell this take from a later one, and the owner is captured
    // by value for the same reason.
    const std::int64_t stamp = recording_.pendingReplay->createdAtUnixMs;
    std::uint64_t task = 0;
    try {
        const players::PlayerRef owner = *owner_;
        task = sessionScope_.TickTasks().ScheduleNextTick(
            [this, owner, stamp] { RunDeferredReplaySave(owner, stamp); });
    } catch (const std::exception&) {
        // An exception is treated like a returned 0: nothing is scheduled, and the author is told
        // so. The replay stays pending and can be saved by command.
        task = 0;
    }
    if (task != 0) {
        SendText(slot, kRecordLimitText);
        return;
    }
    SendText(slot, kRecordScheduleFailedText);
    RenderMenu();
}

}  // namespace vorelix::dev
