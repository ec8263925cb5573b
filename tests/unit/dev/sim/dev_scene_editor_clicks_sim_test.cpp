// The scene editor's HUD clicks on the simulated server: a click runs on the next tick only, the
// clicks and deferred tasks that are dropped, the double click on a Prefire target row, what each
// binding type does, the confirmation of a local draft's deletion, the Lv.1/Lv.2 choice before a
// "novice_beginner" try, and the capture start one tick after the menu folds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_menu_model.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "training/session/training_module_shell.h"
#include "ui/custom_hud_service.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

// The packed layout reference a client's click message carries for a layout's handle.
std::uint32_t ClicksTestPacked(std::uint32_t handle) {
    // Bits 0 to 13 stay in place and bits 15 to 24 move down to 14 to 23; bit 14 is dropped.
    // Handle 0x18005 keeps 5 in its low part and has 3 above bit 15, so it packs to 0xC005.
    return (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
}

// The other fields keep the defaults of MenuBinding. A test that needs a disabled reason or a
// confirmation sets it on the returned value.
MenuBinding ClicksTestBinding(MenuBindingType type, std::string argument = {}) {
    MenuBinding binding;
    binding.type = static_cast<std::uint8_t>(type);
    binding.argument = std::move(argument);
    return binding;
}

// The action's own arguments and the binding's argument are separate fields, so a test can fill
// either one alone.
MenuBinding ClicksTestAction(EditorActionKind kind, std::vector<std::string> arguments,
                             std::string argument = {}) {
    MenuBinding binding = ClicksTestBinding(MenuBindingType::kAction, std::move(argument));
    binding.action.kind = static_cast<std::uint8_t>(kind);
    binding.action.arguments = std::move(arguments);
    return binding;
}

// The clicks on a real layout, the menu open on the author's draft.
class DevSceneEditorClicksTest : public DevSceneEditorHudFixture {
  protected:
    // The author edits a draft of `type` with the menu open on the capture tab.
    void Begin(std::string_view type = "prefire") {
        // author_ has to be set first, because ShowMenu, ClickOf and Position all act for that
        // player.
        author_ = Author();
        StartEditing(author_, type);
        ShowMenu();
    }
    // The menu opened (".editmenu") unless it is open, on the capture tab.
    void ShowMenu() {
        // ".editmenu" is a toggle: said while the menu is open it would fold it, so it is sent
        // only when the menu is closed. That makes ShowMenu callable any number of times.
        if (!editor_->Hud().hudOpen) {
            EXPECT_TRUE(Say(author_, ".editmenu"));
        }
        // A failed ASSERT returns from this helper only. The calling test goes on, with the tab
        // left as it was.
        ASSERT_TRUE(editor_->Hud().hudOpen);
        // The tab is written on every call, also when the menu was already open, because several
        // tests and bindings leave it on another one.
        Hud().menuTab = 0;
    }
    // These five accessors give references to the editor's live state, so a write through them
    // takes effect at once and skips the checks a real click would pass.
    EditorHudState& Hud() { return Access::Hud(*editor_); }
    EditorClickState& Clicks() { return Access::Clicks(*editor_); }
    EditorDraftWork& Work() { return Access::Work(*editor_); }
    DraftState& Draft() { return Access::Draft(*editor_); }
    EditorLibraryState& Library() { return Access::Library(*editor_); }

    // `id` clicked by the author on the open layout, as the click subscription delivers it.
    ui::CustomHudClick ClickOf(std::string_view id) const {
        // The handle and the map generation are read now, so the click is valid for the current
        // layout and map. A test makes it stale by editing the copy, or by moving the editor on
        // afterwards.
        ui::CustomHudClick click;
        click.slot = author_.slot;
        click.handle = editor_->Hud().hudHandle;
        click.mapGeneration = entitySystem_->MapGeneration();
        click.buttonId = id;
        return click;
    }
    // This hands the click straight to the editor and runs no tick. The caller needs Ticks()
    // before it can see what the click did.
    void Click(std::string_view id) { Access::Click(*editor_, ClickOf(id)); }
    // `binding` in the first action slot, clicked and run on the next tick.
    void RunBinding(MenuBinding binding) {
        // The slot is filled right before the click, so the button runs this binding whatever the
        // last drawing of the menu left there. The 0 in the button's id is the index into
        // actionBindings.
        Clicks().bindings.actionBindings[0] = std::move(binding);
        Click("editor_action_0");
        // One tick is enough for the binding itself. Work that the binding defers again, such as a
        // capture start, needs one more from the caller.
        Ticks();
    }
    // A scene file of the Prefire drafts of de_dust2.
    void WritePrefireScene(std::string_view name) {
        // Drafts are kept by scene type, then by map. The map has to be the one the draft is
        // edited on for the scene to be listed.
        const std::filesystem::path folder = scenes_ / "prefire" / "de_dust2";
        std::filesystem::create_directories(folder);
        // Binary mode keeps each "\n" as one byte on Windows too.
        std::ofstream out(folder / (std::string(name) + ".txt"), std::ios::binary);
        out << "4 0.5\nsetpos 100 200 364;setang 10 90 0\n# authoringId "
               "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b\n# sceneName "
            << name << "\nsetpos 10 20 94;setang 1 2 0;true\n";
    }
    // A failed read is reported through EXPECT, as ASSERT can't be used in a function that returns
    // a value. The caller then gets a vector of zeros, so its own comparison may fail as well.
    players::PlayerVector Position() {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(author_, position, error)) << error;
        return position;
    }

    // Set by Begin, or by the test itself when it has to act before the menu opens.
    players::PlayerRef author_;
};

