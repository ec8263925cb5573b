// The Nades module's hint panel on the simulated server with a ready custom HUD: the training
// player who steps onto a lineup spot gets the panel with the lineup's name and the teleport key;
// the one-second refresh at the same spot sends nothing; leaving the spot hides it, an open
// centre menu hides it, and the session's stop removes it.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/server/sim_hud_layouts.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_page.h"
#include "ui/menu_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

NadesCluster HintPanelSpot() {
    NadesItem item;
    item.id = "d2-a-smoke";
    item.type = "smoke";
    item.pos = "setpos 100 200 300;setang 10 20 0";
    item.origin = NadesVector3{0, 0, 64};
    item.translations.push_back({"en", "A smoke", "", "", ""});
    NadesCluster cluster;
    cluster.center = NadesVector3{0, 0, 64};
    cluster.items.push_back(std::move(item));
    return cluster;
}

class NadesHintPanelSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(PrepareCustomHud());
        others_.menus.Prepare(nullptr, os::CurrentThreadId());
        others_.menus.SetMapGeneration(1);
        StartSession();
        Access::LoadClusters(*module_, {HintPanelSpot()});
        player_ = JoinSpawned("Trainee", false);
        module_->BindTrainingPlayer(player_);
    }

    void TearDown() override {
        // The module removes its panel before the custom HUD goes.
        module_.reset();
        others_.menus.Reset();
        others_.customHud.Reset();
        NadesDataFlowSimTest::TearDown();
    }

    void StandAt(float x, float y, float z) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(player_.slot, {x, y, z}, nullptr, error))
            << error;
    }

    const NadesHintHudState& Hint() { return Access::Context(*module_).hintHud.State(); }
    const std::vector<HudLayoutCall>& Calls() { return engine_->HudLayouts().Calls(); }

    bool Told(std::string_view panel, std::string_view value) {
        for (const HudLayoutCall& call : Calls()) {
            if (call.kind == HudLayoutCallKind::kDialogVariable && call.panel == panel &&
                call.value == value) {
                return true;
            }
        }
        return false;
    }

    players::PlayerRef player_;
};

TEST_F(NadesHintPanelSimTest, TheTrainingPlayerSeesThePanelAtHisSpotUntilHeLeavesOrTheStop) {
    StandAt(0, 0, 0);
    module_->UpdateProximitySelection(player_, "test");
    ASSERT_TRUE(Hint().created);
    EXPECT_TRUE(Hint().visible);
    EXPECT_EQ(Hint().player, player_);
    EXPECT_TRUE(Told("NadesHintTitle", "A smoke"));
    EXPECT_TRUE(Told("NadesHintUseText", "Teleport & aim"));
    EXPECT_EQ(Status().hintRenderCount, 1U);

    // The refresh a second later at the same spot renders again and sends nothing.
    Frame();
    engine_->HudLayouts().ClearRecords();
    AdvanceMs(1000);
    EXPECT_EQ(Status().hintRenderCount, 2U);
    EXPECT_TRUE(Calls().empty());

    // Leaving the spot hides the panel.
    const std::uint64_t hides = Status().hintHideCount;
    StandAt(500, 0, 0);
    module_->UpdateProximitySelection(player_, "test");
    EXPECT_TRUE(Hint().created);
    EXPECT_FALSE(Hint().visible);
    EXPECT_EQ(Status().hintHideCount, hides + 1);

    // Back at the spot with a centre menu open: the panel stays hidden.
    ui::MenuPage page;
    page.title = "Nades";
    page.items.push_back({"item:0", "Lineup", true});
    ui::MenuOpenOptions options;
    options.presentation = ui::MenuPresentation{
        [](std::int32_t, std::uint64_t, ui::MenuPage, std::uint64_t, std::string&) { return true; },
        [](std::int32_t) {}};
    std::string error;
    const std::optional<ui::MenuSessionHandle> menu = others_.menus.Open(
        player_.slot, std::move(page),
        [](const ui::MenuSelection&) { return ui::MenuSelectionAction::Close; }, std::move(options),
        error);
    ASSERT_TRUE(menu.has_value()) << error;
    StandAt(0, 0, 0);
    module_->UpdateProximitySelection(player_, "test");
    AdvanceMs(1000);
    EXPECT_FALSE(Hint().visible);
    const std::uint64_t renders = Status().hintRenderCount;
    ASSERT_TRUE(others_.menus.Close(player_.slot, error)) << error;
    AdvanceMs(1000);
    EXPECT_TRUE(Hint().visible);
    EXPECT_EQ(Status().hintRenderCount, renders + 1);

    // The stop removes the layout.
    const entities::EntityHandle layout = Hint().hudId;
    module_->Stop(training::TrainingStopReason::kModuleSwitch);
    EXPECT_FALSE(Hint().created);
    EXPECT_EQ(entitySystem_->LookupHandle(layout), nullptr);
    EXPECT_EQ(others_.customHud.OpenLayoutCount(), 0U);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
