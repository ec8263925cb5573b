// The menu's capture tab and scene sections: the captured items as list rows, the scene settings
// buttons (group 0) and the capture buttons (group 1) of each scene type, the shortcut rows, the
// hint and its name, origin and dataset lines, and the sections every render pushes (scene
// settings, geometry tools with their four bindings, bot model, settings, keyboard capture).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {
namespace {

// The pane's hint, rows and shortcut rows.
constexpr EditorText kCaptureTabSpawnText{"editor.menu.spawn", "Player spawn"};
constexpr EditorText kCaptureTabMissingText{"editor.menu.missing", "Missing"};
constexpr EditorText kCaptureTabReadyText{"editor.menu.ready", "Ready"};
constexpr EditorText kCaptureTabIncompleteText{"editor.menu.incomplete", "Incomplete"};
constexpr EditorText kCaptureTabSelectedText{"editor.menu.selected", "Selected"};
constexpr EditorText kCaptureTabMarkPlayerText{"editor.menu.markPlayer", "Record player spawn"};
// {0} is filled with the draft's suggested name in CaptureNameLines. A translation must keep the
// placeholder.
constexpr EditorText kCaptureTabAutoNameText{
    "editor.menu.autoNameHint", "Default name: {0}; duplicate names are numbered automatically."};
constexpr EditorText kCaptureTabOriginText{"editor.menu.origin", "Official source"};

// A replay that ended but was not saved.
constexpr EditorText kCaptureTabSaveReplayText{"editor.menu.saveReplay", "Retry saving Replay"};
constexpr EditorText kCaptureTabKeepTailText{"editor.menu.keepTail", "Save Replay with idle tail"};
constexpr EditorText kCaptureTabSelectRecordedText{
    "editor.menu.selectRecorded", "Select the path that owns the captured Replay before saving."};

// The Spray dataset line.
constexpr EditorText kCaptureTabSpraySharedText{
    "editor.spray.shared",
    "Lv.1/Lv.2 share this scene: record A/B/C in order. Lv.1 uses A/B; Lv.2 adds C after A or B "
    "dies."};
constexpr EditorText kCaptureTabSprayNormalText{
    "editor.spray.normalHint",
    "Record three Peek targets: A/B close without overlap, C a few body widths away. No Hide or "
    "Replay."};
constexpr EditorText kCaptureTabSprayAdvancedText{
    "editor.spray.advancedHint",
    "Record A/B/C: A/B are close together at medium range and start together; distant C starts "
    "when either dies."};
// The bytes E2 80 93 are an en dash in UTF-8. The literal is split after them because a
// hexadecimal escape takes every hexadecimal digit that follows: joined, "\x93" and "3" would be
// read as one escape, \x933.
constexpr EditorText kCaptureTabSprayExpertText{
    "editor.spray.expertHint",
    "Record A/B/C: all at long range. A/B nearly overlap and start together; C is 2\xE2\x80\x93"
    "3 body widths away and starts when either dies."};

// Prefire.
constexpr EditorText kCaptureTabCrouchText{"editor.menu.crouch", "Crouching"};
constexpr EditorText kCaptureTabStandText{"editor.menu.stand", "Standing"};
constexpr EditorText kCaptureTabBotsText{"editor.menu.bots", "Bot count"};
constexpr EditorText kCaptureTabRatioText{"editor.menu.ratio", "Spawn ratio"};
constexpr EditorText kCaptureTabLimitText{"editor.menu.limitReached",
                                          "This setting is already at its limit."};
// E2 88 92 is the UTF-8 minus sign. The "1" stands in a literal of its own so that it is not taken
// into the escape before it; the ratio label below is split for the same reason.
constexpr EditorText kCaptureTabBotsLessText{"editor.menu.botsLess",
                                             "Bots \xE2\x88\x92"
                                             "1"};
constexpr EditorText kCaptureTabBotsMoreText{"editor.menu.botsMore", "Bots +1"};
constexpr EditorText kCaptureTabRatioLessText{"editor.menu.ratioLess",
                                              "Ratio \xE2\x88\x92"
                                              "0.1"};
constexpr EditorText kCaptureTabRatioMoreText{"editor.menu.ratioMore", "Ratio +0.1"};
constexpr EditorText kCaptureTabAddTargetText{"editor.menu.addTarget", "Add standing target"};
constexpr EditorText kCaptureTabAddCrouchTargetText{"editor.menu.addCrouchTarget",
                                                    "Add crouching target"};

// Spray.
constexpr EditorText kCaptureTabPointMovementText{"editor.menu.pointMovement", "Point"};
constexpr EditorText kCaptureTabCaptureHideText{"editor.menu.captureHide", "Add Bot / record Hide"};
constexpr EditorText kCaptureTabCapturePeekText{"editor.menu.capturePeek", "Record Peek"};
constexpr EditorText kCaptureTabRecordNewText{"editor.menu.recordNew", "Record a new Replay group"};
constexpr EditorText kCaptureTabAddStaticText{"editor.spray.addStatic",
                                              "Add static target at current position"};
constexpr EditorText kCaptureTabNextPointText{"editor.menu.nextPoint", "Capture next Hide / Peek"};
constexpr EditorText kCaptureTabHideText{"editor.menu.hide", "Recapture selected Hide"};
constexpr EditorText kCaptureTabPeekText{"editor.menu.peek", "Recapture selected Peek"};
constexpr EditorText kCaptureTabPeekCrouchText{"editor.menu.peekCrouch",
                                               "Recapture crouching Peek"};
constexpr EditorText kCaptureTabRecordSelectedText{"editor.menu.recordSelected",
                                                   "Record selected group Replay"};

// Sniper.
constexpr EditorText kCaptureTabCrossText{"editor.menu.cross", "Cross"};
constexpr EditorText kCaptureTabDuelText{"editor.menu.duel", "Duel"};
constexpr EditorText kCaptureTabConfigHelpText{
    "editor.menu.configHelp",
    "Use these settings for a new path, or apply changes to the "
    "selected path."};
constexpr EditorText kCaptureTabTraceText{"editor.menu.trace", "Trace"};
constexpr EditorText kCaptureTabOnText{"editor.menu.on", "On"};
constexpr EditorText kCaptureTabOffText{"editor.menu.off", "Off"};
constexpr EditorText kCaptureTabTraceDuelText{"editor.menu.traceDuel",
                                              "Trace is available only in duel mode."};
constexpr EditorText kCaptureTabCreatePathText{"editor.menu.createPathNamed",
                                               "Create and activate {0}"};
constexpr EditorText kCaptureTabApplyPathText{"editor.menu.applyPathNamed",
                                              "Apply settings to {0}"};
constexpr EditorText kCaptureTabPointText{"editor.menu.point", "Record start / middle"};
constexpr EditorText kCaptureTabEndText{"editor.menu.end", "Record end"};
constexpr EditorText kCaptureTabEndCrouchText{"editor.menu.endCrouch", "Record crouching end"};
constexpr EditorText kCaptureTabResetPointText{"editor.menu.resetPoint",
                                               "Clear and recapture Point path"};
constexpr EditorText kCaptureTabRecordPathText{"editor.menu.recordPath",
                                               "Record selected Replay path"};
constexpr EditorText kCaptureTabCreateFirstText{
    "editor.menu.createBeforeCapture",
    "Create or select a path above before capturing or recording."};

// The scene sections.
constexpr EditorText kCaptureTabSceneConfigText{"editor.menu.sceneConfig", "Scene settings"};
constexpr EditorText kCaptureTabBoundaryText{"editor.menu.boundary", "Boundary"};
constexpr EditorText kCaptureTabLineText{"editor.menu.line", "Guide line"};
constexpr EditorText kCaptureTabHideToolsText{"editor.menu.hideGeometryTools", "Hide tools"};
constexpr EditorText kCaptureTabEditBoundaryText{"editor.menu.editBoundary", "Edit boundary"};
constexpr EditorText kCaptureTabEditLineText{"editor.menu.editGuideLine", "Edit guide line"};
// {0} takes the name of the undo key, or ".undo" when no key name is available.
constexpr EditorText kCaptureTabGeometryHelpText{
    "editor.menu.geometryHelp",
    "Start capture, return to aim and shoot points. Use {0} to undo the latest point. Opening the "
    "menu pauses capture."};
constexpr EditorText kCaptureTabBoundaryStartText{"editor.menu.boundaryStart", "Start boundary"};
constexpr EditorText kCaptureTabBoundaryBackText{"editor.menu.boundaryBack",
                                                 "Undo boundary vertex"};
constexpr EditorText kCaptureTabBoundaryEndText{"editor.menu.boundaryEnd", "Finish boundary"};
constexpr EditorText kCaptureTabBoundaryClearText{"editor.menu.boundaryClear", "Clear boundary"};
constexpr EditorText kCaptureTabLineStartText{"editor.menu.lineStart", "Start guide line"};
constexpr EditorText kCaptureTabLineBackText{"editor.menu.lineBack", "Undo guide point"};
constexpr EditorText kCaptureTabLineEndText{"editor.menu.lineEnd", "Finish guide line"};
constexpr EditorText kCaptureTabLineClearText{"editor.menu.lineClear", "Clear guide line"};
constexpr EditorText kCaptureTabInProgressText{
    "editor.menu.captureInProgress",
    "Finish or clear the current geometry capture before restarting."};
constexpr EditorText kCaptureTabNoVertexText{"editor.menu.noVertex", "No temporary point to undo."};
constexpr EditorText kCaptureTabBoundaryNeedsText{"editor.menu.boundaryNeeds3",
                                                  "Capture at least three boundary vertices."};
constexpr EditorText kCaptureTabLineNeedsText{"editor.menu.lineNeeds2",
                                              "Capture at least two guide points."};
constexpr EditorText kCaptureTabModelText{"editor.menu.model", "Bot model"};
constexpr EditorText kCaptureTabAutoModelText{"editor.menu.autoModelChoice", "Auto"};
constexpr EditorText kCaptureTabPathConfigText{"editor.menu.pathConfig", "Path settings"};
constexpr EditorText kCaptureTabTrainingConfigText{"editor.menu.trainingConfig",
                                                   "Training settings"};
constexpr EditorText kCaptureTabModeText{"editor.menu.mode", "Mode"};
constexpr EditorText kCaptureTabMovementText{"editor.menu.movement", "Movement"};
constexpr EditorText kCaptureTabQuickCaptureText{"editor.menu.quickCapture", "Keyboard capture"};
constexpr EditorText kCaptureTabWithKeysText{
    "editor.menu.captureWithKeys",
    "Return to aim to use these shortcuts. Mouse controls are optional."};
constexpr EditorText kCaptureTabHideMouseText{"editor.menu.hideMouseTools", "Hide mouse controls"};
constexpr EditorText kCaptureTabShowMouseText{"editor.menu.showMouseTools", "Show mouse controls"};

// The word shown for a replay movement is the same in every language.
constexpr std::string_view kCaptureTabReplayWord = "Replay";
// A prefire target is stored as text, and this ending marks it as crouching; any other ending is
// shown as standing.
constexpr std::string_view kCaptureTabCrouchSuffix = ";true";
// Spray rows 0 to 2 are labelled A, B and C, the names the dataset hints use. Later rows get
// numbers.
constexpr std::size_t kCaptureTabLetteredGroups = 3;
constexpr std::uint32_t kCaptureTabBotLimit = 64;
// The ratio is stepped in millionths as an integer: 100000 is 0.1 and 1000000 is 1.0. Repeated
// steps then gather no floating-point error.
constexpr std::int64_t kCaptureTabRatioStep = 100000;
constexpr std::int64_t kCaptureTabRatioMax = 1000000;

// The view's key lookup may be unset; the result is then empty and the caller has to supply a text
// of its own.
std::string CaptureTabKeyName(const EditorMenuView& view, std::string_view binding) {
    return view.keyName ? view.keyName(binding, false) : std::string();
}

// Fills the Prefire part of the pane: one row per target, the line with bot count and ratio, the
// four step buttons in group 0 and the capture buttons in group 1. Each step button carries the
// finished new value and not a difference, so it is right only for the draft this frame was built
// from.
void BuildCapturePrefire(const EditorMenuView& view, const DraftState& draft, EditorMenuPane& pane,
                         EditorActionGroup& group, EditorMenuFrame& frame) {
    for (std::size_t i = 0; i < draft.prefireTargets.size(); ++i) {
        const std::string& target = draft.prefireTargets[i];
        const bool crouching = target.ends_with(kCaptureTabCrouchSuffix);
        // `prefireTargetIds` runs parallel to the targets. The row's key is the id, while its text
        // shows the position from 1. A target beyond the end of the ids gets an empty key.
        std::string key =
            i < view.prefireTargetIds.size() ? std::to_string(view.prefireTargetIds[i]) : "";
        pane.rows.push_back({std::move(key), std::to_string(i + 1) + std::string(kMenuSeparator) +
                                                 MenuText(view, crouching ? kCaptureTabCrouchText
                                                                          : kCaptureTabStandText)});
    }

    const std::uint32_t count = draft.prefireBotCount;
    const double ratio = static_cast<double>(draft.prefireSpawnRatio);
    // Rounded, not cut off: a float ratio of 0.35 is slightly less than 0.35, so times 100 it is
    // just under 35 and truncation would show 34%.
    const long percent = std::lround(ratio * 100.0);
    // The same rounding restores the exact step. A float 0.7 gives about 699999.99, which becomes
    // 700000, and the lower button then offers exactly 600000.
    const std::int64_t micro = std::lround(ratio * static_cast<double>(kCaptureTabRatioMax));
    frame.SetText("ConfigHint", MenuText(view, kCaptureTabBotsText) + ": " + std::to_string(count) +
                                    std::string(kMenuSeparator) +
                                    MenuText(view, kCaptureTabRatioText) + ": " +
                                    std::to_string(percent) + "%");

    const std::string limit = MenuText(view, kCaptureTabLimitText);
    // The bounds also hold the arguments in range should the ratio ever leave 0..1.
    const auto ratioArgument = [](std::int64_t value) {
        // The clamp also makes the narrowing cast exact, since 1000000 fits easily in 32 bits.
        return FormatMicroUnits(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kCaptureTabRatioMax)));
    };
    group.SetGroup(0);
    // The count is unsigned, so 0 - 1 would wrap to 4294967295; the test keeps the argument at 0.
    // The button is still added at the limit, with the limit text as its reason.
    group.AddAction(MenuText(view, kCaptureTabBotsLessText), EditorActionKind::kPrefire,
                    {"bots", std::to_string(count == 0 ? 0 : count - 1)}, {},
                    count == 0 ? limit : std::string());
    // From 63 the argument is 64 and the button is free. At 64 the argument stays 64 and the limit
    // text is given.
    group.AddAction(MenuText(view, kCaptureTabBotsMoreText), EditorActionKind::kPrefire,
                    {"bots", std::to_string(std::min(kCaptureTabBotLimit, count + 1))}, {},
                    count >= kCaptureTabBotLimit ? limit : std::string());
    // A ratio between two steps still moves: 50000 less 100000 is clamped to 0, and no reason is
    // given because the ratio was above 0.
    group.AddAction(MenuText(view, kCaptureTabRatioLessText), EditorActionKind::kPrefire,
                    {"ratio", ratioArgument(micro - kCaptureTabRatioStep)}, {},
                    micro <= 0 ? limit : std::string());
    // Mirrors the button above: 950000 plus 100000 is clamped to 1000000, and the reason appears
    // once the ratio has reached that value.
    group.AddAction(MenuText(view, kCaptureTabRatioMoreText), EditorActionKind::kPrefire,
                    {"ratio", ratioArgument(micro + kCaptureTabRatioStep)}, {},
                    micro >= kCaptureTabRatioMax ? limit : std::string());

    // Both rows name the same key binding; the crouching one is told apart by the extra flag. The
    // buttons in group 1 instead use two different mark words.
    pane.shortcuts.Add(MenuText(view, kCaptureTabAddTargetText), "prefireTargetKey");
    pane.shortcuts.Add(MenuText(view, kCaptureTabAddCrouchTargetText), "prefireTargetKey", true);

    group.SetGroup(1);
    group.AddAction(MenuText(view, kCaptureTabMarkPlayerText), EditorActionKind::kMark, {"player"});
    group.AddAction(MenuText(view, kCaptureTabAddTargetText), EditorActionKind::kMark, {"target"});
    group.AddAction(MenuText(view, kCaptureTabAddCrouchTargetText), EditorActionKind::kMark,
                    {"targetcrouch"});
}

