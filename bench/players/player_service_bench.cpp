// The PlayerService's hot questions on the simulated engine in this process, 64 players on the
// server, each against the same reads done raw in the same run:
//   PlayerPawnField   resolving a player to its PlayerPawn (session, controller at index
//                     slot + 1, its m_hPlayerPawn, the handle's entity) plus one field read of
//                     the pawn; raw: the entity system's index and handle look-ups and the two
//                     reads at the table's offsets, without the service's checks;
//   ListAlivePlayers  the enumeration of the living players over 64 players; raw: the same
//                     walk over the 64 controllers (m_hPawn, the handle's entity, m_bIsHLTV,
//                     m_iConnected, the pawn's m_lifeState) into a reserved vector.
// Each iteration times a block of service calls and a block of raw ones with the steady clock.
// Reported: Time the mean service call (manual time), raw_ns the mean raw one, ratio
// service / raw. Targets: under 150 ns and under 10 us.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_engine_rig.h"
#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

using players::PlayerEntities;
using players::PlayerEntityMode;
using players::PlayerIdentity;
using players::PlayerRef;

constexpr std::int32_t kPlayers = 64;
constexpr int kBlock = 64;
using players::player_field::kHealth;

// The engine and the services as Load prepares them, with 64 living players.
class PlayerRig : public PlayerEngineRig {
  public:
    PlayerRig() {
        service_.Initialize(&interfaces_, &clients_, &entitySystem_, {}, &schema_,
                            os::CurrentThreadId());
        if (!service_.IsReady()) {
            throw std::runtime_error("The PlayerService is not ready.");
        }
        for (std::int32_t slot = 0; slot < kPlayers; ++slot) {
            AddPlayer(slot);
        }
    }

    ~PlayerRig() { service_.Shutdown(); }

    players::PlayerService& Service() { return service_; }
    const entities::EntitySystem& Entities() const { return entitySystem_; }
    const std::vector<PlayerIdentity>& Identities() const { return identities_; }
    std::int64_t Offset(std::uint8_t field) const { return schema_.Entry(field)->offset; }

  private:
    void AddPlayer(std::int32_t slot) {
        const std::uint64_t session = service_.BeginSession(slot, 0, true);
        identities_.push_back({slot, -1, session});
        sim::engine::SimEntitySystem& entities = engine_.Entities();
        const auto controller = entities.Create(
            "cs_player_controller", table_.FindClass("CCSPlayerController")->size, {},
            static_cast<std::uint32_t>(slot) + 1, engine_.EntityTable("CCSPlayerController"));
        const auto pawn = entities.Create("player", table_.FindClass("CCSPlayerPawn")->size, {},
                                          200, engine_.EntityTable("CCSPlayerPawn"));
        Write(controller, "CBasePlayerController", "m_hPawn", pawn);
        Write(controller, "CCSPlayerController", "m_hPlayerPawn", pawn);
        Write(controller, "CBasePlayerController", "m_iConnected", std::int32_t{0});
        Write(pawn, "CBaseEntity", "m_lifeState", std::uint8_t{0});
        Write(pawn, "CBaseEntity", "m_iHealth", std::int32_t{100});
    }

    template <class T>
    void Write(std::uint32_t handle, std::string_view class_name, std::string_view field_name,
               T value) {
        auto* entity = static_cast<std::uint8_t*>(engine_.Entities().Find(handle));
        std::memcpy(entity + table_.FindField(class_name, field_name)->offset, &value,
                    sizeof(value));
    }

    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    players::PlayerService service_;
    std::vector<PlayerIdentity> identities_;
};

PlayerRig& Rig() {
    static PlayerRig rig;
    return rig;
}

void Report(benchmark::State& state, double service_ns, double raw_ns, std::int64_t blocks,
            int per_block) {
    const double calls = static_cast<double>(blocks) * per_block;
    state.counters["raw_ns"] = raw_ns / calls;
    state.counters["ratio"] = raw_ns > 0 ? service_ns / raw_ns : 0.0;
}

