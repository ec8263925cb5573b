// An unchanged bot glow held on ten living bots of the simulated engine in this process: each
// iteration times a block of TrainingBotGlowService::Apply calls with the glows' own settings
// (the bot asked about, its pawn resolved, the kept pair confirmed live, nothing written) and a
// block of the same pawn resolutions done raw: the controller at index slot + 1, its
// m_hPlayerPawn, the handle's entity and its m_lifeState, both proxies' handles looked up and
// the settings compared, without the services' checks. Reported: Time the mean Apply (manual
// time), raw_ns the mean raw resolution, ratio Apply / raw. Target: under 1 us per Apply.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "training/services/training_bot_glow_service.h"

namespace vorelix::bench {
namespace {

using players::PlayerRef;
using training::TrainingBotGlowEntry;
using training::TrainingBotGlowRequest;

constexpr std::int32_t kBots = 10;
constexpr int kRounds = 8;  // each block: every bot this many times

TrainingBotGlowRequest Request() {
    TrainingBotGlowRequest request;
    request.ownerName = "business.preaim.bot_glow";
    request.color = {0, 255, 0, 200};
    request.glowRange = 5000;
    request.glowType = 3;
    request.eligibleForScreenHighlight = true;
    return request;
}

// The engine with the services as Load prepares them on map 1, ten bots on CT alive and
// glowing.
class GlowRig : public PlayerServiceRig {
  public:
    GlowRig() {
        std::string error;
        glow_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), lifecycle_,
                      entitySystem_, input_, players_);
        if (!glow_.IsReady()) {
            throw std::runtime_error("The glow service is not ready.");
        }
        for (std::int32_t i = 0; i < kBots; ++i) {
            const PlayerRef bot = Join("bot" + std::to_string(i), 3, true);
            if (!glow_.Apply(bot, Request(), error)) {
                throw std::runtime_error(error);
            }
            bots_.push_back(bot);
        }
    }

    ~GlowRig() { glow_.Reset(); }

    training::TrainingBotGlowService& Glow() { return glow_; }
    const entities::EntitySystem& Entities() const { return entitySystem_; }
    const std::vector<PlayerRef>& Bots() const { return bots_; }
    std::int64_t Offset(std::uint8_t field) const { return schema_.Entry(field)->offset; }

  private:
    training::TrainingBotGlowService glow_;
    std::vector<PlayerRef> bots_;
};

GlowRig& Rig() {
    static GlowRig rig;
    return rig;
}

void BM_UnchangedGlowApply(benchmark::State& state) {
    GlowRig& rig = Rig();
    training::TrainingBotGlowService& glow = rig.Glow();
    const entities::EntitySystem& entitySystem = rig.Entities();
    const std::vector<PlayerRef>& bots = rig.Bots();
    const std::int64_t playerPawnOffset = rig.Offset(players::player_field::kPlayerPawn);
    const std::int64_t lifeStateOffset = rig.Offset(players::player_field::kLifeState);
    const TrainingBotGlowRequest request = Request();
    const std::span<const TrainingBotGlowEntry> entries = glow.Entries();

    std::string error;
    double applyNs = 0;
    double rawNs = 0;
    std::int64_t calls = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int round = 0; round < kRounds; ++round) {
            for (const PlayerRef& bot : bots) {
                failed |= !glow.Apply(bot, request, error);
            }
        }
        const Clock::time_point middle = Clock::now();
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t i = 0; i < bots.size(); ++i) {
                bool kept = false;
                void* controller =
                    entitySystem.EntityAtIndex(static_cast<std::uint32_t>(bots[i].slot) + 1).entity;
                if (controller != nullptr) {
                    const auto handle = ReadAt<std::uint32_t>(controller, playerPawnOffset);
                    const void* pawn = entitySystem.LookupHandle(handle);
                    const TrainingBotGlowEntry& entry = entries[i];
                    kept = pawn != nullptr && ReadAt<std::uint8_t>(pawn, lifeStateOffset) == 0 &&
                           entry.pawnHandle == handle &&
                           entitySystem.LookupHandle(entry.relayToken.Handle()) != nullptr &&
                           entitySystem.LookupHandle(entry.glowToken.Handle()) != nullptr &&
                           entry.color == request.color && entry.glowRange == request.glowRange;
                }
                benchmark::DoNotOptimize(kept);
            }
        }
        const Clock::time_point end = Clock::now();
        applyNs += Nanoseconds(middle - start);
        rawNs += Nanoseconds(end - middle);
        calls += static_cast<std::int64_t>(kRounds) * kBots;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() /
                               (kRounds * kBots));
    }
    if (failed || glow.Entries().size() != bots.size()) {
        state.SkipWithError(("an Apply failed or changed the glows: " + error).c_str());
        return;
    }
    state.counters["raw_ns"] = rawNs / static_cast<double>(calls);
    state.counters["ratio"] = rawNs > 0 ? applyNs / rawNs : 0.0;
}
BENCHMARK(BM_UnchangedGlowApply)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
