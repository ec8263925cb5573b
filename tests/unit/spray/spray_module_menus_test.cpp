// The Spray menu on the simulated server in the test process, over the real menu service with
// its centre panel and the English texts, on a held clock, in a session on de_dust2 (normal)
// with Alice bound as the training player: the menu key opens the main page and closes any menu
// (the history dropped), a page item pushes the way back and back pops it or closes the menu,
// a selection made for another session changes nothing, "stop" ends the session from inside the
// menu's own handler, another human pages through the menu but is refused every item that
// changes the session, and the scenario, mode, map, difficulty, loadout and module items reach
// their requests with what the player is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "spray/spray_control_module.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "ui/center_html_service.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"
#include "unit/sim_menu_panel.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_english_texts.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayMenusAccess = SprayControlModuleAccess;
using SprayMenusLines = std::vector<std::string>;

constexpr std::string_view kSprayMenusOnlyTrainingPlayer = "Only the training player can do that.";
constexpr std::string_view kSprayMenusOnlyActivePlayer =
    "[Spray] Only the current training player can switch scenarios.";
constexpr std::uint64_t kSprayMenusSession = 7;

// What the chat shows of `text` (a line that begins with '[' gets a leading space).
std::string SprayMenusChat(std::string_view text) {
    return ui::FormatChatColorTags(text);
}

class SprayMenusTest : public SprayHeldClockSimTest {
  protected:
    void SetUp() override {
        SprayHeldClockSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle("en", SprayEnglishBundleText(), error)) << error;
        controls_.Bind(*module_, "the menu's stop request");
        ASSERT_TRUE(module_->Start(Payload("normal"), false, kSprayMenusSession, error)) << error;
        alice_ = JoinSpawned("Alice", false);
        SprayMenusAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(alice_));
    }

    void TearDown() override {
        module_.reset();
        others_.menus.Reset();
        center_.Reset();
        SprayHeldClockSimTest::TearDown();
    }

    bool MenuOpen(const players::PlayerRef& player) const {
        return others_.menus.IsOpen(player.slot);
    }
    const std::string& Panel(const players::PlayerRef& player) const {
        return center_.Slot(player.slot).html;
    }
    std::string CursorLabel(const players::PlayerRef& player) const {
        return testing::SimMenuCursorLabel(Panel(player));
    }
    // The menu key opens the main page for Alice.
    void OpenMain() {
        std::string error;
        ASSERT_TRUE(module_->ToggleMenu(alice_.slot, error)) << error;
        ASSERT_TRUE(MenuOpen(alice_));
    }
    // The movement keys move `player`'s cursor to the row labelled `label` and select it.
    void Choose(const players::PlayerRef& player, std::string_view label) {
        testing::ChooseSimMenuRow(others_.menus, center_, player.slot, label);
    }
    void Select(const players::PlayerRef& player, SprayControlMenuPage page, std::string id) {
        EXPECT_EQ(SprayMenusAccess::SelectMenuItem(*module_, player, page, std::move(id)),
                  ui::MenuSelectionAction::Close);
    }
    // The centre texts `player` got.
    SprayMenusLines CentreOf(const players::PlayerRef& player) const {
        SprayMenusLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == player.slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    ui::CenterHtmlService center_;
    players::PlayerRef alice_;
    SprayControlCallbacks controls_;
};