// Lists the Spray bots and offers the shortcuts and buttons that fit the dataset. In static mode a
// bot has a Peek point alone, so everything about Hide and Replay is left out. No group 0 buttons
// or settings line are added, which is why the frame is not passed in.
void BuildCaptureSpray(const EditorMenuView& view, const DraftState& draft, EditorMenuPane& pane,
                       EditorActionGroup& group) {
    const bool staticPeek = IsDraftSprayStaticMode(draft);
    const bool numbered = DraftSprayDatasetName(draft) == "transfer";
    for (std::size_t i = 0; i < draft.sprayBots.size(); ++i) {
        const DraftSprayBot& bot = draft.sprayBots[i];
        const bool moved = !bot.replay.empty();
        // A replay makes a bot ready by itself. Without one it needs a Peek position and, outside
        // static mode, a Hide position too. A bot with just a Peek is thus ready in static mode
        // and incomplete in the others.
        const bool incomplete =
            !moved && (bot.peekPosition.empty() || (!staticPeek && bot.hidePosition.empty()));
        // The letters stop after C, so the fourth bot is "4". In the "transfer" dataset the first
        // bot is already "1". The index test also keeps 'A' + i within the three letters.
        std::string text = numbered || i >= kCaptureTabLetteredGroups
                               ? std::to_string(i + 1)
                               : std::string(1, static_cast<char>('A' + i));
        text += kMenuSeparator;
        text += bot.id;
        text += kMenuSeparator;
        text += moved ? std::string(kCaptureTabReplayWord)
                      : MenuText(view, kCaptureTabPointMovementText);
        text += kMenuSeparator;
        text += MenuText(view, incomplete ? kCaptureTabIncompleteText : kCaptureTabReadyText);
        // The bot's id is both the row's key and part of its text, so the number or letter is
        // display only and may change when bots are removed.
        pane.rows.push_back({bot.id, std::move(text)});
    }

    if (!staticPeek) {
        pane.shortcuts.Add(MenuText(view, kCaptureTabCaptureHideText), "sprayHideKey");
    }
    pane.shortcuts.Add(MenuText(view, kCaptureTabCapturePeekText), "sprayPeekKey");
    if (!staticPeek) {
        // Spray recording is bound to the same key as Sniper recording, whatever the binding's
        // name says; renaming it affects both scene types.
        pane.shortcuts.Add(MenuText(view, kCaptureTabRecordNewText), "sniperRecordKey");
    }

    const std::string selection(view.selection);
    group.SetGroup(1);
    group.AddAction(MenuText(view, kCaptureTabMarkPlayerText), EditorActionKind::kMark, {"player"});
    // One button with two labels: in static mode it adds a target, otherwise it captures the next
    // point of a Hide and Peek pair. The action is the same and takes no arguments.
    group.AddAction(
        MenuText(view, staticPeek ? kCaptureTabAddStaticText : kCaptureTabNextPointText),
        EditorActionKind::kPlace, {});
    // The recapture buttons carry the selected id as their second argument, so without a selection
    // they are not added at all.
    if (!selection.empty()) {
        if (!staticPeek) {
            group.AddAction(MenuText(view, kCaptureTabHideText), EditorActionKind::kMark,
                            {"hide", selection});
        }
        group.AddAction(MenuText(view, kCaptureTabPeekText), EditorActionKind::kMark,
                        {"peek", selection});
        group.AddAction(MenuText(view, kCaptureTabPeekCrouchText), EditorActionKind::kMark,
                        {"peekcrouch", selection});
    }
    // While a finished replay waits to be saved, the record buttons are left out;
    // BuildCapturePendingReplay adds the save buttons to the same group afterwards.
    if (!staticPeek && !view.pendingReplay) {
        group.AddAction(MenuText(view, kCaptureTabRecordNewText), EditorActionKind::kRecord,
                        {"start"});
        // "start" alone records a new group, and "start" with an id records the replay of the
        // selected one.
        if (!selection.empty()) {
            group.AddAction(MenuText(view, kCaptureTabRecordSelectedText),
                            EditorActionKind::kRecord, {"start", selection});
        }
    }
}

