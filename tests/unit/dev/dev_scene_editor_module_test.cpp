// The scene editor shell: the host's binding and Shutdown, the settings Configure accepts, the
// end of a leaving player's preview and authoring work, and the equipment reads it refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::dev {
namespace {

// Every test gets a fresh fixture whose editor starts unbound, so each test chooses when, or
// whether, to call BindEditor.
class DevSceneEditorModuleTest : public ::testing::Test {
  protected:
    // Hands over the addresses of services_ members, which stay valid for the editor's whole life
    // because services_ is declared before editor_ and so is destroyed after it.
    void BindEditor() {
        testing::TrainingModuleServiceObjects& s = services_;
        editor_.Bind(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.localizer,
                     &s.boundary, &s.publisher, &s.loadout, &s.entityLifecycle, &s.entitySystem,
                     &s.customHud, s.gameThread);
    }

    // Members are built from top to bottom and destroyed in reverse. The editor's constructor
    // takes the schedulers and hook registry from here, so runtime_ has to come before editor_.
    testing::TrainingModuleRuntime runtime_;
    testing::TrainingModuleServiceObjects services_;
    std::vector<std::string> previewCleanups_;  // outlives the editor, whose scope keeps probes
    DevSceneEditorModule editor_{runtime_.mainScheduler, runtime_.tickScheduler,
                                 runtime_.hookRegistry};
};

TEST_F(DevSceneEditorModuleTest, ShutdownLetsGoOfTheBindingTheStateAndTheCallbacks) {
    EXPECT_EQ(editor_.ResourceScope().OwnerName(), "business.devsceneeditor");
    EXPECT_EQ(editor_.MenuScope().OwnerName(), "business.devsceneeditor.menu");
    editor_.Shutdown();  // the host shuts it down before binding
    BindEditor();
    const DevSceneEditorBindings& b = editor_.Bindings();
    const testing::TrainingModuleServiceObjects& s = services_;
    EXPECT_EQ(b.gameEvents, &s.gameEvents);
    EXPECT_EQ(b.commands, &s.commands);
    EXPECT_EQ(b.engine, &s.engine);
    EXPECT_EQ(b.players, &s.players);
    EXPECT_EQ(b.hud, &s.hud);
    EXPECT_EQ(b.localizer, &s.localizer);
    EXPECT_EQ(b.boundary, &s.boundary);
    EXPECT_EQ(b.publisher, &s.publisher);
    EXPECT_EQ(b.loadout, &s.loadout);
    EXPECT_EQ(b.entityLifecycle, &s.entityLifecycle);
    EXPECT_EQ(b.entitySystem, &s.entitySystem);
    EXPECT_EQ(b.customHud, &s.customHud);
    EXPECT_EQ(b.gameThread, s.gameThread);

    // What the stubs answer does not matter here. They only fill the callback slots, so that
    // finding them empty later proves Shutdown cleared them.
    editor_.SetStartCallback(
        [](const training::StartTrainingPayload&, std::string&) { return true; });
    editor_.SetAuthoringRequestSender([](std::string_view, std::string&) { return true; });
    editor_.SetMenuOpenedCallback([](int) {});
    editor_.State().trySession = EditorTrySession{"scene-1"};
    editor_.State().menuOpen = true;
    editor_.State().equipmentUser = players::PlayerRef{.slot = 1, .sessionId = 1001};
    // The probe holds a reference to this local, which dies before the fixture's editor does, so
    // the entry must not outlive the test body.
    bool menu_cleaned = false;
    ASSERT_TRUE(
        editor_.MenuScope().AddCleanup("probe", 0, [&](std::string_view) { menu_cleaned = true; }));

    // Unlike the first call, this one has bindings, callbacks and state to let go of.
    editor_.Shutdown();
    EXPECT_EQ(editor_.Bindings().players, nullptr);
    EXPECT_EQ(editor_.Bindings().customHud, nullptr);
    EXPECT_FALSE(editor_.StartTrainingCallback());
    EXPECT_FALSE(editor_.AuthoringRequestSender());
    EXPECT_FALSE(editor_.MenuOpened());
    EXPECT_FALSE(editor_.State().trySession.has_value());
    EXPECT_FALSE(editor_.State().menuOpen);
    EXPECT_FALSE(editor_.State().equipmentUser.has_value());
    EXPECT_FALSE(menu_cleaned);  // a reset scope runs clean-ups only with timers or hooks live
    // The flag alone would also stay false if the probe were still registered and waiting. The
    // zero count shows that it was dropped.
    EXPECT_EQ(editor_.MenuScope().GetStats().cleanupEntries, 0U);
}

// The first row meets every condition and each later row takes away just one, so a failing row
// names the condition that was missed.
TEST_F(DevSceneEditorModuleTest, ConfigureEnablesTheEditorOnlyWithAnExistingDirectoryAndCommands) {
    const std::filesystem::path existing = ::testing::TempDir();
    const std::filesystem::path missing = existing / "vorelix-no-such-scene-folder";
    struct Case {
        std::string_view name;
        bool bind;
        bool enable;
        std::filesystem::path directory;
        bool enabled;
    };
    const Case kCases[] = {
        {"all there", true, true, existing, true},
        {"not asked", true, false, existing, false},
        {"no directory", true, true, {}, false},
        {"missing directory", true, true, missing, false},
        {"no command service", false, true, existing, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Drops the binding of the row before. Without this the last row would still find the
        // command service bound and would not test its absence.
        editor_.Shutdown();
        if (c.bind) {
            BindEditor();
        }
        // The second argument is true in every row, yet projectToolsEnabled is expected to be
        // false wherever the editor itself is refused.
        editor_.Configure(c.enable, true, c.directory);
        EXPECT_EQ(editor_.Configuration().enabled, c.enabled);
        EXPECT_EQ(editor_.Configuration().projectToolsEnabled, c.enabled);
        // The path is kept as given even when it is the reason for the refusal, so a stored
        // directory does not mean an enabled editor.
        EXPECT_EQ(editor_.Configuration().sceneDirectory, c.directory);
    }
}

TEST_F(DevSceneEditorModuleTest, ALeavingPlayerEndsOnlyThePreviewAndAuthoringThatAreTheirs) {
    // The two other players each differ from this one in a single field, the session (1009 against
    // 1003) or the slot (4 against 3), so a match on only one field would end the wrong player's
    // work.
    const players::PlayerRef leaving{.slot = 3, .sessionId = 1003};
    const players::PlayerRef other_session{.slot = 3, .sessionId = 1009};
    const players::PlayerRef other_slot{.slot = 4, .sessionId = 1003};
    struct Case {
        std::string_view name;
        std::optional<players::PlayerRef> previewOwner;
        std::optional<players::PlayerRef> authoringOwner;
        bool previewEnds;
        bool authoringEnds;
    };
    const Case kCases[] = {
        {"both theirs", leaving, leaving, true, true},
        {"preview theirs", leaving, other_slot, true, false},
        {"authoring theirs", other_session, leaving, false, true},
        {"a later session in the slot", other_session, other_session, false, false},
        {"nothing running", std::nullopt, std::nullopt, false, false},
    };
    BindEditor();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        previewCleanups_.clear();
        // A row that ends no preview leaves its probe registered. Without the reset, the next
        // ending would run two probes and the list would hold two reasons instead of one.
        editor_.PreviewScope().Reset();
        ASSERT_TRUE(editor_.PreviewScope().AddCleanup("probe", 0, [this](std::string_view reason) {
            previewCleanups_.emplace_back(reason);
        }));
        DevSceneEditorState& state = editor_.State();
        // Derived from the owner, so no row starts with an active preview that belongs to nobody.
        state.previewActive = c.previewOwner.has_value();
        state.previewOwner = c.previewOwner;
        state.authoringOwner = c.authoringOwner;

        editor_.EndPlayerWorkAtDisconnect(leaving);
        // An authoring session's end clears every preview too, without the preview's clean-up.
        EXPECT_EQ(!state.previewOwner.has_value(),
                  c.previewEnds || c.authoringEnds || !c.previewOwner);
        // The effect runs one way only: in the row "preview theirs" the preview ends, but the
        // authoring owner in slot 4 stays.
        EXPECT_EQ(!state.authoringOwner.has_value(), c.authoringEnds || !c.authoringOwner);
        if (c.previewEnds) {
            // Comparing the whole list checks the reason and also that the clean-up ran exactly
            // once.
            EXPECT_EQ(previewCleanups_, std::vector<std::string>{"scene-editor-preview-ended"});
        } else {
            EXPECT_TRUE(previewCleanups_.empty());
        }
        // In the row "authoring theirs" the flag must fall although the preview belonged to
        // another session and its clean-up did not run.
        if (c.previewEnds || c.authoringEnds) {
            EXPECT_FALSE(state.previewActive);
        }
    }
}

TEST_F(DevSceneEditorModuleTest, EquipmentReadsEmptyTheirOutputsAndRefuseWithoutAnEditorOwner) {
    BindEditor();
    // The selection and the three lists start filled, with two, one and three rows, so finding
    // them empty afterwards shows that the refused call cleared them.
    training::TrainingLoadoutWeapons selection{"weapon_ak47", "weapon_deagle", "weapon_knife"};
    std::vector<training::WeaponCatalogRow> primary(2), secondary(1), knife(3);
    std::string error;
    EXPECT_FALSE(editor_.BuildEquipmentState(selection, primary, secondary, knife, error));
    EXPECT_EQ(selection, training::TrainingLoadoutWeapons{});
    EXPECT_TRUE(primary.empty());
    EXPECT_TRUE(secondary.empty());
    EXPECT_TRUE(knife.empty());
    EXPECT_EQ(error, training::kTrainingModuleNotBuiltText);

    const players::PlayerRef player{.slot = 0, .sessionId = 1000};
    // The text is cleared before each further call, so a message left by the previous refusal
    // cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(editor_.CheckEquipmentOwner(player, error));
    EXPECT_EQ(error, training::kTrainingModuleNotBuiltText);
    error.clear();
    EXPECT_FALSE(editor_.ApplyEquipmentSelection(player, training::WeaponSlot::kKnife,
                                                 "weapon_knife_karambit", error));
    EXPECT_EQ(error, training::kTrainingModuleNotBuiltText);
    // A hotkey has no error text to fill; without an equipment owner the action is simply reported
    // as not handled.
    EXPECT_FALSE(editor_.HandleHotkeyAction("editor.player"));
}

}  // namespace
}  // namespace vorelix::dev
