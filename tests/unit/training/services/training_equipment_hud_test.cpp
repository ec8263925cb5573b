// The equipment panel without a game: when Refresh closes an open panel, how clicks reach the
// game thread (or are counted undelivered), and Open's refusals before any layout exists.

#include "training/services/training_equipment_hud.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/thread.h"
#include "runtime/main_thread_dispatcher.h"
#include "ui/custom_hud_click.h"
#include "ui/custom_hud_service.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

TEST(TrainingEquipmentCloseReason, ClosesForAnEndedSessionAChangedMapOrAPlayerWhoLeft) {
    const TrainingEquipmentPanelCheck open{true, "PreAim", 5, "PreAim", 5, true, 2, 2};
    struct Case {
        const char* what;
        TrainingEquipmentPanelCheck check;
        std::string_view reason;
    };
    auto with = [&](auto change) {
        TrainingEquipmentPanelCheck check = open;
        change(check);
        return check;
    };
    const Case cases[] = {
        {"the same session, map and player", open, ""},
        {"no session", with([](auto& c) { c.sessionActive = false; }), "training-ended"},
        {"another module", with([](auto& c) { c.sessionModule = "Nades"; }), "training-ended"},
        {"a newer session", with([](auto& c) { c.sessionId = 6; }), "training-ended"},
        {"a new map", with([](auto& c) { c.mapGeneration = 3; }), "map-changed"},
        {"the player left", with([](auto& c) { c.playerCurrent = false; }), "player-left"},
        {"ended and left: the session first", with([](auto& c) {
             c.sessionActive = false;
             c.playerCurrent = false;
         }),
         "training-ended"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrainingEquipmentCloseReason(c.check), c.reason) << c.what;
    }
}

ui::CustomHudClick ClickOf(std::int32_t slot, std::string_view button) {
    ui::CustomHudClick click;
    click.slot = slot;
    click.handle = 0x8123;
    click.mapGeneration = 1;
    click.buttonId = button;
    return click;
}

class TrainingEquipmentHudTest : public ::testing::Test {
  protected:
    void Prepare(TrainingEquipmentHooks hooks = {}) {
        TrainingEquipmentHudServices services;
        services.customHud = &customHud_;
        services.dispatcher = &dispatcher_;
        services.gameThread = os::CurrentThreadId();
        hud_.Prepare(std::move(services), std::move(hooks));
    }

    runtime::MainThreadDispatcher dispatcher_;
    ui::CustomHudService customHud_;
    TrainingEquipmentHud hud_;
};

TEST_F(TrainingEquipmentHudTest, ClicksArePostedToTheGameThreadOrCountedUndelivered) {
    // Unprepared: nowhere to post.
    hud_.HandleClick(ClickOf(3, "weapon_ak47"));
    EXPECT_EQ(hud_.ClicksUndelivered(), 1U);
    EXPECT_EQ(dispatcher_.QueuedCount(), 0U);

    Prepare();
    hud_.HandleClick(ClickOf(3, "weapon_ak47"));
    EXPECT_EQ(hud_.ClicksPosted(), 1U);
    EXPECT_EQ(dispatcher_.QueuedCount(), 1U);
    // Run on the game thread: no panel is open, so the click is dropped there.
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(hud_.ClicksIgnored(), 1U);
    EXPECT_EQ(hud_.ClicksApplied(), 0U);

    // A full queue refuses the post.
    for (std::uint64_t i = 0; i < runtime::MainThreadDispatcher::kQueueLimit; ++i) {
        ASSERT_TRUE(dispatcher_.Post([] {}));
    }
    hud_.HandleClick(ClickOf(3, "weapon_m4a1"));
    EXPECT_EQ(hud_.ClicksPosted(), 1U);
    EXPECT_EQ(hud_.ClicksUndelivered(), 2U);
    dispatcher_.Clear();

    // After Reset nothing is posted any more.
    hud_.Reset();
    EXPECT_FALSE(hud_.IsPrepared());
    hud_.HandleClick(ClickOf(3, "weapon_ak47"));
    EXPECT_EQ(hud_.ClicksUndelivered(), 3U);
    EXPECT_EQ(dispatcher_.QueuedCount(), 0U);
}

TEST_F(TrainingEquipmentHudTest, OpenRefusesBeforeAnyLayoutAndKeepsTheHooksOwnSentences) {
    std::vector<std::string> calls;
    TrainingEquipmentHooks hooks;
    bool readOk = true;
    bool openOk = true;
    hooks.read = [&](std::string_view module, TrainingLoadoutWeapons& selection,
                     std::vector<WeaponCatalogRow>&, std::vector<WeaponCatalogRow>&,
                     std::vector<WeaponCatalogRow>&, std::string& error) {
        calls.push_back("read " + std::string(module));
        selection.primary = "weapon_ak47";
        if (!readOk) {
            error = "Player equipment catalog allocation failed.";
        }
        return readOk;
    };
    hooks.open = [&](std::string_view module, players::PlayerRef player, std::string& error) {
        calls.push_back("open " + std::string(module) + " " + std::to_string(player.slot));
        if (!openOk) {
            error = "Equipment is locked while the scene preview runs.";
        }
        return openOk;
    };
    const players::PlayerRef player{2, 41};
    std::string error = "stale";
    EXPECT_FALSE(hud_.Open("PreAim", player, error));
    EXPECT_EQ(error, "Equipment panel is not prepared.");

    Prepare(std::move(hooks));
    EXPECT_FALSE(hud_.Open("PreAim", players::PlayerRef{}, error));
    EXPECT_EQ(error, "Equipment panel requires a valid player.");
    EXPECT_TRUE(calls.empty());

    readOk = false;
    EXPECT_FALSE(hud_.Open("PreAim", player, error));
    EXPECT_EQ(error, "Player equipment catalog allocation failed.");
    readOk = true;
    openOk = false;
    EXPECT_FALSE(hud_.Open("PreAim", player, error));
    EXPECT_EQ(error, "Equipment is locked while the scene preview runs.");
    // Both hooks agree, but the custom HUD is not ready: its own sentence, no panel.
    openOk = true;
    EXPECT_FALSE(hud_.Open("PreAim", player, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(hud_.IsOpen());
    EXPECT_EQ(hud_.OwnerSlot(), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"read PreAim", "read PreAim", "open PreAim 2",
                                               "read PreAim", "open PreAim 2"}));
}

TEST_F(TrainingEquipmentHudTest, WithoutAReadHookTheModuleHasNoEquipment) {
    Prepare();
    std::string error;
    EXPECT_FALSE(hud_.Open("Nades", players::PlayerRef{1, 9}, error));
    EXPECT_EQ(error, "Player equipment is unavailable for this module.");
}

TEST_F(TrainingEquipmentHudTest, CloseResetAndRefreshWithoutAPanelPrintNothing) {
    Prepare();
    runtime::testing::LogCapture log;
    hud_.Close("map-shutdown", -1);
    hud_.Close("player-disconnected", 4);
    hud_.Refresh();
    hud_.Reset();
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace vorelix::training