// Lists the Sniper paths and builds two sets of buttons: group 0 edits the defaults for new paths
// and can create a path or apply them to the selected one, and group 1 captures for the selected
// path. What group 1 offers follows the movement stored in that path, not the default movement
// chosen in group 0.
void BuildCaptureSniper(const EditorMenuView& view, const DraftState& draft, EditorMenuPane& pane,
                        EditorActionGroup& group, EditorMenuFrame& frame) {
    for (const DraftSniperPath& path : draft.sniperPaths) {
        std::string text = path.id;
        text += kMenuSeparator;
        // Only "cross" is tested, so any other mode is shown as a duel. In the same way, a
        // movement other than "points" is shown as a replay.
        text += MenuText(view, path.mode == "cross" ? kCaptureTabCrossText : kCaptureTabDuelText);
        text += kMenuSeparator;
        text += path.movement == "points" ? MenuText(view, kCaptureTabPointMovementText)
                                          : std::string(kCaptureTabReplayWord);
        text += kMenuSeparator;
        // Either a captured end or a replay makes the path ready; the movement is not looked at,
        // so a path keeps its mark when its movement says otherwise.
        text +=
            MenuText(view, path.endCaptured || !path.replay.empty() ? kCaptureTabReadyText
                                                                    : kCaptureTabIncompleteText);
        pane.rows.push_back({path.id, std::move(text)});
    }

    const std::string selection(view.selection);
    // Null when the selection names no path of this draft. The code below tests this pointer and
    // not the text, so an id that is no longer in the draft counts as no selection.
    const DraftSniperPath* selected = FindDraftPath(draft, selection);
    frame.SetText("ConfigHint", MenuText(view, kCaptureTabConfigHelpText));

    const bool duel = view.defaultPathMode == "duel";
    group.SetGroup(0);
    group.AddBinding(MenuText(view, kCaptureTabCrossText), MenuBindingType::kPathMode, "cross");
    group.AddBinding(MenuText(view, kCaptureTabDuelText), MenuBindingType::kPathMode, "duel");
    group.AddBinding(MenuText(view, kCaptureTabPointMovementText), MenuBindingType::kPathMovement,
                     "point");
    group.AddBinding(std::string(kCaptureTabReplayWord), MenuBindingType::kPathMovement, "replay");
    // The toggle stays visible in cross mode and shows its current state, with the reason why it
    // cannot be used.
    group.AddBinding(
        MenuText(view, kCaptureTabTraceText) + ": " +
            MenuText(view, view.defaultPathTrace ? kCaptureTabOnText : kCaptureTabOffText),
        MenuBindingType::kTraceToggle, {},
        duel ? std::string() : MenuText(view, kCaptureTabTraceDuelText));
    group.AddBinding(MenuFormat(view, kCaptureTabCreatePathText, {view.nextFreePathId}),
                     MenuBindingType::kCreatePath);
    if (selected != nullptr) {
        // The menu's word is "point" but the draft stores "points". Without this translation an
        // unchanged point path would look changed, and the apply button would be offered every
        // time.
        const std::string_view movement = view.defaultPathMovement == "point" ? "points" : "replay";
        const bool movementChange = selected->movement != movement;
        // Offered only when at least one of movement, mode and trace differs. A path already equal
        // to the defaults gets no apply button.
        if (movementChange || selected->mode != view.defaultPathMode ||
            selected->trace != view.defaultPathTrace) {
            // The last argument marks a change of movement, which sets it apart from a mere change
            // of mode or trace.
            group.AddBinding(MenuFormat(view, kCaptureTabApplyPathText, {selection}),
                             MenuBindingType::kApplyPath, selection, {}, movementChange);
        }
    }

    group.SetGroup(1);
    group.AddAction(MenuText(view, kCaptureTabMarkPlayerText), EditorActionKind::kMark, {"player"});
    if (selected == nullptr) {
        // PushSceneSections shows this note in place of the general shortcut hint. The player
        // spawn can still be recorded without a path.
        pane.captureNote = MenuText(view, kCaptureTabCreateFirstText);
    } else if (selected->movement == "points") {
        pane.shortcuts.Add(MenuText(view, kCaptureTabPointText), "sniperPointKey");
        pane.shortcuts.Add(MenuText(view, kCaptureTabEndText), "sniperEndKey");
        // The same key as the standing end, told apart by the extra flag, as with the crouching
        // Prefire target.
        pane.shortcuts.Add(MenuText(view, kCaptureTabEndCrouchText), "sniperEndKey", true);
        group.AddAction(MenuText(view, kCaptureTabPointText), EditorActionKind::kMark,
                        {"point", selection});
        group.AddAction(MenuText(view, kCaptureTabEndText), EditorActionKind::kMark,
                        {"end", selection});
        group.AddAction(MenuText(view, kCaptureTabEndCrouchText), EditorActionKind::kMark,
                        {"endcrouch", selection});
        group.AddBinding(MenuText(view, kCaptureTabResetPointText), MenuBindingType::kResetPath,
                         selection);
    } else {
        pane.shortcuts.Add(MenuText(view, kCaptureTabRecordPathText), "sniperRecordKey");
        // No path id is passed, unlike Spray's selected recording. The button is added even while
        // a replay waits to be saved, and that state goes along as the last argument.
        group.AddAction(MenuText(view, kCaptureTabRecordPathText), EditorActionKind::kRecord,
                        {"start"}, {}, {}, view.pendingReplay);
    }
}

