/*
 * Picks the targets of a run, then keeps account of which ones are out with bots. Validate fills a
 * selection, whose targets Reset copies into `order_`. From there `nextIndex_` splits that list
 * into targets already handed out and targets still to come, and `returned_` holds handed-out ones
 * that may go out again. The completed count is separate from this and feeds only the progress.
 */
#include "preaim/preaim_bot_cycle.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/assign_error.h"
#include "training/drills/bounded_candidate_sampler.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::preaim {

bool PreAimBotCycleSettings::Validate(std::uint64_t target_count, std::uint32_t bot_count,
                                      float spawn_ratio, std::uint64_t full_mode,
                                      std::uint64_t seed, PreAimTargetSelection& selection,
                                      std::string& error,
                                      training::BoundedCandidateSampler* sampler,
                                      std::mt19937_64& engine) noexcept {
    selection.Clear();
    error.clear();
    // The finite test is needed because NaN fails both range comparisons and would reach the
    // integer conversion below.
    if (target_count > kMaxTargetCount || bot_count > kMaxBotCount || !std::isfinite(spawn_ratio) ||
        spawn_ratio < 0.0F || spawn_ratio > 1.0F || full_mode > 1) {
        runtime::AssignErrorView(error, kPreAimCycleSettingsRangeText);
        return false;
    }
    // A run without targets or bots is valid: the selection stays empty, and neither the sampler
    // nor the engine is touched.
    if (target_count == 0 || bot_count == 0) {
        return true;
    }
    std::uint64_t desired = target_count;
    if (full_mode != 1 && target_count >= 2) {
        // Both below 2^24 and in 0..1: the float product is exact enough and never negative.
        const float share = static_cast<float>(target_count) * spawn_ratio;
        // 10 targets at 0.35 give 3.5, cut to 3; a ratio of 0 gives 0, raised to 1.
        desired = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(share), 1, target_count);
    }
    if (sampler != nullptr) {
        // A sampler whose count already fits keeps its position, so the next batch continues the
        // rotation and `seed` has no effect.
        if (sampler->Count() != target_count && !sampler->Reset(target_count, seed, error)) {
            return false;
        }
        if (!sampler->NextBatch(desired, selection.targets, error)) {
            selection.Clear();
            return false;
        }
    } else {
        try {
            selection.targets.resize(target_count);
        } catch (const std::bad_alloc&) {
            selection.Clear();
            runtime::AssignErrorView(error, kPreAimCycleAllocationText);
            return false;
        }
        for (std::uint64_t i = 0; i < target_count; ++i) {
            selection.targets[i] = i;
        }
        // With targets 0..4 and 3 wanted, draws 1 and 2 remove targets 1 and 3, leaving 0, 2, 4.
        // Each draw is a position in the shortened list, not a target number.
        while (selection.targets.size() > desired) {
            const std::uint64_t drop = training::UniformIndex(engine, selection.targets.size());
            selection.targets.erase(selection.targets.begin() + static_cast<std::ptrdiff_t>(drop));
        }
    }
    selection.activeBotCount = std::min<std::uint64_t>(selection.targets.size(), bot_count);
    return true;
}

bool PreAimBotCycle::Reset(const std::vector<std::uint64_t>& order, std::string& error) noexcept {
    error.clear();
    // Given its own list, the cycle only rewinds; Clear below would empty the argument before it
    // could be copied.
    if (&order == &order_) {
        returned_.clear();
        nextIndex_ = 0;
        completed_ = 0;
        return true;
    }
    Clear();
    try {
        order_ = order;
    } catch (const std::bad_alloc&) {
        Clear();
        runtime::AssignErrorView(error, kPreAimCycleStateAllocationText);
        return false;
    }
    return true;
}

void PreAimBotCycle::Clear() noexcept {
    order_.clear();
    returned_.clear();
    nextIndex_ = 0;
    completed_ = 0;
}

std::optional<std::uint64_t> PreAimBotCycle::Next() noexcept {
    if (!returned_.empty()) {
        const std::uint64_t target = returned_.back();
        returned_.pop_back();
        return target;
    }
    if (nextIndex_ < order_.size()) {
        return order_[nextIndex_++];
    }
    return std::nullopt;
}

bool PreAimBotCycle::Return(std::uint64_t target) noexcept {
    // Only the part before `nextIndex_` was handed out. With order 4, 7, 9 and `nextIndex_` 2,
    // targets 4 and 7 can come back but 9 is refused.
    const auto issued_end = order_.begin() + static_cast<std::ptrdiff_t>(nextIndex_);
    if (std::find(order_.begin(), issued_end, target) == issued_end ||
        std::find(returned_.begin(), returned_.end(), target) != returned_.end()) {
        return false;
    }
    try {
        returned_.push_back(target);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PreAimBotCycle::CountCompleted() noexcept {
    if (completed_ < order_.size()) {
        ++completed_;
    }
}

std::int32_t PreAimBotCycle::ProgressPercent() const noexcept {
    if (order_.empty()) {
        return 100;
    }
    const double share =
        70.0 * static_cast<double>(completed_) / static_cast<double>(order_.size());
    // 1 of 3 completed gives 23.33, rounded to 23, so 53 percent.
    const auto percent = static_cast<std::int64_t>(30.0 + std::round(share));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(percent, 30, 100));
}

}  // namespace vorelix::preaim
