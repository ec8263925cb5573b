// The Prefire menu on the simulated server in the test process, over the real menu service with
// its centre panel and the English bundle, on a manual steady clock: the menu key, the back key
// and the pages items open (one tick later, the history restoring the cursor), the practice
// debounce, settings and loadout rows, the ids that do nothing, start requests, a bot weapon
// change, the module switch the coordinator refuses, a long routes list paged, "stop" ending the
// session from inside the menu's own handler, and every menu closed and every menu key unbound
// when the session ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "ui/center_html_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"
#include "unit/golden_file.h"
#include "unit/preaim/pre_aim_module_flow_fixture.h"
#include "unit/sim_menu_panel.h"

namespace vorelix::preaim {
namespace {

struct PreAimMenusManualClock {
    os::ManualClock menusClock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride menusClockOverride_{menusClock_};
};

class PreAimMenusTest : protected PreAimMenusManualClock, public PreAimFlowTest {
  protected:
    void SetUp() override {
        PreAimFlowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle(
            "en", vorelix::testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE), error))
            << error;
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        module_->SetModuleCallbacks(
            [this](const training::StartTrainingPayload& request, std::string& start_error) {
                started_.push_back(request);
                start_error = startError_;
                return startAccepts_;
            },
            [this](std::string&) {
                ++stops_;
                module_->Stop(training::TrainingStopReason::kAppRequested);
                return true;
            });
        player_ = StartWithPlayer(FlowPayload("bravo"));
    }

    void TearDown() override {
        module_.reset();
        others_.menus.Reset();
        center_.Reset();
        PreAimFlowTest::TearDown();
    }

    // `page` opened for the player with the cursor on `id`, then selected.
    void Choose(PreAimMenuPage page, std::string_view id) {
        std::string error;
        ASSERT_TRUE(PreAimModuleAccess::OpenMenuPage(*module_, player_, page, id, error)) << error;
        ASSERT_TRUE(others_.menus.Select(player_.slot, error)) << error;
    }
    bool MenuOpen() const { return others_.menus.IsOpen(player_.slot); }
    const std::string& Panel() const { return center_.Slot(player_.slot).html; }
    // The label of the row the cursor is on.
    std::string CursorLabel() const { return testing::SimMenuCursorLabel(Panel()); }
    void Advance(std::int64_t ms) { ASSERT_TRUE(menusClock_.Advance(ms * 1'000'000)); }

    ui::CenterHtmlService center_;
    players::PlayerRef player_;
    std::vector<training::StartTrainingPayload> started_;
    std::string startError_;
    bool startAccepts_ = true;
    int stops_ = 0;
};

TEST_F(PreAimMenusTest, TheMenuKeyTogglesTheMainPageForTheTrainingPlayerOnly) {
    std::string error;
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_TRUE(MenuOpen());
    EXPECT_TRUE(module_->HandlesMenuInput(player_.slot));
    EXPECT_NE(others_.menuInput.Slot(player_.slot).owner, nullptr) << "his keys drive the menu";
    EXPECT_NE(Panel().find("Prefire"), std::string::npos) << Panel();
    EXPECT_EQ(module_->OpenMenuCount(), 1U);

    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());

    const players::PlayerRef other = JoinSpawned("Olga", false, 2);
    EXPECT_FALSE(module_->HandlesMenuInput(other.slot));
    EXPECT_FALSE(module_->ToggleMenu(other.slot, error));
    EXPECT_EQ(error, "Prefire menu toggle has no active training player.");
    EXPECT_FALSE(module_->MenuBack(other.slot, error));
    EXPECT_EQ(error, "Prefire menu back has no active training player.");
    EXPECT_FALSE(others_.menus.IsOpen(other.slot));
}

TEST_F(PreAimMenusTest, APageItemOpensItsPageOnTheNextTickAndBackRestoresTheCursor) {
    Choose(PreAimMenuPage::kMain, "page:bot_ai");
    EXPECT_FALSE(MenuOpen()) << "not inside the selection";
    Tick();
    ASSERT_TRUE(MenuOpen());
    EXPECT_NE(Panel().find("Standard (current)"), std::string::npos) << Panel();
    EXPECT_EQ(CursorLabel(), "Easy");

    // The back row (the last one) reopens the main page at once, the cursor on the bot AI row.
    std::string error;
    ASSERT_TRUE(others_.menus.Navigate(player_.slot, -1, error)) << error;
    ASSERT_TRUE(others_.menus.Select(player_.slot, error)) << error;
    ASSERT_TRUE(MenuOpen());
    EXPECT_EQ(CursorLabel(), "Bot AI");

    // With the history empty, the back key closes the menu; without a menu it does nothing.
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());
}

