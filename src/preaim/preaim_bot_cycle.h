#pragma once
// Which targets of a Prefire practice a run uses, and in which order the managed bots take them.
//
// PreAimBotCycleSettings::Validate checks a practice's cycle settings and selects its targets:
// all of them in full target mode (or when there are fewer than 2), else the share `spawnRatio`
// of them (computed in single precision, truncated, at least 1). With a target sampler (scene
// editor previews) the targets come as the sampler's next batch, so successive plans rotate
// through every target; without one, targets are dropped at uniform positions drawn from the
// caller's engine until the share remains (the survivors keep ascending order).
//
// PreAimBotCycle hands the selected targets out one at a time (targets given back first, last
// in first out), takes back those of bots that left alive, counts completed targets and turns
// them into the progress the module publishes (30..100; 100 for a run without targets).
//
// Every operation with an error text clears it first and fills it only on failure. Game thread
// only; pure apart from the engine and the sampler the caller hands over.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::training {
class BoundedCandidateSampler;
}  // namespace vorelix::training

namespace vorelix::preaim {

inline constexpr std::string_view kPreAimCycleSettingsRangeText =
    "Prefire Bot cycle settings are outside the bounded range.";
inline constexpr std::string_view kPreAimCycleAllocationText =
    "Prefire Bot cycle allocation failed.";
inline constexpr std::string_view kPreAimCycleStateAllocationText =
    "Prefire cycle state allocation failed.";

struct PreAimTargetSelection {
    std::vector<std::uint64_t> targets;
    // Bots active at once: min(number of targets, bot count).
    std::uint64_t activeBotCount = 0;

    void Clear() noexcept {
        targets.clear();
        activeBotCount = 0;
    }
};

struct PreAimBotCycleSettings {
    static constexpr std::uint64_t kMaxTargetCount = 4096;
    static constexpr std::uint32_t kMaxBotCount = 64;

    // `full_mode` is the training mode (1 full, 0 random). With `sampler` the selection is its
    // next batch (reset with `seed` when its count differs from `target_count`); without one
    // the drops draw from `engine` and `seed` is not used.
    static bool Validate(std::uint64_t target_count, std::uint32_t bot_count, float spawn_ratio,
                         std::uint64_t full_mode, std::uint64_t seed,
                         PreAimTargetSelection& selection, std::string& error,
                         training::BoundedCandidateSampler* sampler,
                         std::mt19937_64& engine) noexcept;
};

class PreAimBotCycle {
  public:
    // Starts a run over `order` (the selection's targets).
    bool Reset(const std::vector<std::uint64_t>& order, std::string& error) noexcept;
    // Empties both lists and the counts.
    void Clear() noexcept;
    // The last target given back, else the next target not yet handed out, else none.
    std::optional<std::uint64_t> Next() noexcept;
    // Takes back a target handed out and not already given back; false otherwise.
    bool Return(std::uint64_t target) noexcept;
    // A target was completed (never counts above the number of targets).
    void CountCompleted() noexcept;
    // 100 without targets, else 30 + round(70 * completed / targets), held to 30..100.
    std::int32_t ProgressPercent() const noexcept;

    const std::vector<std::uint64_t>& Order() const noexcept { return order_; }
    const std::vector<std::uint64_t>& Returned() const noexcept { return returned_; }
    std::uint64_t NextIndex() const noexcept { return nextIndex_; }
    std::uint64_t Completed() const noexcept { return completed_; }
    std::uint64_t TargetCount() const noexcept { return order_.size(); }

  private:
    std::vector<std::uint64_t> order_;
    std::vector<std::uint64_t> returned_;
    std::uint64_t nextIndex_ = 0;
    std::uint64_t completed_ = 0;
};

}  // namespace vorelix::preaim
