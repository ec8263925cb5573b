// The equipment panel on the simulated server: Open spawns its custom HUD layout and captures
// the owner's input; Close's slot rule, its console line and the layout's release; clicks from
// the client through the custom HUD's hook, posted and applied on the game thread; Refresh and
// Reset closing with their reasons.

#include "training/services/training_equipment_hud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "runtime/main_thread_dispatcher.h"
#include "ui/custom_hud_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/ui/sim/ui_sim_fixture.h"

namespace vorelix::training {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

constexpr players::PlayerRef kOwner{2, 41};

std::uint32_t PackedOf(entities::EntityHandle handle) {
    return (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
}

std::string ClosedLine(std::int32_t slot, entities::EntityHandle handle, const char* reason) {
    return "[VORELIX] equipment-hud closed slot=" + std::to_string(slot) +
           " handle=" + std::to_string(handle) + " reason=" + reason + "\n";
}

class TrainingEquipmentHudSimTest : public ui::sim_fixture::UiSimTest {
  protected:
    void SetUp() override {
        UiSimTest::SetUp();
        entitySystem_ = std::make_unique<entities::EntitySystem>();
        entitySystem_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        std::string error;
        ASSERT_TRUE(lifecycle_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                                       entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        entitySystem_->BeginMap(1);
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        lifecycle_.BeginMapGeneration(1);
        ASSERT_TRUE(customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                       interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                       &lifecycle_, entitySystem_.get(), os::CurrentThreadId(),
                                       error))
            << error;
        TrainingEquipmentHudServices services;
        services.customHud = &customHud_;
        services.dispatcher = &dispatcher_;
        services.gameThread = os::CurrentThreadId();
        services.mapGeneration = [] { return std::uint64_t{1}; };
        TrainingEquipmentHooks hooks;
        hooks.read = [](std::string_view, TrainingLoadoutWeapons& selection,
                        std::vector<WeaponCatalogRow>&, std::vector<WeaponCatalogRow>&,
                        std::vector<WeaponCatalogRow>&, std::string&) {
            selection.primary = "weapon_ak47";
            selection.knife = "weapon_knife";
            return true;
        };
        hud_.Prepare(std::move(services), std::move(hooks));
        ASSERT_NE(customHud_.SubscribeClicks(
                      group_, [this](const ui::CustomHudClick& click) { hud_.HandleClick(click); }),
                  0U);
    }

    void TearDown() override {
        hud_.Reset();
        customHud_.Reset();
        lifecycle_.Reset();
        entitySystem_->Shutdown();
    }

    entities::EntityHandle OpenForOwner() {
        std::string error;
        EXPECT_TRUE(hud_.Open("PreAim", kOwner, error)) << error;
        return hud_.LayoutHandle();
    }

    std::unique_ptr<entities::EntitySystem> entitySystem_;
    entities::EntityLifecycleService lifecycle_;
    ui::CustomHudService customHud_;
    runtime::MainThreadDispatcher dispatcher_;
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "framework.core"};
    TrainingEquipmentHud hud_;
};

TEST_F(TrainingEquipmentHudSimTest, OpenSpawnsTheLayoutAndCapturesTheOwnersInput) {
    const entities::EntityHandle layout = OpenForOwner();
    ASSERT_TRUE(hud_.IsOpen());
    EXPECT_EQ(hud_.OwnerSlot(), 2);
    EXPECT_EQ(hud_.ModuleKey(), "PreAim");
    EXPECT_EQ(hud_.Selection().primary, "weapon_ak47");
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    EXPECT_EQ(entitySystem_->GetDesignerName(layout).value_or(""), "custom_hud_layout");
    EXPECT_EQ(engine_->HudLayouts().Calls(),
              (std::vector<HudLayoutCall>{
                  {HudLayoutCallKind::kInputCapture, layout, 2, "", "", "", true}}));
    std::string error;
    EXPECT_FALSE(hud_.Open("PreAim", players::PlayerRef{3, 50}, error));
    EXPECT_EQ(error, "Equipment panel is already open.");
}

TEST_F(TrainingEquipmentHudSimTest, CloseActsForItsOwnersSlotOrAnySlotAndPrintsItsLine) {
    struct Case {
        const char* what;
        std::int32_t slot;
        bool closes;
    };
    for (const Case& c : {Case{"another slot", 5, false}, Case{"the owner's slot", 2, true},
                          Case{"whichever slot", -1, true}}) {
        SCOPED_TRACE(c.what);
        const entities::EntityHandle layout = OpenForOwner();
        engine_->HudLayouts().ClearRecords();
        runtime::testing::LogCapture log;
        hud_.Close("player-disconnected", c.slot);
        EXPECT_EQ(hud_.IsOpen(), !c.closes);
        if (!c.closes) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
            hud_.Close("map-shutdown", -1);
            continue;
        }
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{ClosedLine(2, layout, "player-disconnected")}));
        EXPECT_EQ(hud_.OwnerSlot(), -1);
        EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
        EXPECT_EQ(engine_->HudLayouts().Calls(),
                  (std::vector<HudLayoutCall>{
                      {HudLayoutCallKind::kInputCapture, layout, 2, "", "", "", false}}));
    }
}

