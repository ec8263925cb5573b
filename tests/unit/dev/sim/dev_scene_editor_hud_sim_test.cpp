// The scene editor's HUD panel on the simulated server with its custom HUD service: the menu
// opened by the first player (who claims the draft) and folded by the second call, its refusals,
// the value cache that sends a text or class once per layout, the sync badge, the compact status
// while a recording runs, what counts as unsaved work, and a fold or render that cannot push
// closing the HUD.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "os/thread.h"
#include "sim/server/sim_hud_layouts.h"
#include "ui/custom_hud_service.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"
#include "unit/hud_layout_contract.h"

namespace vorelix::dev {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

// Builds the full record expected for a capture switch, so a test can compare whole calls with ==.
// The panel, name and value fields stay empty, and a recorded call that filled any of them would
// not match.
HudLayoutCall EditorHudCapture(std::uint32_t handle, std::int32_t slot, bool on) {
    return {HudLayoutCallKind::kInputCapture, handle, slot, "", "", "", on};
}
// Expected record for a class switched on or off on one panel. The strings are taken by value and
// moved into the record, and the value field stays empty because a class call carries only its on
// flag.
HudLayoutCall EditorHudClass(std::uint32_t handle, std::int32_t slot, std::string panel,
                             std::string name, bool on) {
    return {HudLayoutCallKind::kHasClass, handle, slot, std::move(panel), std::move(name), "", on};
}
// Expected record for a text push. The variable name is fixed to "text", so a push to any other
// dialog variable fails the comparison, and the trailing flag stays false.
HudLayoutCall EditorHudText(std::uint32_t handle, std::int32_t slot, std::string panel,
                            std::string value) {
    return {HudLayoutCallKind::kDialogVariable,
            handle,
            slot,
            std::move(panel),
            "text",
            std::move(value),
            false};
}

// The HUD panel on a real layout and the calls the simulated server recorded.
class DevSceneEditorHudSimTest : public DevSceneEditorHudFixture {
  protected:
    // Reads the handle from the editor at each call. A close or reopen changes the result, so a
    // test that still needs the former handle afterwards keeps it in a local first.
    std::uint32_t Handle() const { return editor_->Hud().hudHandle; }
    // Returns a reference to the live record, not a copy. It grows with later pushes, and separate
    // begin() and end() calls on it belong to the same vector.
    const std::vector<HudLayoutCall>& Calls() { return engine_->HudLayouts().Calls(); }
    // Run right before the step under test, so that comparing the whole record afterwards sees
    // that step's calls and no setup calls.
    void ClearCalls() { engine_->HudLayouts().ClearRecords(); }
    // The last text pushed to each panel.
    std::map<std::string, std::string> LastTexts() {
        // Calls are walked in recorded order and each one overwrites its panel's entry, so the
        // last push wins. With "a" and then "b" sent to one panel the map holds "b". A panel
        // without a push since the last ClearCalls is absent.
        std::map<std::string, std::string> texts;
        for (const HudLayoutCall& call : Calls()) {
            if (call.kind == HudLayoutCallKind::kDialogVariable) {
                texts[call.panel] = call.value;
            }
        }
        return texts;
    }
    // The log lines from line `mark` on that hold `text`.
    std::vector<std::string> LogSince(std::size_t mark, std::string_view text) const {
        // `mark` is the number of log lines before the step, which is also the index of the first
        // line the step writes. If nothing was logged since, the loop does not run and the result
        // is empty. Matching lines come back whole, with their newline.
        std::vector<std::string> lines;
        for (std::size_t i = mark; i < log_.lines().size(); ++i) {
            if (log_.lines()[i].find(text) != std::string::npos) {
                lines.push_back(log_.lines()[i]);
            }
        }
        return lines;
    }
    // `author` edits a Prefire draft with the menu open.
    players::PlayerRef OpenEditing() {
        // The checks here are EXPECT and not ASSERT because ASSERT returns without a value and
        // cannot be used in a function that returns one. A failed open is therefore reported, but
        // the test goes on.
        const players::PlayerRef author = Author();
        StartEditing(author);
        EXPECT_TRUE(Say(author, ".editmenu"));
        EXPECT_TRUE(editor_->Hud().hudOpen);
        return author;
    }
};

TEST_F(DevSceneEditorHudSimTest, TheFirstToOpenTheMenuClaimsItAndTheSecondCallFoldsIt) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // Drops any owner, so the owner checked after the menu call can only have been set by that
    // call.
    Access::Owner(*editor_).reset();
    // Must be set before the menu opens: geometryToolsShown is checked after an opening with this
    // capture in place.
    Access::Geometry(*editor_).geometryCapture = kBoundaryCapture;
    ClearCalls();
    const std::size_t mark = log_.lines().size();

