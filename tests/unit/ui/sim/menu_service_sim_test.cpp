// MenuService drawing HTML panels through the CenterHtmlService on the simulated server: the
// panel a menu shows and keeps up, navigation and selection as the player sees them, the
// scrolling label on the process clock, and every end of a menu taking its panel down.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "ui/center_html_service.h"
#include "ui/hud_html.h"
#include "ui/menu_service.h"
#include "unit/ui/sim/ui_sim_fixture.h"

namespace vorelix::ui {
namespace {

using namespace sim_fixture;

constexpr std::int64_t kMenuMs = 1'000'000;
constexpr std::int32_t kSlot = 4;

MenuPage SimMenuPage(std::vector<std::string> labels, std::string footer = {}) {
    MenuPage page;
    page.title = "Practice";
    for (std::size_t row = 0; row < labels.size(); ++row) {
        page.items.push_back({"item:" + std::to_string(row), std::move(labels[row]), true});
    }
    page.footer = std::move(footer);
    return page;
}

std::string Panel(const MenuPage& page, std::uint64_t cursor, std::uint64_t offset) {
    std::string html;
    std::string error;
    bool scrolls = false;
    EXPECT_TRUE(HudHtml::BuildPanel(page, cursor, offset, html, scrolls, error)) << error;
    return html;
}

class MenuServiceSimTest : public UiSimTest {
  protected:
    void SetUp() override {
        UiSimTest::SetUp();
        std::string error;
        ASSERT_TRUE(center_.Prepare(interfaces_.ServerCodeAnchor(), engine_->GameEvents().Manager(),
                                    os::CurrentThreadId(), error))
            << error;
        menus_.Prepare(&center_, os::CurrentThreadId());
        center_.SetMapGeneration(1);
        menus_.SetMapGeneration(1);
    }

    std::optional<MenuSessionHandle> Open(const MenuPage& page,
                                          MenuSelectionAction action = MenuSelectionAction::Close) {
        std::string error;
        auto handle = menus_.Open(
            kSlot, page,
            [this, action](const MenuSelection& selection) {
                selected_.push_back(selection.itemId);
                return action;
            },
            {}, error);
        EXPECT_TRUE(handle.has_value()) << error;
        return handle;
    }

    // The HTML of every panel handed to the slot since the last call.
    std::vector<std::string> TakePanels() {
        std::vector<std::string> html;
        for (const auto& panel : engine_->GameEvents().ClientEvents()) {
            EXPECT_EQ(panel.slot, kSlot);
            for (const auto& [key, value] : panel.values) {
                if (key == "loc_token")
                    html.push_back(value);
            }
        }
        engine_->GameEvents().ClearRecords();
        return html;
    }

    // One server frame as the plug-in runs it: the menus, then the panel refresh.
    void Frame() {
        menus_.Tick();
        center_.RefreshActiveSlots();
    }