TEST_F(SprayMenusTest, TheMenuKeyOpensTheMainPageAndClosesAnyMenu) {
    OpenMain();
    EXPECT_EQ(module_->Status().menusOpened, 1U);
    EXPECT_NE(Panel(alice_).find("Recoil training \xC2\xB7 Normal"), std::string::npos)
        << Panel(alice_);
    EXPECT_NE(others_.menuInput.Slot(alice_.slot).owner, nullptr) << "her keys drive it";
    Choose(alice_, "Bot AI: Standard");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_NE(Panel(alice_).find("Standard (current)"), std::string::npos) << Panel(alice_);

    // Pressed on a sub-page it closes the menu and drops the history: pressed again it opens the
    // main page, whose back closes it.
    std::string error;
    ASSERT_TRUE(module_->ToggleMenu(alice_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen(alice_));
    OpenMain();
    EXPECT_EQ(CursorLabel(alice_), "Choose mode");
    ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(module_->Status().menusOpened, 3U);

    // Another slot's keys are not the module's.
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    EXPECT_FALSE(module_->ToggleMenu(bob.slot, error));
    EXPECT_EQ(error, "SprayControl menu toggle has no active training session.");
    EXPECT_FALSE(module_->MenuBack(bob.slot, error));
    EXPECT_EQ(error, "SprayControl menu back has no active training session.");
    EXPECT_FALSE(MenuOpen(bob));
    EXPECT_EQ(module_->Status().surfaceFailures, 0U);
}

TEST_F(SprayMenusTest, SubPagesPushTheWayBackAndBackPopsIt) {
    OpenMain();
    Choose(alice_, "Loadout");
    Choose(alice_, "Primary: [AK-47]");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_NE(Panel(alice_).find("AK-47 (current)"), std::string::npos) << Panel(alice_);
    EXPECT_EQ(module_->Status().menusOpened, 3U);

    // The back row, then the back key: each page again with the cursor on the row left by.
    Choose(alice_, "Back [Ctrl]");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_EQ(CursorLabel(alice_), "Primary: [AK-47]");
    std::string error;
    ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_EQ(CursorLabel(alice_), "Loadout");

    // On the main page, with no history, back closes the menu; without a menu it does nothing.
    ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen(alice_));

    // Every page item opens its page, the maps and modes pages included.
    struct Case {
        std::string_view row;
        std::string_view title;
    };
    const Case kCases[] = {
        {"Switch map", "Switch map"},
        {"Choose mode", "Training mode"},
        {"Switch module", "Switch training"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.row);
        OpenMain();
        Choose(alice_, c.row);
        ASSERT_TRUE(MenuOpen(alice_));
        EXPECT_NE(Panel(alice_).find(std::string(c.title) + "</font>"), std::string::npos)
            << Panel(alice_);
        ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
        EXPECT_EQ(CursorLabel(alice_), c.row);
        ASSERT_TRUE(module_->ToggleMenu(alice_.slot, error)) << error;
    }
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_EQ(module_->Status().surfaceFailures, 0U);
    EXPECT_TRUE(ChatOf(alice_).empty());
}

TEST_F(SprayMenusTest, ASelectionMadeForAnotherSessionChangesNothing) {
    OpenMain();
    // The session moved on while the menu stayed open.
    SprayMenusAccess::BeginSession(*module_, kSprayMenusSession + 1, Payload("normal"));
    Choose(alice_, "Stop training");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(controls_.stops, 0U);
    EXPECT_TRUE(module_->Status().sessionActive);

    // A menu of this session acts.
    OpenMain();
    Choose(alice_, "Stop training");
    EXPECT_EQ(controls_.stops, 1U);
    EXPECT_FALSE(module_->Status().sessionActive);
}

TEST_F(SprayMenusTest, StopEndsTheSessionFromInsideTheMenusOwnHandler) {
    OpenMain();
    Choose(alice_, "Bot AI: Standard");
    Choose(alice_, "Back [Ctrl]");
    // The stop closes every menu, this one included, while its handler runs.
    Choose(alice_, "Stop training");
    EXPECT_EQ(controls_.stops, 1U);
    EXPECT_EQ(controls_.stoppedBy, "the menu's stop request");
    EXPECT_FALSE(module_->Status().sessionActive);
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_FALSE(module_->HandlesMenuInput(alice_.slot));
    EXPECT_EQ(others_.menuInput.Slot(alice_.slot).owner, nullptr);
    EXPECT_EQ(others_.menus.GetStats().openSessions, 0U);
    std::string error;
    EXPECT_FALSE(others_.menus.Select(alice_.slot, error)) << "nothing left to select";
    EXPECT_FALSE(module_->ToggleMenu(alice_.slot, error));
    EXPECT_EQ(error, "SprayControl menu toggle has no active training session.");
    EXPECT_TRUE(ChatOf(alice_).empty());
}

// The callback releases the module (as an unload does) before it returns: the callback it runs
// is the handler's copy, and nothing the release reset is used afterwards (ASan checks this).
TEST_F(SprayMenusTest, AStopThatReleasesTheModuleLeavesTheHandlerNothingToTouch) {
    controls_.duringStop = [this] { module_->Shutdown(); };
    OpenMain();
    Choose(alice_, "Stop training");
    EXPECT_EQ(controls_.stops, 1U);
    EXPECT_EQ(controls_.stoppedBy, "the menu's stop request");
    EXPECT_FALSE(module_->StopTrainingCallback());
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(others_.menus.GetStats().openSessions, 0U);
    EXPECT_TRUE(ChatOf(alice_).empty());
}

