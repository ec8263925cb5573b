// A game frame of the simulated server with the training player following his grenade, against
// the same frame without a follow, in one run:
//   FollowedFlight  the frame (every projectile moved) and the follow's watch in flight: the
//                   owner checked, the projectile resolved, its origin and its detonation field
//                   read;
//   FollowedOrbit   the frame and the watch once the smoke burst: the owner checked, the viewer's
//                   view angles read and the orbit camera moved around the burst (a teleport).
// Both blocks of an iteration run the same server frame; the follow's block then runs the
// module's tick pass (its only tick task is the watch), the bare block an empty tick pass.
// Reported: Time a block of 256 followed frames (manual time), follow_ns and bare_ns the mean
// frame of each kind, added_ns their difference. Target: under 5 us added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "entities/entity_teleport_service.h"
#include "nades/core/nades_module.h"
#include "os/clock.h"
#include "os/thread.h"
#include "runtime/tick_scheduler.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using Access = vorelix::testing::NadesModuleAccess;

// The player service's engine with the entity and teleport services, a living human on CT
// holding a smoke, and the module running a session with him bound and its projectile Schema
// resolved.
class FollowRig : public PlayerServiceRig {
  public:
    FollowRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = engine_.Interface("Source2Server001");
        if (!teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], thread,
                               error)) {
            throw std::runtime_error(error);
        }
        teleport_.SetMapGeneration(1);
        trainee_ = Join("trainee", 3, false);
        pawn_ = engine_.Server().Players().Entities(trainee_.slot).pawn;
        module_.Prepare(nullptr, nullptr, nullptr, &players_, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                        &entitySystem_, nullptr, &teleport_, nullptr, nullptr, thread, {});
        if (!module_.Status().projectileSchemaReady) {
            throw std::runtime_error(module_.Status().projectileSchemaError);
        }
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
    }

    ~FollowRig() {
        module_.ResetRuntimeState();
        teleport_.SetMapGeneration(0);
    }

    // A smoke thrown and found, R held past its 250 ms: the follow flies behind it.
    void StartFollow() {
        std::string error;
        Stop();
        if (engine_.Server().Weapons().Give(pawn_, "weapon_smokegrenade") ==
            entities::kNoEntityHandle) {
            throw std::runtime_error("No smoke to throw.");
        }
        sim::server::SimThrow thrown;
        if (!engine_.Game().Projectiles().Throw(trainee_.slot, "weapon_smokegrenade", 0, thrown,
                                                error)) {
            throw std::runtime_error(error);
        }
        nades::ThrownProjectileRecord record;
        record.thrower = players::IdentityOf(trainee_);
        record.weapon = "smokegrenade";
        record.designerName = "smokegrenade_projectile";
        record.handle = thrown.projectile;
        record.foundAt = os::SteadyNowNs();
        Access::FlightTracker(module_).SetLastThrownProjectile(record);
        Follow().BeginProjectileFollowHold(trainee_, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(260));
        if (!Follow().FollowProjectile(players::IdentityOf(trainee_), "bench") ||
            !Follow().Follow().has_value()) {
            throw std::runtime_error("The follow did not start: " + module_.Status().toolError);
        }
    }

    // The followed smoke bursts: the orbit camera stands, its time made long enough for the run.
    void BurstIntoOrbit() {
        std::string event;
        std::string error;
        if (!engine_.Game().Projectiles().Detonate(Follow().Follow()->projectile, event, error)) {
            throw std::runtime_error(error);
        }
        FollowedFrame();
        if (!Follow().Follow().has_value() || !Follow().Follow()->orbitInitialised) {
            throw std::runtime_error("No orbit: " + module_.Status().toolError);
        }
        Access::MutableProjectileFollowState(module_)->postEndDeadline =
            os::SteadyNowNs() + std::int64_t{3600} * 1'000'000'000;
    }

    void Stop() {
        Follow().BeginProjectileFollowHold(trainee_, false);
        scheduling_.tickScheduler.Run(scheduling_.tickScheduler.CurrentTick() + 1, 128);
    }

    void FollowedFrame() {
        engine_.Server().RunFrame();
        scheduling_.tickScheduler.Run(scheduling_.tickScheduler.CurrentTick() + 1, 128);
    }
    void BareFrame() {
        engine_.Server().RunFrame();
        bare_.Run(bare_.CurrentTick() + 1, 128);
    }

    bool Following() { return Follow().Follow().has_value(); }
    // The simulator's records of the announced fields and of the camera's teleports emptied
    // (their room kept), between the timed blocks, so that their growth is not counted.
    void ForgetAnnouncements() {
        engine_.NetworkState().Clear();
        engine_.EntityActions().ClearCalls();
    }
    std::uint64_t Stops() const { return module_.Status().followStopped; }

  private:
    nades::ProjectileFollow& Follow() { return Access::ProjectileFollowPart(module_); }

    entities::EntityTeleportService teleport_;
    players::PlayerRef trainee_;
    std::uint32_t pawn_ = 0;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    runtime::TickScheduler bare_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

FollowRig& Rig() {
    static FollowRig rig;
    return rig;
}

void RunFrames(benchmark::State& state, bool orbit) {
    FollowRig& rig = Rig();
    rig.StartFollow();
    if (orbit) {
        rig.BurstIntoOrbit();
    }
    const std::uint64_t stops = rig.Stops();
    double follow_ns = 0;
    double bare_ns = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.FollowedFrame();
            benchmark::ClobberMemory();
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.BareFrame();
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        rig.ForgetAnnouncements();
        follow_ns += Nanoseconds(middle - start);
        bare_ns += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const bool kept = rig.Following() && rig.Stops() == stops;
    rig.Stop();
    if (!kept) {
        state.SkipWithError("the follow ended during the run");
        return;
    }
    const double frames = static_cast<double>(blocks) * kBlock;
    state.counters["follow_ns"] = follow_ns / frames;
    state.counters["bare_ns"] = bare_ns / frames;
    state.counters["added_ns"] = (follow_ns - bare_ns) / frames;
}

void BM_FollowedFlight(benchmark::State& state) {
    RunFrames(state, false);
}
void BM_FollowedOrbit(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_FollowedFlight)->UseManualTime();
BENCHMARK(BM_FollowedOrbit)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
