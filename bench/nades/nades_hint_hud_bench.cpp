// The hint panel rendered again with an unchanged content, as the navigation's one-second
// refresh renders it at a lineup: NadesHintHud::RenderHintHud for a living human with every text
// filled (eight texts, six rows, seven icon and four root classes), after a first render opened
// the layout and sent everything. Each call checks the thread, the session, the services and the
// player, asks the centre menus and the equipment panel whether a menu is open and finds every
// text and class in the panel's fixed slots; nothing reaches the custom HUD.
// The baseline, in the same run: the same 25 unchanged writes through the general panel write
// cache (ui::PanelWriteCache, which finds each panel by name), on a layout of its own.
// Each iteration times a block of renders and a block of baseline passes with the steady clock.
// Reported: Time a block of 256 renders (manual time), render_ns and cache_ns the mean call of
// each kind, hud_calls the custom HUD calls the renders made (must be 0). Target: under 2 us per
// render.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "nades/core/nades_hint_hud.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "os/thread.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_service.h"
#include "ui/panel_write_cache.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

// The panel ids and classes the baseline writes, as many as a render looks up.
constexpr std::array<std::string_view, 8> kBaselineTexts = {
    "NadesHintTitle",           "NadesHintDescription",    "NadesHintSummary",
    "NadesHintInstruction",     "NadesHintUseText",        "NadesHintFollowText",
    "NadesHintFirstPersonText", "NadesHintThirdPersonText"};
constexpr std::array<std::string_view, 6> kBaselineRows = {
    "NadesHintDescription", "NadesHintSummary",   "NadesHintInstruction",
    "NadesHintUseRow",      "NadesHintFollowRow", "NadesHintReplayRow"};
constexpr std::array<std::string_view, 7> kBaselineIcons = {
    "IconSmoke", "IconFlash", "IconHe", "IconMolotov", "IconInc", "IconDecoy", "IconGeneric"};
constexpr std::array<std::string_view, 4> kBaselineRoot = {"Compact", "SinglePrimary", "Following",
                                                           "Hidden"};

// The engine with the player service, the custom HUD and the centre menus as Load prepares them
// on map 1, one human on CT alive, the panel rendered to him once and the baseline's cache
// filled.
class HintHudRig : public PlayerServiceRig {
  public:
    HintHudRig() {
        std::string error;
        if (!customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                &lifecycle_, &entitySystem_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        menus_.Prepare(nullptr, os::CurrentThreadId());
        menus_.SetMapGeneration(1);
        bindings_.customHud = &customHud_;
        bindings_.players = &players_;
        bindings_.menus = &menus_;
        bindings_.gameThread = os::CurrentThreadId();
        bindings_.equipmentPanelQuery = [](int) { return false; };
        status_.active = true;
        player_ = Join("human", 3, false);

        content_.title = "A smoke";
        content_.description = "From T spawn to the A site cross";
        content_.summary = "Jump throw, standing";
        content_.instruction = "Aim at the antenna's left edge";
        content_.grenadeType = "weapon_smokegrenade";
        content_.useText = "Teleport & aim";
        content_.followText = "Follow grenade";
        content_.firstPersonText = "First-person replay";
        content_.thirdPersonText = "Third-person replay";
        if (!hud_.RenderHintHud(player_, content_)) {
            throw std::runtime_error("The first render failed: " + status_.lastError);
        }

        const std::optional<entities::EntityHandle> layout =
            customHud_.OpenLayout("bench.baseline", nades::NadesHintHud::kLayoutPath, error);
        if (!layout.has_value()) {
            throw std::runtime_error(error);
        }
        baseline_.Open(customHud_, *layout, player_.slot);
        if (!Baseline()) {
            throw std::runtime_error("The baseline's first pass failed.");
        }
    }

    ~HintHudRig() {
        hud_.HideHintHud(-1, true);
        baseline_.Close();
        menus_.Reset();
        customHud_.Reset();
    }

    bool Render() { return hud_.RenderHintHud(player_, content_); }

    // The render's 25 writes through the cache alone.
    bool Baseline() {
        std::string error;
        bool ok = true;
        for (std::size_t i = 0; i < kBaselineTexts.size(); ++i) {
            ok &= baseline_.WriteText(kBaselineTexts[i], *Texts()[i], error);
        }
        for (const std::string_view panel : kBaselineRows) {
            ok &= baseline_.WriteClass(panel, "Hidden", false, error);
        }
        for (const std::string_view icon : kBaselineIcons) {
            ok &= baseline_.WriteClass("NadesHintIcon", icon, icon == "IconSmoke", error);
        }
        for (const std::string_view root : kBaselineRoot) {
            ok &= baseline_.WriteClass("NadesHintRoot", root, false, error);
        }
        return ok;
    }

    std::size_t HudCalls() { return engine_.HudLayouts().Calls().size(); }

  private:
    std::array<const std::string*, 8> Texts() const {
        return {&content_.title,           &content_.description,    &content_.summary,
                &content_.instruction,     &content_.useText,        &content_.followText,
                &content_.firstPersonText, &content_.thirdPersonText};
    }

    ui::CustomHudService customHud_;
    ui::MenuService menus_;
    nades::NadesBindings bindings_;
    nades::NadesModuleStatus status_;
    nades::NadesHintHud hud_{bindings_, status_};
    ui::PanelWriteCache baseline_;
    players::PlayerRef player_;
    nades::NadesHintContent content_;
};

HintHudRig& Rig() {
    static HintHudRig rig;
    return rig;
}

void BM_UnchangedHintRender(benchmark::State& state) {
    HintHudRig& rig = Rig();
    const std::size_t calls_before = rig.HudCalls();
    double render_ns = 0;
    double cache_ns = 0;
    std::int64_t blocks = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            failed |= !rig.Render();
            benchmark::ClobberMemory();
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            failed |= !rig.Baseline();
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        render_ns += Nanoseconds(middle - start);
        cache_ns += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const std::size_t calls = rig.HudCalls() - calls_before;
    if (failed) {
        state.SkipWithError("a render or a baseline pass failed");
        return;
    }
    if (calls != 0) {
        state.SkipWithError("an unchanged render reached the custom HUD");
        return;
    }
    const double count = static_cast<double>(blocks) * kBlock;
    state.counters["render_ns"] = render_ns / count;
    state.counters["cache_ns"] = cache_ns / count;
    state.counters["hud_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_UnchangedHintRender)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