TEST_F(SprayMenusTest, ARefusedStopIsToldAndTheSessionRuns) {
    controls_.stopRefusal = "Training stop is unavailable.";
    OpenMain();
    Choose(alice_, "Stop training");
    EXPECT_EQ(controls_.stops, 1U);
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(ChatOf(alice_), SprayMenusLines{"Training stop is unavailable."});
}

TEST_F(SprayMenusTest, AnotherHumanPagesThroughTheMenuButChangesNothing) {
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    SprayMenusAccess::OpenMenuFromChat(*module_, bob, SprayControlMenuPage::kMain);
    ASSERT_TRUE(MenuOpen(bob));
    EXPECT_NE(others_.menuInput.Slot(bob.slot).owner, nullptr) << "his keys drive it";
    for (const std::string_view row : {"Choose mode", "Back [Ctrl]", "Loadout", "Primary: [AK-47]",
                                       "Back [Ctrl]", "Back [Ctrl]", "Next"}) {
        ASSERT_TRUE(MenuOpen(bob)) << "paging is open to him";
        Choose(bob, row);
    }
    EXPECT_FALSE(MenuOpen(bob));
    EXPECT_EQ(ChatOf(bob), SprayMenusLines{SprayMenusChat(kSprayMenusOnlyActivePlayer)});

    struct Case {
        SprayControlMenuPage page;
        std::string_view id;
        std::string_view told;
    };
    const Case kCases[] = {
        {SprayControlMenuPage::kMain, "previous", kSprayMenusOnlyActivePlayer},
        {SprayControlMenuPage::kModes, "mode:transfer", kSprayMenusOnlyActivePlayer},
        {SprayControlMenuPage::kMain, "stop", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kMaps, "map:de_dust2", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kBotAi, "ai:3", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kModules, "module:PreAim", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kLoadoutPrimary, "primary:1", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kLoadoutKnife, "knife:1", kSprayMenusOnlyTrainingPlayer},
        {SprayControlMenuPage::kLoadoutSecondary, "secondary:0", kSprayMenusOnlyTrainingPlayer},
    };
    const std::string scenario = module_->Status().scenarioId;
    const std::string primary = module_->Status().primaryWeapon;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ChatDuring(bob, [&] { Select(bob, c.page, std::string(c.id)); }),
                  SprayMenusLines{SprayMenusChat(c.told)});
    }
    // Items that change nothing are no one's to refuse.
    for (const std::string_view id : {"close", "switch:none", "current_module", "Stop"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ChatDuring(bob, [&] {
                        Select(bob, SprayControlMenuPage::kMain, std::string(id));
                    }).empty());
    }
    EXPECT_EQ(controls_.stops, 0U);
    EXPECT_TRUE(controls_.requests.empty());
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_EQ(module_->Status().scenarioId, scenario);
    EXPECT_EQ(module_->Mode(), SprayMode::kNormal);
    EXPECT_EQ(module_->BotAiLevel(), 1);
    EXPECT_EQ(module_->Status().primaryWeapon, primary);
    EXPECT_TRUE(ChatOf(alice_).empty());
}

TEST_F(SprayMenusTest, APageOpensOnlyForARealPlayerOfAnActiveSession) {
    const players::PlayerRef bot = JoinSpawned("SprayMenusBot", true);
    struct Case {
        std::string_view name;
        players::PlayerRef player;
        bool stopFirst;
    };
    const Case kCases[] = {
        {"bot", bot, false},
        {"slot above 63", players::PlayerRef{64, alice_.sessionId}, false},
        {"negative slot", players::PlayerRef{-1, alice_.sessionId}, false},
        {"no session", alice_, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.stopFirst) {
            module_->Stop(training::TrainingStopReason::kAppRequested);
        }
        for (const SprayControlMenuPage page :
             {SprayControlMenuPage::kMain, SprayControlMenuPage::kMaps}) {
            std::string error;
            EXPECT_FALSE(SprayMenusAccess::OpenMenuPage(*module_, c.player, page, error));
            EXPECT_EQ(error, "SprayControl menu page requires an active real player.");
        }
    }
    // The chat command's opening tells the player and logs the failure.
    EXPECT_EQ(ChatDuring(alice_,
                         [&] {
                             SprayMenusAccess::OpenMenuFromChat(*module_, alice_,
                                                                SprayControlMenuPage::kMain);
                         }),
              SprayMenusLines{"SprayControl menu page requires an active real player."});
    EXPECT_FALSE(MenuOpen(bot));
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(others_.menuInput.BoundCount(), 0);
    EXPECT_EQ(module_->Status().menusOpened, 0U);
}