// The menu service ends a Prefire session however it goes: it no longer counts as open once
// another owner's menu has taken its slot.
TEST_F(PreAimMenusTest, AMenuReplacedByAnotherOwnersMenuNoLongerCountsAsOpen) {
    std::string error;
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    ASSERT_EQ(module_->OpenMenuCount(), 1U);

    ui::MenuPage page;
    page.title = "Other";
    page.items.push_back({"x", "X", true});
    std::optional<ui::MenuSessionHandle> foreign = others_.menus.Open(
        player_.slot, page, [](const ui::MenuSelection&) { return ui::MenuSelectionAction::Close; },
        ui::MenuOpenOptions{}, error);
    ASSERT_TRUE(foreign.has_value()) << error;
    EXPECT_TRUE(MenuOpen());
    EXPECT_EQ(Panel().find("Prefire"), std::string::npos) << Panel();
    EXPECT_EQ(module_->OpenMenuCount(), 0U);
    EXPECT_FALSE(module_->SlotMenus()[static_cast<std::size_t>(player_.slot)].IsOpen());

    // The menu key on the other owner's menu opens Prefire's rather than closing that one.
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_NE(Panel().find("Prefire"), std::string::npos) << Panel();
    EXPECT_EQ(module_->OpenMenuCount(), 1U);

    // Closed by a selection of its own.
    foreign.reset();
    Choose(PreAimMenuPage::kMain, "restart");
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(module_->OpenMenuCount(), 0U);
}

TEST_F(PreAimMenusTest, TheSecondNextWithin200MsIsDroppedAndOneLaterActs) {
    const auto switched = [this] {
        return EventsWith(R"("message":"Prefire switched to the next practice.")").size();
    };
    Choose(PreAimMenuPage::kMain, "next");
    EXPECT_EQ(switched(), 1U);
    const std::string first = Word("practice");

    Advance(150);
    Choose(PreAimMenuPage::kMain, "next");
    EXPECT_EQ(switched(), 1U) << "dropped";
    EXPECT_EQ(Word("practice"), first);

    Advance(100);  // 250 ms after the first
    Choose(PreAimMenuPage::kMain, "next");
    EXPECT_EQ(switched(), 2U);
    EXPECT_FALSE(MenuOpen());
}

TEST_F(PreAimMenusTest, SettingsAndLoadoutRowsApplyAtOnce) {
    // The order starts on the running practice: there is nothing before it.
    Choose(PreAimMenuPage::kMain, "previous");
    EXPECT_EQ(ChatOf(player_), PreAimSimLines{"No previous training scene is available."});

    Choose(PreAimMenuPage::kPlayerRule, "player_rule:4");
    EXPECT_EQ(Word("playerRule"), "4");
    Choose(PreAimMenuPage::kTrainingMode, "training_mode:0");
    EXPECT_EQ(Word("trainingMode"), "0");

    const std::string_view primary =
        training::WeaponCatalog::Table(training::WeaponSlot::kPrimary)[3].className;
    Choose(PreAimMenuPage::kPrimary, "primary:3");
    EXPECT_EQ(others_.loadout.StoredPrimary(), primary);
    const std::string_view knife =
        training::WeaponCatalog::Table(training::WeaponSlot::kKnife)[20].className;
    Choose(PreAimMenuPage::kKnife, "knife:20");
    EXPECT_EQ(others_.loadout.StoredKnife(), knife);
    EXPECT_EQ(ChatOf(player_).size(), 1U) << "no failure shown";
}

TEST_F(PreAimMenusTest, ItemsOutsideTheirRangesDoNothing) {
    Tick();  // the start's own report
    const std::string before = module_->StatusLine();
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    for (const char* id : {"route:0", "route:-1", "route:12x", "route:", "route:4097",
                           "bot_weapon:19", "ai:4", "player_rule:6", "training_mode:2",
                           "primary:24", "secondary:10", "knife:21", "page:main", "unknown"}) {
        EXPECT_EQ(PreAimModuleAccess::SelectItem(*module_, player_.slot, id, PreAimMenuPage::kMain),
                  ui::MenuSelectionAction::Close)
            << id;
        Tick();
        EXPECT_EQ(module_->StatusLine(), before) << id;
        EXPECT_TRUE(started_.empty()) << id;
        EXPECT_FALSE(MenuOpen()) << id;
    }
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation);
    EXPECT_TRUE(ChatOf(player_).empty());
}

