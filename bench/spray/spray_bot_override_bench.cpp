// What the Spray bot command override's table costs each user command: every command of every
// pawn looks its MovementServices identity up among the 64 bot input rows, and a bot's row then
// adds its crouch button and holds its attack back until its peek.
//   BotInputTableScan   FindSprayBotInputRow over the 64 rows (all filled, distinct
//                       identities), the identity taken round all 64 rows in turn, then
//                       ApplySprayBotInputRow on the command's three button words.
//   BotInputIndexLookup the module's lookup: SprayBotInputIndex (the rows by identity, built once
//                       here as the module rebuilds it on each identity write), then the same
//                       row work.
//   BotInputDirectIndex the same row work with the row's index already known (the floor: what
//                       the command would cost if the hook handed the slot rather than the
//                       identity).
// The same functions the module's OverrideBotUserCmd runs for its bot rows
// (spray_bot_input_table.h); the module's path-mover and replay scans before it are not measured
// here. Reported: Time per command. Target: the module's lookup within 2x of the direct index
// (the plain scan is kept as the reference the index replaced).

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "spray/spray_bot_input_table.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kBotOverrideBenchRows = 64;
constexpr std::uint64_t kBotOverrideBenchBase = 0x7f00'1234'0000;

struct BotOverrideBenchTable {
    std::array<std::uint64_t, kBotOverrideBenchRows> pawns{};
    std::array<std::uint8_t, kBotOverrideBenchRows> codes{};
    std::array<bool, kBotOverrideBenchRows> crouch{};
};

BotOverrideBenchTable MakeBotOverrideBenchTable() {
    BotOverrideBenchTable table;
    for (std::size_t row = 0; row < kBotOverrideBenchRows; ++row) {
        table.pawns[row] = kBotOverrideBenchBase + row * 0x40;
        // Half the bots at their peek with fire unlocked, a quarter crouching.
        table.codes[row] = (row % 2 == 0) ? 0x7 : 0x1;
        table.crouch[row] = row % 4 == 0;
    }
    return table;
}

// The command's work with `find` looking the commanding identity's row up.
template <class Find>
void RunBotInputLookup(benchmark::State& state, const BotOverrideBenchTable& table, Find find) {
    std::size_t next = 0;
    for (auto _ : state) {
        const std::uint64_t pawn = table.pawns[next];
        next = (next + 1) % kBotOverrideBenchRows;
        benchmark::DoNotOptimize(pawn);
        spray::SprayButtonWords buttons{0x9, 0x1, 0x0};
        const std::size_t row = find(pawn);
        bool changed = false;
        if (row != spray::kSprayBotInputNoRow) {
            changed =
                spray::ApplySprayBotInputRow(table.codes[row], table.crouch[row], true, buttons)
                    .changed;
        }
        benchmark::DoNotOptimize(buttons);
        benchmark::DoNotOptimize(changed);
    }
}

void BM_BotInputTableScan(benchmark::State& state) {
    const BotOverrideBenchTable table = MakeBotOverrideBenchTable();
    RunBotInputLookup(state, table, [&table](std::uint64_t pawn) {
        return spray::FindSprayBotInputRow(table.pawns, pawn);
    });
}
BENCHMARK(BM_BotInputTableScan);

void BM_BotInputIndexLookup(benchmark::State& state) {
    const BotOverrideBenchTable table = MakeBotOverrideBenchTable();
    spray::SprayBotInputIndex index;
    index.Rebuild(table.pawns);
    RunBotInputLookup(state, table,
                      [&](std::uint64_t pawn) { return index.Find(table.pawns, pawn); });
}
BENCHMARK(BM_BotInputIndexLookup);

void BM_BotInputDirectIndex(benchmark::State& state) {
    const BotOverrideBenchTable table = MakeBotOverrideBenchTable();
    std::size_t next = 0;
    for (auto _ : state) {
        std::size_t row = next;
        next = (next + 1) % kBotOverrideBenchRows;
        benchmark::DoNotOptimize(row);
        spray::SprayButtonWords buttons{0x9, 0x1, 0x0};
        const bool changed =
            spray::ApplySprayBotInputRow(table.codes[row], table.crouch[row], true, buttons)
                .changed;
        benchmark::DoNotOptimize(buttons);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_BotInputDirectIndex);

}  // namespace
}  // namespace vorelix::bench