TEST_F(SprayMenusTest, NextAndPreviousStepThroughTheScenarios) {
    const std::string first = module_->Status().scenarioId;
    OpenMain();
    Choose(alice_, "Next");
    EXPECT_FALSE(MenuOpen(alice_));
    const std::string second = module_->Status().scenarioId;
    EXPECT_NE(second, first);
    const std::string position = std::to_string(module_->Status().scenarioNumber + 1) + "/" +
                                 std::to_string(module_->Status().scenarioCount) + ": " +
                                 module_->Status().scenarioName;
    ASSERT_EQ(ChatOf(alice_).size(), 1U);
    EXPECT_NE(ChatOf(alice_)[0].find(position), std::string::npos) << ChatOf(alice_)[0];

    OpenMain();
    Choose(alice_, "Previous");
    EXPECT_EQ(module_->Status().scenarioId, first);
    EXPECT_EQ(ChatOf(alice_).size(), 2U);
    EXPECT_EQ(module_->Status().surfaceFailures, 0U);

    // No scenario before the first: told and logged.
    OpenMain();
    Choose(alice_, "Previous");
    EXPECT_EQ(module_->Status().scenarioId, first);
    EXPECT_EQ(ChatOf(alice_).back(), "No previous training scene is available.");
    EXPECT_EQ(module_->Status().surfaceFailures, 1U);
    EXPECT_EQ(LogWith("Spray surface failure: No previous training scene is available.").size(),
              1U);
}

TEST_F(SprayMenusTest, AModeItemRequestsTheModeAndTheCurrentOneIsNotOffered) {
    OpenMain();
    Choose(alice_, "Choose mode");
    EXPECT_NE(Panel(alice_).find("Normal (current)"), std::string::npos) << Panel(alice_);
    Choose(alice_, "Transfer");
    EXPECT_FALSE(MenuOpen(alice_));
    ASSERT_EQ(controls_.requests.size(), 1U);
    EXPECT_EQ(controls_.requests[0].sprayMode, "transfer");
    EXPECT_EQ(controls_.requests[0].source, "menu");
    EXPECT_TRUE(ChatOf(alice_).empty());

    // The current mode, or a name no mode has, does nothing.
    for (const std::string_view id : {"mode:normal", "mode:Transfer", "mode:"}) {
        SCOPED_TRACE(id);
        Select(alice_, SprayControlMenuPage::kModes, std::string(id));
    }
    EXPECT_EQ(controls_.requests.size(), 1U);

    // A mode without scenes on this map is refused, the session kept.
    Select(alice_, SprayControlMenuPage::kModes, "mode:expert");
    EXPECT_EQ(controls_.requests.size(), 1U);
    EXPECT_EQ(ChatOf(alice_), SprayMenusLines{"Unable to load scenes for Expert on de_dust2. "
                                              "Current training has been kept."});
    EXPECT_TRUE(module_->Status().sessionActive);
}

TEST_F(SprayMenusTest, AMapItemRequestsTheMapOrTellsWhyNot) {
    OpenMain();
    Choose(alice_, "Switch map");
    Choose(alice_, "de_dust2 (current)");
    EXPECT_FALSE(MenuOpen(alice_));
    ASSERT_EQ(controls_.requests.size(), 1U);
    EXPECT_EQ(controls_.requests[0].map, "de_dust2");
    EXPECT_EQ(controls_.requests[0].module, "SprayControl");
    EXPECT_EQ(controls_.requests[0].source, "menu");
    EXPECT_EQ(ChatOf(alice_),
              SprayMenusLines{SprayMenusChat("[Spray] Requested spray control training on "
                                             "de_dust2.")});

    // A name that is no map name is told and logged, and nothing is requested.
    Select(alice_, SprayControlMenuPage::kMaps, "map:../de_dust2");
    EXPECT_EQ(controls_.requests.size(), 1U);
    EXPECT_EQ(ChatOf(alice_).back(), "SprayControl map name is invalid.");
    EXPECT_EQ(module_->Status().surfaceFailures, 1U);
}