TEST_F(PreAimMenusTest, ARouteAsksTheCoordinatorForThatRouteOfTheMenuMap) {
    Choose(PreAimMenuPage::kRoutes, "route:3");
    ASSERT_EQ(started_.size(), 1U);
    const training::StartTrainingPayload& request = started_[0];
    EXPECT_EQ(request.module, "PreAim");
    EXPECT_EQ(request.map, "de_dust2");
    EXPECT_EQ(request.targetId, "3");
    EXPECT_EQ(request.autoPractice, false);
    EXPECT_EQ(request.source, "native-menu");

    // A refused request is shown to the player.
    Advance(250);
    startAccepts_ = false;
    startError_ = "Training start was refused.";
    Choose(PreAimMenuPage::kRoutes, "route:1");
    EXPECT_EQ(started_.size(), 2U);
    EXPECT_EQ(ChatOf(player_), PreAimSimLines{"Training start was refused."});
}

TEST_F(PreAimMenusTest, TheRoutesPageOfTheMapInAnotherCaseListsTheRunningPractices) {
    PreAimModuleAccess::SetSessionMapName(*module_, "DE_DUST2");
    std::string error;
    ASSERT_TRUE(
        PreAimModuleAccess::OpenMenuPage(*module_, player_, PreAimMenuPage::kRoutes, "", error))
        << error;
    EXPECT_NE(Panel().find("DE_DUST2"), std::string::npos) << Panel();
    // The current row carries its mark (cut short by the panel's label width).
    EXPECT_NE(Panel().find(">02 - Bravo long - 3 Bot (<"), std::string::npos) << Panel();
    EXPECT_NE(Panel().find(">01 - alpha - 2 Bot<"), std::string::npos) << Panel();

    // Another map's practices are loaded, with none current; a map without any fails the page.
    PreAimModuleAccess::SetSessionMapName(*module_, "de_nuke");
    EXPECT_FALSE(
        PreAimModuleAccess::OpenMenuPage(*module_, player_, PreAimMenuPage::kRoutes, "", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PreAimMenusTest, TheMapsPageFailsAsAWholeWhenOneMapFails) {
    std::string error;
    ASSERT_TRUE(
        PreAimModuleAccess::OpenMenuPage(*module_, player_, PreAimMenuPage::kMaps, "", error))
        << error;
    EXPECT_NE(Panel().find("de_dust2"), std::string::npos) << Panel();

    // A second map whose only scene does not parse.
    std::filesystem::create_directories(scenes_ / "prefire" / "de_nuke");
    std::ofstream(scenes_ / "prefire" / "de_nuke" / "broken.txt") << "not a scene\n";
    EXPECT_FALSE(
        PreAimModuleAccess::OpenMenuPage(*module_, player_, PreAimMenuPage::kMaps, "", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PreAimMenusTest, ABotWeaponResetsEveryManagedBotAndAsksForARefresh) {
    for (const char* name : {"Ann", "Bea", "Cid"}) {
        ManagedBot(name);
    }
    for (ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
        binding.placement.pawn = 7;
        binding.placement.sessionId = 5;
        binding.equipment.pawn = 7;
        binding.setupParked = true;
    }
    Choose(PreAimMenuPage::kBotWeapon, "bot_weapon:4");
    EXPECT_EQ(Word("botWeapon"), "4");
    ASSERT_EQ(PreAimModuleAccess::ManagedBots(*module_).size(), 3U);
    for (const ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
        EXPECT_EQ(binding.placement.pawn, -1);
        EXPECT_EQ(binding.placement.sessionId, 0U);
        EXPECT_EQ(binding.equipment.pawn, -1);
        EXPECT_FALSE(binding.setupParked);
    }
    EXPECT_TRUE(PreAimModuleAccess::Roster(*module_).refreshScheduled);
}

TEST_F(PreAimMenusTest, AMenuOfAnEarlierSessionClosesWithIt) {
    std::string error;
    ASSERT_TRUE(PreAimModuleAccess::OpenMenuPage(*module_, player_, PreAimMenuPage::kMain,
                                                 "restart", error))
        << error;
    ASSERT_TRUE(module_->Reconfigure(FlowPayload("bravo"), 6, error)) << error;
    EXPECT_FALSE(MenuOpen());
    EXPECT_FALSE(others_.menus.Select(player_.slot, error));
    EXPECT_EQ(EventsWith("Prefire practice restarted.").size(), 0U);
}

TEST_F(PreAimMenusTest, AModuleSwitchTheCoordinatorRefusesIsLoggedAndNotChatted) {
    ASSERT_TRUE(others_.menuRegistry.Register({"PreAim", "Prefire"}));
    ASSERT_TRUE(others_.menuRegistry.Register({"Nades", "Nades"}));
    startAccepts_ = false;
    Choose(PreAimMenuPage::kModules, "module:Nades");
    ASSERT_EQ(started_.size(), 1U);
    EXPECT_EQ(started_[0].module, "Nades");
    EXPECT_EQ(started_[0].map, "de_dust2");
    EXPECT_EQ(LogWith("[VORELIX] training menu switch failed"),
              PreAimSimLines{
                  "[VORELIX] training menu switch failed slot=" + std::to_string(player_.slot) +
                  " from=PreAim to=Nades map=de_dust2 error=none\n"});
    EXPECT_EQ(ChatOf(player_), PreAimSimLines{"Starting Utility training on de_dust2."});
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(others_.menuInput.Slot(player_.slot).owner, nullptr);
}

TEST_F(PreAimMenusTest, ALongRoutesListPagesToItsSecondPage) {
    const std::filesystem::path dir = scenes_ / "prefire" / "de_dust2";
    for (int i = 0; i < 66; ++i) {  // 70 practices with the fixture's four
        std::ofstream(dir / ("zz" + std::to_string(100 + i) + ".txt"))
            << "1 1\n0 0 0 0 0 0\n5 0 0 0 0 0\n";
    }
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(FlowPayload("bravo"), 6, error)) << error;
    ASSERT_EQ(Word("practices"), "70");

    Choose(PreAimMenuPage::kRoutes, "route_page:1");
    EXPECT_FALSE(MenuOpen());
    Tick();
    ASSERT_TRUE(MenuOpen());
    EXPECT_EQ(CursorLabel().substr(0, 5), "62 - ") << Panel();
    ASSERT_TRUE(others_.menus.Select(player_.slot, error)) << error;
    ASSERT_EQ(started_.size(), 1U);
    EXPECT_EQ(started_[0].targetId, "62");
}

TEST_F(PreAimMenusTest, StopFromTheMenuEndsTheSessionInsideItsOwnHandler) {
    Choose(PreAimMenuPage::kMain, "stop");
    EXPECT_EQ(stops_, 1);
    EXPECT_FALSE(module_->RuntimeStatus().sessionActive);
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(others_.menuInput.BoundMask(), 0U);
    Tick();
    EXPECT_FALSE(MenuOpen());
}

TEST_F(PreAimMenusTest, TheEndOfTheSessionClosesItsMenusAndUnbindsEveryMenuKey) {
    // His page history, and another owner's menu on another player's slot.
    Choose(PreAimMenuPage::kMain, "page:bot_ai");
    Tick();
    ASSERT_TRUE(MenuOpen());
    const players::PlayerRef other = JoinSpawned("Olga", false, 2);
    std::string error;
    ui::MenuPage page;
    page.title = "Other";
    page.items.push_back({"x", "X", true});
    std::optional<ui::MenuSessionHandle> foreign = others_.menus.Open(
        other.slot, page, [](const ui::MenuSelection&) { return ui::MenuSelectionAction::Close; },
        ui::MenuOpenOptions{}, error);
    ASSERT_TRUE(foreign.has_value()) << error;
    const int owner = 0;
    for (std::int32_t slot : {other.slot, 40, 63}) {
        others_.menuInput.BindSlot(slot, &owner);
    }

    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(module_->OpenMenuCount(), 0U);
    EXPECT_EQ(others_.menuInput.BoundMask(), 0U);
    EXPECT_TRUE(others_.menus.IsOpen(other.slot)) << "not a Prefire menu";

    // The history went with the session: the next session's back key closes, not pages back.
    ASSERT_TRUE(module_->Reconfigure(FlowPayload("bravo"), 6, error)) << error;
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());
}

}  // namespace
}  // namespace vorelix::preaim