void BM_PlayerPawnField(benchmark::State& state) {
    PlayerRig& rig = Rig();
    players::PlayerService& service = rig.Service();
    const entities::EntitySystem& entitySystem = rig.Entities();
    const std::vector<PlayerIdentity>& identities = rig.Identities();
    const std::int64_t playerPawnOffset = rig.Offset(players::player_field::kPlayerPawn);
    const std::int64_t healthOffset = rig.Offset(kHealth);

    std::string error;
    PlayerEntities out;
    double serviceNs = 0;
    double rawNs = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            const PlayerIdentity& identity = identities[static_cast<std::size_t>(i % kPlayers)];
            std::int32_t health = 0;
            if (service.ResolvePlayerEntities(identity, PlayerEntityMode::kPlayerPawn, out,
                                              error)) {
                health = ReadAt<std::int32_t>(out.playerPawn, healthOffset);
            }
            benchmark::DoNotOptimize(health);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            const PlayerIdentity& identity = identities[static_cast<std::size_t>(i % kPlayers)];
            std::int32_t health = 0;
            void* controller =
                entitySystem.EntityAtIndex(static_cast<std::uint32_t>(identity.slot) + 1).entity;
            if (controller != nullptr) {
                const auto handle = ReadAt<std::uint32_t>(controller, playerPawnOffset);
                if (void* pawn = entitySystem.LookupHandle(handle)) {
                    health = ReadAt<std::int32_t>(pawn, healthOffset);
                }
            }
            benchmark::DoNotOptimize(health);
        }
        const Clock::time_point end = Clock::now();
        serviceNs += Nanoseconds(middle - start);
        rawNs += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / kBlock);
    }
    Report(state, serviceNs, rawNs, blocks, kBlock);
}
BENCHMARK(BM_PlayerPawnField)->UseManualTime();

void BM_ListAlivePlayers(benchmark::State& state) {
    PlayerRig& rig = Rig();
    players::PlayerService& service = rig.Service();
    const entities::EntitySystem& entitySystem = rig.Entities();
    const std::int64_t pawnOffset = rig.Offset(players::player_field::kPawn);
    const std::int64_t hltvOffset = rig.Offset(players::player_field::kIsHltv);
    const std::int64_t connectedOffset = rig.Offset(players::player_field::kConnected);
    const std::int64_t lifeStateOffset = rig.Offset(players::player_field::kLifeState);

    std::string error;
    std::vector<PlayerRef> alive;
    std::vector<PlayerRef> raw;
    double serviceNs = 0;
    double rawNs = 0;
    std::int64_t blocks = 0;
    constexpr int kCalls = 8;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            service.ListAlivePlayers(alive, error);
            benchmark::DoNotOptimize(alive.data());
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            raw.clear();
            raw.reserve(kPlayers);
            for (std::int32_t slot = 0; slot < kPlayers; ++slot) {
                void* controller =
                    entitySystem.EntityAtIndex(static_cast<std::uint32_t>(slot) + 1).entity;
                if (controller == nullptr) {
                    continue;
                }
                void* pawn =
                    entitySystem.LookupHandle(ReadAt<std::uint32_t>(controller, pawnOffset));
                if (pawn != nullptr && ReadAt<std::uint8_t>(controller, hltvOffset) == 0 &&
                    ReadAt<std::int32_t>(controller, connectedOffset) == 0 &&
                    ReadAt<std::uint8_t>(pawn, lifeStateOffset) == 0) {
                    raw.push_back({slot, 1000});
                }
            }
            benchmark::DoNotOptimize(raw.data());
        }
        const Clock::time_point end = Clock::now();
        serviceNs += Nanoseconds(middle - start);
        rawNs += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / kCalls);
    }
    if (alive.size() != static_cast<std::size_t>(kPlayers)) {
        state.SkipWithError("ListAlivePlayers did not list the 64 players.");
    }
    Report(state, serviceNs, rawNs, blocks, kCalls);
}
BENCHMARK(BM_ListAlivePlayers)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
