#pragma once
// BoundedCandidateSampler: deals out distinct candidate indices (0 .. count-1, count at most
// 4096) in sorted batches from a shuffled pool, so that successive batches deal every candidate
// once before any comes again. When the pool runs dry in the middle of a batch it is refilled
// with a fresh shuffle that leaves out the indices the batch already holds. The shuffles are
// Fisher-Yates over the sampler's own MT19937-64 engine (seeded_draws.h).
//
// Every operation that takes an error text clears it first and fills it only on failure. Game
// thread only.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vorelix::training {

class BoundedCandidateSampler {
  public:
    static constexpr std::uint64_t kMaxCandidateCount = 4096;

    // Empties the pool, then takes `count` candidates (1..4096) and seeds the engine with
    // `seed`; on a bad count the sampler is left with none.
    bool Reset(std::uint64_t count, std::uint64_t seed, std::string& error);
    // Fills `out` with `n` (1..count) distinct indices, ascending. On failure `out` is empty.
    bool NextBatch(std::uint64_t n, std::vector<std::uint64_t>& out, std::string& error);
    // Empties the pool and forgets the count, so that the next user sets it up again.
    void Clear() noexcept;

    // The number of candidates; 0 when not set up.
    std::uint64_t Count() const noexcept { return count_; }

  private:
    void Refill(const std::vector<std::uint64_t>& dealt);

    std::vector<std::uint64_t> pool_;
    std::mt19937_64 engine_;
    std::uint64_t count_ = 0;
};

}  // namespace vorelix::training
