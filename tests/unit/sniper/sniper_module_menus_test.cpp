// The Sniper menu on the simulated server in the test process, over the real menu service with
// its centre panel and the English bundle, on a held clock: the menu opens for any human and
// pages for anyone while its state-changing items act for the training player alone, "back"
// steps through the history and closes the main page, opening needs a real player of an active
// session and a binding of the router's map, a selection made for an ended session is dropped,
// "stop" ends the session from inside the menu's own handler, loadout and Bot AI items that name
// nothing are refused, and (with the controls and the loadout built) a difficulty or weapon
// chosen in the menu takes effect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "training/session/training_module.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"
#include "unit/sim_menu_panel.h"
#include "unit/sniper/sniper_controls_sim_fixture.h"
#include "unit/sniper/sniper_module_access.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperMenusTestOnlyTrainingPlayer =
    "Only the training player can do that.";

class SniperMenusTest : public SniperControlsSimTest {
  protected:
    SniperMenusTest() : SniperControlsSimTest("0000000000000101.jsonc") {}

    void SetUp() override {
        SniperControlsSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        alice_ = JoinSpawned("Alice", false);
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), true, 7, error)) << error;
        WaitUntilBound();
    }

    // The frames run on until the entry has bound Alice as the training player.
    void WaitUntilBound() {
        for (int pass = 0; pass < 200 && !module_->State().playerBound; ++pass) {
            Wall(10);
        }
        ASSERT_TRUE(module_->State().playerBound);
    }

    // The centre texts to `player` that begin with `prefix`.
    SniperSimLines CentreWith(const players::PlayerRef& player, std::string_view prefix) const {
        SniperSimLines texts;
        for (const std::string& text : CentreTexts(player.slot)) {
            if (text.starts_with(prefix)) {
                texts.push_back(text);
            }
        }
        return texts;
    }
};

TEST_F(SniperMenusTest, AnyHumanPagesThroughTheMenuButOnlyTheTrainingPlayerSteers) {
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    // Each row: the rows Bob goes through from the main page, then the state-changing one.
    struct Case {
        std::vector<std::string_view> path;
        std::string_view item;
    };
    const Case kCases[] = {
        {{}, "Stop training"},
        {{}, "Next"},
        {{}, "Previous"},
        {{}, "Restart current scenario"},
        {{"Bot AI: Standard"}, "Expert"},
        {{"Switch map"}, "de_inferno (current)"},
        {{"Loadout", "Primary: [AWP]"}, "SSG 08"},
        {{"Loadout", "Knife: [Default Knife]"}, "Karambit"},
    };
    std::size_t refusals = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.item);
        OpenMain(bob);
        EXPECT_TRUE(module_->HandlesMenuInput(bob.slot));
        EXPECT_NE(others_.menuInput.Slot(bob.slot).owner, nullptr) << "his keys drive it";
        for (const std::string_view row : c.path) {
            Choose(bob, row);
            ASSERT_TRUE(MenuOpen(bob)) << "paging is open to him";
        }
        Choose(bob, c.item);
        EXPECT_FALSE(MenuOpen(bob));
        ++refusals;
        EXPECT_EQ(ChatOf(bob),
                  SniperSimLines(refusals, std::string(kSniperMenusTestOnlyTrainingPlayer)));
    }
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(module_->State().active);
    EXPECT_EQ(module_->BotAiDifficulty(), 1);
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_awp");
    EXPECT_EQ(module_->State().knifeWeapon, "weapon_knife");
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(ChatOf(alice_).empty());

    // An item no page offers is refused to him before it is looked at.
    SniperModuleAccess::SelectMenuItem(*module_, bob, SniperMenuPage::kPrimary, "primary:5");
    EXPECT_EQ(ChatOf(bob).back(), kSniperMenusTestOnlyTrainingPlayer);
    EXPECT_EQ(ChatOf(bob).size(), refusals + 1);
}

TEST_F(SniperMenusTest, BackStepsThroughTheHistoryAndClosesTheMainPage) {
    OpenMain(alice_);
    EXPECT_EQ(module_->State().menusOpened, 1U);
    Choose(alice_, "Loadout");
    Choose(alice_, "Primary: [AWP]");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_NE(Panel(alice_).find("AWP (current)"), std::string::npos) << Panel(alice_);
    EXPECT_EQ(module_->State().menusOpened, 3U);

    // The back row, then the back key: each page again with the cursor on the row left by.
    Choose(alice_, "Back [Ctrl]");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_EQ(CursorLabel(alice_), "Primary: [AWP]");
    std::string error;
    ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_EQ(CursorLabel(alice_), "Loadout");

    // On the main page, with no history, back closes the menu; without a menu it does nothing.
    ASSERT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_FALSE(module_->HandlesMenuInput(alice_.slot));
    EXPECT_TRUE(module_->MenuBack(alice_.slot, error)) << error;
    EXPECT_TRUE(module_->State().active);
    EXPECT_EQ(module_->State().surfaceFailures, 0U);
}

