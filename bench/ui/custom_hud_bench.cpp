// engine2's FilterMessage hooked by the CustomHudService on the simulated server, against the
// engine's own function (the hook's call-through) in the same run:
//   FilterMessage/NoClick  a message of another id (8): the hook's id check, then the engine's;
//   FilterMessage/Click    a direct click on a live layout delivered to 4 subscribers (its
//                          received line formatted, no log sink).
// Each iteration times a block of 64 messages sent through the hooked entry, then the same block
// through the call-through. Reported: Time a block of 64 hooked sends (manual time), hooked_ns
// and engine_ns the mean hooked and direct send, added_ns their difference. Target: under 50 ns
// added on a message that is no click.
//
//   PanelOpen  the work of the frame that opens a panel: OpenLayout (the owned entity created,
//              its layout path interned and written, the entity spawned); each iteration times
//              one open, then closes the layout untimed. Reported: Time the mean open (manual
//              time), open_p50_ns and open_max_ns, and per open the questions that reached the
//              operating system about memory (memory_queries: region queries and memory-map
//              reads; kernel_reads: guarded copies), counted through the process's memory
//              probe. Target: no question, so no frame reads the memory map.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "custom_hud.pb.h"
#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sim/engine/sim_engine.h"
#include "ui/custom_hud_service.h"
#include "unit/counting_memory_probe.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kBlock = 64;
constexpr int kSubscribers = 4;

class PreparedHud {
  public:
    PreparedHud() {
        void* server = engine_.Interface("Source2Server001");
        const void* anchor = (*static_cast<const void* const* const*>(server))[0];
        entitySystem_.Prepare(engine_.Interface("GameResourceServiceServerV001"));
        std::string error;
        if (!lifecycle_.Prepare(server, &entitySystem_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        entitySystem_.BeginMap(1);
        if (!entitySystem_.Refresh(error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        if (!hud_.Prepare(anchor, engine_.Interface("SchemaSystem_001"), &lifecycle_,
                          &entitySystem_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        const std::optional<std::uint32_t> layout =
            hud_.OpenLayout("bench.hud", "panorama/layout/custom_game/vorelix/bench.xml", error);
        if (!layout) {
            throw std::runtime_error(error);
        }
        for (int i = 0; i < kSubscribers; ++i) {
            hud_.SubscribeClicks(group_, [this](const ui::CustomHudClick& click) {
                delivered_ += click.buttonId.size();
            });
        }
        click_.set_custom_hud_layout((*layout & 0x3FFF) | (((*layout >> 15) & 0x3FF) << 14));
        click_.set_button_id("save_spot");
        engine_.ClientMessages().SetRecording(false);
    }
    ~PreparedHud() {
        group_.ReleaseAll();
        hud_.Reset();
        lifecycle_.Reset();
        entitySystem_.Shutdown();
    }

    sim::engine::SimClientMessages& Messages() { return engine_.ClientMessages(); }
    sdk::FilterMessageFn Hooked() {
        return reinterpret_cast<sdk::FilterMessageFn>(engine_.ClientMessages().Entry());
    }
    sdk::FilterMessageFn Engine() const {
        return reinterpret_cast<sdk::FilterMessageFn>(hud_.FilterMessageCallThrough());
    }
    CCSUsrMsg_CustomHudClicked& Click() { return click_; }
    ui::CustomHudService& Hud() { return hud_; }
    // The simulator's records of the layout calls and entity life cycle emptied (their room
    // kept), so that their growth is not counted.
    void ClearRecords() {
        engine_.HudLayouts().ClearRecords();
        engine_.EntityLifecycle().ClearCalls();
        engine_.EntityActions().ClearCalls();
    }
    std::uint64_t Delivered() const { return delivered_; }

  private:
    sim::engine::SimEngine engine_;
    entities::EntitySystem entitySystem_;
    entities::EntityLifecycleService lifecycle_;
    ui::CustomHudService hud_;
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "bench.hud"};
    CCSUsrMsg_CustomHudClicked click_;
    std::uint64_t delivered_ = 0;
};

void FilterMessage(benchmark::State& state, std::uint16_t id) {
    PreparedHud hud;
    sim::engine::SimClientMessages& messages = hud.Messages();
    const sdk::FilterMessageFn hooked = hud.Hooked();
    const sdk::FilterMessageFn direct = hud.Engine();
    google::protobuf::Message* const payload = &hud.Click();
    double hookedTotal = 0;
    double engineTotal = 0;
    std::uint64_t sends = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            messages.SendThrough(hooked, 1, id, payload);
        }
        const double hookedTime = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            messages.SendThrough(direct, 1, id, payload);
        }
        const double engineTime = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(hookedTime);
        hookedTotal += hookedTime;
        engineTotal += engineTime;
        sends += kBlock;
    }
    if (id == 390 && hud.Delivered() == 0) {
        state.SkipWithError("no click was delivered");
    }
    const double hookedNs = hookedTotal * 1e9 / static_cast<double>(sends);
    const double engineNs = engineTotal * 1e9 / static_cast<double>(sends);
    state.counters["hooked_ns"] = hookedNs;
    state.counters["engine_ns"] = engineNs;
    state.counters["added_ns"] = hookedNs - engineNs;
}
BENCHMARK_CAPTURE(FilterMessage, NoClick, std::uint16_t{8})->UseManualTime();
BENCHMARK_CAPTURE(FilterMessage, Click, std::uint16_t{390})->UseManualTime();

void PanelOpen(benchmark::State& state) {
    PreparedHud hud;
    ui::CustomHudService& service = hud.Hud();
    vorelix::testing::CountingMemoryProbe probe;
    std::vector<double> opens;
    std::string error;
    bool failed = false;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<entities::EntityHandle> layout = service.OpenLayout(
            "bench.panel", "panorama/layout/custom_game/vorelix/bench.xml", error);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        opens.push_back(seconds * 1e9);
        state.PauseTiming();
        failed |= !layout.has_value();
        if (layout) {
            service.CloseLayout(*layout);
        }
        hud.ClearRecords();
        state.ResumeTiming();
    }
    if (failed || opens.empty()) {
        state.SkipWithError(("a panel did not open: " + error).c_str());
        return;
    }
    const auto count = static_cast<double>(opens.size());
    state.counters["memory_queries"] = static_cast<double>(probe.Queries()) / count;
    state.counters["kernel_reads"] = static_cast<double>(probe.KernelReads()) / count;
    std::sort(opens.begin(), opens.end());
    state.counters["open_p50_ns"] = opens[opens.size() / 2];
    state.counters["open_max_ns"] = opens.back();
}
BENCHMARK(PanelOpen)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