// The buttons that save a replay whose recording ended unsaved, in place of the record buttons.
void BuildCapturePendingReplay(const EditorMenuView& view, const DraftState& draft,
                               EditorMenuPane& pane, EditorActionGroup& group) {
    // Removes all shortcut rows added so far, including the player row from BuildCapturePane, so
    // that row is added again here. The record key then appears once, with its saving label.
    pane.shortcuts.Clear();
    pane.shortcuts.Add(MenuText(view, kCaptureTabMarkPlayerText), "playerKey");
    pane.shortcuts.Add(MenuText(view, kCaptureTabSaveReplayText), "sniperRecordKey");
    // A Sniper replay belongs to the path it was recorded for. If it was recorded for one path and
    // another is selected, both save buttons carry the reason. For Spray the reason stays empty.
    const std::string reason =
        IsSniperScene(draft.sceneType) && view.selectedPathId != view.pendingReplayTargetId
            ? MenuText(view, kCaptureTabSelectRecordedText)
            : std::string();
    group.SetGroup(1);
    group.AddAction(MenuText(view, kCaptureTabSaveReplayText), EditorActionKind::kRecord, {"save"},
                    {}, reason);
    // The extra argument is the only difference from plain saving: it asks for the idle end of the
    // recording to be kept.
    group.AddAction(MenuText(view, kCaptureTabKeepTailText), EditorActionKind::kRecord,
                    {"save", "--keep-tail"}, {}, reason);
}

}  // namespace

