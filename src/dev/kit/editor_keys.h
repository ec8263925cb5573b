/*
 * Pairs localization keys with English fallbacks, as constants that editor code refers to by name
 * instead of repeating a key or a sentence. A caller picks a row, the text comes from a bundle or
 * from the fallback, and the numbered placeholders are then filled in. Because the rows are inline
 * constants, the program holds one object for each, and code may keep a pointer to it, as
 * HotkeyWords::error does. Nothing here changes at run time. The placeholder numbers are a
 * contract between a row, its translations and the code that supplies the values, so change them
 * together.
 */
#pragma once
// The scene editor's player-facing texts: each a localization key with the English text shown
// when no bundle holds the key (EditorText). The editor names every text through these rows, so
// the four locale bundles are held to one list. Numbered placeholders ({0}, {1}, ...) and the
// colour tags ("[lime]", "[/]") are kept as written; chat turns the tags into colour bytes and the
// HUD's feedback line strips them (editor_text.h).

#include <string_view>

namespace vorelix::dev {

// Both members are views that own nothing. The rows below use string literals, which live as long
// as the program; a row built from a temporary string would dangle.
struct EditorText {
    // Has to match the bundle entry letter for letter. A mistyped key does not fail, it just shows
    // the English text in all languages.
    std::string_view key;
    // Long texts are split into adjacent literals that the compiler joins with nothing between
    // them, so the blank at the end of a piece is part of the sentence.
    std::string_view fallback;
};

// The editor module: its start, its Spray datasets and the order of its groups.
inline constexpr EditorText kEditorUnavailableText{
    "editor.error.sceneEditorIsAvailableOnlyf6d4",
    "Scene editor is unavailable. Start it from the desktop app."};
// The parentheses and the full stop belong to the text, so the value for {1} should come without
// its own.
inline constexpr EditorText kServerCommandText{"editor.error.serverCommand",
                                               "Scene editor server command failed: {0} ({1})."};
// Boundary and guide-line points are set by shooting (kBoundStartedText, kLineStartedText), so
// geometry capture is what depends on these events.
inline constexpr EditorText kEventsSubscribeFailedText{
    "editor.error.sceneEditorCouldNotSubscribe694f",
    "Scene editor could not subscribe to bullet events."};
// The number is passed in, not written out. With kSprayLimitedGroupCount at 3 it reads "This
// dataset has 3 Bot groups."
inline constexpr EditorText kSprayLimitText{
    "editor.spray.limit",
    "This dataset has {0} Bot groups. Recapture or delete an existing group first."};
// One text covers two blocking states, recording and geometry capture, so it does not say which of
// them is open.
inline constexpr EditorText kMenuFinishCaptureText{
    "editor.menu.finishCapture", "Finish recording or geometry capture before trying a scene."};
// Says that scenes are kept because the switch hides those of the other datasets, which could look
// like a loss.
inline constexpr EditorText kSpraySwitchedText{
    "editor.spray.switched",
    "Scene dataset selected. Only this dataset is shown; saved scenes are kept."};
inline constexpr EditorText kSprayFinishBeforeReorderText{
    "editor.spray.finishBeforeReorder",
    "Finish recording and capturing Bot groups before changing their order."};

// The chat handler and the executor.
inline constexpr EditorText kOwnedText{"editor.error.owned",
                                       "[Editor] [red]Another player owns this draft.[/]"};
// Carries no detail and no placeholder, so the cause of the failure has to be reported by other
// means.
inline constexpr EditorText kUnexpectedText{"editor.error.unexpected",
                                            "[Editor] [red]Command failed unexpectedly.[/]"};
inline constexpr EditorText kMenuUnknownActionText{"editor.menu.unknownAction",
                                                   "Unknown editor action."};
// The menu's counterpart to kOwnedText, without the "[Editor]" prefix and the colour tags.
inline constexpr EditorText kMenuNotOwnerText{"editor.menu.notOwner",
                                              "Only the current editor can perform this action."};
inline constexpr EditorText kLibraryBusyText{
    "editor.library.busy", "A scene library operation is in progress. Please wait."};
// Wraps another message. With kNothingToUndoText as {0} it reads "Could not complete the editor
// action: There is no edit to undo." The inserted sentence brings the full stop, so none follows
// the placeholder.
inline constexpr EditorText kMenuFailureDetailText{"editor.menu.failureDetail",
                                                   "Could not complete the editor action: {0}"};
// Points back to the commands because losing the HUD does not stop editing by chat.
inline constexpr EditorText kEditorHudUnavailableText{
    "editor.menu.unavailable",
    "The editor HUD is unavailable. Check the Native log; editing commands remain available."};
// HotkeyActionApplies accepts the menu toggle for kNone too, so that check does not hold back a
// press made without a scene.
inline constexpr EditorText kEditorHudRequiresEditorText{
    "editor.menu.requiresEditor", "Open Scene Editor before opening its menu."};
// {0} names what ends the recording. FormatHotkeyKeyName gives an empty string for an unbound key,
// which would leave a gap in the sentence, so a caller needs a substitute then.
inline constexpr EditorText kEditorHudFinishRecordingText{
    "editor.menu.finishRecording", "End Replay recording with {0} before opening the menu."};
// A bare status label without a full stop; it forms a pair with kEditorHudSyncedText, so translate
// the two together.
inline constexpr EditorText kEditorHudNotSyncedText{"editor.menu.notSynced", "Not synced"};
inline constexpr EditorText kEditorHudSyncedText{"editor.menu.synced", "Synced"};
inline constexpr EditorText kEditUsageText{"editor.error.usageEditSprayPrefireSniper97bc",
                                           "Usage: .edit spray|prefire|sniper to choose a type; "
                                           ".edit new for a blank scene; .edit resume to return."};
inline constexpr EditorText kCannotStartTrainingText{
    "editor.error.sceneEditorCannotStartTrainingd144", "Scene editor cannot start training."};
// Lists the words typed after .edit spray. They are not the dataset names of editor_draft.h, where
// "novice_beginner" is a single name. A new choice has to be added here by hand.
inline constexpr EditorText kSprayUsageText{
    "editor.spray.usage", "Usage: .edit spray <novice|beginner|normal|advanced|expert|transfer>"};
inline constexpr EditorText kUnsupportedMapText{"editor.error.openASupportedMapBefore05aa",
                                                "Open a supported map before editing."};
// DraftState holds one map, and its poses and points are positions on that map, so a draft cannot
// be carried over to another.
inline constexpr EditorText kDraftOfOtherMapText{"editor.error.theDraftBelongsToAa2e3",
                                                 "The draft belongs to a different map."};
// The reason is placed before the closing tag, so it is shown in red along with the sentence.
inline constexpr EditorText kStartMoneyFailedText{
    "editor.error.startMoneyFailed", "[Editor] [red]Could not set starting money: {0}[/]"};
// Takes a reason as {0}. With kPreviewServicesText inserted, the text ends in "Preview failed:
// Editor model preview services are unavailable."
inline constexpr EditorText kPreviewFailedText{"editor.error.previewFailed",
                                               "[Editor] [red]Preview failed: {0}[/]"};
inline constexpr EditorText kPreviewServicesText{"editor.error.previewServices",
                                                 "Editor model preview services are unavailable."};
inline constexpr EditorText kInvalidPrefirePreviewText{"editor.error.invalidPrefirePreview",
                                                       "Prefire preview index is invalid."};
inline constexpr EditorText kReplayPoseFormatText{"editor.error.replayPoseFormat",
                                                  "Replay start pose could not be formatted."};
// The relationship is the link from a hide point to its peek point, drawn as a floor arrow
// (kHelpSprayRelationshipText).
inline constexpr EditorText kSprayRelationUnavailableText{
    "editor.error.sprayRelationUnavailable", "Spray relationship preview is unavailable."};
inline constexpr EditorText kSprayRelationRetainText{
    "editor.error.sprayRelationRetain", "Spray relationship preview could not be retained."};
// Names the player spawn as the next step because a save is refused without it
// (kSceneNeedsSafeNameText).
inline constexpr EditorText kNewSceneText{
    "editor.chat.newScene",
    "[Editor] Blank scene created. Capture the player spawn, then use Save or .save. Saved scenes "
    "and Replay files are kept."};
// {0} is what is being edited and {1} the map; swapped values would still give a fluent but wrong
// sentence.
inline constexpr EditorText kEditingText{"editor.chat.editing",
                                         "[Editor] Editing [lime]{0}[/] on [yellow]{1}[/]."};
// Returned by HotkeySprayWords when a peek press finds no open group. Static datasets do not get
// here, as their peek needs no hide.
inline constexpr EditorText kHotkeyNeedsHideText{"editor.error.hotkeyNeedsHide",
                                                 "Capture a hide point before the peek point."};
// A new DraftState starts as kNone, which has no training module and no marks of its own, so a
// type has to be chosen first.
inline constexpr EditorText kNoSceneTypeText{"editor.error.useEditSprayPrefireSniperfce3",
                                             "Use .edit spray|prefire|sniper first."};
inline constexpr EditorText kCheatsText{"editor.error.cheats", "Editing requires sv_cheats 1."};

// The small commands: bot model, place, the file words' replies, Prefire settings, paths, replay
// references and the status.
inline constexpr EditorText kBotModelUsageText{"editor.error.botModelUsage",
                                               "Use .t, .ct, or .botmodel auto."};
// A draft stores a single botModel and no model per bot, which is why the reply speaks of all
// previews.
inline constexpr EditorText kBotModelSetText{
    "editor.chat.botModelSet",
    "[Editor] [lime]Scene Bot model set to {0}.[/] All previews use it."};
// Clearing leaves DraftState::botModel absent, and absent means the team opposite the player, as
// the text explains.
inline constexpr EditorText kBotModelAutoText{"editor.chat.botModelAuto",
                                              "[Editor] [lime]Scene Bot model cleared.[/] Previews "
                                              "and training use the team opposite the player."};
// The command takes no arguments. In Spray, FindHotkeyLabelBinding shows the hide or peek key
// beside it, whichever point comes next.
inline constexpr EditorText kPlaceUsageText{"editor.error.placeUsage", "Usage: .place"};
// Returned by HotkeySniperWords when no path is selected. The typed word is "point", while
// DraftSniperPath::movement stores "points", so the two spellings are not interchangeable.
inline constexpr EditorText kHotkeyNeedsPathText{
    "editor.error.hotkeyNeedsPath",
    "Configure a Sniper path with .path <id> <cross|duel> <point|replay> first."};
// {0} appears twice and one value fills both places: for "mid1" the reply ends in "Use .try mid1."
inline constexpr EditorText kSavedText{
    "editor.chat.saved",
    "[Editor] Saved [lime]{0}[/] in the App scene-drafts directory. Use [yellow].try {0}[/]."};
// The console form has no colour tags, and it adds the ID as {1}, which the chat reply leaves out.
inline constexpr EditorText kSavedConsoleText{
    "editor.console.saved", "[Editor] Saved scene {0} (ID: {1}). Try with .try {0}."};
inline constexpr EditorText kListUsageText{"editor.error.listUsage", "Usage: .list"};
// The name is required here, whereas .try can do without one (kTryUsageText).
inline constexpr EditorText kLoadUsageText{"editor.error.loadUsage", "Usage: .load <name>"};
inline constexpr EditorText kLoadedText{
    "editor.chat.loaded",
    "[Editor] Loaded [lime]{0}[/] for editing. Use [yellow].save[/] to update it, or [yellow].save "
    "<name>[/] to save a new scene."};
// A try leaves the editor for training but keeps the draft, so the way back is part of the reply.
inline constexpr EditorText kTryStartedText{"editor.chat.tryStarted",
                                            "[Editor] Started local scene [lime]{0}[/]. Use "
                                            "[yellow].edit resume[/] to return to the draft."};
inline constexpr EditorText kPrefireSettingsNeedPrefireText{
    "editor.error.prefireSettingsRequireEditPrefire6842",
    "Prefire settings require .edit prefire."};
// Both ends count, so 0 is a valid answer. The same range is written in kPrefireSettingsUsageText
// and kHelpPrefireSettingsText; change all three together.
inline constexpr EditorText kPrefireBotsUsageText{"editor.error.usagePrefireBots064aeff",
                                                  "Usage: .prefire bots <0-64>"};
// Does not repeat the new number, so no value needs to be passed.
inline constexpr EditorText kPrefireBotsText{"editor.chat.prefireBots",
                                             "[Editor] [lime]Prefire bot count updated.[/]"};
// Both ends count here too; a new draft starts at 0.6, inside the range.
inline constexpr EditorText kPrefireRatioUsageText{"editor.error.usagePrefireRatio019c85",
                                                   "Usage: .prefire ratio <0-1>"};
inline constexpr EditorText kPrefireRatioText{"editor.chat.prefireRatio",
                                              "[Editor] [lime]Prefire spawn ratio updated.[/]"};
inline constexpr EditorText kPrefireSettingsUsageText{
    "editor.error.usagePrefireBots064c0fc", "Usage: .prefire bots <0-64> | .prefire ratio <0-1>"};
// Differs from kPathParamUsageText in its ending: this one asks for the recording to be stopped,
// that one explains the rule for --trace.
inline constexpr EditorText kPathStartUsageText{
    "editor.error.pathStartUsage",
    "Usage: .path <id> <cross|duel> <point|replay> [--trace] [--reset] (stop recording first)."};
// A cross path cannot be traced, so "--trace" together with "cross" is answered by this text.
inline constexpr EditorText kPathParamUsageText{
    "editor.error.pathParamUsage",
    "Usage: .path <id> <cross|duel> <point|replay> [--trace] [--reset]; trace requires duel."};
// "[yellow][[/]" is three parts: the colour tag, a literal "[" for the key, and the closing tag.
// "[yellow]][/]" shows "]" in the same way. Tag handling has to match whole tags, not single
// brackets.
inline constexpr EditorText kPathReadyText{
    "editor.chat.pathReady",
    "[Editor/Sniper] Path [lime]{0}[/] active. Point: [yellow][[/] start/optional middle, "
    "[yellow]][/] end. Replay: the configured key (default Mouse4) toggles recording."};
// Warns beforehand because the whole undo history goes, including steps that have nothing to do
// with the Replay.
inline constexpr EditorText kReplayRemovalNoUndoText{
    "editor.chat.replayRemovalNoUndo",
    "[Editor] Removing a Replay clears undo history. Save the scene with .save to update its "
    "references."};
// Takes the group first and the Replay second, and applies to Spray; a Sniper path gets its Replay
// by recording.
inline constexpr EditorText kReplayRefUsageText{
    "editor.error.usageReplayref", "Usage: .replayref <botId> <replayName> (Spray only)"};
// The author's equipment while the editor's own work runs.
inline constexpr EditorText kFinishBeforeEquipmentText{
    "editor.menu.finishBeforeEquipment",
    "Finish capture, save any pending Replay and wait for scene library operations before "
    "changing equipment."};
inline constexpr EditorText kReplayRefSceneTypeText{
    "editor.error.replayReferenceDoesNotMatch0df4",
    "Replay reference does not match the current scene type."};
// Returned by HotkeySprayWords for a hide press in a static dataset. Draft helpers call that
// dataset "normal", the word the text uses.
inline constexpr EditorText kSprayStaticOnlyText{
    "editor.spray.staticOnly",
    "Normal uses static Peek points. Capture a target with the Peek shortcut; Hide and Replay are "
    "unavailable."};
// Movement recording and the recorded replay's save.
inline constexpr EditorText kRecordSceneTypeText{
    "editor.error.replayRecordingIsAvailableOnly5245",
    "Replay recording is available only in Spray or Sniper scenes."};
inline constexpr EditorText kRecordingActiveText{"editor.error.recordingIsAlreadyActive94a9",
                                                 "Recording is already active."};
// A selected path is not enough; its movement has to be "replay", since a point path has no place
// for a recording.
inline constexpr EditorText kRecordNeedsReplayPathText{
    "editor.error.recordNeedsReplayPath",
    "Select a Replay path with .path <id> <cross|duel> replay first."};
// In Sniper the selected path decides where the recording goes, so an id after "start" is refused.
inline constexpr EditorText kSniperRecordStartUsageText{
    "editor.error.sniperRecordStartUsage",
    "Sniper: select a Replay path, then use .record start without a Bot ID."};
// Without an id the recording makes a new group; with one it goes to that group. The hotkey sends
// plain "record start", so picking a group takes the command.
inline constexpr EditorText kSprayRecordStartUsageText{
    "editor.error.sprayRecordStartUsage",
    "Spray: use .record start for a new Bot group, or .record start <botId> to record a specific "
    "group."};
inline constexpr EditorText kRecordNeedsLivingPlayerText{
    "editor.error.aLivingPlayerIsRequiredd00e", "A living player is required to record movement."};
inline constexpr EditorText kRecordStartedText{
    "editor.chat.recordStarted",
    "[Editor] [lime]Replay recording started.[/] Use the configured Replay key (default "
    "[yellow]Mouse4[/]) or [yellow].record end[/] to end and save it automatically."};
// The recording survives the failure. It is then a pending replay, for which BuildHotkeyWords
// turns the record key into "record save", so the same key retries.
inline constexpr EditorText kRecordAutoSaveFailedText{
    "editor.error.recordAutoSaveFailed",
    "Replay recording ended, but automatic saving failed: {0}. The recording is retained; retry "
    "with .record save or the configured Replay key."};
// A single frame holds no movement; two frames are the least that is accepted.
inline constexpr EditorText kReplayTooShortText{"editor.error.replayIsTooShortRecordea1e",
                                                "Replay is too short; record at least two frames."};
inline constexpr EditorText kNoRecordingText{"editor.error.noReplayRecordingIsActive9b29",
                                             "No replay recording is active."};
// Ending normally trims the idle frames at the end of the recording, and --keep-tail turns that
// off.
inline constexpr EditorText kRecordEndUsageText{
    "editor.error.recordEndUsage",
    "Use .record end to end and save automatically. To keep idle tail frames, use .record end "
    "--keep-tail."};
// Says "no brackets" because usage lines elsewhere show optional flags in square brackets, which
// are not to be typed.
inline constexpr EditorText kRecordSaveUsageText{
    "editor.error.recordSaveUsage",
    "Enter .record save without a name. To keep idle tail frames, enter .record save --keep-tail "
    "(no brackets). The Replay is named and attached automatically."};
inline constexpr EditorText kRecordUsageText{
    "editor.error.recordUsage",
    "Use .record start, then .record end to save automatically. To keep idle tail frames, use "
    ".record end --keep-tail. Use .record save to retry a failed save."};
// The answer when no recording is waiting: after a successful automatic save there is nothing left
// to retry.
inline constexpr EditorText kRecordBeforeSaveText{
    "editor.error.recordBeforeSave",
    "No Replay is awaiting save. End a recording to save and attach it automatically."};
// The recording belongs to the path it was made for, so another selected path is refused instead
// of receiving it.
inline constexpr EditorText kRecordedPathNotSelectedText{
    "editor.error.recordedPathNotSelected",
    "Select the Replay path that was recorded before saving it."};
// Covers a path whose movement was changed after the recording, where kRecordedPathNotSelectedText
// covers a different selection.
inline constexpr EditorText kRecordedPathChangedText{
    "editor.error.recordedPathChanged", "The recorded Sniper path is no longer a Replay path."};
inline constexpr EditorText kRecordNameUnavailableText{"editor.error.recordNameUnavailable",
                                                       "Could not allocate a unique Replay name."};
// The placeholders are out of order on purpose: {0} is the path and {1} the Replay. With "path1"
// and "run7" it reads "Replay run7 saved and attached to path path1."
inline constexpr EditorText kSniperRecordSavedText{
    "editor.chat.sniperRecordSaved",
    "[Editor/Sniper] [lime]Replay {1} saved and attached to path {0}.[/] Use [yellow].save[/] to "
    "update the scene, or [yellow].save <name>[/] to create one."};
// Keeps the argument order of the Sniper reply, owner first and Replay second, although the
// sentence names the Replay first.
inline constexpr EditorText kSprayRecordSavedText{
    "editor.chat.sprayRecordSaved",
    "[Editor/Spray] [lime]Replay {1} saved and attached to Bot group {0}.[/] Use [yellow].save[/] "
    "to update the scene, or [yellow].save <name>[/] to create one."};
// The five minutes are written as words, not passed in, so a changed limit needs a new text in all
// the bundles.
inline constexpr EditorText kRecordLimitText{
    "editor.chat.recordLimit",
    "[Editor] Replay reached the five-minute limit. Saving and attaching it automatically."};
// Here the automatic save could not even be scheduled, whereas kRecordAutoSaveFailedText reports a
// save that ran and failed. The recording is kept in both cases.
inline constexpr EditorText kRecordScheduleFailedText{
    "editor.error.recordAutoSaveScheduleFailed",
    "[Editor] [red]Could not schedule automatic Replay saving. The recording is retained; retry "
    "with .record save or the configured Replay key.[/]"};
// Confirms the reference and not the file, which is why it adds that the file must exist.
inline constexpr EditorText kReplayReferenceText{
    "editor.chat.replayReference",
    "[Editor] [lime]Replay reference recorded.[/] Its file must exist in the selected source."};
// Takes six values in a fixed order: player, targets, bots, paths, boundary, line. The labels are
// part of the text, so a shifted argument would go unnoticed by the reader.
inline constexpr EditorText kStatusText{
    "editor.chat.status",
    "[Editor] player=[lime]{0}[/] targets=[lime]{1}[/] bots=[lime]{2}[/] paths=[lime]{3}[/] "
    "boundary=[lime]{4}[/] line=[lime]{5}[/]"};
inline constexpr EditorText kBotModelStatusText{"editor.chat.botModelStatus",
                                                "[Editor] Scene Bot model: [lime]{0}[/]."};

// Captures and edits.
inline constexpr EditorText kCaptureNeedsLivingText{
    "editor.error.positionCaptureRequiresALivingc1e2",
    "Position capture requires a living player or bot."};
inline constexpr EditorText kPoseOutOfRangeText{
    "editor.error.positionOrViewAngleIs102c",
    "Position or view angle is outside the supported range."};
// Each scene type has its own usage line because .mark accepts different words in each; only
// "player" is common to all three.
inline constexpr EditorText kPrefireMarkUsageText{
    "editor.error.prefireMarkUsage", "Prefire: .mark player or .mark target|targetcrouch."};
// "peekcrouch" is a separate word, so the crouch is stated by the command, as HotkeySprayWords
// does for the crouch key.
inline constexpr EditorText kSprayMarkUsageText{
    "editor.error.sprayMarkUsage", "Spray: .mark player or .mark hide|peek|peekcrouch <botId>."};
inline constexpr EditorText kSniperMarkUsageText{
    "editor.error.sniperMarkUsage", "Sniper: .mark player or .mark point|end|endcrouch <pathId>."};
inline constexpr EditorText kMarkNoSlotText{
    "editor.error.markNoSlot", "Capture your own position; player slots are not supported."};
inline constexpr EditorText kPrefireTargetLimitText{"editor.error.prefireTargetLimitReached55ad",
                                                    "Prefire target limit reached."};
// The shorter form leaves out .mark player, so it suits a hide or peek mark whose group id is the
// problem.
inline constexpr EditorText kMarkSprayIdUsageText{"editor.error.usageMarkHidePeekBotidbea4",
                                                  "Usage: .mark hide|peek|peekcrouch <botId>"};
inline constexpr EditorText kSniperPathMissingText{"editor.error.createTheSniperPathWith0f95",
                                                   "Create the Sniper path with .path <id> first."};
inline constexpr EditorText kSniperReplayPathText{
    "editor.error.sniperReplayPath", "The active Sniper path is a Replay path. Use .record start."};
// An end point closes the path, and --reset is the way to reopen it, because further marks have
// nowhere to go.
inline constexpr EditorText kSniperPointFinishedText{
    "editor.error.sniperPointFinished",
    "Point path is complete. Select it with .path <id> <cross|duel> point --reset to recapture "
    "it."};
// States the order a point path is built in: one start, at most one middle, then the end, so two
// or three points in all.
inline constexpr EditorText kSniperPointOrderText{
    "editor.error.sniperPointOrder",
    "Point path: capture one start, optional middle, then end; create another path after the end."};
inline constexpr EditorText kInsertPrefireOnlyText{"editor.error.insertPrefireOnly",
                                                   "Only Prefire supports .insert."};
// Indexes count from 1, so with four targets the valid range is 1 to 4.
inline constexpr EditorText kPrefireDeleteIndexText{
    "editor.error.prefireDeleteIndex", "Usage: .del <index> (1 through target count)."};
// One more than the count is allowed because it appends: with four targets, 5 puts the new one
// last.
inline constexpr EditorText kPrefireInsertIndexText{
    "editor.error.prefireInsertIndex", "Usage: .insert <index> (1 through target count + 1)."};
// {1} is the count after the insert. Inserting at 2 among four targets gives 2 and 5, and the old
// targets 2 to 4 become 3 to 5.
inline constexpr EditorText kPrefireInsertedText{
    "editor.chat.prefireInserted",
    "[Editor/Prefire] [lime]Inserted target {0}.[/] {1} targets are now numbered from 1."};
// {1} is the count that remains. Deleting target 2 of five gives 2 and 4, and the later targets
// each move down by one.
inline constexpr EditorText kPrefireDeletedText{
    "editor.chat.prefireDeleted",
    "[Editor/Prefire] [lime]Deleted target {0}.[/] {1} targets are now numbered from 1."};
// Asks for a target ID where .del asks for an index. FindTargetNumber maps a stable number to a
// position, so with ids 1 and 3 the ID 3 is the second target.
inline constexpr EditorText kPrefireMoveUsageText{
    "editor.prefire.moveUsage", "Usage: .movetarget <target ID> <up|down> in Prefire."};
// Fits the two ends of the list: the first target cannot go up and the last cannot go down.
inline constexpr EditorText kPrefireMoveUnavailableText{
    "editor.prefire.moveUnavailable", "This Prefire target cannot move in that direction."};
inline constexpr EditorText kSprayMoveUsageText{"editor.spray.moveUsage",
                                                "Usage: .movebot <Bot ID> <up|down> in Spray."};
inline constexpr EditorText kSprayMoveUnavailableText{
    "editor.spray.moveUnavailable", "This Bot group cannot move in that direction."};
inline constexpr EditorText kSprayDeleteIndexText{
    "editor.error.sprayDeleteIndex", "Usage: .del <index> (1 through Spray bot group count)."};
// The values are the index, the group in parentheses and the number left. It warns about undo
// because this group had a Replay; kSprayDeletedText has the same three values and offers .undo.
inline constexpr EditorText kSprayReplayDeletedText{
    "editor.chat.sprayReplayDeleted",
    "[Editor/Spray] [lime]Deleted Replay group {0} ({1}).[/] {2} groups remain. Replay deletion "
    "clears undo history; save the scene with .save."};
inline constexpr EditorText kSprayDeletedText{
    "editor.chat.sprayDeleted",
    "[Editor/Spray] [lime]Deleted group {0} ({1})[/] with its hide and peek. {2} groups remain; "
    "use [yellow].undo[/] to restore it."};
// Sniper deletes by path id, not by index as Prefire and Spray do, and a running recording blocks
// it.
inline constexpr EditorText kSniperDeleteUsageText{
    "editor.error.sniperDeleteUsage",
    "Use .del <pathId> for an existing Sniper path after ending recording."};
inline constexpr EditorText kSniperReplayDeletedText{
    "editor.chat.sniperReplayDeleted",
    "[Editor/Sniper] [lime]Deleted Replay path {0}.[/] Replay deletion clears undo history; save "
    "the scene with .save."};
// A point path lives entirely in the draft, so .undo can bring it back; the Replay variant above
// cannot promise that.
inline constexpr EditorText kSniperPathDeletedText{
    "editor.chat.sniperPathDeleted",
    "[Editor/Sniper] [lime]Deleted Point path {0}.[/] Use .undo to restore it."};
inline constexpr EditorText kPrefireTargetUnavailableText{
    "editor.prefire.targetUnavailable", "This Prefire target is no longer available."};
inline constexpr EditorText kPrefireTeleportRequiresAliveText{
    "editor.prefire.teleportRequiresAlive", "Teleporting requires a living player."};

// Undo.
inline constexpr EditorText kUndoHistoryUnavailableText{"editor.error.undoHistoryUnavailable",
                                                        "Editor undo history could not be saved."};
inline constexpr EditorText kNothingToUndoText{"editor.error.nothingToUndo",
                                               "There is no edit to undo."};
// Undo puts back an earlier draft and does not touch files, so a scene already saved keeps the
// undone edit until the next save.
inline constexpr EditorText kUndoText{
    "editor.chat.undo", "[Editor] [lime]Last draft edit undone.[/] Saved files are unchanged."};

// The replies of a capture.
inline constexpr EditorText kPlayerSpawnRecordedText{
    "editor.chat.playerSpawnRecorded",
    "[Editor] [lime]Player spawn updated.[/] The model marked P shows its position and view "
    "angle."};
inline constexpr EditorText kPrefireTargetAddedText{
    "editor.chat.prefireTargetAdded",
    "[Editor/Prefire] [lime]Target {0} added[/] from your current pose."};
// A general reply without a number, for captures that have no target position to name.
inline constexpr EditorText kPoseRecordedText{
    "editor.chat.poseRecorded",
    "[Editor] [lime]Position and view angle recorded[/] from your current pose."};
// The draft keeps the crouch (a Prefire target ends in ";true") although the preview model stands,
// so the author is sent to .try for the true view.
inline constexpr EditorText kCrouchPreviewStandingText{
    "editor.chat.crouchPreviewStanding",
    "[Editor] [lime]Crouch state saved.[/] The static model preview still appears standing; use "
    "[yellow].try <name>[/] to check the real target."};

// The help lines: those of the scene type, then the common ones (EditorHelpLines).
inline constexpr EditorText kHelpPrefireMarksText{
    "editor.help.prefire.marks",
    "[Editor/Prefire] [yellow].mark player[/] sets player spawn; [yellow][[/] adds a target, "
    "[yellow]Ctrl+[[/] records it crouching."};
inline constexpr EditorText kHelpPrefireOrderText{
    "editor.help.prefire.order",
    "[Editor/Prefire] Target numbers above models show the aim order. [yellow].del <index>[/] "
    "removes one; [yellow].insert <index>[/] captures your current pose before that number."};
// The defaults are typed into the text. They have to match prefireBotCount (5) and
// prefireSpawnRatio (0.6) in DraftState, or the help gives wrong numbers.
inline constexpr EditorText kHelpPrefireSettingsText{
    "editor.help.prefire.settings",
    "[Editor/Prefire] Defaults: [lime]5 Bots[/], [lime]0.6 spawn ratio[/]. Change them with "
    "[yellow].prefire bots <0-64>[/] and [yellow].prefire ratio <0-1>[/]. At least one target is "
    "required."};
// Names "[" and "]" as fixed keys, the two for which FormatHotkeyKeyName has a crouch form. It
// does not read the player's assignment.
inline constexpr EditorText kHelpSprayMarksText{
    "editor.help.spray.marks",
    "[Editor/Spray] [yellow][[/] captures a standing hide; [yellow]][/] captures peek, "
    "[yellow]Ctrl+][/] captures a crouching peek. At least two bots are required."};
inline constexpr EditorText kHelpSprayRelationshipText{
    "editor.help.spray.relationship",
    "[Editor/Spray] [lightblue]A floor arrow links each hide point to its peek point.[/] Preview "
    "models do not block movement."};
// The promise of .undo holds for groups with poses; deleting a Replay group clears the history
// instead (kSprayReplayDeletedText).
inline constexpr EditorText kHelpSprayDeleteText{
    "editor.help.spray.delete",
    "[Editor/Spray] Model numbers identify groups. [yellow].del <index>[/] removes the whole "
    "group; [yellow].undo[/] restores it."};
// Calls Mouse4 the default because the key can be reassigned, and gives the command for replacing
// a group, which the key cannot do.
inline constexpr EditorText kHelpSprayReplayText{
    "editor.help.spray.replay",
    "[Editor/Spray] The configured key (default [yellow]Mouse4[/]) toggles Replay recording. "
    "Ending cleans the tail, saves, names it and adds the next Bot group automatically. To replace "
    "a group, use [yellow].record start <botId>[/]."};
inline constexpr EditorText kHelpSniperMarksText{
    "editor.help.sniper.marks",
    "[Editor/Sniper] [yellow].path <id> <cross|duel> <point|replay> [--trace] [--reset][/] selects "
    "a path. Point: [yellow][[/] start/middle, [yellow]][/] end ([yellow]Ctrl+][/] crouches)."};
inline constexpr EditorText kHelpSniperReplayText{
    "editor.help.sniper.replay",
    "[Editor/Sniper] Replay path: the configured key (default [yellow]Mouse4[/]) toggles "
    "recording; ending cleans the tail, saves, names and attaches it automatically."};
// --reset has two effects, depending on movement: it reopens a finished point path, or drops the
// reference of a Replay path.
inline constexpr EditorText kHelpSniperResetText{
    "editor.help.sniper.reset",
    "[Editor/Sniper] [yellow]--reset[/] recaptures a completed Point path or clears a Replay "
    "reference. Replay can be recorded again without it."};
inline constexpr EditorText kHelpCommonBotsText{
    "editor.help.common.bots",
    "[Editor] [yellow].t[/]/[yellow].ct[/] sets one Bot model for the scene; [yellow].botmodel "
    "auto[/] clears it. Edit hotkeys or [yellow].place[/] capture the next point; no real Bot is "
    "created."};
// Says outright that current edits are discarded, since kNewSceneText, shown afterwards, speaks of
// the files that are kept.
inline constexpr EditorText kHelpCommonNewSceneText{
    "editor.help.common.newScene",
    "[Editor] [yellow].edit new[/] discards the current edits and starts a blank scene in this "
    "module. Capture the player spawn, then use Save or [yellow].save[/]."};
inline constexpr EditorText kHelpCommonBoundaryText{
    "editor.help.common.boundary",
    "[Editor] Boundary: [yellow].boundstart[/] begins; shoot vertices, [yellow].boundback[/] "
    "undoes, [yellow].boundend[/] finishes, [yellow].boundclear[/] clears."};
inline constexpr EditorText kHelpCommonLineText{
    "editor.help.common.line",
    "[Editor] Guide line: [yellow].linestart[/] begins; shoot points, [yellow].lineback[/] undoes, "
    "[yellow].lineend[/] finishes, [yellow].lineclear[/] clears."};
// Packs the whole save cycle into one line: bare .save and .try work on the current scene, and a
// name picks another.
inline constexpr EditorText kHelpCommonSaveText{
    "editor.help.common.save",
    "[Editor] Save or [yellow].save[/] names new scenes from the captured spawn area and updates "
    "saved scenes. [yellow].save <name>[/] saves a new numbered scene with your chosen name. "
    "[yellow].load <name>[/] opens a scene; [yellow].try[/] tries the current saved scene, "
    "[yellow].try <name>[/] another; [yellow].edit resume[/] returns."};
inline constexpr EditorText kHelpCommonListText{
    "editor.help.common.list",
    "[Editor] [yellow].list[/] shows saved local scene names for this module on the current map."};
inline constexpr EditorText kHelpCommonUndoText{
    "editor.help.common.undo",
    "[Editor] [yellow].undo[/] or the Edit undo hotkey restores the last draft edit; saved files "
    "stay unchanged."};

// Saving drafts.
inline constexpr EditorText kInvalidSavedIdentityText{
    "editor.error.invalidSavedIdentity",
    "The saved scene has invalid authoring metadata. Reload it before saving."};
// The limit is counted per map and written as a number, so the text has to follow if it changes.
inline constexpr EditorText kSceneLimitText{"editor.error.sceneLimit",
                                            "This map already has 256 local scenes."};
inline constexpr EditorText kInvalidDraftText{
    "editor.error.invalidDraft",
    "Local draft {0} has invalid authoring metadata or a mismatched filename."};
// The number is added to the base name, so a long base can leave no room for it; hence the advice
// to shorten it.
inline constexpr EditorText kSceneNumberLimitText{
    "editor.error.sceneNumberLimit",
    "No scene number fits this name. Use a shorter or different base name."};
// {0} names the Replay and {1} the reason; no full stop follows because the reason ends the
// sentence.
inline constexpr EditorText kReplayUnavailableText{
    "editor.error.replayUnavailable", "Referenced local Replay {0} is unavailable: {1}"};
inline constexpr EditorText kReplayMapMismatchText{
    "editor.error.replayMapMismatch",
    "The recorded Replay belongs to a different map. Record it again here."};
// The file could be found but its content was refused, whereas kReplayUnavailableText is about a
// file that is unavailable.
inline constexpr EditorText kReplayInvalidText{"editor.error.replayInvalid",
                                               "Referenced local Replay {0} is invalid: {1}"};

// Scene files: the draft writer's checks.
inline constexpr EditorText kSceneNeedsSafeNameText{
    "editor.error.sceneNeedsASafeNamecaf9",
    "Scene needs a safe name and .mark player before saving."};
inline constexpr EditorText kPrefireNeedsTargetText{
    "editor.error.prefireSceneNeedsAtLeasteadd", "Prefire scene needs at least one .mark target."};
// Stricter than the check while editing: SprayGroupLimitAllows only caps a limited dataset, so two
// groups of three can be drafted but do not pass here.
inline constexpr EditorText kSprayExactCountText{
    "editor.spray.exactCount", "This dataset requires exactly {0} Bot groups (in A/B/C order)."};
// A lower bound without an upper one, which suits "transfer", the dataset that has no group limit.
inline constexpr EditorText kSprayNeedsTwoBotsText{"editor.error.spraySceneNeedsAtLeast8cc2",
                                                   "Spray scene needs at least two bots."};
// SprayGroupsComplete lets a replay stand in for both poses and lets a static dataset go without
// hides, so the sentence fits groups outside those two cases.
inline constexpr EditorText kSprayBotNeedsPosesText{
    "editor.error.eachSprayBotNeedsBoth04a3", "Each Spray bot needs both hide and peek poses."};
inline constexpr EditorText kSniperNeedsPathText{"editor.error.sniperSceneNeedsAtLeastde8d",
                                                 "Sniper scene needs at least one .path."};
// Two points are a start and an end; the third is the optional middle between them.
inline constexpr EditorText kSniperPathNeedsPointsText{
    "editor.error.eachSniperPathNeedsTwo436f", "Each Sniper path needs two or three points."};
inline constexpr EditorText kPathReplayMissingText{
    "editor.error.pathReplayMissing",
    "Record a Replay for path {0}, then end recording to save and attach it automatically."};
inline constexpr EditorText kChooseSceneTypeText{"editor.error.chooseAnEditorSceneType127e",
                                                 "Choose an editor scene type first."};
// Geometry capture: the boundary and the guide line.
inline constexpr EditorText kBoundaryUnsupportedText{"editor.error.boundaryUnsupported",
                                                     "This module does not use a player boundary."};
// DraftState has room for a guide line in all scene types, but capture is limited to modules that
// use one (see kGuideLineCapture).
inline constexpr EditorText kGuideLineUnsupportedText{"editor.error.guideLineUnsupported",
                                                      "This module does not use guide lines."};
inline constexpr EditorText kBoundStartedText{
    "editor.chat.boundStarted", "[Editor] Shoot boundary vertices, then [yellow].boundend[/]."};
inline constexpr EditorText kLineStartedText{
    "editor.chat.lineStarted", "[Editor] Shoot guide points, then [yellow].lineend[/]."};
// Boundary and guide line share this refusal, so the text speaks of a point capture and names
// neither.
inline constexpr EditorText kNoPointToRemoveText{"editor.error.noActivePointCaptureHas0ba6",
                                                 "No active point capture has a point to remove."};
inline constexpr EditorText kPointRemovedText{"editor.chat.pointRemoved",
                                              "[Editor] [lime]Latest point removed.[/]"};
inline constexpr EditorText kPointsClearedText{"editor.chat.pointsCleared",
                                               "[Editor] [lime]Point data and preview cleared.[/]"};
inline constexpr EditorText kStartCaptureFirstText{"editor.error.startCaptureBeforeFinishingIt4c7f",
                                                   "Start capture before finishing it."};
// A single point gives no segment to draw, so two are the minimum.
inline constexpr EditorText kGuideLineTooShortText{"editor.error.guideLineRequiresAtLeast2b94",
                                                   "Guide line requires at least two points."};
// {0} is the total stored when the capture finishes, while {0} in kPointCapturedText is the number
// of the point just shot.
inline constexpr EditorText kPointsStoredText{
    "editor.chat.pointsStored", "[Editor] [lime]{0} points[/] stored in the scene draft."};
inline constexpr EditorText kPointCapturedText{"editor.chat.pointCaptured",
                                               "[Editor] [lime]Point {0} captured.[/]"};
inline constexpr EditorText kPointCaptureFailedText{"editor.error.pointCapture",
                                                    "[Editor] [red]Point capture failed.[/]"};
// Joins two causes, a bad point and a full list, so the author cannot tell from it which one
// applied.
inline constexpr EditorText kPointRejectedText{
    "editor.error.pointRejected", "[Editor] [red]Point rejected or point limit reached.[/]"};
inline constexpr EditorText kBoundaryPreviewUnavailableText{
    "editor.error.boundaryPreviewServiceIsUnavailabled895",
    "Boundary preview service is unavailable."};

// Listing, loading, trying and deleting local scenes.
inline constexpr EditorText kListEmptyText{
    "editor.chat.listEmpty", "[Editor] No local scenes are saved for this module on this map."};
// {0} is the whole content here; it is still a row so that a bundle can alter the prefix and the
// colour.
inline constexpr EditorText kListNamesText{"editor.chat.listNames", "[Editor] [lime]{0}[/]"};
// The load is refused instead of dropping the fields, since a later save would then write the
// scene without them.
inline constexpr EditorText kLoadUnsupportedText{
    "editor.error.loadUnsupported", "This local scene contains fields the editor cannot preserve."};
inline constexpr EditorText kLoadMismatchText{
    "editor.error.loadMismatch", "The local scene does not match this map, type, or filename."};
inline constexpr EditorText kTryUsageText{
    "editor.error.tryUsage",
    "Use .try for the current saved scene, or .try <name> for another saved scene."};
// Applies to a draft with no saved copy (empty savedFileName), because a bare .try runs the saved
// scene and not the draft.
inline constexpr EditorText kMenuSaveFirstText{
    "editor.menu.saveFirst", "Save this scene with the Save button or .save first."};
inline constexpr EditorText kTrainingSwitchUnavailableText{
    "editor.error.trainingModuleSwitchIsUnavailablece8c", "Training module switch is unavailable."};
// A draft is deleted from an opened list, so the author has seen the entry that is about to go.
inline constexpr EditorText kDeleteDraftUnavailableText{
    "editor.menu.deleteDraftUnavailable", "Open the local draft list before deleting a draft."};
inline constexpr EditorText kFinishBeforeDeleteText{
    "editor.menu.finishBeforeDelete", "Finish recording or capture before deleting a local draft."};
inline constexpr EditorText kSelectDraftText{"editor.menu.selectDraft",
                                             "Select a local draft first."};
inline constexpr EditorText kLibraryUnavailableText{
    "editor.library.unavailable",
    "The scene library is unavailable. Finish capture and use the development app."};
// The escapes are the UTF-8 bytes of one ellipsis character. Keep them at the end of the literal:
// a hex escape takes in all hex digits that follow, so a letter a to f placed straight after would
// change the last one.
inline constexpr EditorText kLibraryWorkingText{"editor.library.working",
                                                "Processing the selected scene\xE2\x80\xA6"};
// A timeout does not show whether the request took effect, hence the advice to look before
// repeating it.
inline constexpr EditorText kLibraryTimeoutText{
    "editor.library.timeout",
    "The scene library request timed out. Check the App log and refresh before retrying."};
inline constexpr EditorText kDeleteDraftFailedText{
    "editor.menu.deleteDraftFailed",
    "Could not delete this local draft. Refresh the list and try again."};
// The quotes are escaped and part of the text, so the name is passed in without quotes.
inline constexpr EditorText kDraftDeletedText{"editor.menu.draftDeleted",
                                              "Deleted local draft \"{0}\"."};

// The HUD's clicks.
inline constexpr EditorText kMenuActionFailedText{
    "editor.menu.actionFailed", "The editor action failed. Check the Native log."};
inline constexpr EditorText kProjectToolsUnavailableText{
    "editor.library.projectToolsUnavailable",
    "Project data tools are available only in the development app. Local editing and trying are "
    "available here."};

// Deleting the Replay files no draft names any more.
inline constexpr EditorText kReplayCleanupFailedText{
    "editor.chat.replayCleanupFailed",
    "[Editor] [yellow]Replay cleanup is pending: {0}. Files were kept; .save retries cleanup.[/]"};
// A Replay stays while a live or saved draft names it, so this reports an expected outcome and not
// a failure.
inline constexpr EditorText kReplayCleanupReferencedText{
    "editor.chat.replayCleanupReferenced",
    "[Editor] Replay {0} is still referenced by a live or saved draft and was kept. Cleanup runs "
    "again after .save."};
inline constexpr EditorText kReplayFileDeletedText{
    "editor.chat.replayFileDeleted", "[Editor] [lime]Removed unreferenced local Replay {0}.[/]"};
// Unlike kReplayCleanupFailedText it has no reason to show; both say that files were kept and that
// .save tries again.
inline constexpr EditorText kReplayCleanupUnexpectedText{
    "editor.error.replayCleanupUnexpected",
    "[Editor] [yellow]Replay cleanup could not complete. Remaining files were kept; .save retries "
    "cleanup.[/]"};
inline constexpr EditorText kReplayCleanupQueueText{
    "editor.error.replayCleanupQueue", "Replay cleanup could not be queued; the object was kept."};

// The scene library's answers.
inline constexpr EditorText kLibraryInvalidResponseText{
    "editor.library.invalidResponse",
    "The scene library returned an invalid response. Check the App log."};
inline constexpr EditorText kLibraryExtractedText{
    "editor.library.extracted",
    "The selected official scene is ready as a local draft. Saving edits changes only the draft."};
// Synchronized data is not in use yet: the plugin has to be rebuilt and reloaded first, so the
// text adds that step.
inline constexpr EditorText kLibraryUpdatedText{
    "editor.library.updated",
    "Project data is synchronized. Rebuild and reload the plugin to use it in official training."};
// Takes three counts: added, updated, unchanged. The middle dots are typed directly and not as
// escapes, so the file's encoding matters for this literal.
inline constexpr EditorText kLibrarySyncCountsText{"editor.library.syncCounts",
                                                   "Added: {0} · Updated: {1} · Unchanged: {2}"};
inline constexpr EditorText kLibraryRemovedReplaysText{"editor.library.removedReplays",
                                                       "Deleted unused Replay files: {0}"};
// This row and the next three share their English sentence but not their key, so a bundle can word
// each kind of error differently while {0} carries the detail.
inline constexpr EditorText kLibraryErrorConflictText{
    "editor.library.error.conflict", "The scene library operation could not be completed: {0}"};
inline constexpr EditorText kLibraryErrorBusyText{
    "editor.library.error.busy", "The scene library operation could not be completed: {0}"};
inline constexpr EditorText kLibraryErrorUnavailableText{
    "editor.library.error.unavailable", "The scene library operation could not be completed: {0}"};
inline constexpr EditorText kLibraryErrorInvalidText{
    "editor.library.error.invalid", "The scene library operation could not be completed: {0}"};

}  // namespace vorelix::dev
