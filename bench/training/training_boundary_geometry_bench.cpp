// ConstrainPointToPolygon over a 16-corner outline (a U whose arms stand 20 units apart), with a
// four-tick look-ahead at 64 ticks a second and walking speed: a step that stays inside, a
// player walking into an outer wall (the slide), and one stepping across the narrow notch, where
// the nearest wall faces the move and the ten bisection tests run. Target: under 300 ns.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "training/services/training_boundary_geometry.h"

namespace vorelix::training {
namespace {

constexpr float kLookAhead = 4.0F / 64.0F;
constexpr TrainingHorizontalPoint kAnchor{1015, 500};

const std::vector<TrainingPoint>& Outline() {
    static const std::vector<TrainingPoint> points = {
        {0, 0, 0},       {1010, 0, 0},    {2030, 0, 0},    {2030, 500, 0},
        {2030, 1000, 0}, {1520, 1000, 0}, {1020, 1000, 0}, {1020, 500, 0},
        {1020, 100, 0},  {1010, 100, 0},  {1000, 100, 0},  {1000, 500, 0},
        {1000, 1000, 0}, {500, 1000, 0},  {0, 1000, 0},    {0, 500, 0},
    };
    return points;
}

void BM_ConstrainPointToPolygon(benchmark::State& state, TrainingPoint p, float vx, float vy,
                                bool expectChange) {
    const std::vector<TrainingPoint>& outline = Outline();
    std::string error;
    if (!ValidateTrainingBoundaryPolygon(outline, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    float checkX = vx;
    float checkY = vy;
    if (ConstrainPointToPolygon(outline, p, kAnchor, kLookAhead, checkX, checkY) != expectChange) {
        state.SkipWithError("the case does not take its path");
        return;
    }
    for (auto _ : state) {
        float x = vx;
        float y = vy;
        benchmark::DoNotOptimize(p);
        const bool changed = ConstrainPointToPolygon(outline, p, kAnchor, kLookAhead, x, y);
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK_CAPTURE(BM_ConstrainPointToPolygon, StaysInside, TrainingPoint{500, 500, 0}, 250.0F, 0.0F,
                  false);
BENCHMARK_CAPTURE(BM_ConstrainPointToPolygon, SlidesAlongAWall, TrainingPoint{500, 990, 0}, 150.0F,
                  200.0F, true);
BENCHMARK_CAPTURE(BM_ConstrainPointToPolygon, BisectsAcrossTheNotch, TrainingPoint{995, 500, 0},
                  250.0F, 0.0F, true);

}  // namespace
}  // namespace vorelix::training