TEST_F(SniperMenusTest, APageOpensOnlyForARealPlayerOfAnActiveSession) {
    const players::PlayerRef bot = JoinSpawned("SniperMenusBot", true);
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
        for (const SniperMenuPage page : {SniperMenuPage::kMain, SniperMenuPage::kMaps}) {
            std::string error;
            EXPECT_FALSE(SniperModuleAccess::OpenMenuPage(*module_, c.player, page, error));
            EXPECT_EQ(error, "Sniper menu page requires an active real player.");
        }
    }
    EXPECT_FALSE(MenuOpen(bot));
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(others_.menuInput.BoundCount(), 0);
    EXPECT_EQ(module_->State().menusOpened, 0U);
}

TEST_F(SniperMenusTest, AMapChangeTheRouterHasNotTakenYetFailsTheBinding) {
    // The module's map moved on (its session stopped, a new one started), the router's not.
    module_->OnMapBegin("de_inferno", 2);
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 8, error)) << error;
    EXPECT_FALSE(module_->ToggleMenu(alice_.slot, error));
    EXPECT_EQ(error, "Sniper menu input binding failed.");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(others_.menuInput.Slot(alice_.slot).owner, nullptr);

    // Once the router and the menus are on the new map, the key opens the menu.
    testing::SetSimMenuGeneration(center_, others_, 2);
    OpenMain(alice_);
    EXPECT_EQ(others_.menuInput.Slot(alice_.slot).generation, 2U);
}

// Every restart closes the module's menus first; the handler still drops a selection made
// for the session it was opened in once another runs.
TEST_F(SniperMenusTest, ASelectionForAnEndedSessionIsDropped) {
    const ui::MenuSelectionHandler opened_before =
        SniperModuleAccess::MenuSelectionHandler(*module_, SniperMenuPage::kMain, alice_);
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(Payload(), 9, error)) << error;
    WaitUntilBound();
    const ui::MenuSelection stop{alice_.slot, 1, 7, "stop"};
    EXPECT_EQ(opened_before(stop), ui::MenuSelectionAction::Close);
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(module_->State().active);
    EXPECT_EQ(module_->State().sessionId, 9U);
    EXPECT_TRUE(ChatOf(alice_).empty());

    // The same selection in a menu of this session acts.
    const ui::MenuSelectionHandler opened_now =
        SniperModuleAccess::MenuSelectionHandler(*module_, SniperMenuPage::kMain, alice_);
    EXPECT_EQ(opened_now(stop), ui::MenuSelectionAction::Close);
    EXPECT_EQ(stops_, 1U);
    EXPECT_FALSE(module_->State().active);
    EXPECT_EQ(opened_now(stop), ui::MenuSelectionAction::Close) << "and nothing once stopped";
    EXPECT_EQ(stops_, 1U);
}

TEST_F(SniperMenusTest, StopEndsTheSessionFromInsideTheMenusOwnHandler) {
    OpenMain(alice_);
    Choose(alice_, "Bot AI: Standard");
    ASSERT_TRUE(MenuOpen(alice_));
    Choose(alice_, "Back [Ctrl]");
    // The stop closes every menu, this one included, while its handler runs.
    Choose(alice_, "Stop training");
    EXPECT_EQ(stops_, 1U);
    EXPECT_FALSE(module_->State().active);
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_FALSE(module_->HandlesMenuInput(alice_.slot));
    EXPECT_EQ(others_.menuInput.Slot(alice_.slot).owner, nullptr);
    EXPECT_EQ(others_.menus.GetStats().openSessions, 0U);
    std::string error;
    EXPECT_FALSE(others_.menus.Select(alice_.slot, error)) << "nothing left to select";
    EXPECT_TRUE(ChatOf(alice_).empty());
}