    // The folded layout the edit left is replaced by a fresh one.
    EXPECT_TRUE(Say(author, ".editmenu"));
    EXPECT_EQ(editor_->Owner(), author);
    // One entry with the author's slot means the call opened the menu exactly once.
    EXPECT_EQ(menuOpenings_, std::vector<int>{author.slot});
    const std::uint32_t handle = Handle();
    ASSERT_NE(handle, kNoEditorHud);
    EXPECT_TRUE(editor_->Hud().hudOpen);
    EXPECT_TRUE(editor_->Hud().geometryToolsShown);
    // A count of one proves that the replaced layout was closed and not left open beside the new
    // one.
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    // Comparing a one-element vector checks the wording and also that the line was logged only
    // once.
    EXPECT_EQ(LogSince(mark, "scene-editor HUD opened"),
              std::vector<std::string>{"[VORELIX] scene-editor HUD opened handle=" +
                                       std::to_string(handle) + " layout=scene_editor\n"});
    // The capture is on before the menu's first value reaches the new layout.
    const auto first = std::find_if(Calls().begin(), Calls().end(), [&](const HudLayoutCall& call) {
        // Filtered by handle, because the record may also hold calls to the layout that was just
        // replaced.
        return call.entity == handle;
    });
    // Has to stop the test on failure, since the next line dereferences the iterator.
    ASSERT_NE(first, Calls().end());
    EXPECT_EQ(*first, EditorHudCapture(handle, author.slot, true));
    for (const HudLayoutCall& call : Calls()) {
        EXPECT_EQ(call.slot, author.slot) << call.panel;
    }
    // The cache keys differ by kind: a class is stored as "#panel:class" with "1" for on, a text
    // under its bare panel name, as with CompactBase below.
    EXPECT_EQ(editor_->Hud().hudValueCache.at("#EditorRoot:Expanded"), "1");
    EXPECT_FALSE(editor_->Hud().hudValueCache.at("CompactBase").empty());

    // The menu key toggles: the second call folds to the compact status, the layout stays.
    ClearCalls();
    // Read before the fold, which must raise it. The check asks only for a larger number, not for
    // a step of one.
    const std::uint64_t generation = editor_->Hud().hudGeneration;
    EXPECT_TRUE(Say(author, ".editmenu"));
    EXPECT_EQ(Handle(), handle);
    EXPECT_FALSE(editor_->Hud().hudOpen);
    EXPECT_GT(editor_->Hud().hudGeneration, generation);
    // Comparing the whole record fixes the order, capture off before the class, and proves that
    // folding sends no text again.
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                           EditorHudCapture(handle, author.slot, false),
                           EditorHudClass(handle, author.slot, "EditorRoot", "Expanded", false)}));

    // Closing lets go of the layout and its capture.
    ClearCalls();
    // The fold already switched the capture off, yet closing sends the release again. The expected
    // call uses the saved local handle, because Handle() is back to kNoEditorHud by then.
    editor_->CloseEditorHud();
    EXPECT_EQ(Handle(), kNoEditorHud);
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{EditorHudCapture(handle, author.slot, false)}));
    EXPECT_TRUE(editor_->Hud().hudValueCache.empty());
}