// Builds the capture tab in a fixed order: hint and player shortcut, then the part of the scene
// type, then the pending replay, and last the selection in the hint. The flags are not used, so
// the parameter has no name.
void BuildCapturePane(const EditorMenuView& view, const EditorMenuFlags&, EditorMenuPane& pane,
                      EditorActionGroup& group, EditorMenuFrame& frame) {
    // Stands in for a missing draft, so the code below needs no null tests. `empty` must be
    // declared in this scope because `draft` may refer to it until the function returns.
    const DraftState empty;
    const DraftState& draft = view.draft != nullptr ? *view.draft : empty;
    group.SetGroup(0);
    pane.hint =
        MenuText(view, kCaptureTabSpawnText) + ": " +
        MenuText(view, draft.playerSpawn.empty() ? kCaptureTabMissingText : kCaptureTabReadyText);
    pane.shortcuts.Add(MenuText(view, kCaptureTabMarkPlayerText), "playerKey");

    switch (draft.sceneType) {
        case EditorSceneType::kPrefire:
            BuildCapturePrefire(view, draft, pane, group, frame);
            break;
        case EditorSceneType::kSpray:
            BuildCaptureSpray(view, draft, pane, group);
            break;
        case EditorSceneType::kSniper:
            BuildCaptureSniper(view, draft, pane, group, frame);
            break;
        case EditorSceneType::kNone:
            break;
    }
    // Must come after the switch: it clears the shortcuts that the scene builder added, and run
    // earlier it would leave both record and save rows. Prefire records no replays in this tab, so
    // it is left out.
    if (view.pendingReplay && (draft.sceneType == EditorSceneType::kSpray ||
                               draft.sceneType == EditorSceneType::kSniper)) {
        BuildCapturePendingReplay(view, draft, pane, group);
    }

    if (!view.selection.empty()) {
        pane.hint += kMenuSeparator;
        pane.hint += MenuText(view, kCaptureTabSelectedText);
        pane.hint += ": ";
        // A Prefire selection is an id that means little to the user, so its place is shown
        // instead. The lookup counts from 0 and the rows from 1: an id at place 1 reads "Selected:
        // 2", matching its row.
        if (IsPrefireScene(draft.sceneType)) {
            pane.hint += std::to_string(
                FindTargetNumber(view.prefireTargetIds, view.selection).value_or(0) + 1);
        } else {
            pane.hint += view.selection;
        }
    }
}

