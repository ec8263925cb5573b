// What a bound Sniper training player adds to each of his user commands: the real vorelix_mm.so
// on the simulated server on de_mirage (SniperPlayerRig: the human brought in from the
// spectators to CT and ready on "connector_cross", frozen inside his spawn box), his command run
// through virtual slot 25 of his pawn's movement services, where the plug-in's detour asks the
// coordinator's user-command filter whether anyone wants it (the menu input, then the active
// module's slot 13, WantsUserCmdSnapshot) and hands it to the observer (the menu input's button
// record, then slot 14, ObserveUserCmdSnapshot: the command counted, the spawn box's boundary
// holding the pawn, the buttons swapped and tested for a new movement key) before the game's own
// RunCommand.
//
// Each benchmark iteration starts Sniper from the desk and, untimed, waits for the player ready;
// then it times a block of 1024 commands through his movement services with the session, stops
// the session ("stop-training", two seconds of frames, untimed) and times a block of 1024 of the
// same commands with no session, where the filter finds no module that wants them. Every command
// is timed by the real steady clock, so that both paths see the same machine load. The commands
// hold no button (a player waiting in his box: no movement key latches the round), each with the
// next command number, laid out as the game lays them out; the pawn stays in move type 6 for both
// blocks (the rig holds it there without the session), so the game's RunCommand behind the
// detour does the same work in both. Target: under 300 ns added per command. The figures are
// those of SetComparedCounters: the commands with the session ("command_*"), those without
// ("direct_*") and what the session adds ("added_*").
//
// Read added_paired (the median, over the iterations, of the session block's median command less
// that of the direct block after it): the pairs cancel the drift of a shared machine's speed
// between runs.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bench/game_user_command.h"
#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/player_command_rig.h"
#include "bench/sniper/sniper_player_rig.h"
#include "sdk/game_abi.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kCommandBlock = 1024;
constexpr std::int64_t kCommandBlocks = 64;
constexpr std::size_t kRunCommandSlot = 25;

using SniperCommandRig = PlayerCommandRig<SniperPlayerRig>;

std::unique_ptr<SniperCommandRig>& CommandRig() {
    static std::unique_ptr<SniperCommandRig> rig;
    return rig;
}

void SniperTrainingPawnCommand(benchmark::State& state) {
    // No button held: a player waiting in his box; he looks along the spawn's yaw.
    if (!EnsurePlayerRig<SniperPlayerRig>(state, CommandRig(), VORELIX_MM_PATH, "Sniper", 15.0F)) {
        return;
    }
    TimeSessionBlocks(state, *CommandRig(), kCommandBlock, kCommandBlocks, "command");
}

BENCHMARK(SniperTrainingPawnCommand)
    ->Name("SniperTrainingPawnCommand/de_mirage")
    ->UseManualTime()
    ->Iterations(kCommandBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::CommandRig().reset(); });
}
