/*
 * Chooses which bot entry indices take part in the next wave. The public function clears the
 * outputs, runs the internal chooser under a bad_alloc guard and empties the selection again on
 * failure, so no partial result gets out. The chooser settles the target count first, then takes
 * the leading entries, a sampler batch or the sorted head of a shuffle.
 */
#include "spray/spray_bot_selection.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <span>

namespace vorelix::spray {
namespace {

bool SprayBotSelectionChoose(const SprayBotSelectionRequest& request,
                             training::BoundedCandidateSampler& sampler, std::mt19937_64& engine,
                             std::vector<std::uint64_t>& selected, std::string& error) {
    const std::uint64_t bot_count = request.bot_count;
    if (bot_count < 2) {
        error = "SprayControl scenario must contain at least two Bot candidates.";
        return false;
    }
    const std::uint64_t target_count =
        SprayTargetCount(bot_count, request.fixed_target_count, request.bot_ai_level, engine);
    // Only a fixed count can fail here: a computed one is 2 for two bots and at most 3 for three
    // or more.
    if (target_count > bot_count) {
        error = "SprayControl scenario Bot selection is invalid.";
        return false;
    }
    if (request.fixed_target_count != 0) {
        selected.resize(target_count);
        std::iota(selected.begin(), selected.end(), std::uint64_t{0});
        return true;
    }
    if (request.scene_editor_try) {
        if (sampler.Count() != bot_count &&
            !sampler.Reset(bot_count, training::DrawRandomSeed32(), error)) {
            return false;
        }
        return sampler.NextBatch(target_count, selected, error);
    }
    selected.resize(bot_count);
    std::iota(selected.begin(), selected.end(), std::uint64_t{0});
    // With 5 bots and 3 targets a shuffle to 4, 0, 2, 1, 3 is cut to 4, 0, 2 and sorted to 0, 2,
    // 4. When every entry is needed, the shuffle and its engine draws are skipped.
    if (target_count < bot_count) {
        training::ShuffleWithEngine(std::span<std::uint64_t>(selected), engine);
        selected.resize(target_count);
        std::sort(selected.begin(), selected.end());
    }
    return true;
}

}  // namespace

bool SelectSprayScenarioBots(const SprayBotSelectionRequest& request,
                             training::BoundedCandidateSampler& sampler, std::mt19937_64& engine,
                             std::vector<std::uint64_t>& selected, std::string& error) {
    error.clear();
    selected.clear();
    bool selected_ok = false;
    try {
        selected_ok = SprayBotSelectionChoose(request, sampler, engine, selected, error);
    } catch (const std::bad_alloc&) {
        error = "SprayControl scenario Bot selection allocation failed.";
    }
    if (!selected_ok) {
        selected.clear();
    }
    return selected_ok;
}

}  // namespace vorelix::spray