// Each line starts with its own line break, so the result can be appended directly to a text
// before it. It is empty when there is no draft or neither line applies.
std::string CaptureNameLines(const EditorMenuView& view) {
    std::string lines;
    if (view.draft == nullptr) {
        return lines;
    }
    const DraftState& draft = *view.draft;
    // The default name matters only until the draft has a file name; after the first save this
    // line disappears.
    if (draft.savedFileName.empty() && !draft.suggestedName.empty()) {
        lines += '\n';
        lines += MenuFormat(view, kCaptureTabAutoNameText, {draft.suggestedName});
    }
    // Shown for a draft that has an official origin. The id decides, so a draft with an id but no
    // origin name still gets the line.
    if (!draft.originId.empty()) {
        lines += '\n';
        lines += MenuText(view, kCaptureTabOriginText);
        lines += ": ";
        lines += draft.originName;
        lines += kMenuSeparator;
        lines += draft.originId;
    }
    return lines;
}

std::string SprayDatasetLine(const EditorMenuView& view) {
    if (view.draft == nullptr) {
        return {};
    }
    const DraftState& draft = *view.draft;
    const std::string_view dataset = DraftSprayDatasetName(draft);
    const EditorText* line = nullptr;
    // The shared dataset is tested before static mode, so its own hint wins if both should hold. A
    // dataset without a hint, such as "transfer" outside static mode, leaves the pointer null.
    if (dataset == "novice_beginner") {
        line = &kCaptureTabSpraySharedText;
    } else if (IsDraftSprayStaticMode(draft)) {
        line = &kCaptureTabSprayNormalText;
    } else if (dataset == "advanced") {
        line = &kCaptureTabSprayAdvancedText;
    } else if (dataset == "expert") {
        line = &kCaptureTabSprayExpertText;
    }
    // The leading break follows the same rule as CaptureNameLines; without a hint the text is
    // empty, so no blank line appears.
    return line == nullptr ? std::string() : "\n" + MenuText(view, *line);
}