TEST_F(DevSceneEditorClicksTest, AClickRunsOnTheNextTickOnly) {
    Begin();
    // The one click in these tests that travels as a client message, with the packed handle, and
    // so also covers the subscription. The others are given to the editor directly.
    ASSERT_TRUE(engine_->ClientMessages().SendClick(
        author_.slot, ClicksTestPacked(editor_->Hud().hudHandle), "editor_mouse_tools", false));
    // Checked before any tick: a click that ran on arrival would already have shown the tools.
    EXPECT_FALSE(editor_->Hud().mouseToolsShown);
    Ticks();
    EXPECT_TRUE(editor_->Hud().mouseToolsShown);
}

// Clicks that fail a check when they arrive do nothing, on this tick or later.
TEST_F(DevSceneEditorClicksTest, ClicksFailingTheirChecksAreDropped) {
    Begin();
    // A second player who has really joined, so that the click is refused for its slot and not
    // because the slot is empty.
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    struct Case {
        std::string_view name;
        std::string_view id;
        // Runs after the click is built and before it is delivered. It may spoil the click itself
        // or the editor's state, and is empty where the id alone is wrong.
        std::function<void(ui::CustomHudClick&)> change;
    };
    // The slot and handle cases edit the click, while the next three leave it valid and change
    // what the editor holds. The last two fail on the id: the slots count from 0, so 16 is one
    // past a last slot of 15.
    const Case cases[] = {
        {"another player's slot", "editor_mouse_tools",
         [&](ui::CustomHudClick& click) { click.slot = other.slot; }},
        {"an older layout's handle", "editor_mouse_tools",
         [&](ui::CustomHudClick& click) { click.handle -= 1; }},
        {"the menu folded", "editor_mouse_tools",
         [&](ui::CustomHudClick&) { Hud().hudOpen = false; }},
        {"a library request in flight", "editor_mouse_tools",
         [&](ui::CustomHudClick&) { Library().pendingRequestId = "request-1"; }},
        {"a plan held", "editor_mouse_tools",
         [&](ui::CustomHudClick&) { Library().planResult.emplace(); }},
        {"a slot number past the last", "editor_action_16", {}},
        {"a slot without a number", "editor_action_", {}},
    };
    for (const Case& c : cases) {
        // Reopens the menu after the case that folded it. The library is cleared next, so a
        // request or plan from one case can't be what blocks the click of the next.
        ShowMenu();
        Library() = EditorLibraryState{};
        // Every slot gets a working binding, so a bad slot number can't pass the test just by
        // landing on an empty one.
        Clicks().bindings.actionBindings.fill(ClicksTestBinding(MenuBindingType::kMouseTools));
        ui::CustomHudClick click = ClickOf(c.id);
        // Calling an empty std::function throws, and the two bad id cases have none.
        if (c.change) {
            c.change(click);
        }
        Access::Click(*editor_, click);
        // An accepted click would run on the tick and drop the waiting confirmation.
        ShowMenu();
        // The blocking state is lifted again before the tick. A click that was wrongly queued
        // would then find nothing in its way and would show itself below.
        Library() = EditorLibraryState{};
        // Only its presence matters here, so a kNone binding serves as the marker.
        Clicks().pendingConfirmation = ClicksTestBinding(MenuBindingType::kNone);
        // Two ticks, so that a click run one tick late is caught as well.
        Ticks(2);
        EXPECT_FALSE(editor_->Hud().mouseToolsShown) << c.name;
        EXPECT_TRUE(Clicks().pendingConfirmation.has_value()) << c.name;
    }
    // While a request is in flight the menu still folds.
    Library().pendingRequestId = "request-1";
    // The menu is open at this point, since the last case ended with ShowMenu. The request that
    // blocked the mouse tools above doesn't block this button.
    Click("editor_close");
    Ticks();
    EXPECT_FALSE(editor_->Hud().hudOpen);
}

