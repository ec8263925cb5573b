// One replayed bot tick on the simulated server in this process: ApplyReplayFrame (the pawn's
// own Teleport through the teleport service with position and velocity, the absolute velocity,
// the base velocity and its notification) then WriteMovementInput (the eight movement-input
// fields), against the same teleport call and field writes done raw in the same run: the
// pawn's slot-165 function called directly, the fields copied at the Schema table's offsets and
// the one notification made, without the service's checks.
// Each iteration times a block of service ticks and a block of raw ones with the steady clock;
// the simulator's call records are emptied between blocks, outside the timing.
// Reported: Time the mean service tick (manual time), raw_ns the mean raw one, ratio
// service / raw. Target: under 1 us per tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "bench/players/player_engine_rig.h"
#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "sdk/entity_io.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

using players::MovementReplayState;
using players::PlayerVector;

constexpr int kBlock = 64;
// The movement-input fields, in MovementReplayState's order; then the two velocities.
constexpr std::uint8_t kInputFields[] = {47, 48, 49, 50, 51, 52, 53, 54};
constexpr std::uint8_t kAbsVelocity = 30;
constexpr std::uint8_t kBaseVelocity = 31;

// The engine and the services as Load prepares them, with one bot the server connected.
class ReplayRig : public PlayerEngineRig {
  public:
    ReplayRig() {
        std::string error;
        void* server = engine_.Interface("Source2Server001");
        if (!teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], &entitySystem_,
                               os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        teleport_.SetMapGeneration(1);
        players::PlayerEntityServices services;
        services.teleport = &teleport_;
        service_.Initialize(&interfaces_, &clients_, &entitySystem_, services, &schema_,
                            os::CurrentThreadId());
        if (!service_.IsReady() || !engine_.Server().Connect("Bot", true, &slot_, error) ||
            !engine_.Server().SetTeam(slot_, 3, error) || !engine_.Server().Spawn(slot_, error)) {
            throw std::runtime_error("The replay rig could not start: " + error);
        }
        identity_ = {slot_, -1, service_.BeginSession(slot_, 0, true)};
        pawn_ = engine_.Entities().Find(engine_.Server().Players().Entities(slot_).pawn);
        std::memcpy(&movementServices_,
                    static_cast<const std::uint8_t*>(pawn_) +
                        Entry(players::player_field::kMovementServices).offset,
                    sizeof(movementServices_));
        if (pawn_ == nullptr || movementServices_ == nullptr) {
            throw std::runtime_error("The bot has no pawn or movement services.");
        }
    }

    ~ReplayRig() {
        service_.Shutdown();
        teleport_.Reset();
    }

    players::PlayerService& Service() { return service_; }
    const players::PlayerIdentity& Identity() const { return identity_; }
    void* Pawn() const { return pawn_; }
    void* MovementServices() const { return movementServices_; }
    const engine::PlayerSchemaEntry& Entry(std::uint8_t field) const {
        return *schema_.Entry(field);
    }
    void ClearRecords() {
        engine_.EntityActions().ClearCalls();
        engine_.NetworkState().Clear();
    }

  private:
    entities::EntityTeleportService teleport_;
    players::PlayerService service_;
    std::int32_t slot_ = -1;
    players::PlayerIdentity identity_;
    void* pawn_ = nullptr;
    void* movementServices_ = nullptr;
};

void BM_ReplayedBotTick(benchmark::State& state) {
    ReplayRig rig;
    players::PlayerService& service = rig.Service();
    const players::PlayerIdentity identity = rig.Identity();
    void* pawn = rig.Pawn();
    void* movement = rig.MovementServices();
    const auto teleport = reinterpret_cast<sdk::EntityTeleportFn>(
        (*static_cast<void* const* const*>(pawn))[sdk::kEntityTeleportSlot]);
    const engine::PlayerSchemaEntry& absVelocity = rig.Entry(kAbsVelocity);
    const engine::PlayerSchemaEntry& baseVelocity = rig.Entry(kBaseVelocity);
    std::int64_t inputOffsets[8];
    for (std::size_t i = 0; i < 8; ++i) {
        inputOffsets[i] = rig.Entry(kInputFields[i]).offset;
    }

    const PlayerVector position{100.0F, 200.0F, 64.0F};
    const PlayerVector velocity{250.0F, 0.0F, 0.0F};
    const PlayerVector base{0.0F, 0.0F, 0.0F};
    const MovementReplayState input{
        450.0F, 0.0F, 0.0F, 450.0F, 0.0F, 0.0F, {1.0F, 0.0F, 0.0F}, {0.0F, 90.0F, 0.0F}};
    std::string error;
    double serviceNs = 0;
    double rawNs = 0;
    std::int64_t blocks = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            failed |=
                !service.ApplyReplayFrame(identity, movement, position, velocity, base, error);
            failed |= !service.WriteMovementInput(movement, input, true, error);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            teleport(pawn, position.data(), nullptr, velocity.data());
            WriteAt(pawn, absVelocity.offset, velocity);
            WriteAt(pawn, baseVelocity.offset, base);
            engine::NotifyNetworkStateChanged(
                pawn, baseVelocity.offset, baseVelocity.hasChainEntity, baseVelocity.plainLayout,
                baseVelocity.chainOffset, baseVelocity.stateChangedIndex);
            WriteAt(movement, inputOffsets[0], input.cmdForwardMove);
            WriteAt(movement, inputOffsets[1], input.cmdLeftMove);
            WriteAt(movement, inputOffsets[2], input.cmdUpMove);
            WriteAt(movement, inputOffsets[3], input.forwardMove);
            WriteAt(movement, inputOffsets[4], input.leftMove);
            WriteAt(movement, inputOffsets[5], input.upMove);
            WriteAt(movement, inputOffsets[6], input.lastMovementImpulses);
            WriteAt(movement, inputOffsets[7], input.oldViewAngles);
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        serviceNs += Nanoseconds(middle - start);
        rawNs += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / kBlock);
        state.PauseTiming();
        rig.ClearRecords();
        state.ResumeTiming();
    }
    if (failed) {
        state.SkipWithError(("A replayed tick failed: " + error).c_str());
    }
    const double ticks = static_cast<double>(blocks) * kBlock;
    state.counters["raw_ns"] = rawNs / ticks;
    state.counters["ratio"] = rawNs > 0 ? serviceNs / rawNs : 0.0;
}
BENCHMARK(BM_ReplayedBotTick)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
