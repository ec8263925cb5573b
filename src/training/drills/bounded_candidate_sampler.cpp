/*
 * Deals batches of distinct indices from the back of a pool that outlives each call. Reset fixes
 * the count and seeds the engine, NextBatch pops indices, and Refill rebuilds the pool whenever it
 * runs dry. Reset must succeed first, since a count of 0 makes NextBatch refuse every n.
 */
#include "training/drills/bounded_candidate_sampler.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <span>

#include "training/drills/seeded_draws.h"

namespace vorelix::training {

bool BoundedCandidateSampler::Reset(std::uint64_t count, std::uint64_t seed, std::string& error) {
    Clear();
    error.clear();
    if (count == 0 || count > kMaxCandidateCount) {
        error = "Preview candidate count is outside the bounded range.";
        return false;
    }
    count_ = count;
    engine_.seed(seed);
    return true;
}

void BoundedCandidateSampler::Clear() noexcept {
    pool_.clear();
    count_ = 0;
}

void BoundedCandidateSampler::Refill(const std::vector<std::uint64_t>& dealt) {
    pool_.resize(count_);
    std::iota(pool_.begin(), pool_.end(), std::uint64_t{0});
    ShuffleWithEngine(std::span<std::uint64_t>(pool_), engine_);
    if (dealt.empty()) {
        return;
    }
    // Flags are indexed by candidate, so each dealt index must be below count_; NextBatch passes
    // only indices drawn from this pool.
    std::vector<bool> in_batch(count_, false);
    for (const std::uint64_t index : dealt) {
        in_batch[index] = true;
    }
    // With 5 candidates, one left in the pool and n = 3, that one is dealt, then the refill keeps
    // the other 4 for the remaining two draws.
    std::erase_if(pool_, [&in_batch](std::uint64_t index) { return in_batch[index]; });
}

bool BoundedCandidateSampler::NextBatch(std::uint64_t n, std::vector<std::uint64_t>& out,
                                        std::string& error) {
    out.clear();
    error.clear();
    if (n == 0 || n > count_) {
        error = "Preview batch requires a valid candidate count.";
        return false;
    }
    try {
        out.reserve(n);
        while (out.size() < n) {
            if (pool_.empty()) {
                Refill(out);
            }
            out.push_back(pool_.back());
            pool_.pop_back();
        }
    } catch (const std::bad_alloc&) {
        // A refill may have stopped before the dealt indices were filtered out, so the pool is
        // dropped and the next call reshuffles.
        pool_.clear();
        out.clear();
        error = "Preview candidate selection allocation failed.";
        return false;
    }
    std::sort(out.begin(), out.end());
    return true;
}

}  // namespace vorelix::training