// A click accepted on one tick is dropped on the next when the HUD, its layout or the map moved.
TEST_F(DevSceneEditorClicksTest, TheDeferredClickIsDroppedWhenTheHudOrMapMoved) {
    Begin();
    struct Case {
        std::string_view name;
        // Runs between the accepted click and its tick. The click was valid when it arrived, so
        // only the check made on the tick can drop it.
        std::function<void()> move;
    };
    // The map case comes last because nothing sets the map generation back afterwards.
    const Case cases[] = {
        {"the HUD rendered again", [&] { Access::RenderMenu(*editor_); }},
        {"another layout", [&] { Hud().hudHandle += 1; }},
        {"the menu folded", [&] { EXPECT_TRUE(Say(author_, ".editmenu")); }},
        {"another map", [&] { entitySystem_->BeginMap(entitySystem_->MapGeneration() + 1); }},
    };
    for (const Case& c : cases) {
        ShowMenu();
        // Kept because one of the moves changes the handle. Without putting it back, the state
        // would name a layout that isn't the open one in the rounds that follow.
        const std::uint32_t handle = editor_->Hud().hudHandle;
        Click("editor_mouse_tools");
        c.move();
        Ticks(2);
        EXPECT_FALSE(editor_->Hud().mouseToolsShown) << c.name;
        Hud().hudHandle = handle;
    }
}

