// A map's cluster markers built again, as a data answer or the marker toggle rebuilds them:
// NadesMarkerSet::CreateClusterMarkers for 60 lineup spots of two grenade classes each (a
// trigger, a grenade model and two mini grenades a spot: 240 entities), which first removes the
// previous build's. Each entity is created, its Schema fields written and announced, spawned,
// modelled and teleported.
// The baseline, in the same run on the same engine: the same 240 entities (the same designer
// names, spawned, the models given the same model, each teleported) through
// EntityLifecycleService and EntityTeleportService alone, removing the previous pass's first.
// Each iteration times one build and one baseline pass with the steady clock.
// Reported: Time one build (manual time), build_ns and baseline_ns the mean of each, ratio
// build_ns / baseline_ns. Target: a ratio of at most 1.5.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_engine_rig.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_marker_set.h"
#include "os/thread.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kClusters = 60;
constexpr std::array<float, 3> kNoTurn = {0.0F, 0.0F, 0.0F};
constexpr std::array<float, 3> kModelTurn = {0.0F, 90.0F, 0.0F};

// The engine on map 1 with the life cycle and teleport services ready and the set prepared
// against the engine's Schema system.
class MarkerRig : public PlayerEngineRig {
  public:
    MarkerRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!lifecycle_.Prepare(server, &entitySystem_, thread, error) ||
            !teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], thread,
                               error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        teleport_.SetMapGeneration(1);
        set_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                     &entitySystem_, &teleport_);
        for (std::size_t i = 0; i < kClusters; ++i) {
            nades::NadesCluster cluster;
            cluster.center = {static_cast<double>(i % 10) * 128.0,
                              static_cast<double>(i / 10) * 128.0, 64.0};
            for (const char* type : {"smoke", "flashbang"}) {
                nades::NadesItem item;
                item.type = type;
                cluster.items.push_back(std::move(item));
            }
            clusters_.push_back(std::move(cluster));
        }
        baseline_.reserve(kClusters * 4);
    }

    ~MarkerRig() {
        set_.Reset();
        baseline_.clear();
        teleport_.Reset();
        lifecycle_.Reset();
    }

    bool Build() {
        std::string error;
        return set_.CreateClusterMarkers(clusters_, "en", "de_dust2", 1, error) &&
               set_.Stats().entitiesHeld == kClusters * 4;
    }

    // The build's entities through the services alone.
    bool Baseline() {
        std::string error;
        for (entities::EntityToken& token : baseline_) {
            lifecycle_.RemoveOwned(token, error);
        }
        baseline_.clear();
        bool ok = true;
        for (const nades::NadesCluster& cluster : clusters_) {
            const float x = static_cast<float>(cluster.center.x);
            const float y = static_cast<float>(cluster.center.y);
            const float z = static_cast<float>(cluster.center.z);
            ok &= Place("bench.trigger", "trigger_multiple", {}, {x, y, z - 64}, kNoTurn);
            ok &= Place("bench.model", "prop_dynamic", nades::GetGrenadeWorldModel(kSmoke),
                        {x, y, z - 44}, kModelTurn);
            ok &= Place("bench.mini", "prop_dynamic", nades::GetGrenadeWorldModel(kSmoke),
                        {x - 2.5F, y, z - 30}, kModelTurn);
            ok &= Place("bench.mini", "prop_dynamic", nades::GetGrenadeWorldModel(kFlash),
                        {x + 2.5F, y, z - 30}, kModelTurn);
        }
        return ok;
    }

  private:
    static constexpr std::string_view kSmoke = "weapon_smokegrenade";
    static constexpr std::string_view kFlash = "weapon_flashbang";

    bool Place(std::string_view owner, std::string_view designer, std::string_view model,
               const std::array<float, 3>& position, const std::array<float, 3>& angles) {
        std::string error;
        std::optional<entities::EntityToken> token = lifecycle_.CreateOwned(owner, designer, error);
        if (!token.has_value()) {
            return false;
        }
        void* entity = entitySystem_.Resolve(token->Handle());
        const bool ok =
            entity != nullptr && lifecycle_.DispatchSpawn(*token, error) &&
            (model.empty() || lifecycle_.SetModel(entity, model, error)) &&
            teleport_.Teleport(entity, position.data(), angles.data(), kNoTurn.data(), error);
        baseline_.push_back(std::move(*token));
        return ok;
    }

    entities::EntityLifecycleService lifecycle_;
    entities::EntityTeleportService teleport_;
    nades::NadesMarkerSet set_;
    std::vector<nades::NadesCluster> clusters_;
    std::vector<entities::EntityToken> baseline_;
};

MarkerRig& Rig() {
    static MarkerRig rig;
    return rig;
}

void BM_ClusterMarkerBuild(benchmark::State& state) {
    MarkerRig& rig = Rig();
    double build_ns = 0;
    double baseline_ns = 0;
    std::int64_t passes = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        failed |= !rig.Build();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        failed |= !rig.Baseline();
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        build_ns += Nanoseconds(middle - start);
        baseline_ns += Nanoseconds(end - middle);
        ++passes;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (failed) {
        state.SkipWithError("a build or a baseline pass failed");
        return;
    }
    const double count = static_cast<double>(passes);
    state.counters["build_ns"] = build_ns / count;
    state.counters["baseline_ns"] = baseline_ns / count;
    state.counters["ratio"] = build_ns / baseline_ns;
}
BENCHMARK(BM_ClusterMarkerBuild)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
