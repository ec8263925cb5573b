// What the attack lock costs each tick it is refreshed: the Spray input drain re-applies it on
// every pass while the flow holds the training player's fire.
//   AttackLockRefresh  TrainingAttackLock::Apply for a player carrying 6 weapons, all already
//                      seen by the lock and unchanged since the last call (4 held at the lock's
//                      tick, 2 with their own later cooldown), at the same server tick: the
//                      player checks, the tick, the listing and 6 cooldown reads, no write.
// The services are a fake port that answers from a small table, so the figure is the lock's own
// work and the port's virtual calls, not the game's field access.
// Reported: Time per Apply; writes, the cooldown writes per Apply (0 when nothing changed).
// Target: under 1 us.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "spray/training_attack_lock.h"

namespace vorelix::bench {
namespace {

constexpr players::PlayerRef kAttackLockBenchPlayer{3, 1003};
constexpr std::int32_t kAttackLockBenchPawn = 0x0201'0100;
constexpr std::uint64_t kAttackLockBenchMap = 1;

class AttackLockBenchPort final : public spray::TrainingAttackLockPort {
  public:
    bool IsBot(const players::PlayerRef&) override { return false; }
    bool IsAlive(const players::PlayerRef&, bool& alive, std::string&) override {
        alive = true;
        return true;
    }
    bool GetPlayerPawnHandle(const players::PlayerRef&, std::int32_t& handle,
                             std::string&) override {
        handle = kAttackLockBenchPawn;
        return true;
    }
    bool LookupEntity(std::int32_t handle) override { return handle >= 0; }
    bool ServerTick(std::int32_t& out) override {
        out = tick;
        return true;
    }
    bool ListWeaponHandles(const players::PlayerRef&, std::vector<std::int32_t>& handles,
                           std::string&) override {
        handles.clear();
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            handles.push_back(static_cast<std::int32_t>(100 + i));
        }
        return true;
    }
    bool GetWeaponCooldown(std::int32_t weapon, players::WeaponCooldown& cooldown,
                           std::string&) override {
        cooldown = {ticks[static_cast<std::size_t>(weapon - 100)], kAttackLockBenchMap};
        return true;
    }
    bool SetWeaponCooldown(std::int32_t weapon, const players::WeaponCooldown& cooldown,
                           std::string&) override {
        ticks[static_cast<std::size_t>(weapon - 100)] = cooldown.nextPrimaryAttackTick;
        ++writes;
        return true;
    }

    std::int32_t tick = 64000;
    // 4 ready to fire (the lock takes them), 2 reloading past T + 12 (left alone).
    std::array<std::int32_t, 6> ticks{0, 10, 63990, 64000, 64500, 65000};
    std::int64_t writes = 0;
};

void BM_AttackLockRefresh(benchmark::State& state) {
    AttackLockBenchPort port;
    spray::TrainingAttackLock lock;
    std::string error;
    if (!lock.Apply(port, kAttackLockBenchPlayer, error) || port.writes != 4 ||
        lock.LockedWeapons().size() != 6) {
        throw std::runtime_error("the first lock did not take the 4 ready weapons: " + error);
    }
    port.writes = 0;
    std::int64_t applied = 0;
    for (auto _ : state) {
        const bool ok = lock.Apply(port, kAttackLockBenchPlayer, error);
        benchmark::DoNotOptimize(ok);
        ++applied;
    }
    if (!lock.active || !error.empty()) {
        throw std::runtime_error("a refresh failed: " + error);
    }
    state.counters["writes"] =
        applied > 0 ? static_cast<double>(port.writes) / static_cast<double>(applied) : 0.0;
}
BENCHMARK(BM_AttackLockRefresh);

}  // namespace
}  // namespace vorelix::bench