TEST_F(DevSceneEditorClicksTest, TwoClicksOnATargetRowWithin400MsTeleport) {
    // Begin isn't used here, because the target has to be marked before the menu opens.
    author_ = Author();
    StartEditing(author_);
    // The target is marked where the author stands, so a teleport to it brings back x 100 and y
    // 200.
    Stand(author_, {100.0F, 200.0F, 0.0F}, {5.0F, 45.0F, 0.0F});
    ASSERT_TRUE(Say(author_, ".mark target"));
    ShowMenu();
    // A spot far from the target: x is -300 here and 100 there, so one coordinate tells whether a
    // teleport happened.
    const auto away = [&] { Stand(author_, {-300.0F, 50.0F, 0.0F}, {0.0F, 0.0F, 0.0F}); };
    // Puts the target in the first row by hand, so the clicks don't depend on how the menu orders
    // its rows. It is called again before each new click sequence, as a drawn menu may hold other
    // bindings.
    const auto rows = [&] {
        Clicks().bindings.rowBindings[0] = ClicksTestBinding(MenuBindingType::kSelectRow, "1");
    };

    // Clicks 401 ms apart select the target twice.
    away();
    rows();
    Click("editor_row_0");
    Ticks();
    EXPECT_EQ(Work().selection, "1");
    // Emptied so that the check after the second click proves a new selection and not the leftover
    // of the first.
    Work().selection.clear();
    // The clock counts nanoseconds, so this is 401 ms, one more than the window allows.
    editorClock_.Advance(401'000'000);
    rows();
    Click("editor_row_0");
    Ticks();
    EXPECT_EQ(Work().selection, "1");
    // Still at the far spot: both clicks selected the row and neither moved the author.
    EXPECT_EQ(Position()[0], -300.0F);

    // The second click within 400 ms, before the first one's tick, cancels its select and
    // teleports.
    editorClock_.Advance(1'000'000'000);
    rows();
    Click("editor_row_0");
    // A task number other than 0 means that the first click's select is still queued, which is
    // what the second click has to cancel.
    EXPECT_NE(Clicks().pendingClickTask, 0U);
    // Exactly 400 ms still counts as a double click. Only the editor's clock moves here; no tick
    // runs, so the queued select stays waiting.
    editorClock_.Advance(400'000'000);
    Click("editor_row_0");
    Ticks();
    EXPECT_EQ(Position()[0], 100.0F);
    EXPECT_EQ(Position()[1], 200.0F);
    // Back to 0, so no select is left to run after the teleport.
    EXPECT_EQ(Clicks().pendingClickTask, 0U);

    // A third click starts afresh: it selects.
    away();
    // Makes sure the menu is open on the capture tab again, whatever the teleport did to it.
    ShowMenu();
    rows();
    // Only 10 ms after the double click. If its second click still counted as the first half of a
    // pair, this one would teleport.
    editorClock_.Advance(10'000'000);
    Click("editor_row_0");
    Ticks();
    EXPECT_EQ(Position()[0], -300.0F);
    // The label of the row is remembered again, so this click can begin a new pair.
    EXPECT_EQ(Clicks().lastClickLabel, "1");
}

TEST_F(DevSceneEditorClicksTest, TheModelButtonsSetTheBotModel) {
    Begin();
    // The automatic model comes last, after a model has been set, so an empty value there proves
    // that the button cleared it.
    const std::pair<std::string_view, std::optional<std::uint8_t>> cases[] = {
        {"editor_model_ct", kBotModelCt},
        {"editor_model_t", kBotModelT},
        {"editor_model_auto", std::nullopt},
    };
    for (const auto& [id, model] : cases) {
        // Puts the tab back to the capture tab, the one on which these buttons work.
        ShowMenu();
        Click(id);
        Ticks();
        EXPECT_EQ(Draft().botModel, model) << id;
    }
    // Not on another tab.
    ShowMenu();
    // The draft's model is empty from the last case above, so a click that got through would be
    // visible as a set value.
    Hud().menuTab = 1;
    Click("editor_model_t");
    Ticks();
    EXPECT_FALSE(Draft().botModel.has_value());
}

// One row of the table below. The loop sets up the scene type and the project tools, runs arrange
// if there is one, clicks the binding and then calls check. The binding is built with the table,
// so arrange can't change it.
struct DevSceneEditorClicksBindingCase {
    std::string_view name;
    EditorSceneType scene;
    bool projectTools;
    std::function<void()> arrange;
    MenuBinding binding;
    std::function<void()> check;
};

// Each binding type through an action button: what it changes.
TEST_F(DevSceneEditorClicksTest, EachBindingTypeDoesItsWork) {
    Begin();
    using T = MenuBindingType;
    using K = EditorActionKind;
    const std::string unavailable(kLibraryUnavailableText.fallback);
    // Compares the line and its error flag together: an empty line with false means that the
    // binding reported nothing.
    const auto feedback = [&](std::string_view line, bool isError) {
        EXPECT_EQ(editor_->Hud().feedbackLine, line);
        EXPECT_EQ(editor_->Hud().feedbackIsError, isError);
    };
    // Each path gets one recorded point, so that a case can tell settings changed with the points
    // kept from a path that was emptied.
    const auto sniperPath = [&](std::string id, std::string mode, std::string movement,
                                bool trace) {
        DraftSniperPath path;
        path.id = std::move(id);
        path.mode = std::move(mode);
        path.movement = std::move(movement);
        path.trace = trace;
        path.points = {"setpos 1 2 3;setang 0 0 0"};
        Draft().sniperPaths.push_back(std::move(path));
    };
    // The defaults are the settings that a new or updated path receives.
    const auto defaults = [&](std::string_view mode, std::string_view movement, bool trace) {
        EXPECT_EQ(Work().defaultPathMode, mode);
        EXPECT_EQ(Work().defaultPathMovement, movement);
        EXPECT_EQ(Work().defaultPathTrace, trace);
    };
    const auto plan = [&](std::vector<SyncPlanRow> rows) {
        Library().planResult = SyncPlan{"token", std::move(rows)};
    };
    // The lambdas hold references to the helpers above and to the fixture, so the table must not
    // outlive this test. It isn't const because the project tools cases are appended below.
    std::vector<DevSceneEditorClicksBindingCase> cases = {
        {"0: nothing but the waiting confirmation dropped", EditorSceneType::kPrefire, false,
         [&] { Clicks().pendingConfirmation = ClicksTestBinding(T::kDeleteLocalDraft, "x"); },
         ClicksTestBinding(T::kNone),
         [&] {
             EXPECT_FALSE(Clicks().pendingConfirmation.has_value());
             feedback("", false);
         }},
        {"1: the action runs",
         EditorSceneType::kPrefire,
         false,
         {},
         ClicksTestAction(K::kT, {}),
         [&] { EXPECT_EQ(Draft().botModel, std::optional<std::uint8_t>(kBotModelT)); }},
        {"1: a disabled binding only shows its reason",
         EditorSceneType::kPrefire,
         false,
         {},
         [] {
             // Built by a lambda that is called on the spot, since the reason has to be set after
             // the action is made. The action would set the T model if it ran.
             MenuBinding binding = ClicksTestAction(K::kT, {});
             binding.disabledReason = "Not now.";
             return binding;
         }(),
         [&] {
             EXPECT_FALSE(Draft().botModel.has_value());
             feedback("Not now.", true);
         }},
        {"1: nothing during a try session", EditorSceneType::kPrefire, false,
         [&] {
             // The session belongs to the author, the same player who clicks.
             EditorTrySession session;
             session.player = players::IdentityOf(author_);
             Access::TrySession(*editor_) = session;
         },
         ClicksTestAction(K::kT, {}),
         [&] {
             EXPECT_FALSE(Draft().botModel.has_value());
             // The loop doesn't clear the session itself, so it is ended here; left in place, it
             // could hold up the action cases that follow.
             Access::TrySession(*editor_).reset();
         }},
        {"2: a Sniper path selected with its settings", EditorSceneType::kSniper, false,
         [&] { sniperPath("path2", "duel", "replay", true); },
         ClicksTestBinding(T::kSelectRow, "path2"),
         [&] {
             EXPECT_EQ(Work().selection, "path2");
             // Selecting a path also copies its mode, movement and trace into the defaults, as the
             // next check shows.
             EXPECT_EQ(Work().selectedPathId, "path2");
             defaults("duel", "replay", true);
         }},
        {"2: a missing Sniper path is not selected",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kSelectRow, "path9"),
         [&] { EXPECT_EQ(Work().selection, ""); }},
        {"3: a local draft row chosen",
         EditorSceneType::kPrefire,
         false,
         {},
         ClicksTestBinding(T::kLibraryRow, "arena"),
         [&] {
             // The same binding type fills one of two selections. officialLibraryView decides
             // which: false chooses the local draft, true the official scene.
             EXPECT_EQ(Hud().selectedLocalDraft, "arena");
             EXPECT_EQ(Library().selectedLibraryScene, "");
         }},
        {"3: an official row chosen", EditorSceneType::kPrefire, false,
         [&] { Library().officialLibraryView = true; }, ClicksTestBinding(T::kLibraryRow, "arena"),
         [&] {
             EXPECT_EQ(Hud().selectedLocalDraft, "");
             EXPECT_EQ(Library().selectedLibraryScene, "arena");
         }},
        {"4: the local drafts listed again", EditorSceneType::kPrefire, false,
         [&] { WritePrefireScene("arena"); }, ClicksTestBinding(T::kReloadLibrary),
         [&] {
             // The loop empties the Prefire folder before each case, so the one file written by
             // arrange is the whole list.
             ASSERT_EQ(Library().localDrafts.size(), 1U);
             EXPECT_EQ(Library().localDrafts[0].fileName, "arena");
             feedback("", false);
         }},
        {"4: the official list's refusal shown", EditorSceneType::kPrefire, true,
         [&] { Library().officialLibraryView = true; }, ClicksTestBinding(T::kReloadLibrary),
         [&] { feedback(unavailable, true); }},
        {"5: a deletion's refusal shown",
         EditorSceneType::kPrefire,
         false,
         {},
         ClicksTestBinding(T::kDeleteLocalDraft, "arena"),
         [&] { feedback(kDeleteDraftUnavailableText.fallback, true); }},
        {"6: duel",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kPathMode, "duel"),
         [&] { defaults("duel", "point", false); }},
        {"6: cross clears the trace", EditorSceneType::kSniper, false,
         [&] {
             // Starts from duel with the trace on, because cross allows no trace: choosing it must
             // turn the trace off too.
             Work().defaultPathMode = "duel";
             Work().defaultPathTrace = true;
         },
         ClicksTestBinding(T::kPathMode, "cross"), [&] { defaults("cross", "point", false); }},
        {"6: another word",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kPathMode, "Duel"),
         [&] { defaults("cross", "point", false); }},
        {"7: replay",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kPathMovement, "replay"),
         [&] { defaults("cross", "replay", false); }},
        {"7: another word",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kPathMovement, "points"),
         [&] { defaults("cross", "point", false); }},
        {"8: the trace flips in duel", EditorSceneType::kSniper, false,
         [&] { Work().defaultPathMode = "duel"; }, ClicksTestBinding(T::kTraceToggle),
         [&] { defaults("duel", "point", true); }},
        {"8: no trace in cross",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kTraceToggle),
         [&] { defaults("cross", "point", false); }},
        {"9: a new path with the defaults", EditorSceneType::kSniper, false,
         [&] {
             // With path1 taken, the new path gets the next free id, path2. It takes the defaults
             // and not the settings of path1.
             sniperPath("path1", "cross", "points", false);
             Work().defaultPathMode = "duel";
             Work().defaultPathTrace = true;
         },
         ClicksTestBinding(T::kCreatePath),
         [&] {
             const DraftSniperPath* path = FindDraftPath(Draft(), "path2");
             ASSERT_NE(path, nullptr);
             EXPECT_EQ(path->mode, "duel");
             EXPECT_TRUE(path->trace);
             EXPECT_EQ(Work().selection, "path2");
         }},
        {"10: a path updated to the defaults", EditorSceneType::kSniper, false,
         [&] {
             sniperPath("path1", "cross", "points", false);
             Work().defaultPathMode = "duel";
         },
         ClicksTestBinding(T::kApplyPath, "path1"),
         [&] {
             ASSERT_EQ(Draft().sniperPaths.size(), 1U);
             EXPECT_EQ(Draft().sniperPaths[0].mode, "duel");
             // The recorded point survives: applying the defaults changes only the settings.
             EXPECT_EQ(Draft().sniperPaths[0].points.size(), 1U);
             EXPECT_EQ(Work().selection, "path1");
         }},
        {"10: a missing path is not made",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kApplyPath, "path7"),
         [&] { EXPECT_TRUE(Draft().sniperPaths.empty()); }},
        {"11: a path reset with its own settings", EditorSceneType::kSniper, false,
         [&] { sniperPath("path1", "duel", "points", true); },
         ClicksTestBinding(T::kResetPath, "path1"),
         [&] {
             // The path stores its movement as "points", while the default reads "point". Any word
             // other than "replay" gives "point".
             defaults("duel", "point", true);
             ASSERT_EQ(Draft().sniperPaths.size(), 1U);
             // Resetting removes the points but keeps the path, its id and its trace.
             EXPECT_TRUE(Draft().sniperPaths[0].points.empty());
             EXPECT_TRUE(Draft().sniperPaths[0].trace);
         }},
        {"12: the menu folds",
         EditorSceneType::kPrefire,
         false,
         {},
         ClicksTestBinding(T::kReturnFromTry),
         [&] { EXPECT_FALSE(editor_->Hud().hudOpen); }},
        {"13: the mouse tools",
         EditorSceneType::kPrefire,
         false,
         {},
         ClicksTestBinding(T::kMouseTools),
         [&] { EXPECT_TRUE(editor_->Hud().mouseToolsShown); }},
        {"14: a new scene", EditorSceneType::kPrefire, false,
         [&] { Draft().playerSpawn = "setpos 1 2 3;setang 0 0 0"; },
         ClicksTestBinding(T::kNewScene), [&] { EXPECT_EQ(Draft().playerSpawn, ""); }},
        {"15: the geometry tools",
         EditorSceneType::kSniper,
         false,
         {},
         ClicksTestBinding(T::kGeometryTools),
         [&] { EXPECT_TRUE(editor_->Hud().geometryToolsShown); }},
        {"15: none for Spray",
         EditorSceneType::kSpray,
         false,
         {},
         ClicksTestBinding(T::kGeometryTools),
         [&] { EXPECT_FALSE(editor_->Hud().geometryToolsShown); }},
        {"16: the request's refusal shown",
         EditorSceneType::kPrefire,
         true,
         {},
         ClicksTestBinding(T::kExtractOfficial, "official-1"),
         [&] { feedback(unavailable, true); }},
        {"16: the open draft's own scene", EditorSceneType::kPrefire, true,
         [&] {
             // The third value matches the draft's savedFileName, which marks the scene as the
             // open draft's own. The editor then links the draft to it without a request, so no
             // refusal appears although the library is unavailable.
             Library().libraryScenes = {{"official-1", "Official A", "mine"}};
             Draft().savedFileName = "mine";
             Hud().menuTab = 1;
         },
         ClicksTestBinding(T::kExtractOfficial, "official-1"),
         [&] {
             EXPECT_EQ(Draft().originId, "official-1");
             EXPECT_EQ(Draft().originName, "Official A");
             EXPECT_EQ(Hud().menuTab, 0U);
             feedback("", false);
         }},
        {"17: nothing without a saved copy",
         EditorSceneType::kPrefire,
         true,
         {},
         ClicksTestBinding(T::kUpdateOfficial),
         [&] { feedback("", false); }},
        {"17: no import when the save fails", EditorSceneType::kPrefire, true,
         [&] { Draft().savedFileName = "mine"; }, ClicksTestBinding(T::kUpdateOfficial),
         [&] {
             // The error shown is the one from saving. The library's refusal is absent from the
             // line, which proves that the request was never reached.
             EXPECT_TRUE(editor_->Hud().feedbackIsError);
             EXPECT_EQ(editor_->Hud().feedbackLine.find(unavailable), std::string::npos);
         }},
        {"18: the request's refusal shown",
         EditorSceneType::kPrefire,
         true,
         {},
         ClicksTestBinding(T::kPreviewOfficial, "official-1"),
         [&] { feedback(unavailable, true); }},
        {"19: the request's refusal shown",
         EditorSceneType::kPrefire,
         true,
         {},
         ClicksTestBinding(T::kSyncLocalDraft, "other"),
         [&] { feedback(unavailable, true); }},
        {"20: the request's refusal shown",
         EditorSceneType::kPrefire,
         true,
         {},
         ClicksTestBinding(T::kPlanBatchSync),
         [&] { feedback(unavailable, true); }},
        {"21: nothing with a conflict in the plan", EditorSceneType::kPrefire, true,
         [&] {
             // One conflicting row holds back the whole plan, the ADD row included. The plan stays
             // for the author to look at.
             plan({{"ADD", "a", "b", ""}, {"CONFLICT", "c", "d", "both changed"}});
         },
         ClicksTestBinding(T::kApplyBatchSync),
         [&] {
             EXPECT_TRUE(Library().planResult.has_value());
             feedback("", false);
         }},
        {"21: the request's refusal shown", EditorSceneType::kPrefire, true,
         [&] {
             // Without a conflict the plan goes on to the request, and the refusal proves it got
             // that far.
             plan({{"ADD", "a", "b", ""}});
         },
         ClicksTestBinding(T::kApplyBatchSync), [&] { feedback(unavailable, true); }},
        {"22: the plan dropped", EditorSceneType::kPrefire, false,
         [&] {
             // The page and the feedback start out dirty, so the checks show that dropping the
             // plan resets both.
             plan({{"ADD", "a", "b", ""}});
             Hud().menuPage = 3;
             Hud().feedbackLine = "old";
             Hud().feedbackIsError = true;
         },
         ClicksTestBinding(T::kCancelBatchSync),
         [&] {
             EXPECT_FALSE(Library().planResult.has_value());
             EXPECT_EQ(Hud().menuPage, 0U);
             feedback("", false);
         }},
        {"23: a plan row", EditorSceneType::kPrefire, false,
         [&] {
             // The argument is the row's index counted from 0. Row 0 joins its two names with an
             // arrow and puts the reason on a second line.
             plan({{"UPDATE", "a", "b", "newer"}, {"CONFLICT", "c", "", ""}});
         },
         ClicksTestBinding(T::kShowPlanRow, "0"),
         [&] { feedback("a \xE2\x86\x92 b\nnewer", false); }},
        {"23: a conflicting plan row", EditorSceneType::kPrefire, false,
         [&] {
             // The conflicting row has no second name and no reason, so only "c" is shown, without
             // arrow or line break, and flagged as an error.
             plan({{"UPDATE", "a", "b", "newer"}, {"CONFLICT", "c", "", ""}});
         },
         ClicksTestBinding(T::kShowPlanRow, "1"), [&] { feedback("c", true); }},
        {"23: a row past the plan", EditorSceneType::kPrefire, false,
         [&] {
             // A plan of one row has only index 0, so 1 is the first index past it.
             plan({{"UPDATE", "a", "b", "newer"}});
         },
         ClicksTestBinding(T::kShowPlanRow, "1"), [&] { feedback("", false); }},
        {"24: the dataset chooser", EditorSceneType::kSpray, false,
         [&] { Clicks().pendingPreviewChoice = ClicksTestBinding(T::kPreviewOfficial); },
         ClicksTestBinding(T::kDatasetChooser),
         [&] {
             EXPECT_TRUE(Hud().datasetChooserOpen);
             EXPECT_FALSE(Clicks().pendingPreviewChoice.has_value());
         }},
        {"25: a dataset chosen", EditorSceneType::kSpray, false,
         [&] { Hud().datasetChooserOpen = true; }, ClicksTestBinding(T::kChooseDataset, "advanced"),
         [&] {
             // The word "advanced" stands for mode 3. Choosing it also closes the chooser and
             // returns to the capture tab.
             EXPECT_EQ(Draft().sprayModeId, 3U);
             EXPECT_FALSE(Hud().datasetChooserOpen);
             EXPECT_EQ(Hud().menuTab, 0U);
         }},
        {"25: another word", EditorSceneType::kSpray, false,
         [&] { Hud().datasetChooserOpen = true; }, ClicksTestBinding(T::kChooseDataset, "Advanced"),
         [&] {
             // The words are compared with their case, so "Advanced" changes nothing and leaves
             // the chooser open.
             EXPECT_EQ(Draft().sprayModeId, kDefaultDraftSprayModeId);
             EXPECT_TRUE(Hud().datasetChooserOpen);
         }},
        {"26: no question waiting", EditorSceneType::kSpray, false,
         [&] { Draft().sprayModeId = 0; }, ClicksTestBinding(T::kChoosePreviewMode, "beginner"),
         [&] { EXPECT_EQ(Draft().sprayModeId, 0U); }},
        {"27: the question dropped", EditorSceneType::kSpray, false,
         [&] { Clicks().pendingPreviewChoice = ClicksTestBinding(T::kPreviewOfficial); },
         ClicksTestBinding(T::kCancelPreviewChoice),
         [&] { EXPECT_FALSE(Clicks().pendingPreviewChoice.has_value()); }},
    };
    // The library's types need the project tools.
    for (auto type = static_cast<std::uint8_t>(T::kExtractOfficial);
         type <= static_cast<std::uint8_t>(T::kApplyBatchSync); ++type) {
        // Without project tools each of these types stops at the same message, whatever its
        // argument, so one check serves the whole range.
        cases.push_back({"16-21: no project tools",
                         EditorSceneType::kPrefire,
                         false,
                         {},
                         ClicksTestBinding(static_cast<T>(type), "other"),
                         [&] { feedback(kProjectToolsUnavailableText.fallback, true); }});
    }
    for (const DevSceneEditorClicksBindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The project tools are set anew for each case, because the cases differ in whether they
        // have them.
        editor_->Configure(true, scenes_, c.projectTools);
        // The Sniper cases count on cross, point and no trace at the start, and nothing in this
        // loop writes those by hand. They rely on the editor being reset before each case.
        Access::ResetDraft(*editor_, c.scene, "de_dust2");
        Draft().sprayModeId = kDefaultDraftSprayModeId;
        Library() = EditorLibraryState{};
        Hud().feedbackLine.clear();
        Hud().feedbackIsError = false;
        // Removes the files of earlier cases, so that a reload or a deletion finds only what its
        // own arrange wrote.
        std::filesystem::remove_all(scenes_ / "prefire");
        // Comes before arrange, because it sets the capture tab and would undo a tab chosen there.
        // It also reopens the menu after the case that folds it.
        ShowMenu();
        if (c.arrange) {
            c.arrange();
        }
        // Passed as a copy, so the table's row stays intact.
        RunBinding(c.binding);
        c.check();
    }
}

