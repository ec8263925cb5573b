// The lineup selector panel rendered again with unchanged input, as the centre menu's periodic
// refresh renders it: NadesLineupHud::Show for a living human with twelve lineups and the cursor
// in the middle (five rows, the range shown), after a first Show opened the layout and sent
// everything. Each call resolves and checks the player, builds the view and finds every text
// and class in the panel's write cache; nothing reaches the custom HUD.
// Reported: Time the mean Show, hud_calls the custom HUD calls made after the first Show
// (must be 0). Target: under 5 us per Show.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/players/player_service_rig.h"
#include "nades/core/nades_lineup_hud.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/thread.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_page.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kLineups = 12;
constexpr std::uint64_t kCursor = 6;

// The engine with the player service and the custom HUD as Load prepares them on map 1, one
// human on CT alive, and the panel shown to him once.
class LineupHudRig : public PlayerServiceRig {
  public:
    LineupHudRig() {
        std::string error;
        if (!customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                &lifecycle_, &entitySystem_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        hud_.Bind(&customHud_, &players_);
        player_ = Join("human", 3, false);
        static constexpr const char* kTypes[] = {"smoke", "flashbang", "hegrenade", "molotov"};
        for (std::size_t i = 0; i < kLineups; ++i) {
            nades::NadesItem item;
            item.id = "lineup-" + std::to_string(i);
            item.type = kTypes[i % 4];
            item.translations.push_back(
                {"en", "Window smoke from spawn " + std::to_string(i + 1), "", "", ""});
            cluster_.items.push_back(std::move(item));
            menu_.items.push_back(
                {"item:" + std::to_string(i), std::to_string(i + 1) + ". Window smoke", true});
        }
        menu_.title = "Choose lineup";
        if (!Show(error)) {
            throw std::runtime_error(error);
        }
    }

    ~LineupHudRig() {
        hud_.Close(-1);
        customHud_.Reset();
    }

    bool Show(std::string& error) {
        return hud_.Show(player_, 1, 2, 3, cluster_, menu_, kCursor, nullptr, "en", error);
    }
    std::size_t HudCalls() { return engine_.HudLayouts().Calls().size(); }

  private:
    ui::CustomHudService customHud_;
    nades::NadesLineupHud hud_;
    players::PlayerRef player_;
    nades::NadesCluster cluster_;
    ui::MenuPage menu_;
};

LineupHudRig& Rig() {
    static LineupHudRig rig;
    return rig;
}

void BM_UnchangedLineupShow(benchmark::State& state) {
    LineupHudRig& rig = Rig();
    const std::size_t callsBefore = rig.HudCalls();
    std::string error;
    bool failed = false;
    for (auto _ : state) {
        failed |= !rig.Show(error);
    }
    const std::size_t calls = rig.HudCalls() - callsBefore;
    if (failed) {
        state.SkipWithError(("a Show failed: " + error).c_str());
        return;
    }
    if (calls != 0) {
        state.SkipWithError("an unchanged Show reached the custom HUD");
        return;
    }
    state.counters["hud_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_UnchangedLineupShow);

}  // namespace
}  // namespace vorelix::bench
