// The bounded candidate sampler: its bounds, batches that are sorted and distinct, successive
// batches that deal every candidate once before a new pool, the refill in the middle of a batch
// that skips what the batch holds, and one seed giving one deal (pinned against a reference
// computed apart from this code).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "training/drills/bounded_candidate_sampler.h"

namespace vorelix::training {
namespace {

constexpr const char* kSamplerCountError = "Preview candidate count is outside the bounded range.";
constexpr const char* kSamplerBatchError = "Preview batch requires a valid candidate count.";

std::vector<std::uint64_t> NextSamplerBatch(BoundedCandidateSampler& sampler, std::uint64_t n) {
    std::vector<std::uint64_t> out;
    std::string error;
    EXPECT_TRUE(sampler.NextBatch(n, out, error)) << error;
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end()) << "a repeat in a batch";
    return out;
}

TEST(BoundedCandidateSamplerTest, ResetAndNextBatchRefuseCountsOutOfRange) {
    struct Case {
        std::uint64_t count;
        bool accepted;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{4096, true}, Case{4097, false}}) {
        BoundedCandidateSampler sampler;
        std::string error = "stale";
        ASSERT_TRUE(sampler.Reset(3, 1, error));
        EXPECT_EQ(sampler.Reset(c.count, 1, error), c.accepted) << c.count;
        EXPECT_EQ(error, c.accepted ? "" : kSamplerCountError);
        EXPECT_EQ(sampler.Count(), c.accepted ? c.count : 0u);
    }

    BoundedCandidateSampler sampler;
    std::vector<std::uint64_t> out{9};
    std::string error;
    EXPECT_FALSE(sampler.NextBatch(1, out, error));  // not set up
    EXPECT_EQ(error, kSamplerBatchError);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(sampler.Reset(4, 1, error));
    for (const std::uint64_t n : {0u, 5u}) {
        out = {9};
        EXPECT_FALSE(sampler.NextBatch(n, out, error)) << n;
        EXPECT_EQ(error, kSamplerBatchError);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(NextSamplerBatch(sampler, 4), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    sampler.Clear();
    EXPECT_EQ(sampler.Count(), 0u);
    EXPECT_FALSE(sampler.NextBatch(1, out, error));
}

TEST(BoundedCandidateSamplerTest, BatchesAreDisjointUntilThePoolIsUsedThenANewPoolBegins) {
    // Where the batch size divides the count, each run of count / n batches deals every
    // candidate exactly once.
    struct Case {
        std::uint64_t count;
        std::uint64_t n;
    };
    for (const Case& c : {Case{6, 3}, Case{6, 2}, Case{8, 4}, Case{12, 1}, Case{4, 4}}) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            BoundedCandidateSampler sampler;
            std::string error;
            ASSERT_TRUE(sampler.Reset(c.count, seed, error));
            for (int pool = 0; pool < 3; ++pool) {
                std::vector<std::uint64_t> dealt;
                for (std::uint64_t b = 0; b < c.count / c.n; ++b) {
                    const std::vector<std::uint64_t> batch = NextSamplerBatch(sampler, c.n);
                    ASSERT_EQ(batch.size(), c.n);
                    dealt.insert(dealt.end(), batch.begin(), batch.end());
                }
                std::sort(dealt.begin(), dealt.end());
                std::vector<std::uint64_t> all(c.count);
                std::iota(all.begin(), all.end(), std::uint64_t{0});
                EXPECT_EQ(dealt, all) << c.count << "/" << c.n << " seed " << seed;
            }
        }
    }
}

TEST(BoundedCandidateSamplerTest, ARefillInTheMiddleOfABatchSkipsWhatTheBatchHolds) {
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        BoundedCandidateSampler sampler;
        std::string error;
        ASSERT_TRUE(sampler.Reset(5, seed, error));
        const std::vector<std::uint64_t> first = NextSamplerBatch(sampler, 3);
        const std::vector<std::uint64_t> second = NextSamplerBatch(sampler, 3);
        ASSERT_EQ(second.size(), 3u);
        // The two left of the first pool are in the second batch.
        for (std::uint64_t candidate = 0; candidate < 5; ++candidate) {
            if (!std::binary_search(first.begin(), first.end(), candidate)) {
                EXPECT_TRUE(std::binary_search(second.begin(), second.end(), candidate))
                    << "seed " << seed << " candidate " << candidate;
            }
        }
    }
    // Reference deal for count 5, batches of 3, seed 99.
    BoundedCandidateSampler sampler;
    std::string error;
    ASSERT_TRUE(sampler.Reset(5, 99, error));
    const std::vector<std::vector<std::uint64_t>> expected{
        {0, 1, 2}, {0, 3, 4}, {1, 2, 4}, {0, 2, 3}};
    for (const auto& batch : expected) {
        EXPECT_EQ(NextSamplerBatch(sampler, 3), batch);
    }
    // Reset with the seed deals the same again.
    ASSERT_TRUE(sampler.Reset(5, 99, error));
    EXPECT_EQ(NextSamplerBatch(sampler, 3), expected.front());
}

}  // namespace
}  // namespace vorelix::training
