// The Nades module's coordinate capture per server frame on the simulated server in this
// process: a tick pass of the module's tick scheduler while an armed capture watches the smoke it
// claimed (its watch runs every second tick: the enabled and session checks, the save-retry step,
// the player, his life and his pawn read through the player service, the capture's age), against
// the same tick pass without a capture, in one run. The process clock is a manual one that
// stands still, so the capture neither ends nor times out while it is measured.
// Each iteration times a block of tick passes with the capture watching and a block without with
// the steady clock. Reported: Time a block of 256 watched passes (manual time), watched_ns and
// bare_ns the mean pass of each kind, added_ns their difference. Target: under 2 us added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/nades/tick_pass_pairs.h"
#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "nades/core/lineup/coordinate_capture.h"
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

// A running official session with its lineup data, a human on CT bound as the training player,
// the capture switched on and his smoke thrown by the simulated server.
class CaptureRig : protected StillClock, public PlayerServiceRig {
  public:
    CaptureRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        trainee_ = Join("trainee", 3, false);
        pawn_ = engine_.Server().Players().Entities(trainee_.slot).pawn;
        if (engine_.Server().Weapons().Give(pawn_, "weapon_smokegrenade") ==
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
        status.dataLoaded = true;
        status.sessionId = 7;
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        sim::server::SimThrow thrown;
        std::string error;
        if (!engine_.Game().Projectiles().Throw(trainee_.slot, "weapon_smokegrenade", 0, thrown,
                                                error)) {
            throw std::runtime_error(error);
        }
        projectile_ = engine_.Game().Projectiles().Newest();
        Capture().HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":7})");
        Start();
    }

    ~CaptureRig() { module_.ResetRuntimeState(); }

    nades::CoordinateCapture& Capture() { return Access::CoordinateCapture(module_); }

    // A candidate that claimed his smoke, and the capture's watch scheduled.
    void Start() {
        nades::CoordinateCaptureCandidate& candidate = Access::CaptureCandidate(module_).emplace();
        candidate.captureId = "coord-0123456789abcdef0123456789abcdef-1";
        candidate.grenadeKind = "smoke";
        candidate.weaponName = "smokegrenade";
        candidate.player = trainee_;
        candidate.pawnHandle = static_cast<std::int32_t>(pawn_);
        candidate.projectileHandle = static_cast<std::int32_t>(projectile_);
        candidate.claimedHandle = candidate.projectileHandle;
        candidate.captureGeneration = 7;
        candidate.sessionGeneration = 7;
        candidate.createdAt = os::SteadyNowNs();
        Capture().EnsureCoordinateCaptureWatch();
    }
    void Stop() { Capture().ResetCoordinateCapture(false); }
    bool Going() { return Capture().Candidate().has_value() && Capture().WatchTaskId() != 0; }

    void TickPass() {
        scheduling_.tickScheduler.Run(scheduling_.tickScheduler.CurrentTick() + 1, 128);
    }

  private:
    players::PlayerRef trainee_;
    std::uint32_t pawn_ = 0;
    std::uint32_t projectile_ = 0;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

CaptureRig& Rig() {
    static CaptureRig rig;
    return rig;
}

void BM_CoordinateCaptureFrame(benchmark::State& state) {
    TimeTickPassPairs(state, Rig(), kBlock, "watched", "the capture ended while it was measured");
}
BENCHMARK(BM_CoordinateCaptureFrame)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
