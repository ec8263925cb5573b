// The equipment panel without a game: what makes it prepared, and an unprepared panel refusing
// every operation quietly.

#include "training/services/training_equipment_hud.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/main_thread_dispatcher.h"
#include "training/session/training_coordinator.h"
#include "ui/custom_hud_click.h"
#include "ui/custom_hud_service.h"
#include "ui/hud_service.h"
#include "ui/menu_service.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

// The fixture owns each service the panel is wired to and passes their addresses to Prepare, with
// each optional callback either a stub that returns true or an empty one. One test prepares the
// panel with different callbacks missing; the other calls its operations before and after
// preparation, with no training session to open for. The panel is declared last, so it is
// destroyed before the services it points to.
class TrainingEquipmentHudTest : public ::testing::Test {
  protected:
    // Prepared with every service; the callbacks given as asked.
    void Prepare(bool open_check, bool view_reader, bool applier) {
        hud_.Prepare(
            &customHud_, &players_, &hudText_, &localizer_, &coordinator_,
            [] {
                // The same answer on every call, so no test here sees the map change.
                return ActiveMapState{true, 1};
            },
            &menus_, &dispatcher_,
            open_check ? EquipmentOpenCheck([](std::string_view, players::PlayerRef, std::string&) {
                return true;
            })
                       : EquipmentOpenCheck(),
            view_reader ? EquipmentViewReader([](std::string_view, TrainingEquipmentView&,
                                                 std::string&) { return true; })
                        : EquipmentViewReader(),
            applier ? EquipmentApplier([](std::string_view, players::PlayerRef, EquipmentSlotKind,
                                          std::string_view, std::string&) { return true; })
                    : EquipmentApplier());
    }

    ui::CustomHudService customHud_;
    players::PlayerService players_;
    ui::HudService hudText_;
    i18n::Localizer localizer_;
    TrainingCoordinator coordinator_;
    ui::MenuService menus_;
    runtime::MainThreadDispatcher dispatcher_;
    TrainingEquipmentHud hud_;
};

TEST_F(TrainingEquipmentHudTest, PreparedNeedsTheViewReaderAndApplierButNotTheOpenCheck) {
    EXPECT_FALSE(hud_.IsPrepared());
    struct Case {
        bool openCheck;
        bool viewReader;
        bool applier;
        bool prepared;
    };
    // Each Prepare replaces the one before on the same panel: the third case has to lose the
    // prepared state that the second one had.
    for (const Case& c : {Case{true, true, true, true}, Case{false, true, true, true},
                          Case{true, false, true, false}, Case{true, true, false, false}}) {
        Prepare(c.openCheck, c.viewReader, c.applier);
        // A failure prints the three flags as digits, such as 101 for the case without a view
        // reader.
        EXPECT_EQ(hud_.IsPrepared(), c.prepared) << c.openCheck << c.viewReader << c.applier;
    }
    hud_.Reset();
    EXPECT_FALSE(hud_.IsPrepared());
}

TEST_F(TrainingEquipmentHudTest, WithoutAnOpenPanelEveryOperationRefusesQuietly) {
    runtime::testing::LogCapture log;
    std::string error;
    const TrainingEquipmentView view;
    // The unprepared round comes first, because nothing undoes Prepare between the rounds.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        if (prepared) {
            Prepare(true, true, true);
        }
        // Prepared or not: no coordinator session, so nothing opens.
        EXPECT_FALSE(hud_.Toggle(true));
        EXPECT_FALSE(hud_.RenderTab(view, error));
        // The sentence is the same in both rounds: with no panel open, a prepared one answers as
        // an unprepared one does.
        EXPECT_EQ(error, "Equipment HUD is not prepared.");
        hud_.HandleClick(ui::CustomHudClick{0, 0x8001, 1, "equipment_close"});
        hud_.ApplyClick("equipment_close");
        hud_.Refresh();
        hud_.Close("map-shutdown", -1);
        EXPECT_FALSE(hud_.IsOpen());
        EXPECT_EQ(hud_.OwnerSlot(), -1);
    }
    hud_.Reset();
    // Each round makes one HandleClick and one ApplyClick, four calls in all, yet the count is 2:
    // only one call of each pair is counted. Reset leaves the count alone.
    EXPECT_EQ(hud_.ClicksIgnored(), 2U);
    // No refused click has posted work to the main thread.
    EXPECT_EQ(dispatcher_.QueuedCount(), 0U);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace vorelix::training
