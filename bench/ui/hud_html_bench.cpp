// The centre menu's HTML for a page of 64 rows, as the menu service builds it on every render
// and marquee step:
//   BuildPanel64Rows          64 rows of ordinary labels, a footer, the cursor mid-page;
//   BuildPanel64RowsScrolling the same with the cursor row's label wider than the marquee, at
//                             a non-zero scroll offset.
// The output string is reused across iterations, as a caller that keeps its buffer would.
// Target: under 5 us per panel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ui/hud_html.h"
#include "ui/menu_page.h"

namespace vorelix::bench {
namespace {

ui::MenuPage SixtyFourRows() {
    ui::MenuPage page;
    page.title = "Nades - de_mirage <A site>";
    for (int i = 0; i < 64; ++i) {
        page.items.push_back({"item:" + std::to_string(i),
                              "Lineup " + std::to_string(i) + ": jungle smoke & 'window'",
                              i % 5 != 0});
    }
    page.footer = "Keys: 1-7 | Back: 8 | Page: 2/9";
    return page;
}

void RunPanel(benchmark::State& state, const ui::MenuPage& page, std::uint64_t offset) {
    std::string html;
    std::string error;
    bool marqueeActive = false;
    for (auto _ : state) {
        if (!ui::HudHtml::BuildPanel(page, 31, offset, html, marqueeActive, error)) {
            throw std::runtime_error(error);
        }
        benchmark::DoNotOptimize(html.data());
        benchmark::ClobberMemory();
    }
    state.counters["html_bytes"] = static_cast<double>(html.size());
}

void BuildPanel64Rows(benchmark::State& state) {
    RunPanel(state, SixtyFourRows(), 0);
}
BENCHMARK(BuildPanel64Rows);

void BuildPanel64RowsScrolling(benchmark::State& state) {
    ui::MenuPage page = SixtyFourRows();
    page.items[31].label = "A lineup whose name is far too long for the panel, from T spawn";
    RunPanel(state, page, 7);
}
BENCHMARK(BuildPanel64RowsScrolling);

}  // namespace
}  // namespace vorelix::bench