TEST_F(SprayMenusTest, ABotAiItemChangesTheDifficultyAndSaysSoInTheCentre) {
    constexpr std::string_view kChanged = "Difficulty changed to ";
    const auto changes = [&] {
        SprayMenusLines lines;
        for (const std::string& text : CentreOf(alice_)) {
            if (text.starts_with(kChanged)) {
                lines.push_back(text);
            }
        }
        return lines;
    };
    OpenMain();
    Choose(alice_, "Bot AI: Standard");
    Choose(alice_, "Expert");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(module_->BotAiLevel(), 3);
    EXPECT_EQ(changes(), SprayMenusLines{"Difficulty changed to Expert\xE2\x80\xA9Restarting "
                                         "current scenario in 1 second"});

    // The same level again: said, without the restart line.
    OpenMain();
    Choose(alice_, "Bot AI: Expert");
    Choose(alice_, "Expert (current)");
    EXPECT_EQ(module_->BotAiLevel(), 3);
    ASSERT_EQ(changes().size(), 2U);
    EXPECT_EQ(changes().back(), "Difficulty changed to Expert");

    // A value outside 0..3 does nothing.
    for (const std::string_view id : {"ai:4", "ai:", "ai:-1", "ai: 1"}) {
        Select(alice_, SprayControlMenuPage::kBotAi, std::string(id));
    }
    EXPECT_EQ(module_->BotAiLevel(), 3);
    EXPECT_EQ(changes().size(), 2U);
    EXPECT_TRUE(ChatOf(alice_).empty());
}

TEST_F(SprayMenusTest, ALoadoutItemStoresTheChoiceAndSaysSo) {
    OpenMain();
    Choose(alice_, "Loadout");
    Choose(alice_, "Primary: [AK-47]");
    Choose(alice_, "M4A4");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_m4a1");
    ASSERT_EQ(ChatOf(alice_).size(), 1U);
    EXPECT_EQ(ChatOf(alice_)[0], SprayMenusChat("[Loadout] Primary updated to M4A4."));

    // A row the slot does not have is told and logged.
    Select(alice_, SprayControlMenuPage::kLoadoutPrimary, "primary:99");
    EXPECT_EQ(ChatOf(alice_).back(), "SprayControl loadout selection is invalid.");
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_m4a1");
    EXPECT_EQ(module_->Status().surfaceFailures, 1U);
}

TEST_F(SprayMenusTest, AModuleItemClosesTheMenusAndRequestsTheModule) {
    ASSERT_TRUE(others_.menuRegistry.Register({"SprayControl", "Recoil"}));
    ASSERT_TRUE(others_.menuRegistry.Register({"PreAim", "Prefire"}));
    OpenMain();
    Choose(alice_, "Switch module");
    ASSERT_TRUE(MenuOpen(alice_));
    Choose(alice_, "Prefire training");
    ASSERT_EQ(controls_.requests.size(), 1U);
    EXPECT_EQ(controls_.requests[0].module, "PreAim");
    EXPECT_EQ(controls_.requests[0].map, "de_dust2");
    EXPECT_EQ(ChatOf(alice_), SprayMenusLines{"Starting Prefire training on de_dust2."});
    EXPECT_EQ(CentreOf(alice_).back(), "Starting Prefire training on de_dust2...");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(others_.menuInput.Slot(alice_.slot).owner, nullptr);
    EXPECT_TRUE(LogWith("training menu switch failed").empty());

    // A refused start is logged and told.
    controls_.startRefusal = "Training start was refused.";
    Select(alice_, SprayControlMenuPage::kModules, "module:PreAim");
    ASSERT_EQ(controls_.requests.size(), 2U);
    EXPECT_EQ(LogWith("[VORELIX] training menu switch failed"),
              SprayMenusLines{
                  "[VORELIX] training menu switch failed slot=" + std::to_string(alice_.slot) +
                  " from=SprayControl to=PreAim map=de_dust2 error=Training start "
                  "was refused.\n"});
    EXPECT_EQ(ChatOf(alice_).back(), "Training start was refused.");

    // A module the registry does not offer is told, and nothing is requested.
    const std::size_t told = ChatOf(alice_).size();
    Select(alice_, SprayControlMenuPage::kModules, "module:Nades");
    EXPECT_EQ(controls_.requests.size(), 2U);
    EXPECT_EQ(ChatOf(alice_).size(), told + 1);

    // Without the callbacks there is no switch.
    module_->SetModuleCallbacks({}, {});
    Select(alice_, SprayControlMenuPage::kModules, "module:PreAim");
    EXPECT_EQ(ChatOf(alice_).back(), "Training module switch is unavailable.");
    EXPECT_EQ(controls_.requests.size(), 2U);
}

}  // namespace
}  // namespace vorelix::spray
