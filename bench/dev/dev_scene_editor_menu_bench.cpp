// The scene editor's menu render on the simulated engine in this process: one human on CT alive
// owns a Prefire draft of twelve targets, the editor prepared with the player and custom HUD
// services, its layout open and every value already pushed once.
//
// EditorRendersUnchangedMenu: each iteration times a block of RenderMenu calls that change
// nothing (the whole model built, every value found in the cache, nothing sent), then a block of
// BuildEditorMenu calls of the kit over the same view alone. Target: within 1.3 times the model
// alone.
//
// Reported: Time the mean render of the editor's block (manual time), base_ns the mean of the
// model's block, ratio the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "bench/players/player_motion_rig.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_menu_model.h"
#include "os/thread.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "sim/server/sim_hud_layouts.h"
#include "ui/custom_hud_service.h"
#include "unit/dev/dev_scene_editor_access.h"

namespace vorelix::bench {
namespace {

constexpr int kEditorMenuBenchBlock = 64;
constexpr int kEditorMenuBenchTargets = 12;

class EditorMenuBenchRig : public PlayerMotionRig {
  public:
    using Access = dev::DevSceneEditorModuleAccess;

    EditorMenuBenchRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        if (!customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                &lifecycle_, &entitySystem_, thread, error)) {
            throw std::runtime_error(error);
        }
        const std::int32_t slot = JoinSpawned("author", false, 3);
        const players::PlayerRef author{
            slot, players_.BeginSession(slot, engine_.Server().Client(slot)->steamId, false)};
        dev::DevSceneEditorServices services;
        services.players = &players_;
        services.entitySystem = &entitySystem_;
        services.customHud = &customHud_;
        services.gameThread = thread;
        editor_.Prepare(std::move(services), nullptr, nullptr, nullptr);
        Access::Active(editor_) = true;
        Access::Owner(editor_) = author;
        Access::CurrentMap(editor_) = "de_dust2";
        Access::ResetDraft(editor_, dev::EditorSceneType::kPrefire, "de_dust2");
        dev::EditorDraftWork& work = Access::Work(editor_);
        for (int i = 0; i < kEditorMenuBenchTargets; ++i) {
            work.draft.prefireTargets.push_back(std::to_string(i * 64) + " 512 64 0 90 0");
            work.prefireTargetIds.push_back(++work.nextPrefireTargetId);
        }
        work.draft.playerSpawn = "0 0 64 0 0 0";
        work.selection = "3";
        Access::Hud(editor_).menuTab = 0;
        // The first render opens the layout and sends every value.
        Access::RenderMenu(editor_);
        if (editor_.Hud().hudHandle == dev::kNoEditorHud) {
            throw std::runtime_error("The editor's HUD did not open.");
        }
        engine_.HudLayouts().ClearRecords();
    }

    ~EditorMenuBenchRig() {
        editor_.Shutdown();
        customHud_.Reset();
    }

    void Render() { Access::RenderMenu(editor_); }
    bool Build(dev::EditorMenuFrame& frame, std::string& error) const {
        return dev::BuildEditorMenu(Access::MenuView(editor_), frame, error);
    }
    // Something was sent since the first render, or the HUD closed.
    bool Disturbed() {
        return !engine_.HudLayouts().Calls().empty() ||
               editor_.Hud().hudHandle == dev::kNoEditorHud;
    }

  private:
    ui::CustomHudService customHud_;
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    dev::DevSceneEditorModule editor_{main_, ticks_, hooks_};
};

EditorMenuBenchRig& MenuRig() {
    static EditorMenuBenchRig rig;
    return rig;
}

void EditorRendersUnchangedMenu(benchmark::State& state) {
    EditorMenuBenchRig& rig = MenuRig();
    double renderNs = 0;
    double buildNs = 0;
    bool failed = false;
    std::string error;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEditorMenuBenchBlock; ++i) {
            rig.Render();
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kEditorMenuBenchBlock; ++i) {
            dev::EditorMenuFrame frame;
            failed |= !rig.Build(frame, error);
            benchmark::DoNotOptimize(frame);
        }
        const Clock::time_point end = Clock::now();
        renderNs += Nanoseconds(middle - start);
        buildNs += Nanoseconds(end - middle);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() /
                               kEditorMenuBenchBlock);
    }
    if (failed || rig.Disturbed()) {
        state.SkipWithError(("an unchanged render sent values or failed: " + error).c_str());
        return;
    }
    const double calls = static_cast<double>(state.iterations()) * kEditorMenuBenchBlock;
    state.counters["base_ns"] = buildNs / calls;
    state.counters["ratio"] = buildNs > 0 ? renderNs / buildNs : 0.0;
}
BENCHMARK(EditorRendersUnchangedMenu)
    ->Iterations(1 << 9)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorelix::bench
