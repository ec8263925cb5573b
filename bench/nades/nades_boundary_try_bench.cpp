// The cost a tried boundary adds to the training player's every command, on the simulated server
// in this process:
//   TrainingPawnCommandWithTry  the module's observation of the trainee's command (lineup data
//                        loaded, no debug mode: counted and its keys latched) with the boundary
//                        try on, so that the boundary service holds him inside a 400-unit
//                        square around him, against the same observation with the try off, in
//                        one run.
// Before timing, the rig checks that the try does hold him: a command walking out of a square
// whose edge is just ahead of him loses its forward move.
// Each iteration times a block of commands observed with the try on and a block with it off with
// the steady clock. Reported: Time a block of 256 observations with the try (manual time),
// try_ns and plain_ns the mean call of each kind, added_ns their difference. Target: under 3 us
// added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_teleport_service.h"
#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/training_boundary_service.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using Access = vorelix::testing::NadesModuleAccess;

// A command object as the game lays it out (its message at byte 16), moving forward along +y.
class TryCommand {
  public:
    explicit TryCommand(float forward_move) {
        message_ = new (bytes_ + 16) CUserCmdMessage();
        CUserCmdBase* base = message_->mutable_base();
        base->set_forwardmove(forward_move);
        base->mutable_viewangles()->set_y(90.0F);
    }
    ~TryCommand() { message_->~CUserCmdMessage(); }
    TryCommand(const TryCommand&) = delete;
    TryCommand& operator=(const TryCommand&) = delete;

    float ForwardMove() const { return message_->base().forwardmove(); }

    movement::UserCmdSnapshot Snapshot() {
        movement::UserCmdSnapshot snapshot;
        snapshot.command = bytes_;
        snapshot.message = message_;
        snapshot.commandNumber = ++number_;
        snapshot.buttons[0] = 0x8;
        return snapshot;
    }

  private:
    alignas(16) std::byte bytes_[128] = {};
    CUserCmdMessage* message_ = nullptr;
    std::int32_t number_ = 0;
};

// The player service's engine with the entity services and the boundary service prepared, a
// human trainee standing at the origin, and the module running a session with him bound, his
// input on his movement services, lineup data loaded and a square boundary active under the
// capture's owner.
class BoundaryTryRig : public PlayerServiceRig {
  public:
    BoundaryTryRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        engineService_.Bind(&interfaces_, thread);
        void* server = engine_.Interface("Source2Server001");
        if (!teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], thread,
                               error) ||
            !collisionRules_.Prepare(interfaces_.ServerCodeAnchor(), thread, error)) {
            throw std::runtime_error(error);
        }
        teleport_.SetMapGeneration(1);
        boundary_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), players_,
                          engineService_, lifecycle_, entitySystem_, collisionRules_, teleport_,
                          thread, diagnostics_);
        trainee_ = Join("trainee", 3, false);
        if (!players_.GetMovementServices(trainee_, traineeServices_, error)) {
            throw std::runtime_error(error);
        }
        if (!players_.GetPosition(trainee_, position_, error)) {
            throw std::runtime_error(error);
        }
        module_.Prepare(nullptr, nullptr, &engineService_, &players_, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &boundary_,
                        thread, {});
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        Access::LoadClusters(module_, {});
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        Access::Context(module_).trainingPlayer.pawn =
            reinterpret_cast<std::uintptr_t>(traineeServices_);

        // With the square's far edge half a unit ahead of him, the try stops his walk forward;
        // then the square is centred on him for the timing.
        ActivateSquare(position_[1] - 399.5F);
        TryCommand probe(250.0F);
        SetTry(true);
        Observe(probe.Snapshot());
        SetTry(false);
        if (probe.ForwardMove() > 1.0F) {
            throw std::runtime_error("The boundary try did not hold the trainee: " +
                                     std::to_string(probe.ForwardMove()) + " " +
                                     boundary_.LastError());
        }
        ActivateSquare(position_[1] - 200.0F);
    }

    ~BoundaryTryRig() {
        module_.ResetRuntimeState();
        boundary_.Reset();
        collisionRules_.Reset();
        teleport_.Reset();
    }

    void SetTry(bool on) { Access::SetBoundaryTry(module_, on); }
    void Observe(const movement::UserCmdSnapshot& snapshot) {
        module_.ObserveUserCmdSnapshot(reinterpret_cast<std::uintptr_t>(traineeServices_),
                                       snapshot);
    }
    std::uint64_t ObservedCommands() { return module_.BuildStatusSnapshot().observedCommands; }
    const std::string& BoundaryError() const { return boundary_.LastError(); }

  private:
    // A 400-unit square the trainee stands in, its near edge (-y) at `min_y`.
    void ActivateSquare(float min_y) {
        const float x = position_[0];
        const float z = position_[2];
        const std::vector<training::TrainingPoint> square = {{x - 200, min_y, z},
                                                             {x + 200, min_y, z},
                                                             {x + 200, min_y + 400, z},
                                                             {x - 200, min_y + 400, z}};
        std::string error;
        if (!boundary_.ActivatePolygon(nades::BoundaryCapture::kBoundaryOwner, square,
                                       {1.0F, 2, 36.0F, 72.0F}, true, true, error)) {
            throw std::runtime_error(error);
        }
    }

    engine::EngineService engineService_;
    entities::EntityTeleportService teleport_;
    entities::CollisionRulesService collisionRules_;
    training::TrainingDeveloperDiagnostics diagnostics_;
    training::TrainingBoundaryService boundary_;
    players::PlayerRef trainee_;
    players::PlayerVector position_{};
    void* traineeServices_ = nullptr;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

void BM_TrainingPawnCommandWithTry(benchmark::State& state) {
    static BoundaryTryRig rig;
    TryCommand command(1.0F);
    const std::uint64_t observed = rig.ObservedCommands();
    double try_ns = 0;
    double plain_ns = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        rig.SetTry(true);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.Observe(command.Snapshot());
        }
        const Clock::time_point middle = Clock::now();
        rig.SetTry(false);
        for (int i = 0; i < kBlock; ++i) {
            rig.Observe(command.Snapshot());
        }
        const Clock::time_point end = Clock::now();
        try_ns += Nanoseconds(middle - start);
        plain_ns += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (rig.ObservedCommands() - observed != static_cast<std::uint64_t>(blocks) * 2 * kBlock) {
        state.SkipWithError("the trainee's commands were not all observed");
        return;
    }
    if (!rig.BoundaryError().empty()) {
        state.SkipWithError(rig.BoundaryError().c_str());
        return;
    }
    const double calls = static_cast<double>(blocks) * kBlock;
    state.counters["try_ns"] = try_ns / calls;
    state.counters["plain_ns"] = plain_ns / calls;
    state.counters["added_ns"] = (try_ns - plain_ns) / calls;
}
BENCHMARK(BM_TrainingPawnCommandWithTry)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
