// The game frame's refresh of the centre panels on the simulated server in this process:
//   RefreshSixtyFourPanels  CenterHtmlService::RefreshActiveSlots with all 64 slots open, each
//                           panel about 2.4 KB of HTML; raw: the same 64 panels handed straight
//                           to each slot's listener (the three keys set on an event made
//                           beforehand, then the listener's callback), without the service's
//                           look-up call, checks or counting.
// Each iteration times one service frame and one raw frame with the steady clock; the client
// records the simulated listeners keep are dropped after both, outside the timing.
// Reported: Time the service frame (manual time), raw_ns the raw one, ratio service / raw.
// Target: within 2x.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sim/engine/sim_engine.h"
#include "ui/center_html_service.h"

namespace vorelix::bench {
namespace {

constexpr std::int32_t kSlots = 64;
sdk::GameEventKeySymbol Key(const char* name) {
    return {sim::server::SimGameEvents::KeyHash(name), name};
}

void BM_RefreshSixtyFourPanels(benchmark::State& state) {
    sim::engine::SimEngine engine;
    engine::EngineInterfaces interfaces;
    void* server = engine.Interface("Source2Server001");
    if (server == nullptr) {
        throw std::runtime_error("no Source2Server001");
    }
    sim::server::SimGameEvents& events = engine.GameEvents();
    ui::CenterHtmlService center;
    std::string error;
    if (!center.Prepare((*static_cast<const void* const* const*>(server))[0], events.Manager(),
                        os::CurrentThreadId(), error)) {
        throw std::runtime_error(error);
    }
    center.SetMapGeneration(1);
    const std::string html(2400, 'x');
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        if (!center.Update(slot, html + std::to_string(slot), error)) {
            throw std::runtime_error(error);
        }
    }

    // The raw side's own events and listeners, made before timing.
    std::array<void*, kSlots> rawEvents{};
    std::array<void*, kSlots> listeners{};
    std::array<std::string, kSlots> texts;
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        rawEvents[index] = sdk::CallVirtual<void*>(
            events.Manager(), sdk::game_event_manager_slot::kCreateEvent,
            ui::CenterHtmlService::kEventName, true, static_cast<std::int32_t*>(nullptr));
        listeners[index] = events.ClientListener(slot);
        texts[index] = html + std::to_string(slot);
    }
    const sdk::GameEventKeySymbol locToken = Key("loc_token");
    const sdk::GameEventKeySymbol duration = Key("duration");
    const sdk::GameEventKeySymbol userId = Key("userid");
    events.ClearRecords();

    double serviceNs = 0;
    double rawNs = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        center.RefreshActiveSlots();
        const Clock::time_point middle = Clock::now();
        for (std::int32_t slot = 0; slot < kSlots; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            void* event = rawEvents[index];
            sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetString, &locToken,
                                   texts[index].c_str());
            sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetInt, &duration,
                                   std::int32_t{1});
            sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetInt, &userId, slot);
            sdk::CallVirtual<void>(listeners[index], sdk::game_event_listener_slot::kFireGameEvent,
                                   event);
        }
        const Clock::time_point end = Clock::now();
        events.ClearRecords();
        serviceNs += Nanoseconds(middle - start);
        rawNs += Nanoseconds(end - middle);
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (center.Counters().eventsSent != static_cast<std::uint64_t>(kSlots * (frames + 1))) {
        throw std::runtime_error("the refresh did not send every panel");
    }
    state.counters["raw_ns"] = frames > 0 ? rawNs / static_cast<double>(frames) : 0.0;
    state.counters["ratio"] = rawNs > 0 ? serviceNs / rawNs : 0.0;
    for (void* event : rawEvents) {
        sdk::CallVirtual<void>(events.Manager(), sdk::game_event_manager_slot::kFreeEvent, event);
    }
    center.Reset();
}
BENCHMARK(BM_RefreshSixtyFourPanels)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