TEST_F(DevSceneEditorHudSimTest, OpenMenuRefusesWhoMayNotOpenItAndEndsAStaleTry) {
    const players::PlayerRef author = Author();
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    const players::PlayerRef bot = JoinSpawned("bot", true, 2);
    StartEditing(author);
    // One refusal. `arrange` starts from the author editing and changes only what the case needs.
    // `error` is the exact text expected back, and it may be empty.
    struct Case {
        const char* what;
        players::PlayerRef player;
        std::function<void()> arrange;
        std::string error;
        // The default fits the cases that never start a try as well as the one whose try must be
        // dropped.
        bool tryRemains = false;
    };
    // Taken through the editor's own localisation, so the expectation follows whatever language
    // the editor uses.
    const std::string refusal = Access::Localize(*editor_, kEditorHudRequiresEditorText);
    const std::vector<Case> cases = {
        {"another human while the author owns the draft", other, [] {}, refusal},
        {"a bot", bot, [] {}, refusal},
        {"the editor is not running", author,
         [&] {
             Access::Active(*editor_) = false;
             Access::Owner(*editor_).reset();
         },
         refusal},
        {"another human than the try's player", other,
         [&] {
             // The try belongs to the author and carries the current map generation, so the only
             // mismatch is the asking player. The refusal must leave the author's try in place.
             Access::Active(*editor_) = false;
             EditorTrySession& trying = Access::TrySession(*editor_).emplace();
             trying.player = players::IdentityOf(author);
             trying.generation = entitySystem_->MapGeneration();
         },
         refusal, true},
        {"a recording runs", author, [&] { Access::Recording(*editor_).recording.emplace(); },
         FormatEditorFallback(kEditorHudFinishRecordingText.fallback,
                              std::vector<std::string_view>{".record end"})},
        {"a try of an older map generation", author,
         [&] {
             // Same player, but the stored generation is one off the current one, for example 4
             // against 3. This case ends the try and gives no error text.
             Access::Active(*editor_) = false;
             EditorTrySession& trying = Access::TrySession(*editor_).emplace();
             trying.player = players::IdentityOf(author);
             trying.generation = entitySystem_->MapGeneration() + 1;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Filled beforehand so that the case expecting an empty error proves OpenMenu overwrites
        // the string and does not merely leave it alone.
        std::string error = "stale";
        EXPECT_FALSE(Access::OpenMenu(*editor_, c.player, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Access::TrySession(*editor_).has_value(), c.tryRemains);
        EXPECT_FALSE(editor_->Hud().hudOpen);
        EXPECT_TRUE(menuOpenings_.empty());
        // Back to the author editing.
        Access::TrySession(*editor_).reset();
        // All cases share one editor, so the try, recording, active flag and owner are put back
        // each time. Otherwise a later case could be refused for an earlier case's reason.
        Access::Recording(*editor_).recording.reset();
        Access::Active(*editor_) = true;
        Access::Owner(*editor_) = author;
    }
    // The author's own request still opens the menu.
    std::string error;
    // Shows that the restored state really allows opening, so the refusals above came from what
    // each case arranged.
    EXPECT_TRUE(Access::OpenMenu(*editor_, author, error)) << error;
    EXPECT_TRUE(editor_->Hud().hudOpen);
}

TEST_F(DevSceneEditorHudSimTest, ATextOrClassIsSentOncePerLayoutAndOnlyToTheHudPlayer) {
    const players::PlayerRef author = OpenEditing();
    std::string error;
    // An unchanged menu sends nothing; a value sent past the menu is put right by the next render.
    ClearCalls();
    // OpenEditing has already rendered this menu, so each value matches the cache and the record
    // stays empty.
    Access::RenderMenu(*editor_);
    EXPECT_TRUE(Calls().empty());
    // The flag call bypasses the menu but still updates the cache. The next render wants Expanded
    // on, finds it off and sends it again, which gives the off and on pair below.
    ASSERT_TRUE(Access::SetHudFlag(*editor_, "EditorRoot", "Expanded", false, error)) << error;
    Access::RenderMenu(*editor_);
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                           EditorHudClass(Handle(), author.slot, "EditorRoot", "Expanded", false),
                           EditorHudClass(Handle(), author.slot, "EditorRoot", "Expanded", true)}));
    ClearCalls();
    // The second pass repeats both values. It must still report success, although the cache keeps
    // it from sending anything.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Access::SetHudText(*editor_, "Probe", "first", error)) << error;
        EXPECT_TRUE(Access::SetHudFlag(*editor_, "Probe", "Selected", true, error)) << error;
    }
    const std::uint32_t handle = Handle();
    const std::vector<HudLayoutCall> once = {
        EditorHudText(handle, author.slot, "Probe", "first"),
        EditorHudClass(handle, author.slot, "Probe", "Selected", true)};
    EXPECT_EQ(Calls(), once);
    EXPECT_EQ(editor_->Hud().hudValueCache.at("Probe"), "first");
    EXPECT_EQ(editor_->Hud().hudValueCache.at("#Probe:Selected"), "1");

    // A new layout sends the same values again.
    editor_->CloseEditorHud();
    // Closing emptied the cache, so the new layout starts with nothing known. The record is
    // cleared after opening to leave out the menu's own first values.
    ASSERT_TRUE(Access::OpenMenu(*editor_, author, error)) << error;
    ClearCalls();
    EXPECT_TRUE(Access::SetHudText(*editor_, "Probe", "first", error)) << error;
    EXPECT_TRUE(Access::SetHudFlag(*editor_, "Probe", "Selected", true, error)) << error;
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                           EditorHudText(Handle(), author.slot, "Probe", "first"),
                           EditorHudClass(Handle(), author.slot, "Probe", "Selected", true)}));

    // A failed push keeps the old value, so the next one sends again.
    const std::uint32_t open = Handle();
    // Closed through the service and not the editor, so the editor still holds the dead handle and
    // its cache.
    customHud_.CloseLayout(open);
    // The text has to differ from the cached "first", because an unchanged text is not pushed and
    // could not show the failure.
    EXPECT_FALSE(Access::SetHudText(*editor_, "Probe", "second", error));
    EXPECT_EQ(error, "Custom HUD entity is no longer live.");
    EXPECT_EQ(editor_->Hud().hudValueCache.at("Probe"), "first");

    // Without a HUD player nothing is sent.
    Access::Owner(*editor_).reset();
    // The owner is the HUD player here. With none set, both setters return false, for a text as
    // well as for a class.
    ClearCalls();
    EXPECT_FALSE(Access::SetHudText(*editor_, "Other", "text", error));
    EXPECT_FALSE(Access::SetHudFlag(*editor_, "Other", "Hidden", true, error));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DevSceneEditorHudSimTest, TheSyncBadgeFollowsTheStatusRows) {
    const std::int64_t syncedMs = 1'700'000'000'123;
    // Whole seconds: 1,700,000,000,123 ms becomes 1,700,000,000 s, and the 123 ms are dropped.
    const std::time_t syncedSeconds = static_cast<std::time_t>(syncedMs / 1000);
    std::tm local{};
    // Converted in the machine's own time zone, so the expected stamp is computed here and not
    // written as a fixed string.
    ASSERT_NE(localtime_r(&syncedSeconds, &local), nullptr);
    char stamp[32] = {};
    // strftime returns 0 when the text does not fit. This format gives 11 characters and a
    // terminator, well within the 32 bytes.
    ASSERT_GT(std::strftime(stamp, sizeof(stamp), "%m-%d %H:%M", &local), 0U);

    // `row` is the status entry stored for "scene-id", and nullopt means no entry at all. That
    // differs from an entry whose synced value is empty, and the two give different badges.
    struct Case {
        const char* what;
        bool known;
        std::string pending;
        std::optional<SyncStatusEntry> row;
        std::string badge;
    };
    // The synced value decides before the time does: an entry with false reads "Not synced" even
    // with a valid time, and one with no value ignores its time of 5. Only a true entry looks at
    // the time, where 0 means none.
    const std::vector<Case> cases = {
        {"no status yet", false, "", std::nullopt, "\xE2\x80\x94"},
        {"a status request pending", false, "status-1", std::nullopt, "\xE2\x80\xA6"},
        {"an id the rows do not hold", true, "", std::nullopt, "Not synced"},
        {"a row without a synced value", true, "", SyncStatusEntry{std::nullopt, 5},
         "\xE2\x80\x94"},
        {"a row not synced", true, "", SyncStatusEntry{false, syncedMs}, "Not synced"},
        {"synced without a time", true, "", SyncStatusEntry{true, 0}, "Synced"},
        {"synced at a time", true, "", SyncStatusEntry{true, syncedMs}, stamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorLibraryState& library = Access::Library(*editor_);
        library.syncStatusKnown = c.known;
        library.pendingStatusRequestId = c.pending;
        library.syncStatus.clear();
        // A synced entry for another scene is present in each case, so the badge must come from a
        // lookup by id. When "scene-id" has no row the result is still "Not synced".
        library.syncStatus["other-id"] = SyncStatusEntry{true, 0};
        if (c.row.has_value()) {
            library.syncStatus["scene-id"] = *c.row;
        }
        EXPECT_EQ(Access::SyncBadgeText(*editor_, "scene-id"), c.badge);
    }
}

TEST_F(DevSceneEditorHudSimTest, TheCompactStatusCountsTheRecordingsFramesEveryQuarterSecond) {
    const players::PlayerRef author = OpenEditing();
    std::string error;
    ASSERT_TRUE(Say(author, ".editmenu"));  // folded: only the compact status shows
    EditorRecordingState& recording = Access::Recording(*editor_);
    recording.recording.emplace();
    recording.recordingTargetId = "a1";
    // The recording was set by hand, which the editor does not notice. Running a default action
    // makes it render and start the refresh that the loop below relies on.
    ASSERT_TRUE(Access::Execute(*editor_, EditorAction{}, author, error)) << error;
    // Copied out of the cache, so it stays usable as the fixed first part of both status lines
    // after later renders.
    const std::string base = editor_->Hud().hudValueCache.at("CompactBase");
    ASSERT_FALSE(base.empty());

    // Changed after the render and with no further action, so only the periodic refresh can bring
    // the count of 3 to the player.
    recording.recording->frames.resize(3);
    // Returns a copy, so it is fine that the map is a temporary. If the status was never pushed,
    // the lookup yields an empty string.
    const auto shown = [&] { return LastTexts()["CompactStatus"]; };
    const std::string expected =
        base + " \xC2\xB7 Recording a1 \xC2\xB7 3 frames \xC2\xB7 End and save with .record end.";
    // Moves on one frame at a time and stops as soon as the status matches. The limit of 100
    // frames turns a missing refresh into a failed check below and not an endless loop.
    for (int frames = 0; frames < 100 && shown() != expected; ++frames) {
        Wall(kEditorFrameMs);
    }
    EXPECT_EQ(shown(), expected);

    // Ended with a replay awaiting its save: the refresh stops, the note stays.
    recording.recording.reset();
    recording.pendingReplay.emplace();
    ASSERT_TRUE(Access::Execute(*editor_, EditorAction{}, author, error)) << error;
    // A task id of 0 means no refresh is scheduled any more.
    EXPECT_EQ(editor_->Hud().hudRefreshTask, 0U);
    EXPECT_EQ(shown(), base + " \xC2\xB7 Replay awaiting save");
}

TEST_F(DevSceneEditorHudSimTest, AFoldOrARenderThatCannotPushClosesTheHud) {
    // `act` is what makes the editor push to the closed layout, and `line` is the one log line
    // expected from it.
    struct Case {
        const char* what;
        std::function<void(const players::PlayerRef&)> act;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the second menu call folds",
         [&](const players::PlayerRef& author) { EXPECT_TRUE(Say(author, ".editmenu")); },
         "[VORELIX] scene-editor HUD fold failed: Custom HUD entity is no longer live.\n"},
        {"an action renders a new feedback line",
         [&](const players::PlayerRef& author) {
             // The action itself still succeeds. The failed render shows only in the log and in
             // the closed HUD, not in the return value.
             std::string error;
             EXPECT_TRUE(Access::Execute(*editor_, EditorAction{}, author, error)) << error;
         },
         "[VORELIX] scene-editor HUD render failed: Custom HUD entity is no longer live.\n"},
    };
    const players::PlayerRef author = Author();
    StartEditing(author);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens the menu anew, since the case before ended with the HUD closed.
        ASSERT_TRUE(Say(author, ".editmenu"));
        ASSERT_TRUE(editor_->Hud().hudOpen);
        // The layout goes behind the editor's back.
        customHud_.CloseLayout(Handle());
        // Taken after the menu opened, because the "HUD opened" line also contains the text
        // searched for below and would be counted.
        const std::size_t mark = log_.lines().size();
        c.act(author);
        EXPECT_EQ(LogSince(mark, "scene-editor"), std::vector<std::string>{c.line});
        EXPECT_EQ(Handle(), kNoEditorHud);
        EXPECT_FALSE(editor_->Hud().hudOpen);
        // The cache must go with the layout. Values left in it would count as already sent and be
        // held back from the next one.
        EXPECT_TRUE(editor_->Hud().hudValueCache.empty());
    }
}

