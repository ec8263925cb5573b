#pragma once
// Which bots of a scenario take part in the next wave: the number of targets (the mode's fixed
// count, else two or three by the scenario's size and the bot AI level) and the bot entries
// chosen for them. A scene-editor try deals the entries from the module's candidate sampler, so
// that successive waves show every bot before any repeats; otherwise a shuffle over the module's
// engine picks them. The chosen entries are always ascending.
//
// Pure: the module passes its state in and keeps the result. Game thread only.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "training/drills/bounded_candidate_sampler.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::spray {

// 3 with a chance of `percent` in 100, else 2: r uniform in 0..99 by multiply-shift over one
// 64-bit output at a time (training::UniformBelowMultiplyShift), 3 when r + 1 <= percent.
template <class Engine>
std::uint64_t RollTwoOrThreeTargets(Engine& engine, int percent) noexcept {
    const std::uint64_t roll = training::UniformBelowMultiplyShift(engine, 100);
    return static_cast<std::int64_t>(roll) + 1 <= percent ? 3 : 2;
}

// The wave's target count: `fixed_target_count` when it is not 0; otherwise 2 for a scenario of
// two bots, else by `bot_ai_level`: 0 or below 2, 1 a roll at 60 %, 2 a roll at 80 %, 3 or
// above 3. Draws from `engine` only for levels 1 and 2.
template <class Engine>
std::uint64_t SprayTargetCount(std::uint64_t bot_count, std::uint64_t fixed_target_count,
                               int bot_ai_level, Engine& engine) noexcept {
    if (fixed_target_count != 0) {
        return fixed_target_count;
    }
    if (bot_count == 2 || bot_ai_level <= 0) {
        return 2;
    }
    if (bot_ai_level == 1) {
        return RollTwoOrThreeTargets(engine, 60);
    }
    if (bot_ai_level == 2) {
        return RollTwoOrThreeTargets(engine, 80);
    }
    return 3;
}

struct SprayBotSelectionRequest {
    std::uint64_t bot_count = 0;           // the scenario's bot entries
    std::uint64_t fixed_target_count = 0;  // the mode's; 0 when the scenario decides
    int bot_ai_level = 0;
    bool scene_editor_try = false;  // the start was the scene editor trying a scene
};

// Fills `selected` with the ascending bot entry indices of the next wave. The first
// `fixed_target_count` entries when the mode fixes the count; for a scene-editor try the next
// batch of `sampler` (set up again with a seed from the process random source when its count is
// not the scenario's); otherwise a shuffle of all entries over `engine`, of which the first n are
// kept. On failure `selected` is empty and `error` says why (the sampler's own text for its
// failures). `error` is cleared first.
bool SelectSprayScenarioBots(const SprayBotSelectionRequest& request,
                             training::BoundedCandidateSampler& sampler, std::mt19937_64& engine,
                             std::vector<std::uint64_t>& selected, std::string& error);

}  // namespace vorelix::spray
