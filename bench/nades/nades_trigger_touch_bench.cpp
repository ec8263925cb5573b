// One touch of a spawn trigger as the game fires it while the training player walks: the
// trigger's "OnStartTouch" through the hooked FireOutputInternal with the Nades module
// subscribed, routed past the lineup spots to the spawn triggers, which take the spawn into the
// occupied list, choose it as the nearest and redraw its four beams and label in the highlight
// colour; then its "OnEndTouch", which returns them to idle. The baseline, in the same run on the
// same engine: the same two outputs (the same objects, activator and caller) handed to the
// game's own FireOutputInternal without the hook.
// Each iteration times one start and end touch pair routed and one pair bare with the steady
// clock. Reported: Time one routed touch (manual time), routed_ns and bare_ns the mean touch of
// each, added_ns their difference. Target: under 3 us added.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "entities/entity_output_service.h"
#include "entities/entity_teleport_service.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "sdk/entity_io.h"
#include "unit/content/test_content_pack.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::bench {
namespace {

using Access = vorelix::testing::NadesModuleAccess;

constexpr std::string_view kSpawnPath = "scripts/ai/_v/10/nades/spawns/de_dust2.json";
// Four CT and four T spawns, as a map holds them; the trainee stands on the first.
constexpr std::string_view kSpawns = R"({"ct": [
    {"origin": "0 0 0", "angles": "0 90 0"}, {"origin": "200 0 0", "angles": "0 90 0"},
    {"origin": "400 0 0", "angles": "0 90 0"}, {"origin": "600 0 0", "angles": "0 90 0"}],
  "t": [{"origin": "0 2000 0", "angles": "0 0 0"}, {"origin": "200 2000 0", "angles": "0 0 0"},
    {"origin": "400 2000 0", "angles": "0 0 0"}, {"origin": "600 2000 0", "angles": "0 0 0"}]})";

// The player service's engine with the teleport and output services on map 1, the spawn
// document in a content pack, and the module running a session on de_dust2 with the trainee
// bound and the spawn markers standing.
class TriggerTouchRig : public PlayerServiceRig {
  public:
    TriggerTouchRig()
        : pack_(content::testing::BuildTestPack(
              {.entries = {{.key = content::MakeContentKey(kSpawnPath).key,
                            .content = content::testing::TestBytes(kSpawns)}}})) {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], thread,
                               error) ||
            !outputs_.Prepare(interfaces_.ServerCodeAnchor(), &entitySystem_, thread, error) ||
            !pack_.OpenIn(store_)) {
            throw std::runtime_error(error.empty() ? "The content pack did not open." : error);
        }
        teleport_.SetMapGeneration(1);
        engine_.EntityOutputs().SetRecording(false);
        trainee_ = Join("trainee", 3, false);
        if (!engine_.Server().SetPosition(trainee_.slot, {0.0F, 0.0F, 0.0F}, nullptr, error)) {
            throw std::runtime_error(error);
        }

        module_.Prepare(nullptr, nullptr, nullptr, &players_, nullptr, nullptr, nullptr, nullptr,
                        &store_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                        &entitySystem_, &outputs_, &teleport_, nullptr, nullptr, thread, {});
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        status.mapName = "de_dust2";
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        nades::NadesSpawnPoints& spawns = Access::SpawnPoints(module_);
        spawns.LoadSpawnPoints("bench");
        spawns.CreateSpawnMarkers("bench");
        const nades::SpawnMarker* marker = Access::SpawnMarkers(module_).MarkerAt(0);
        std::int32_t pawn = 0;
        if (marker == nullptr || !players_.GetPawnHandle(trainee_, pawn, error) ||
            module_.ScheduledHandles().spawnTriggerStartTouch == 0) {
            throw std::runtime_error("The spawn markers or the touch subscriptions are missing: " +
                                     spawns.SpawnError());
        }
        trigger_ = entitySystem_.LookupHandle(marker->trigger.Handle());
        pawn_ = entitySystem_.LookupHandle(static_cast<std::uint32_t>(pawn));
        start_ = engine_.EntityOutputs().OutputOf(trigger_, "OnStartTouch");
        end_ = engine_.EntityOutputs().OutputOf(trigger_, "OnEndTouch");
        bare_ = reinterpret_cast<sdk::FireOutputInternalFn>(outputs_.FireOutputCallThrough());
        if (trigger_ == nullptr || pawn_ == nullptr || bare_ == nullptr) {
            throw std::runtime_error("The trigger, the pawn or the game's function is missing.");
        }
    }

    ~TriggerTouchRig() {
        module_.ResetRuntimeState();
        outputs_.Uninstall();
        teleport_.Reset();
    }

    // The pair through the hook; true when the start highlighted the spawn and the end let it go.
    bool Routed() {
        engine_.EntityOutputs().FireObject(start_, pawn_, trigger_, nullptr, 0.0F, nullptr);
        const bool highlighted = Access::TouchRouter(module_).Highlight().active;
        engine_.EntityOutputs().FireObject(end_, pawn_, trigger_, nullptr, 0.0F, nullptr);
        return highlighted && !Access::TouchRouter(module_).Highlight().active;
    }

    void Bare() {
        bare_(start_, pawn_, trigger_, nullptr, 0.0F, nullptr);
        bare_(end_, pawn_, trigger_, nullptr, 0.0F, nullptr);
    }

    // The simulator's record of the announced fields emptied (its room kept), between the timed
    // blocks, so that its growth is not counted.
    void ForgetAnnouncements() { engine_.NetworkState().Clear(); }

  private:
    content::testing::TestPack pack_;
    content::PackedContentStore store_;
    entities::EntityTeleportService teleport_;
    entities::EntityOutputService outputs_;
    testing::TrainingModuleRuntime runtime_;
    nades::NadesModule module_{runtime_.mainScheduler, runtime_.tickScheduler,
                               runtime_.hookRegistry};
    players::PlayerRef trainee_;
    void* trigger_ = nullptr;
    void* pawn_ = nullptr;
    sdk::EntityIOOutput* start_ = nullptr;
    sdk::EntityIOOutput* end_ = nullptr;
    sdk::FireOutputInternalFn bare_ = nullptr;
};

TriggerTouchRig& Rig() {
    static TriggerTouchRig rig;
    return rig;
}

void BM_SpawnTriggerTouch(benchmark::State& state) {
    TriggerTouchRig& rig = Rig();
    double routed_ns = 0;
    double bare_ns = 0;
    std::int64_t touches = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        failed |= !rig.Routed();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        rig.Bare();
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        rig.ForgetAnnouncements();
        routed_ns += Nanoseconds(middle - start);
        bare_ns += Nanoseconds(end - middle);
        touches += 2;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / 2);
    }
    if (failed) {
        state.SkipWithError("a touch did not highlight the spawn or let it go");
        return;
    }
    const double count = static_cast<double>(touches);
    state.counters["routed_ns"] = routed_ns / count;
    state.counters["bare_ns"] = bare_ns / count;
    state.counters["added_ns"] = (routed_ns - bare_ns) / count;
}
BENCHMARK(BM_SpawnTriggerTouch)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