    os::ManualClock clock_{1'000 * kMenuMs};
    os::ScopedClockOverride clockOverride_{clock_};
    CenterHtmlService center_;
    MenuService menus_;
    std::vector<std::string> selected_;
};

TEST_F(MenuServiceSimTest, AMenuIsThePanelKeptUpEveryFrameAndFollowsTheKeys) {
    const MenuPage page = SimMenuPage({"Mirage", "Inferno", "Nuke"}, "Map: mirage");
    auto handle = Open(page);
    EXPECT_EQ(TakePanels(), (std::vector<std::string>{Panel(page, 0, 0)}));

    Frame();
    Frame();
    EXPECT_EQ(TakePanels(), (std::vector<std::string>(2, Panel(page, 0, 0))));

    std::string error;
    ASSERT_TRUE(menus_.Navigate(kSlot, -1, error)) << error;
    Frame();
    EXPECT_EQ(TakePanels(), (std::vector<std::string>(2, Panel(page, 2, 0))));

    ASSERT_TRUE(menus_.Select(kSlot, error)) << error;
    EXPECT_EQ(selected_, (std::vector<std::string>{"item:2"}));
    EXPECT_FALSE(menus_.IsOpen(kSlot));
    EXPECT_FALSE(center_.Slot(kSlot).active);
    Frame();
    EXPECT_TRUE(TakePanels().empty());
    EXPECT_EQ(center_.Counters().panelsCleared, 1U);
}

TEST_F(MenuServiceSimTest, AKeptOpenSelectionRedrawsAndADroppedHandleTakesThePanelDownNextFrame) {
    const MenuPage page = SimMenuPage({"Mirage", "Inferno"});
    auto handle = Open(page, MenuSelectionAction::KeepOpen);
    std::string error;
    ASSERT_TRUE(menus_.Navigate(kSlot, 1, error)) << error;
    ASSERT_TRUE(menus_.Select(kSlot, error)) << error;
    EXPECT_TRUE(menus_.IsOpen(kSlot));
    TakePanels();

    handle.reset();
    EXPECT_FALSE(menus_.IsOpen(kSlot));
    EXPECT_TRUE(center_.Slot(kSlot).active);  // until the frame's Tick
    Frame();
    EXPECT_FALSE(center_.Slot(kSlot).active);
    EXPECT_TRUE(TakePanels().empty());
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);
}

TEST_F(MenuServiceSimTest, ALongCursorLabelHoldsASecondThenMovesEvery120Milliseconds) {
    const std::string longLabel = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 312 units: scrolls
    const MenuPage page = SimMenuPage({longLabel, "Short"});
    auto handle = Open(page);
    TakePanels();
    // The frame refresh re-sends the same panel; only Tick's redraws change it.
    const auto redraws = [&] {
        std::vector<std::string> changed;
        std::string last = center_.Slot(kSlot).html;
        Frame();
        if (center_.Slot(kSlot).html != last)
            changed.push_back(center_.Slot(kSlot).html);
        TakePanels();
        return changed;
    };
    clock_.Advance(999 * kMenuMs);
    EXPECT_TRUE(redraws().empty());
    clock_.Advance(1 * kMenuMs);
    EXPECT_EQ(redraws(), (std::vector<std::string>{Panel(page, 0, 1)}));
    clock_.Advance(119 * kMenuMs);
    EXPECT_TRUE(redraws().empty());
    clock_.Advance(1 * kMenuMs);
    EXPECT_EQ(redraws(), (std::vector<std::string>{Panel(page, 0, 2)}));

    // Navigating away and back starts the label over, holding a full second again.
    std::string error;
    ASSERT_TRUE(menus_.Navigate(kSlot, 1, error)) << error;
    ASSERT_TRUE(menus_.Navigate(kSlot, 1, error)) << error;
    EXPECT_EQ(center_.Slot(kSlot).html, Panel(page, 0, 0));
    clock_.Advance(999 * kMenuMs);
    EXPECT_TRUE(redraws().empty());
    clock_.Advance(1 * kMenuMs);
    EXPECT_EQ(redraws(), (std::vector<std::string>{Panel(page, 0, 1)}));
}

TEST_F(MenuServiceSimTest, AMapChangeTakesEveryMenuAndItsPanelDown) {
    auto handle = Open(SimMenuPage({"Mirage"}));
    // Level init's order: the panels, then the menus, each told the new map.
    center_.ClearSlots();
    center_.SetMapGeneration(2);
    menus_.CloseAll();
    menus_.SetMapGeneration(2);
    EXPECT_FALSE(menus_.IsOpen(kSlot));
    TakePanels();
    Frame();
    EXPECT_TRUE(TakePanels().empty());
    EXPECT_EQ(menus_.GetStats().closes, 1U);

    // A menu left from an earlier map is closed by the next frame.
    auto stale = Open(SimMenuPage({"Inferno"}));
    menus_.SetMapGeneration(3);
    center_.SetMapGeneration(3);
    Frame();
    EXPECT_FALSE(center_.Slot(kSlot).active);
    EXPECT_EQ(menus_.GetStats().closes, 2U);
}

TEST_F(MenuServiceSimTest, APanelTheCentreRefusesLeavesNoMenu) {
    std::string error;
    MenuPage page = SimMenuPage({"Mirage"});
    // A centre without a map refuses every panel: the first render fails.
    center_.SetMapGeneration(0);
    const auto handle = menus_.Open(
        kSlot, page, [](const MenuSelection&) { return MenuSelectionAction::Close; }, {}, error);
    EXPECT_FALSE(handle.has_value());
    EXPECT_EQ(error,
              "CenterHTML update requires a ready game-thread map, valid slot, and bounded "
              "non-empty HTML.");
    EXPECT_FALSE(menus_.IsOpen(kSlot));
    EXPECT_EQ(menus_.GetStats().openSessions, 0U);

    // Without a ready centre only presented menus open.
    center_.Reset();
    EXPECT_FALSE(menus_.Open(
        kSlot, page, [](const MenuSelection&) { return MenuSelectionAction::Close; }, {}, error));
    EXPECT_EQ(error,
              "Menu open requires a ready game-thread service, active map, and valid player slot.");
    EXPECT_FALSE(menus_.GetStats().htmlAvailable);
}

}  // namespace
}  // namespace vorelix::ui