TEST_F(DevSceneEditorClicksTest, ConfirmableBindingsAskFirst) {
    Begin();
    WritePrefireScene("arena");
    const std::filesystem::path file = scenes_ / "prefire" / "de_dust2" / "arena.txt";
    // Opening the drafts tab reads the folder and fills localDrafts, which gives the deletion an
    // entry to work on.
    Click("editor_tab_drafts");
    Ticks();
    ASSERT_EQ(Library().localDrafts.size(), 1U);
    MenuBinding remove = ClicksTestBinding(MenuBindingType::kDeleteLocalDraft, "arena");
    remove.requiresConfirmation = true;

    // Asked even though the draft holds no work; "editor_cancel" drops the question.
    RunBinding(remove);
    // The click has only stored the question. The binding runs when "editor_confirm" is clicked,
    // so the file must still be there.
    ASSERT_TRUE(Clicks().pendingConfirmation.has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    Click("editor_cancel");
    Ticks();
    EXPECT_FALSE(Clicks().pendingConfirmation.has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    // "editor_confirm" with nothing waiting does nothing.
    Click("editor_confirm");
    Ticks();
    // Also proves that the cancelled deletion is really gone and can't be confirmed afterwards.
    EXPECT_TRUE(std::filesystem::exists(file));

    RunBinding(remove);
    Click("editor_confirm");
    Ticks();
    EXPECT_FALSE(Clicks().pendingConfirmation.has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The list is brought up to date along with the file, without another reload.
    EXPECT_TRUE(Library().localDrafts.empty());

    // Another confirmable binding asks only while the draft holds unsaved work.
    MenuBinding fresh = ClicksTestBinding(MenuBindingType::kNewScene);
    fresh.requiresConfirmation = true;
    // The drafts tab is still the open one here; this returns to the capture tab.
    ShowMenu();
    // A player spawn that was never saved is enough to count as unsaved work.
    Draft().playerSpawn = "setpos 1 2 3;setang 0 0 0";
    RunBinding(fresh);
    ASSERT_TRUE(Clicks().pendingConfirmation.has_value());
    // The spawn is still set, so nothing was thrown away before the answer.
    EXPECT_FALSE(Draft().playerSpawn.empty());
    Click("editor_confirm");
    Ticks();
    EXPECT_TRUE(Draft().playerSpawn.empty());
    ShowMenu();
    // The confirmed run emptied the draft, so the same binding now runs without a question.
    RunBinding(fresh);
    EXPECT_FALSE(Clicks().pendingConfirmation.has_value());
}

TEST_F(DevSceneEditorClicksTest, ANoviceBeginnerTryAsksForTheModeFirst) {
    Begin("spray");
    Draft().sprayModeId = 0;
    Draft().savedFileName = "duo";
    // An undo step that also holds mode 0, to see whether the later choice reaches the history.
    // Otherwise an undo would bring back the mode that needs the question.
    Work().undoStack.emplace_back();
    Work().undoStack.back().draft.sprayModeId = 0;
    // The file lies in the folder of the draft's present mode and is named after its
    // savedFileName, so the draft has a saved copy there.
    const std::filesystem::path folder = scenes_ / "spray" / "de_dust2" / "novice_beginner";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // try looks for it.
    std::ofstream(folder / "duo.json") << "{}";
    // Counted before the click, so the checks don't depend on starts made during the setup.
    const std::size_t startsBefore = starts_.size();

    Click("editor_try");
    Ticks();
    ASSERT_TRUE(Clicks().pendingPreviewChoice.has_value());
    // The try waits for the answer: no module has been started yet.
    EXPECT_EQ(starts_.size(), startsBefore);

    ShowMenu();
    // The answer sets the mode and carries on with the waiting try in the same tick. With no
    // question waiting, the same binding leaves the mode alone.
    RunBinding(ClicksTestBinding(MenuBindingType::kChoosePreviewMode, "beginner"));
    EXPECT_FALSE(Clicks().pendingPreviewChoice.has_value());
    EXPECT_EQ(Draft().sprayModeId, 1U);
    // The mode was changed from 0 to 1 in the undo step as well as in the draft.
    EXPECT_EQ(Work().undoStack.back().draft.sprayModeId, 1U);
    // Stops the test if there was no start, because back() on an empty list is undefined.
    ASSERT_EQ(starts_.size(), startsBefore + 1);
    EXPECT_EQ(starts_.back().module, "SprayControl");
    EXPECT_EQ(starts_.back().sprayMode, std::optional<std::string>("beginner"));
}

TEST_F(DevSceneEditorClicksTest, ACaptureStartsOneTickAfterTheMenuFolds) {
    Begin("sniper");
    // RunBinding spends one tick, in which the action runs and folds the menu. The capture start
    // is queued for the tick after it.
    RunBinding(ClicksTestAction(EditorActionKind::kBoundStart, {}));
    EXPECT_FALSE(editor_->Hud().hudOpen);
    // Still no capture on the tick of the fold, which shows that the two steps are kept apart.
    EXPECT_EQ(Access::Geometry(*editor_).geometryCapture, kNoGeometryCapture);
    Ticks();
    EXPECT_EQ(Access::Geometry(*editor_).geometryCapture, kBoundaryCapture);

    // Dropped when the HUD moved between the fold and the start.
    Access::Geometry(*editor_) = EditorGeometryCapture{};
    // The first half of the test left the menu folded, and a click on a folded menu would be
    // dropped.
    ShowMenu();
    RunBinding(ClicksTestAction(EditorActionKind::kBoundStart, {}));
    // Stands for anything that changes the HUD in between. The queued start remembers the
    // generation of the fold and finds another one on its tick.
    ++Hud().hudGeneration;
    // One tick more than the start needs, so a start that was merely late would be seen too.
    Ticks(2);
    EXPECT_EQ(Access::Geometry(*editor_).geometryCapture, kNoGeometryCapture);
}

}  // namespace
}  // namespace vorelix::dev