TEST_F(DevSceneEditorHudSimTest, UnsavedWorkIsAnyContentOfANewDraftOrAChangeSinceTheSave) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // A freshly started draft counts as holding nothing unsaved. Without this the cases expecting
    // true would prove nothing.
    ASSERT_FALSE(Access::HoldsUnsavedWork(*editor_));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool unsaved;
    };
    // Marks the draft as saved in its state at the time of the call. Edits made before it belong
    // to the save, and edits made after it are changes.
    const auto saved = [&] {
        Access::Draft(*editor_).savedFileName = "long_a";
        Access::Work(*editor_).savedFingerprint = Access::DraftFingerprint(*editor_);
    };
    const std::vector<Case> cases = {
        {"a player spawn", [&] { Access::Draft(*editor_).playerSpawn = "1 2 3 0 90 0"; }, true},
        {"a bot model", [&] { Access::Draft(*editor_).botModel = kBotModelCt; }, true},
        {"a guide-line point", [&] { Access::Draft(*editor_).guideLine.emplace_back(); }, true},
        {"an undo entry", [&] { Access::Work(*editor_).undoStack.emplace_back(); }, true},
        {"a replay awaiting its save", [&] { Access::Recording(*editor_).pendingReplay.emplace(); },
         true},
        {"a saved draft as saved",
         [&] {
             // The spawn is set first and the fingerprint taken after it, so both agree and
             // nothing is unsaved.
             Access::Draft(*editor_).playerSpawn = "1 2 3 0 90 0";
             saved();
         },
         false},
        {"a saved draft changed",
         [&] {
             // The other order: the fingerprint is taken without targets, then one target is
             // added, so the draft no longer matches it.
             saved();
             Access::Draft(*editor_).prefireTargets.emplace_back("4 5 6 0 0 0");
         },
         true},
    };
    // A copy taken before any case runs. Assigning it back also removes the saved file name an
    // earlier case set.
    const DraftState blank = editor_->Draft();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Access::Draft(*editor_) = blank;
        // The undo stack and the pending replay live outside the draft, so restoring the draft
        // does not clear them. The old savedFingerprint may stay, because the cases that depend on
        // it take a new one.
        Access::Work(*editor_).undoStack.clear();
        Access::Recording(*editor_).pendingReplay.reset();
        c.arrange();
        EXPECT_EQ(Access::HoldsUnsavedWork(*editor_), c.unsaved);
    }
}