TEST_F(TrainingEquipmentHudSimTest, OnlyTheOwnersClickOnThePanelIsAppliedOnTheGameThread) {
    const entities::EntityHandle layout = OpenForOwner();
    struct Case {
        const char* what;
        std::int32_t slot;
        const char* button;
        bool applied;
    };
    const Case cases[] = {
        {"the owner", 2, "weapon_m4a1", true},
        {"another player", 4, "weapon_awp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t applied = hud_.ClicksApplied();
        ASSERT_TRUE(engine_->ClientMessages().SendClick(c.slot, PackedOf(layout), c.button, false));
        // Posted, not yet run.
        EXPECT_EQ(hud_.ClicksApplied(), applied);
        EXPECT_EQ(dispatcher_.Drain(), 1U);
        EXPECT_EQ(hud_.ClicksApplied(), applied + (c.applied ? 1 : 0));
    }
    EXPECT_EQ(hud_.LastButton(), "weapon_m4a1");
    // A click still queued when the panel closes is dropped.
    ASSERT_TRUE(engine_->ClientMessages().SendClick(2, PackedOf(layout), "weapon_ak47", false));
    hud_.Close("player-spawn", 2);
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(hud_.ClicksApplied(), 1U);
    EXPECT_EQ(hud_.ClicksIgnored(), 2U);
    EXPECT_EQ(hud_.ClicksUndelivered(), 0U);
}

TEST_F(TrainingEquipmentHudSimTest, RefreshClosesAPanelWithoutItsTrainingSession) {
    const entities::EntityHandle layout = OpenForOwner();
    runtime::testing::LogCapture log;
    hud_.Refresh();
    EXPECT_FALSE(hud_.IsOpen());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{ClosedLine(2, layout, "training-ended")}));
}

TEST_F(TrainingEquipmentHudSimTest, ResetClosesWithEquipmentResetAndDropsTheServices) {
    const entities::EntityHandle layout = OpenForOwner();
    runtime::testing::LogCapture log;
    hud_.Reset();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{ClosedLine(2, layout, "equipment-reset")}));
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    std::string error;
    EXPECT_FALSE(hud_.Open("PreAim", kOwner, error));
    EXPECT_EQ(error, "Equipment panel is not prepared.");
    // A click after the reset is not delivered anywhere.
    ASSERT_TRUE(engine_->ClientMessages().SendClick(2, PackedOf(layout), "weapon_ak47", false));
    EXPECT_EQ(dispatcher_.QueuedCount(), 0U);
}

}  // namespace
}  // namespace vorelix::training
