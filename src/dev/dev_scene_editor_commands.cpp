// DevSceneEditorModule: the chat handler, the command language's entry and the executor. A chat
// line the editor takes is split into words, checked against the owner and run as one
// EditorAction; ExecuteEditorAction (also the entry of hotkeys and HUD clicks) checks who acts,
// turns the action back into words and dispatches on the first: ".edit" and the small commands
// over the draft's settings live here, captures, edits and undo in their own files.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "content/local_scene_store.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_text.h"
#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "spray/shared/spray_mode_table.h"
#include "training/session/start_training_payload.h"
#include "ui/hud_service.h"

namespace vorelix::dev {
namespace {

// The compact status refresh while a recording runs: first run and period.
constexpr std::int64_t kEditorCommandRefreshPeriodNs = 250'000'000;
// CheckCheats reads this variable as text and as a number and gives both to CheatsAllowEditing.
constexpr std::string_view kEditorCommandCheatsVariable = "sv_cheats";

// Whether the line, trimmed of bytes up to the space, starts with a command prefix.
bool EditorCommandHasPrefix(std::string_view line) noexcept {
    // Bytes are compared as unsigned because a plain char may be signed, and the bytes of a
    // non-ASCII letter would then be negative and pass for blanks.
    std::size_t first = 0;
    while (first < line.size() && static_cast<unsigned char>(line[first]) <= 0x20) {
        ++first;
    }
    // An empty or blank line has no prefix; this return also keeps the read of line[first] inside
    // the text.
    if (first == line.size()) {
        return false;
    }
    const char c = line[first];
    return c == '.' || c == '!' || c == '/';
}

// No value stands for the automatic choice and reads as "auto"; a value other than kBotModelCt
// reads as "T".
std::string_view EditorCommandBotModelName(std::optional<std::uint8_t> model) noexcept {
    if (!model.has_value()) {
        return "auto";
    }
    return *model == kBotModelCt ? "CT" : "T";
}

}  // namespace

// Pass leaves the line to ordinary chat, Consume takes it. Once the first word counts as an editor
// word, the line is consumed even if nothing can be done with it; the one exception is a plain
// word from somebody who is not the owner.
commands::ChatDecision DevSceneEditorModule::HandleChatCommand(
    const commands::ChatMessage& message) noexcept {
    if (!enabled_) {
        return commands::ChatDecision::Pass;
    }
    const EditorCommandTokens tokens = SplitEditorCommand(message.text);
    // The test takes the current state as well as the word, so whether a line belongs to the
    // editor can depend on a running edit or a held try session.
    if (tokens.count == 0 || !IsEditorChatWord(tokens.At(0), active_, trySession_.has_value())) {
        return commands::ChatDecision::Pass;
    }
    // The thread check comes after the word filter, so ordinary chat lines do not reach it.
    gameThread_.Check("DevSceneEditor");
    if (services_.players == nullptr) {
        return commands::ChatDecision::Consume;
    }
    // A line no current human can be tied to (a bot's among them) is taken without a reply.
    const std::optional<players::PlayerRef> player =
        services_.players->ResolveValidHuman(message.speaker);
    if (!player.has_value()) {
        return commands::ChatDecision::Consume;
    }
    const std::int32_t slot = player->slot;
    try {
        std::string error;
        // The owner rule applies while the editor is active and has an owner. If the editor takes
        // the word "list", another player's "list" goes through as chat, while his ".list" is
        // answered with kOwnedText.
        if (active_ && owner_.has_value() && !(*owner_ == *player)) {
            // Another player's plain word is ordinary chat; his command is refused.
            if (!EditorCommandHasPrefix(message.text)) {
                return commands::ChatDecision::Pass;
            }
            SendText(slot, kOwnedText);
            return commands::ChatDecision::Consume;
        }
        error.clear();
        bool done = false;
        // The menu word goes straight to OpenMenu and does not become an EditorAction. For other
        // words the HUD is closed first, then the action runs.
        if (runtime::EqualsIgnoreCase(tokens.At(0), "editmenu")) {
            done = OpenMenu(*player, error);
        } else {
            CloseEditorHud();
            done = ParseEditorAction(tokens, *player, error);
        }
        // A failure with an empty error prints nothing here, so a callee that wants the player to
        // see a reason must fill the error.
        if (!done && !error.empty()) {
            SendPlayerMessage(slot, "[Editor] [red]" + error + "[/]");
        }
    } catch (...) {
        // The method is noexcept, so an exception leaving it would end the process. It stops here,
        // the player gets a general text and the line still counts as consumed.
        SendText(slot, kUnexpectedText);
    }
    return commands::ChatDecision::Consume;
}

// Builds the same EditorAction that hotkeys and HUD clicks use, so all of them meet the same
// checks. For "load name" the kind comes from "load" and the arguments hold just "name"; the
// arguments are checked later, by the handler of the command.
bool DevSceneEditorModule::ParseEditorAction(const EditorCommandTokens& tokens,
                                             const players::PlayerRef& player, std::string& error) {
    const std::optional<std::uint8_t> kind = FindEditorActionKind(tokens.At(0));
    if (!kind.has_value()) {
        return Fail(kMenuUnknownActionText, error);
    }
    EditorAction action;
    action.kind = *kind;
    for (std::size_t i = 1; i < tokens.count; ++i) {
        action.arguments.emplace_back(tokens.At(i));
    }
    return ExecuteEditorAction(action, player, error);
}

// Refusals before ExecuteCommand return at once and do not redraw the menu. From ExecuteCommand
// on, success and failure both run through the selection check, the refresh sync and the redraw at
// the end.
bool DevSceneEditorModule::ExecuteEditorAction(const EditorAction& action,
                                               const players::PlayerRef& player,
                                               std::string& error) {
    error.clear();
    // While a try session is held, its player takes the owner's place in the check. With neither a
    // session nor an owner the comparison is skipped, which lets a first player start the editor.
    std::optional<players::PlayerRef> acting = owner_;
    if (trySession_.has_value()) {
        acting = players::RefOf(trySession_->player);
    }
    // The order matters: the null test of the player service must stand before the IsBot call that
    // uses it. These refusals share one text.
    if (!enabled_ || services_.players == nullptr || services_.players->IsBot(player) ||
        !OnGameThread() || (acting.has_value() && !(*acting == player))) {
        return Fail(kMenuNotOwnerText, error);
    }
    // This follows the check of who acts, so a refused player does not cancel the click the owner
    // has pending.
    CancelPendingClick();
    // A library request under way holds back every action, ".edit" included, until its id is
    // cleared.
    if (!library_.pendingRequestId.empty()) {
        return Fail(kLibraryBusyText, error);
    }
    clicks_.pendingPreviewChoice.reset();
    // A plan result lasts until the next action that gets this far; dropping it also sets the menu
    // page back to 0.
    if (library_.planResult.has_value()) {
        library_.planResult.reset();
        hud_.menuPage = 0;
    }
    const std::string_view word = EditorActionWord(action.kind);
    // A kind without a word cannot be dispatched. The argument limit must be tested before the
    // loop below, which writes into the token array without a bounds check of its own.
    if (word.empty() || action.arguments.size() > kEditorActionMaxArguments) {
        return Fail(kMenuUnknownActionText, error);
    }
    EditorCommandTokens tokens;
    tokens.tokens[0] = word;
    tokens.count = 1;
    for (const std::string& argument : action.arguments) {
        tokens.tokens[tokens.count++] = argument;
    }
    // The feedback is cleared before the command runs because a handler may set its own line, as
    // ExecuteEdit does for a new scene; clearing it afterwards would wipe that line.
    hud_.feedbackLine.clear();
    hud_.feedbackIsError = false;
    const bool done = ExecuteCommand(tokens, player, error);
    if (done) {
        const auto kind = static_cast<EditorActionKind>(action.kind);
        if (kind == EditorActionKind::kSave) {
            // The fingerprint is taken after the handler has finished, so it describes the draft
            // as it was saved. A failed refresh of the list is ignored, since the save itself has
            // succeeded.
            work_.savedFingerprint = DraftFingerprint();
            std::string ignored;
            static_cast<void>(RefreshDraftList(ignored));
        } else if (kind == EditorActionKind::kLoad) {
            // A freshly loaded draft counts as saved. Selection, page, shown tools and path
            // defaults belonged to the previous draft, so they go back to their starting values.
            work_.savedFingerprint = DraftFingerprint();
            work_.selection.clear();
            hud_.menuPage = 0;
            hud_.mouseToolsShown = false;
            hud_.geometryToolsShown = false;
            work_.defaultPathMode = "cross";
            work_.defaultPathMovement = "point";
            work_.defaultPathTrace = false;
        } else if (IsSniperScene(work_.draft.sceneType) &&
                   (kind == EditorActionKind::kPath || kind == EditorActionKind::kUndo)) {
            work_.selection = work_.selectedPathId;
            if (const DraftSniperPath* path = FindDraftPath(work_.draft, work_.selectedPathId)) {
                work_.defaultPathMode = path->mode;
                // The draft and the defaults spell movement differently: "points" in a path
                // becomes "point" here, and any other value becomes "replay".
                work_.defaultPathMovement = path->movement == "points" ? "point" : "replay";
                work_.defaultPathTrace = path->trace;
            }
        }
    } else {
        hud_.feedbackLine = LocalizeFormat(kMenuFailureDetailText, {error});
        hud_.feedbackIsError = true;
    }
    // These steps also follow a failure, because a handler can change state before it fails:
    // ExecuteEdit may have started training and reset the draft when the choice of the spray
    // dataset is refused.
    ValidateSelection();
    SyncRecordingRefresh();
    RenderMenu();
    return done;
}

// The edit command is dispatched ahead of the checks because it is what chooses the scene type and
// starts the session. The other commands need an active editor, a scene type and the cheats check,
// in that order.
bool DevSceneEditorModule::ExecuteCommand(const EditorCommandTokens& tokens,
                                          const players::PlayerRef& player, std::string& error) {
    const std::optional<std::uint8_t> found = FindEditorActionKind(tokens.At(0));
    if (!found.has_value()) {
        return Fail(kMenuUnknownActionText, error);
    }
    const auto kind = static_cast<EditorActionKind>(*found);
    if (kind == EditorActionKind::kEdit) {
        return ExecuteEdit(tokens, player, error);
    }
    if (!active_ || work_.draft.sceneType == EditorSceneType::kNone) {
        return Fail(kNoSceneTypeText, error);
    }
    if (!CheckCheats(error)) {
        return false;
    }
    // An active editor without an owner takes the first player whose command passes the checks
    // above, even if the command itself then fails.
    if (!owner_.has_value()) {
        owner_ = player;
    }
    switch (kind) {
        case EditorActionKind::kMark:
            return HandleMark(tokens, player, error);
        case EditorActionKind::kMoveBot:
            return MoveSprayGroup(tokens, error);
        case EditorActionKind::kMoveTarget:
            return MovePrefireTarget(tokens, error);
        case EditorActionKind::kGoToTarget:
            return TeleportToPrefireTarget(tokens, player, error);
        // The scene type picks the handler. Types other than spray and sniper share
        // InsertPrefireTarget with the insert command; the tokens are passed whole, so the first
        // word still tells the two apart.
        case EditorActionKind::kDel:
            if (work_.draft.sceneType == EditorSceneType::kSpray) {
                return DeleteSprayGroup(tokens, player, error);
            }
            if (IsSniperScene(work_.draft.sceneType)) {
                return DeleteSniperPath(tokens, player, error);
            }
            return InsertPrefireTarget(tokens, player, error);
        case EditorActionKind::kInsert:
            return InsertPrefireTarget(tokens, player, error);
        case EditorActionKind::kUndo:
            return Undo(player, error);
        // One handler serves all three words and finds the kind again from the first token.
        case EditorActionKind::kT:
        case EditorActionKind::kCt:
        case EditorActionKind::kBotModel:
            return ExecuteBotModel(tokens, player, error);
        case EditorActionKind::kPlace:
            return ExecutePlace(tokens, player, error);
        case EditorActionKind::kRecord:
            return HandleRecordCommand(tokens, player, error);
        case EditorActionKind::kSave:
            return ExecuteSave(tokens, player, error);
        case EditorActionKind::kList:
            return ExecuteList(tokens, player, error);
        case EditorActionKind::kLoad:
            return ExecuteLoad(tokens, player, error);
        case EditorActionKind::kTry:
            return ExecuteTry(tokens, player, error);
        case EditorActionKind::kPrefire:
            return ExecutePrefireSettings(tokens, player, error);
        case EditorActionKind::kPath:
            return ExecutePath(tokens, player, error);
        case EditorActionKind::kReplayRef:
            return ExecuteReplayRef(tokens, player, error);
        case EditorActionKind::kEditStatus:
            ExecuteEditStatus(player);
            return true;
        // A kind without a case of its own ends up in the geometry handler, so a newly added kind
        // needs a case here unless it belongs there.
        default:
            return HandleGeometryCommand(tokens, player, error);
    }
}

// Takes "resume", "new" or a scene type. The checks come first, then training is started if the
// editor is not active, then the draft is kept or reset, and last the owner, menu and previews are
// set up.
bool DevSceneEditorModule::ExecuteEdit(const EditorCommandTokens& tokens,
                                       const players::PlayerRef& player, std::string& error) {
    const std::string_view argument = tokens.At(1);
    const bool resume = runtime::EqualsIgnoreCase(argument, "resume");
    const bool fresh = runtime::EqualsIgnoreCase(argument, "new");
    std::optional<EditorTrySession> resumeSession;
    if (resume) {
        // The session is copied because trySession_ is reset further down, while its menu state is
        // needed after that.
        resumeSession = trySession_;
    }
    // Both "resume" and "new" keep the type of the present draft, so they fail with the usage text
    // when no type has been chosen yet.
    const EditorSceneType type = resume || fresh ? work_.draft.sceneType : ParseSceneType(argument);
    if (type == EditorSceneType::kNone) {
        return Fail(kEditUsageText, error);
    }
    if (services_.engine == nullptr || !startTraining_) {
        return Fail(kCannotStartTrainingText, error);
    }
    std::optional<spray::SprayMode> requestedMode;
    // The mode word is optional and read just for a spray scene named directly. Once it is given,
    // the command must have exactly three words and the mode must be known; this is settled before
    // anything is changed.
    if (!resume && !fresh && type == EditorSceneType::kSpray && !tokens.At(2).empty()) {
        requestedMode = spray::FindSprayModeByName(tokens.At(2));
        if (!requestedMode.has_value() || tokens.count != 3) {
            return Fail(kSprayUsageText, error);
        }
    }
    const std::string map = services_.engine->GetMapName();
    // The map name goes into the start payload and is handed to ResetDraft, so an unsuitable name
    // is refused before either happens.
    if (!content::IsSafeSceneName(map)) {
        return Fail(kUnsupportedMapText, error);
    }
    // Resuming continues the existing draft, which belongs to the map it was made on.
    if (resume && work_.draft.map != map) {
        return Fail(kDraftOfOtherMapText, error);
    }
    if (!active_) {
        // While another module's session has an engaged training player, only he may switch
        // to the editor.
        if (services_.activeTrainingPlayer) {
            // Slot and session id must both match; the same slot with a different session id
            // counts as another player.
            const std::optional<players::PlayerIdentity> trainee = services_.activeTrainingPlayer();
            if (trainee.has_value() &&
                (trainee->slot != player.slot || trainee->sessionId != player.sessionId)) {
                runtime::AssignError(error, training::kOnlyTrainingPlayerText);
                return false;
            }
        }
        training::StartTrainingPayload payload;
        payload.module.assign(kName);
        payload.map = map;
        if (!locale_.empty()) {
            payload.locale = locale_;
        }
        bool started = false;
        {
            // The inner block limits both flag scopes to the start call. The resuming flag needs
            // the word "resume" as well as a held try session.
            const EditorFlagScope issuing(issuingEditorStart_, true);
            const EditorFlagScope resumingScope(resuming_, resume && trySession_.has_value());
            started = startTraining_(payload, error);
        }
        if (!started) {
            return false;
        }
        // Reached after a successful start. On a failed one the method has already returned
        // without resetting the try session here, so a later "resume" can still find it.
        ReleaseActivePreview();
        trySession_.reset();
    }
    // Naming the same type again on the same map keeps the draft; "new", another type or another
    // map resets it, and "resume" leaves it alone.
    if (!resume && (fresh || type != work_.draft.sceneType || work_.draft.map != map)) {
        ResetDraft(type, map);
    }
    // The dataset is selected after a possible reset, so the choice applies to the draft that will
    // be edited.
    if (requestedMode.has_value() &&
        !SelectSprayDataset(static_cast<std::uint8_t>(*requestedMode), error)) {
        return false;
    }
    if (!resume) {
        hud_.menuTab = 0;
        hud_.menuPage = 0;
        hud_.datasetChooserOpen = false;
    }
    owner_ = player;
    // Puts back the tab, page, selection and library view saved with the try session; this must
    // precede the OpenMenu call below so that the menu opens in that state.
    if (resumeSession.has_value()) {
        hud_.menuTab = resumeSession->menuTab;
        hud_.menuPage = resumeSession->menuPage;
        work_.selection = resumeSession->selection;
        hud_.selectedLocalDraft = resumeSession->selectedLocalDraft;
        library_.officialLibraryView = resumeSession->officialLibraryView;
        library_.selectedLibraryScene = resumeSession->selectedLibraryScene;
    }
    if (services_.players != nullptr) {
        std::string moneyError;
        // Money is a convenience: if it cannot be set the player is told and editing goes on.
        if (!services_.players->SetMoney(players::IdentityOf(player), kEditorMoney, moneyError)) {
            SendPlayerMessage(player.slot, LocalizeFormat(kStartMoneyFailedText, {moneyError}));
        }
    }
    // Existing previews are kept; markers are rebuilt just when there are none.
    if (previews_.previewEntities.empty()) {
        RebuildAllMarkers();
    }
    std::string previewError;
    // A boundary that cannot be previewed does not fail the command, and without an error text it
    // is passed over silently.
    if (!PreviewBoundary(previewError) && !previewError.empty()) {
        SendPlayerMessage(player.slot, LocalizeFormat(kPreviewFailedText, {previewError}));
    }
    if (fresh) {
        const std::string text = Localize(kNewSceneText);
        // The HUD line gets the text without colour tags, the chat message keeps them.
        hud_.feedbackLine = StripColorTags(text);
        SendPlayerMessage(player.slot, text);
    } else {
        SendPlayerMessage(player.slot, LocalizeFormat(kEditingText, {SceneTypeName(type), map}));
        SendHelp(player.slot);
    }
    if (resumeSession.has_value() && resumeSession->menuWasOpen) {
        std::string menuError;
        if (!OpenMenu(player, menuError) && !menuError.empty()) {
            SendPlayerMessage(player.slot, menuError);
        }
    }
    // The error string was shared with the start and dataset calls, so it is emptied to return
    // success without leftover text.
    error.clear();
    return true;
}

// Without an engine service the variable cannot be read, and that counts as not allowed.
bool DevSceneEditorModule::CheckCheats(std::string& error) const {
    if (services_.engine != nullptr &&
        CheatsAllowEditing(services_.engine->GetConVarString(kEditorCommandCheatsVariable),
                           services_.engine->GetConVarFloat(kEditorCommandCheatsVariable))) {
        return true;
    }
    return Fail(kCheatsText, error);
}

// "t" and "ct" take no argument, while "botmodel" accepts just "auto", which clears the choice. So
// "ct" sets the CT model, and "botmodel ct" fails with the usage text.
bool DevSceneEditorModule::ExecuteBotModel(const EditorCommandTokens& tokens,
                                           const players::PlayerRef& player, std::string& error) {
    const auto kind = static_cast<EditorActionKind>(FindEditorActionKind(tokens.At(0)).value_or(0));
    std::optional<std::uint8_t> model;
    if ((kind == EditorActionKind::kT || kind == EditorActionKind::kCt) && tokens.At(1).empty()) {
        model = kind == EditorActionKind::kT ? kBotModelT : kBotModelCt;
    } else if (kind == EditorActionKind::kBotModel &&
               runtime::EqualsIgnoreCase(tokens.At(1), "auto") && tokens.At(2).empty()) {
        model.reset();
    } else {
        return Fail(kBotModelUsageText, error);
    }
    // Repeating the present model adds no undo step and rebuilds no markers, but is still
    // confirmed. For a real change the snapshot must come first, as it has to hold the old value.
    if (model != work_.draft.botModel) {
        if (!PushUndoSnapshot(error)) {
            return false;
        }
        work_.draft.botModel = model;
        RebuildAllMarkers();
    }
    if (model.has_value()) {
        SendPlayerMessage(player.slot,
                          LocalizeFormat(kBotModelSetText, {EditorCommandBotModelName(model)}));
    } else {
        SendText(player.slot, kBotModelAutoText);
    }
    return true;
}

// Works out from the draft and the player which mark command is meant, builds its words and passes
// them to HandleMark, so a placement by key follows the same rules as a typed mark.
bool DevSceneEditorModule::ExecutePlace(const EditorCommandTokens& tokens,
                                        const players::PlayerRef& player, std::string& error) {
    if (!tokens.At(1).empty()) {
        return Fail(kPlaceUsageText, error);
    }
    const DraftState& draft = work_.draft;
    std::string_view kind;
    std::string id;
    if (draft.sceneType == EditorSceneType::kSpray) {
        // A spray group is incomplete when the last one has a hide position but no peek. With no
        // groups the word is "hide" with a free id; once that group has its hide position the next
        // call gives "peek" with the same id, and after the peek a new "hide" follows. Static mode
        // uses "peek" throughout.
        const bool incomplete = !draft.sprayBots.empty() &&
                                !draft.sprayBots.back().hidePosition.empty() &&
                                draft.sprayBots.back().peekPosition.empty();
        kind = IsSprayStaticMode() || incomplete ? "peek" : "hide";
        id = incomplete ? draft.sprayBots.back().id : NextFreeBotId(draft);
    } else if (IsPrefireScene(draft.sceneType)) {
        // The player's stance at this moment decides between a standing and a crouched target; if
        // it cannot be read, nothing is marked.
        bool crouched = false;
        if (!services_.players->GetCrouchState(player, crouched, error)) {
            return false;
        }
        kind = crouched ? "targetcrouch" : "target";
    } else {
        // A point must belong to a path, so one has to be selected first.
        if (work_.selectedPathId.empty()) {
            return Fail(kHotkeyNeedsPathText, error);
        }
        kind = "point";
        id = work_.selectedPathId;
    }
    EditorCommandTokens mark;
    mark.tokens[0] = EditorActionWord(static_cast<std::uint8_t>(EditorActionKind::kMark));
    mark.tokens[1] = kind;
    mark.count = 2;
    // Prefire targets get no id, which leaves two words; spray groups and paths add theirs as the
    // third.
    if (!id.empty()) {
        mark.tokens[mark.count++] = id;
    }
    return HandleMark(mark, player, error);
}

bool DevSceneEditorModule::ExecuteSave(const EditorCommandTokens& tokens,
                                       const players::PlayerRef& player, std::string& error) {
    if (!SaveScene(tokens.At(1), error)) {
        return false;
    }
    // Replays are cleaned up after SaveScene has succeeded; a failed save returns before this.
    CleanupReplays(player);
    const std::string& shown = work_.draft.savedDisplayName;
    SendPlayerMessage(player.slot, LocalizeFormat(kSavedText, {shown}));
    if (services_.hud != nullptr) {
        std::string printError;
        // The console line names the file besides the display name. A failed print is ignored
        // because the scene is already saved.
        static_cast<void>(services_.hud->Print(
            static_cast<std::uint32_t>(player.slot), ui::HudService::kConsoleChannel,
            LocalizeFormat(kSavedConsoleText, {shown, work_.draft.savedFileName}), printError));
    }
    return true;
}

bool DevSceneEditorModule::ExecuteList(const EditorCommandTokens& tokens,
                                       const players::PlayerRef& player, std::string& error) {
    if (tokens.count != 1) {
        return Fail(kListUsageText, error);
    }
    return ListScenes(player, error);
}

bool DevSceneEditorModule::ExecuteLoad(const EditorCommandTokens& tokens,
                                       const players::PlayerRef& player, std::string& error) {
    std::string fileName;
    std::string displayName;
    // The parse serves here as a check of the form alone: its two results are not used, and
    // LoadScene receives the word as typed.
    if (tokens.count != 2 || !ParseSceneReference(tokens.At(1), fileName, displayName)) {
        return Fail(kLoadUsageText, error);
    }
    if (!LoadScene(tokens.At(1), player, error)) {
        return false;
    }
    SendPlayerMessage(player.slot, LocalizeFormat(kLoadedText, {work_.draft.savedDisplayName}));
    return true;
}

bool DevSceneEditorModule::ExecuteTry(const EditorCommandTokens& tokens,
                                      const players::PlayerRef& player, std::string& error) {
    // Without an argument the saved display name is shown. It is copied before TryScene runs, so
    // the message does not depend on what that call does to the draft.
    const std::string shown =
        tokens.At(1).empty() ? work_.draft.savedDisplayName : std::string(tokens.At(1));
    if (!TryScene(tokens.At(1), error)) {
        return false;
    }
    SendPlayerMessage(player.slot, LocalizeFormat(kTryStartedText, {shown}));
    return true;
}

bool DevSceneEditorModule::ExecutePrefireSettings(const EditorCommandTokens& tokens,
                                                  const players::PlayerRef& player,
                                                  std::string& error) {
    if (!IsPrefireScene(work_.draft.sceneType)) {
        return Fail(kPrefireSettingsNeedPrefireText, error);
    }
    const std::string_view setting = tokens.At(1);
    if (runtime::EqualsIgnoreCase(setting, "bots")) {
        const std::optional<std::uint32_t> count = ParsePrefireBotCount(tokens.At(2));
        if (!count.has_value()) {
            return Fail(kPrefireBotsUsageText, error);
        }
        // An unchanged value succeeds without a message and without an undo step; the ratio below
        // follows the same rule.
        if (*count == work_.draft.prefireBotCount) {
            return true;
        }
        if (!PushUndoSnapshot(error)) {
            return false;
        }
        work_.draft.prefireBotCount = *count;
        SendText(player.slot, kPrefireBotsText);
        return true;
    }
    if (runtime::EqualsIgnoreCase(setting, "ratio")) {
        const std::optional<float> ratio = ParsePrefireSpawnRatio(tokens.At(2));
        if (!ratio.has_value()) {
            return Fail(kPrefireRatioUsageText, error);
        }
        if (*ratio == work_.draft.prefireSpawnRatio) {
            return true;
        }
        if (!PushUndoSnapshot(error)) {
            return false;
        }
        work_.draft.prefireSpawnRatio = *ratio;
        SendText(player.slot, kPrefireRatioText);
        return true;
    }
    return Fail(kPrefireSettingsUsageText, error);
}

// Creates the path or changes the one with this id. It is refused while a recording runs.
// Repeating the command with the same movement and no reset keeps the captured points or replay
// and changes mode and trace.
bool DevSceneEditorModule::ExecutePath(const EditorCommandTokens& tokens,
                                       const players::PlayerRef& player, std::string& error) {
    const std::string_view id = tokens.At(1);
    // The id becomes a replay file name: only safe names.
    if (!IsSniperScene(work_.draft.sceneType) || id.empty() || !content::IsSafeSceneName(id) ||
        recording_.recording.has_value()) {
        return Fail(kPathStartUsageText, error);
    }
    const std::optional<PathCommandOptions> options = ParsePathCommandOptions(tokens);
    if (!options.has_value()) {
        return Fail(kPathParamUsageText, error);
    }
    const std::string_view movement = options->movement;
    const DraftSniperPath* existing = FindDraftPath(work_.draft, id);
    // A stored replay is lost on a reset or a change of movement: a path with a replay that is now
    // set to "points" drops it, while the same command with "replay" and no reset keeps it.
    const bool dropsReplay = existing != nullptr && !existing->replay.empty() &&
                             (options->reset || existing->movement != movement);
    if (dropsReplay) {
        if (!AddPendingReplayCleanup(existing->replay, error)) {
            return false;
        }
        // Older snapshots may still name the replay that is about to be cleaned up, and an undo
        // would bring that reference back, so the whole history goes and no snapshot is taken.
        work_.undoStack.clear();
    } else if (!PushUndoSnapshot(error)) {
        return false;
    }
    DraftSniperPath* path = FindDraftPath(work_.draft, id);
    if (path == nullptr) {
        DraftSniperPath added;
        added.id.assign(id);
        work_.draft.sniperPaths.push_back(std::move(added));
        // The pointer is taken after push_back, which may move the vector's elements and leave
        // earlier pointers into it dangling.
        path = &work_.draft.sniperPaths.back();
    }
    // Captures of one movement do not carry over to the other, so points, replay, stance and end
    // mark are cleared together.
    if (options->reset || path->movement != movement) {
        path->points.clear();
        path->replay.clear();
        path->crouching = false;
        path->endCaptured = false;
    }
    path->mode.assign(tokens.At(2));
    path->movement.assign(movement);
    if (movement == "replay") {
        path->weapon.clear();
    }
    path->trace = options->trace;
    work_.selectedPathId = path->id;
    RebuildAllMarkers();
    SendPlayerMessage(player.slot, LocalizeFormat(kPathReadyText, {work_.selectedPathId}));
    // Clean-up comes last, when the path no longer refers to the replay.
    if (dropsReplay) {
        SendText(player.slot, kReplayRemovalNoUndoText);
        CleanupReplays(player);
    }
    return true;
}

// Makes a spray group use a replay by name, creating the group if the id is new. It works on the
// draft alone and does not test here whether such a replay exists.
bool DevSceneEditorModule::ExecuteReplayRef(const EditorCommandTokens& tokens,
                                            const players::PlayerRef& player, std::string& error) {
    const std::string_view id = tokens.At(1);
    const std::string_view replay = tokens.At(2);
    // Both become file names at the replays' clean-up: only safe names.
    if (id.empty() || replay.empty() || !content::IsSafeSceneName(id) ||
        !content::IsSafeSceneName(replay)) {
        return Fail(kReplayRefUsageText, error);
    }
    if (work_.draft.sceneType != EditorSceneType::kSpray) {
        return Fail(kReplayRefSceneTypeText, error);
    }
    if (IsSprayStaticMode()) {
        return Fail(kSprayStaticOnlyText, error);
    }
    // The group limit matters for a new id, not for changing an existing group. The snapshot
    // stands last, so a refused command leaves no undo step behind.
    if ((FindDraftBot(work_.draft, id) == nullptr && !CheckSprayGroupLimit(error)) ||
        !PushUndoSnapshot(error)) {
        return false;
    }
    DraftSprayBot* group = FindDraftBot(work_.draft, id);
    if (group == nullptr) {
        DraftSprayBot added;
        added.id.assign(id);
        work_.draft.sprayBots.push_back(std::move(added));
        group = &work_.draft.sprayBots.back();
    }
    // A replay replaces the captured positions, so both are cleared along with the stance.
    group->hidePosition.clear();
    group->peekPosition.clear();
    group->crouching = false;
    group->replay.assign(replay);
    RebuildAllMarkers();
    SendText(player.slot, kReplayReferenceText);
    return true;
}

// Sends two messages built from the draft's counts and changes nothing. The spawn is shown as a
// flag: a draft with no spawn and three targets begins with "0" and "3".
void DevSceneEditorModule::ExecuteEditStatus(const players::PlayerRef& player) {
    const DraftState& draft = work_.draft;
    const std::string spawn = draft.playerSpawn.empty() ? "0" : "1";
    const std::string targets = std::to_string(draft.prefireTargets.size());
    const std::string groups = std::to_string(draft.sprayBots.size());
    const std::string paths = std::to_string(draft.sniperPaths.size());
    const std::string boundary = std::to_string(draft.boundary.size());
    const std::string line = std::to_string(draft.guideLine.size());
    SendPlayerMessage(player.slot,
                      LocalizeFormat(kStatusText, {spawn, targets, groups, paths, boundary, line}));
    SendPlayerMessage(player.slot, LocalizeFormat(kBotModelStatusText,
                                                  {EditorCommandBotModelName(draft.botModel)}));
}

// Brings the refresh task in line with the recording and may be called at any time: no recording
// means no task, and a task id of 0 stands for none. ExecuteEditorAction calls it after each
// command it runs.
void DevSceneEditorModule::SyncRecordingRefresh() noexcept {
    if (!recording_.recording.has_value()) {
        if (hud_.hudRefreshTask != 0) {
            static_cast<void>(menuScope_.WallTasks().Cancel(hud_.hudRefreshTask));
            hud_.hudRefreshTask = 0;
        }
        return;
    }
    // A task already running is kept, since a second one would overwrite its id and could no
    // longer be cancelled through it.
    if (hud_.hudRefreshTask != 0) {
        return;
    }
    try {
        // Both times are 250,000,000 ns, so the status is drawn first after a quarter of a second
        // and then four times a second.
        hud_.hudRefreshTask = menuScope_.WallTasks().ScheduleEvery(
            kEditorCommandRefreshPeriodNs, kEditorCommandRefreshPeriodNs, [this] {
                // A recording can end between two syncs while the task is still scheduled; such a
                // tick draws nothing.
                if (recording_.recording.has_value()) {
                    RenderCompactStatus();
                }
            });
    } catch (const std::exception&) {
        // No memory for the task: the compact status waits for the next action.
        hud_.hudRefreshTask = 0;
    }
}

}  // namespace vorelix::dev