// The layout contract: every panel the menu writes, in every tab and pane, is in the shipped
// layout; each text panel binds the dialog variable "text"; every class has a style; the fixed
// click ids are buttons of the layout.
TEST_F(DevSceneEditorHudSimTest, TheLayoutAndStyleHoldEverythingTheMenuWrites) {
    editor_->Configure(true, scenes_, true);
    const players::PlayerRef author = OpenEditing();
    EditorLibraryState& library = Access::Library(*editor_);
    // Only id-1 gets a status row. With the status known, the list therefore holds one synced
    // scene and one, id-2, that reads as not synced.
    library.localDrafts = {{"long_a", "Long A", "id-1"}, {"mid", "Mid", "id-2"}};
    library.syncStatusKnown = true;
    library.syncStatus["id-1"] = SyncStatusEntry{true, 0};
    // The states build on each other: each one changes what the previous one left, so their order
    // matters. The official library view, for example, is switched on while tab 1 is still
    // selected.
    const std::vector<std::function<void()>> states = {
        [&] {
            // Targets and their ids are two parallel lists and must grow together. Here the seven
            // targets get the ids 100 to 106, and the next state turns the page over the same
            // rows.
            for (int i = 0; i < 7; ++i) {
                Access::Draft(*editor_).prefireTargets.push_back("0 0 0 0 0 0;false");
                Access::Work(*editor_).prefireTargetIds.push_back(100 + i);
            }
            Access::Hud(*editor_).geometryToolsShown = true;
        },
        [&] { Access::Hud(*editor_).menuPage = 1; },
        [&] {
            // Starts a draft of another scene type, so the following render writes that type's
            // panels.
            Access::ResetDraft(*editor_, EditorSceneType::kSpray, "de_dust2");
            Access::Hud(*editor_).mouseToolsShown = true;
        },
        [&] {
            Access::ResetDraft(*editor_, EditorSceneType::kSniper, "de_dust2");
            DraftSniperPath path;
            path.id = "p1";
            Access::Draft(*editor_).sniperPaths.push_back(path);
            // Both selections name the path by its id, so the path "p1" is added to the draft
            // first.
            Access::Work(*editor_).selection = "p1";
            Access::Work(*editor_).selectedPathId = "p1";
            Access::Recording(*editor_).pendingReplay.emplace();
        },
        [&] { Access::Hud(*editor_).menuTab = 1; },
        [&] { library.officialLibraryView = true; },
        [&] { Access::Hud(*editor_).menuTab = 2; },
        [&] { Access::Hud(*editor_).datasetChooserOpen = true; },
        [&] {
            // Closes the chooser opened by the state before, so that the confirmation and the
            // error feedback are rendered without it.
            Access::Hud(*editor_).datasetChooserOpen = false;
            Access::Clicks(*editor_).pendingConfirmation = MenuBinding{5, {}, "long_a", "", true};
            Access::Hud(*editor_).feedbackIsError = true;
        },
        [&] {
            EditorTrySession& trying = Access::TrySession(*editor_).emplace();
            trying.player = players::IdentityOf(author);
            // Uses the current generation, since a try with any mismatch here could be ended and
            // its panels never written.
            trying.generation = entitySystem_->MapGeneration();
            trying.displayName = "Long A";
        },
    };
    for (const std::function<void()>& state : states) {
        state();
        // The states write the fields directly, so the render has to be asked for. The record is
        // not cleared between them, and the contract check sees the calls of all states together.
        Access::RenderMenu(*editor_);
        // Stops at once, because a failed render closes the HUD and the remaining states would
        // write nothing, leaving the contract checked against only part of the menu.
        ASSERT_TRUE(editor_->Hud().hudOpen);
    }

    const testing::HudLayoutContract contract = testing::ExpectHudLayoutContract(
        Calls(), VORELIX_CONTENT_DIR "/panorama/layout/custom_game/vorelix/scene_editor.xml",
        VORELIX_CONTENT_DIR "/panorama/styles/custom_game/vorelix/scene_editor.css", "editor.");
    // An exact match both ways: a class newly written by the menu must be added here, and a listed
    // class that no state reaches any more fails too. "Error", for instance, relies on the state
    // that sets feedbackIsError.
    EXPECT_EQ(contract.classes,
              (std::set<std::string>{"Error", "Expanded", "Hidden", "Primary", "Selected",
                                     "Stacked", "Unavailable", "Unsynced"}));
    // Named by hand because the recorded calls cover captures, classes and texts, so they do not
    // show which panels can be clicked.
    for (const char* button :
         {"editor_close", "editor_confirm", "editor_cancel", "editor_new_scene",
          "editor_geometry_tools", "editor_row_up_4", "editor_action_15", "editor_geometry_3"}) {
        EXPECT_TRUE(testing::PanoramaTagOf(contract.layout, button).starts_with("<Button"))
            << button;
    }
}

}  // namespace
}  // namespace vorelix::dev