TEST_F(SniperMenusTest, ItemsThatNameNoChoiceAreRefused) {
    constexpr std::string_view kInvalid = "Sniper loadout selection is invalid.";
    // A chat line that begins with '[' is sent with a leading space.
    constexpr std::string_view kUsage = " [Sniper] Usage: .sniper ai <0-3>";
    struct Case {
        SniperMenuPage page;
        std::string_view id;
        std::string_view chat;  // empty: nothing is said
    };
    const Case kCases[] = {
        {SniperMenuPage::kPrimary, "primary:5", kInvalid},  // two primaries: rows 0 and 1
        {SniperMenuPage::kPrimary, "primary:2", kInvalid},
        {SniperMenuPage::kPrimary, "primary:-1", kInvalid},
        {SniperMenuPage::kPrimary, "primary:", kInvalid},
        {SniperMenuPage::kPrimary, "primary:1x", kInvalid},
        {SniperMenuPage::kPrimary, "primary:+1", kInvalid},
        {SniperMenuPage::kKnife, "knife:", kInvalid},
        {SniperMenuPage::kKnife, "knife:99", kInvalid},
        {SniperMenuPage::kBotAi, "ai:4", kUsage},
        {SniperMenuPage::kBotAi, "ai:", kUsage},
        {SniperMenuPage::kBotAi, "ai: 1", kUsage},
        {SniperMenuPage::kMain, "secondary:0", ""},
        {SniperMenuPage::kMain, "Stop", ""},
        {SniperMenuPage::kMain, "page:secondary", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const SniperSimLines before = ChatOf(alice_);
        SniperModuleAccess::SelectMenuItem(*module_, alice_, c.page, std::string(c.id));
        SniperSimLines expected = before;
        if (!c.chat.empty()) {
            expected.emplace_back(c.chat);
        }
        EXPECT_EQ(ChatOf(alice_), expected);
    }
    EXPECT_EQ(module_->State().lastError, kInvalid) << "the loadout refusals are reported";
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_awp");
    EXPECT_EQ(module_->BotAiDifficulty(), 1);
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(stops_, 0U);
}

// Waits on the controls' SetBotAiDifficulty.
TEST_F(SniperMenusTest, ABotAiItemChangesTheDifficultyAndRestartsOnlyForAnotherLevel) {
    constexpr std::string_view kChanged = "Difficulty changed to ";
    OpenMain(alice_);
    Choose(alice_, "Bot AI: Standard");
    ASSERT_NE(Panel(alice_).find("Standard (current)"), std::string::npos) << Panel(alice_);
    Choose(alice_, "Expert");
    EXPECT_FALSE(MenuOpen(alice_));
    EXPECT_EQ(module_->BotAiDifficulty(), 3);
    EXPECT_EQ(CentreWith(alice_, kChanged),
              SniperSimLines{"Difficulty changed to Expert\xE2\x80\xA9Restarting current scenario "
                             "in 1 second"});
    EXPECT_EQ(module_->State().roundState, SniperRoundState::kRestartScheduled);

    // The same level again: said, without the restart line.
    OpenMain(alice_);
    Choose(alice_, "Bot AI: Expert");
    Choose(alice_, "Expert (current)");
    EXPECT_EQ(module_->BotAiDifficulty(), 3);
    ASSERT_EQ(CentreWith(alice_, kChanged).size(), 2U);
    EXPECT_EQ(CentreWith(alice_, kChanged).back(), "Difficulty changed to Expert");
    EXPECT_TRUE(ChatOf(alice_).empty());
}

// Waits on the loadout's SetLoadoutChoice.
TEST_F(SniperMenusTest, ALoadoutItemSwapsTheWeaponAndShowsItsPageAgain) {
    OpenMain(alice_);
    Choose(alice_, "Loadout");
    Choose(alice_, "Primary: [AWP]");
    Choose(alice_, "SSG 08");
    ASSERT_TRUE(MenuOpen(alice_)) << ChatOf(alice_).size();
    EXPECT_NE(Panel(alice_).find("SSG 08 (current)"), std::string::npos) << Panel(alice_);
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
    const SniperSimLines held = Weapons(alice_);
    EXPECT_NE(std::find(held.begin(), held.end(), "weapon_ssg08"), held.end());
    EXPECT_EQ(std::find(held.begin(), held.end(), "weapon_awp"), held.end());

    // The page shown again left no history entry: back returns to the overview.
    Choose(alice_, "Back [Ctrl]");
    EXPECT_EQ(CursorLabel(alice_), "Primary: [SSG 08]");
    Choose(alice_, "Knife: [Default Knife]");
    Choose(alice_, "Karambit");
    ASSERT_TRUE(MenuOpen(alice_));
    EXPECT_NE(Panel(alice_).find("Karambit (current)"), std::string::npos) << Panel(alice_);
    EXPECT_TRUE(ChatOf(alice_).empty());
}

}  // namespace
}  // namespace vorelix::sniper
