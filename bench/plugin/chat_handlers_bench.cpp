// An ordinary chat line through the decisions of the core's three chat handlers, in the order
// they are registered: the training menu's word (".menu"), the position command (".gp",
// ".getpos") and the billboard authoring lines (".logo..."; read only while developer
// diagnostics are on, as here, the dearer case). Every player's every line passes through them
// before the game's chat sees it, so the three together should cost little more than copying the
// line: the target is within 10x of BM_CopyChatLine, measured in the same run.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "plugin/branding/logo_debug_command.h"
#include "plugin/menu/training_menu_command.h"
#include "plugin/players/position_chat_text.h"

namespace {

// A line as players type them, trimmed as the command service hands it on.
constexpr std::string_view kOrdinaryLine = "nice one, rotate b after this round";

void BM_ChatLineThroughCoreHandlers(benchmark::State& state) {
    std::string_view line = kOrdinaryLine;
    bool diagnostics = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(diagnostics);
        bool taken = vorelix::plugin::menu::IsTrainingMenuCommand(line);
        taken = taken || vorelix::plugin::IsGetPosCommand(line);
        taken =
            taken || (diagnostics && vorelix::plugin::branding::ParseLogoDebugLine(line).action !=
                                         vorelix::plugin::branding::LogoDebugAction::kNone);
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(BM_ChatLineThroughCoreHandlers);

// The yardstick: the line copied into a string of its own.
void BM_CopyChatLine(benchmark::State& state) {
    std::string_view line = kOrdinaryLine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(line);
        std::string copy(line);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyChatLine);

}  // namespace

BENCHMARK_MAIN();
