// What a bound Spray training player adds to each of his user commands: the real vorelix_mm.so
// on the simulated server on de_dust2 (SprayPlayerRig: the human on CT, prepared on the spawn of
// the session's first scenario, frozen and kept from firing), his command run through virtual
// slot 25 of his pawn's movement services, where the plug-in's detour asks the coordinator's
// user-command filter whether anyone wants it (the menu input, then the active module's slot 13,
// WantsUserCmdSnapshot: the command of the bound player's pawn) and hands it to the observer (the
// menu input's button record, then slot 14, ObserveUserCmdSnapshot: the command counted, the
// buttons tested for a movement key and swapped to catch an attack's release, the latches the
// preparation armed) before the game's own RunCommand.
//
// Each benchmark iteration starts Spray from the desk and, untimed, waits for the player
// prepared, frozen and attack-locked; then it times a block of 1024 commands through his
// movement services with the session, stops the session ("stop-training", two seconds of frames,
// untimed) and times a block of 1024 of the same commands with no session, where the filter
// finds no module that wants them. Every command is timed by the real steady clock, so that both
// paths see the same machine load. The commands hold no button (a player held on his spawn: no
// movement key and no attack to release), each with the next command number, laid out as the
// game lays them out; the pawn stays in move type 0 for both blocks (the session's freeze holds
// it there, the rig without the session), so the game's RunCommand behind the detour does the
// same work in both. Target: under 200 ns added per command. The figures are those of
// SetComparedCounters: the commands with the session ("command_*"), those without ("direct_*")
// and what the session adds ("added_*").
//
// Read added_paired (the median, over the iterations, of the session block's median command less
// that of the direct block after it): the pairs cancel the drift of a shared machine's speed
// between runs.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/game_user_command.h"
#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/player_command_rig.h"
#include "bench/spray/spray_player_rig.h"
#include "sdk/game_abi.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kSprayCommandBlock = 1024;
constexpr std::int64_t kSprayCommandBlocks = 64;
constexpr std::size_t kSprayRunCommandSlot = 25;

using SprayCommandRig = PlayerCommandRig<SprayPlayerRig>;

std::unique_ptr<SprayCommandRig>& SprayCommandBenchRig() {
    static std::unique_ptr<SprayCommandRig> rig;
    return rig;
}

void SprayTrainingPawnCommand(benchmark::State& state) {
    if (!EnsurePlayerRig<SprayPlayerRig>(state, SprayCommandBenchRig(), VORELIX_MM_PATH, "Spray")) {
        return;
    }
    TimeSessionBlocks(state, *SprayCommandBenchRig(), kSprayCommandBlock, kSprayCommandBlocks,
                      "command");
}

BENCHMARK(SprayTrainingPawnCommand)
    ->Name("SprayTrainingPawnCommand/de_dust2")
    ->UseManualTime()
    ->Iterations(kSprayCommandBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(
        argc, argv, [] { vorelix::bench::SprayCommandBenchRig().reset(); });
}
