// The constraint that keeps a training player inside his owner's boundary, run for every one of
// his commands.
#include <algorithm>
#include <cmath>

#include "engine/server/engine_service.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::training {

float TrainingBoundaryService::ComputeLookaheadSeconds(
    const TrainingBoundaryStyle& style) const noexcept {
    constexpr float kDefaultInterval = 1.0F / 64.0F;
    constexpr float kShortestInterval = 1.0F / 256.0F;
    constexpr float kLongestInterval = 1.0F / 16.0F;
    float interval = kDefaultInterval;
    if (engine_ != nullptr) {
        const engine::ServerTiming timing = engine_->GetServerTiming();
        if (timing.valid) {
            interval = timing.secondsPerTick;
        }
    }
    if (!std::isfinite(interval) || interval < kShortestInterval || interval > kLongestInterval) {
        interval = kDefaultInterval;
    }
    return static_cast<float>(std::max(style.lookAheadTicks, 1)) * interval;
}

}  // namespace vorelix::training
