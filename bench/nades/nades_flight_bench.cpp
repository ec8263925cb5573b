// The Nades module's flight statistics per server tick on the simulated server in this process:
// a tick pass of the module's tick scheduler while the training player's smoke is tracked (its
// watch runs every second tick: the session and player checks, the projectile looked up in the
// entity system and its detonation fields read through the projectile Schema fields' guard),
// against the same tick pass with no flight tracked, in one run. The process clock is a manual
// one that stands still, so the flight neither ends nor times out while it is measured.
// Each iteration times a block of tick passes with the flight tracked and a block without with
// the steady clock. Reported: Time a block of 256 tracked passes (manual time), tracked_ns and
// bare_ns the mean pass of each kind, added_ns their difference. Target: under 1 us added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/nades/tick_pass_pairs.h"
#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/nades_module.h"
#include "os/clock.h"
#include "os/thread.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;
using Access = vorelix::testing::NadesModuleAccess;

// The clock in force before the engine and the module are built, until they are gone.
struct StillClock {
    os::ManualClock clock_{1'000'000'000'000};
    os::ScopedClockOverride override_{clock_};
};

// A running session with a human on CT bound as the training player, the projectile fields
// prepared on the served Schema, and his smoke thrown by the simulated server.
class FlightRig : protected StillClock, public PlayerServiceRig {
  public:
    FlightRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        trainee_ = Join("trainee", 3, false);
        const std::uint32_t pawn = engine_.Server().Players().Entities(trainee_.slot).pawn;
        if (engine_.Server().Weapons().Give(pawn, "weapon_smokegrenade") ==
            entities::kNoEntityHandle) {
            throw std::runtime_error("The trainee holds no smoke.");
        }
        module_.Prepare(nullptr, nullptr, nullptr, &players_, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                        &entitySystem_, nullptr, nullptr, nullptr, nullptr, thread, {});
        if (!Access::ProjectileFields(module_).Ready()) {
            throw std::runtime_error(Access::ProjectileFields(module_).ErrorText());
        }
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        sim::server::SimThrow thrown;
        std::string error;
        if (!engine_.Game().Projectiles().Throw(trainee_.slot, "weapon_smokegrenade", 0, thrown,
                                                error)) {
            throw std::runtime_error(error);
        }
        Start();
    }

    ~FlightRig() { module_.ResetRuntimeState(); }

    // The flight of his smoke measured, its watch scheduled.
    void Start() {
        nades::ProjectileFlightTracker& tracker = Access::FlightTracker(module_);
        tracker.BeginProjectileFlightStats(trainee_, "smokegrenade");
        const std::optional<nades::ThrownProjectileRecord> record =
            tracker.FindNewestThrownProjectile(players::IdentityOf(trainee_), "smokegrenade");
        if (!record.has_value()) {
            throw std::runtime_error("The smoke was not found.");
        }
        tracker.AttachProjectileFlightTarget(players::IdentityOf(trainee_), *record);
    }
    void Stop() { Access::FlightTracker(module_).DropFlightStats(); }
    bool Going() {
        const auto& stats = Access::FlightTracker(module_).FlightStats();
        return stats.has_value() && stats->target.has_value();
    }

    void TickPass() {
        scheduling_.tickScheduler.Run(scheduling_.tickScheduler.CurrentTick() + 1, 128);
    }

  private:
    players::PlayerRef trainee_;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

FlightRig& Rig() {
    static FlightRig rig;
    return rig;
}

void BM_FlightStatisticsTick(benchmark::State& state) {
    TimeTickPassPairs(state, Rig(), kBlock, "tracked", "the flight ended while it was measured");
}
BENCHMARK(BM_FlightStatisticsTick)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