// Pushes the sections that do not depend on the open tab's rows. Texts are set even for parts that
// are hidden, and visibility is handled through classes. From the pane it reads only the capture
// note, so BuildCapturePane has to run first for that note to be there.
void PushSceneSections(const EditorMenuView& view, const EditorMenuFlags& flags,
                       const EditorMenuPane& pane, EditorMenuFrame& frame) {
    const DraftState empty;
    const DraftState& draft = view.draft != nullptr ? *view.draft : empty;
    const bool sniper = IsSniperScene(draft.sceneType);
    const bool prefire = IsPrefireScene(draft.sceneType);

    frame.SetClass("SceneConfigSection", kMenuClassHidden, !flags.capturePane);
    frame.SetText("SceneConfigTitle", MenuText(view, kCaptureTabSceneConfigText));
    frame.SetText("NewSceneLabel", MenuText(view, kMenuNewSceneText));

    // Sniper scenes have a boundary and Prefire scenes a guide line; for the others the section is
    // hidden and the block below is skipped, which leaves its texts and bindings untouched.
    frame.SetClass("SceneGeometry", kMenuClassHidden, !sniper && !prefire);
    frame.SetClass("SceneGeometryTools", kMenuClassHidden, !view.geometryToolsShown);
    if (sniper || prefire) {
        const std::uint8_t mode = sniper ? kBoundaryCapture : kGuideLineCapture;
        // True only for a capture of this scene's own kind. A capture of the other kind still
        // blocks the start button through `inProgress`.
        const bool capturing = view.geometryCapture == mode;
        std::string status = MenuText(view, sniper ? kCaptureTabBoundaryText : kCaptureTabLineText);
        status += ": ";
        // This counts the points stored in the draft; the number added while capturing counts the
        // temporary ones that are not yet part of it.
        status += std::to_string(sniper ? draft.boundary.size() : draft.guideLine.size());
        if (capturing) {
            status += kMenuSeparator;
            status += MenuText(view, kMenuCapturingText);
            status += ": ";
            status += std::to_string(view.geometryPoints);
        }
        frame.SetText("SceneGeometryStatus", std::move(status));
        // The label names what a press will do: hide the tools when they are open, otherwise edit
        // the kind of geometry this scene has.
        frame.SetText("SceneGeometryLabel",
                      MenuText(view, view.geometryToolsShown ? kCaptureTabHideToolsText
                                     : sniper                ? kCaptureTabEditBoundaryText
                                                             : kCaptureTabEditLineText));
        std::string undoKey = CaptureTabKeyName(view, "undoKey");
        frame.SetText("SceneGeometryHint",
                      MenuFormat(view, kCaptureTabGeometryHelpText,
                                 {undoKey.empty() ? std::string_view(".undo") : undoKey}));

        struct GeometryButton {
            EditorActionKind kind;
            const EditorText* text;
            std::string disabledReason;
        };
        // A boundary is an area and needs three corners; a guide line needs two points. With two
        // points captured, the line can be finished and the boundary cannot.
        const std::size_t needed = sniper ? 3 : 2;
        // Gives a reason both when there is nothing to undo and when this kind is not being
        // captured. An empty reason means the button can be used.
        const std::string noVertex = !capturing || view.geometryPoints == 0
                                         ? MenuText(view, kCaptureTabNoVertexText)
                                         : std::string();
        const std::string tooFew =
            !capturing || view.geometryPoints < needed
                ? MenuText(view, sniper ? kCaptureTabBoundaryNeedsText : kCaptureTabLineNeedsText)
                : std::string();
        // Tests for any running capture and not just this scene's kind, so a second one cannot be
        // started over the first.
        const std::string inProgress = view.geometryCapture != kNoGeometryCapture
                                           ? MenuText(view, kCaptureTabInProgressText)
                                           : std::string();
        // The order is fixed: place n is also the index of the binding and the number in the
        // label's and button's element names. Moving an entry moves the function to another
        // button. Clearing has no reason and stays available at all times.
        const GeometryButton buttons[] = {
            {sniper ? EditorActionKind::kBoundStart : EditorActionKind::kLineStart,
             sniper ? &kCaptureTabBoundaryStartText : &kCaptureTabLineStartText, inProgress},
            {sniper ? EditorActionKind::kBoundBack : EditorActionKind::kLineBack,
             sniper ? &kCaptureTabBoundaryBackText : &kCaptureTabLineBackText, noVertex},
            {sniper ? EditorActionKind::kBoundEnd : EditorActionKind::kLineEnd,
             sniper ? &kCaptureTabBoundaryEndText : &kCaptureTabLineEndText, tooFew},
            {sniper ? EditorActionKind::kBoundClear : EditorActionKind::kLineClear,
             sniper ? &kCaptureTabBoundaryClearText : &kCaptureTabLineClearText,
             {}},
        };
        for (std::size_t n = 0; n < std::size(buttons); ++n) {
            const GeometryButton& button = buttons[n];
            const auto kind = static_cast<std::uint8_t>(button.kind);
            MenuBinding& binding = frame.bindings.geometryBindings.at(n);
            // Reset first, so that no argument or reason left by an earlier binding stays in this
            // place.
            binding = MenuBinding{};
            binding.type = static_cast<std::uint8_t>(MenuBindingType::kAction);
            binding.action.kind = kind;
            binding.disabledReason = button.disabledReason;
            // Asked after the kind is set, because the lookup goes by the action. Without a lookup
            // the key is empty, and the label is built with an empty key hint.
            const std::string key = view.actionKey ? view.actionKey(binding.action) : std::string();
            frame.SetText("GeometryActionLabel" + std::to_string(n),
                          AppendKeyHint(MenuText(view, *button.text), key));
            // The class gives the look, while the reason stays in the binding, so both come from
            // the same text and cannot disagree.
            frame.SetClass("editor_geometry_" + std::to_string(n), kMenuClassUnavailable,
                           !binding.disabledReason.empty());
        }
    }

    frame.SetText("SceneModelLabel", MenuText(view, kCaptureTabModelText));
    frame.SetText("SceneModelAuto", MenuText(view, kCaptureTabAutoModelText));
    frame.SetText("SceneModelT", "T");
    frame.SetText("SceneModelCT", "CT");
    // A draft without a model counts as automatic. An empty optional equals neither model
    // constant, so the automatic button is never marked together with one of the others.
    frame.SetClass("editor_model_auto", kMenuClassSelected, !draft.botModel.has_value());
    frame.SetClass("editor_model_t", kMenuClassSelected, draft.botModel == kBotModelT);
    frame.SetClass("editor_model_ct", kMenuClassSelected, draft.botModel == kBotModelCt);

    // The path settings layout needs both the capture tab and a Sniper scene. In any other case
    // the mode and movement headings are hidden and the general training title is used.
    const bool sniperSettings = flags.capturePane && sniper;
    frame.SetText("ConfigTitle", MenuText(view, sniperSettings ? kCaptureTabPathConfigText
                                                               : kCaptureTabTrainingConfigText));
    frame.SetText("ConfigMode", MenuText(view, kCaptureTabModeText));
    frame.SetText("ConfigMovement", MenuText(view, kCaptureTabMovementText));
    frame.SetClass("ConfigMode", kMenuClassHidden, !sniperSettings);
    frame.SetClass("ConfigMovement", kMenuClassHidden, !sniperSettings);
    // Stacked under the same condition that shows the two headings, so the button pairs and their
    // headings change layout together.
    frame.SetClass("ConfigPair2", kMenuClassStacked, sniperSettings);
    frame.SetClass("ConfigPair3", kMenuClassStacked, sniperSettings);

    frame.SetText("CaptureTitle", MenuText(view, kCaptureTabQuickCaptureText));
    // The order decides which note wins: a replay waiting to be saved comes first, then the pane's
    // own note, such as the one asking for a path, and last the general hint about the shortcuts.
    frame.SetText("CaptureNote", view.pendingReplay ? MenuText(view, kMenuPendingReplayText)
                                 : !pane.captureNote.empty()
                                     ? pane.captureNote
                                     : MenuText(view, kCaptureTabWithKeysText));
    frame.SetText(
        "MouseToolsLabel",
        MenuText(view, view.mouseToolsShown ? kCaptureTabHideMouseText : kCaptureTabShowMouseText));
    frame.SetClass("CaptureTools", kMenuClassHidden, !flags.capturePane);
    // The switch for the mouse controls is hidden while a replay is pending, so it cannot be used
    // to fold away the save buttons at that time.
    frame.SetClass("editor_mouse_tools", kMenuClassHidden, view.pendingReplay);
}

}  // namespace vorelix::dev
