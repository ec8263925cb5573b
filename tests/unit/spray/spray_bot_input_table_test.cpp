// The bot command override's index of rows by identity answers as the plain scan does: over
// tables of every fill, with identities that share a bucket, repeated identities (the first row
// kept), zero and identities no row holds.

#include "spray/spray_bot_input_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace vorelix::spray {
namespace {

using SprayInputTableRows = std::array<std::uint64_t, 64>;

void ExpectSprayInputIndexAgrees(const SprayInputTableRows& rows,
                                 const std::array<std::uint64_t, 4>& absent) {
    SprayBotInputIndex index;
    index.Rebuild(rows);
    for (const std::uint64_t pawn : rows) {
        EXPECT_EQ(index.Find(rows, pawn), FindSprayBotInputRow(rows, pawn)) << pawn;
    }
    for (const std::uint64_t pawn : absent) {
        EXPECT_EQ(index.Find(rows, pawn), FindSprayBotInputRow(rows, pawn)) << pawn;
    }
}

TEST(SprayBotInputIndexTest, FindsWhatTheScanFinds) {
    std::mt19937_64 engine(20261218);
    for (std::size_t filled = 0; filled <= 64; ++filled) {
        SCOPED_TRACE(filled);
        SprayInputTableRows rows{};
        for (std::size_t row = 0; row < filled; ++row) {
            // Pointer-like identities, 16-byte aligned as the game's objects are.
            rows[(row * 37) % 64] = (engine() | 1U) << 4;
        }
        ExpectSprayInputIndexAgrees(rows, {0, 16, engine() << 4, 0xFFFF'FFFF'FFFF'FFF0});
    }
}

TEST(SprayBotInputIndexTest, SharedBucketsRepeatsAndARebuiltRow) {
    // Identities 2^57 apart share their top seven hash bits' input: multiples collide often.
    SprayInputTableRows rows{};
    for (std::size_t row = 0; row < 64; ++row) {
        rows[row] = (std::uint64_t{1} << 57) * (row + 1);
    }
    rows[40] = rows[3];  // a repeat: the first row answers
    ExpectSprayInputIndexAgrees(rows, {0, std::uint64_t{1} << 56, 7, 0});

    SprayBotInputIndex index;
    index.Rebuild(rows);
    EXPECT_EQ(index.Find(rows, rows[3]), 3U);
    rows[3] = 0;  // cleared and rebuilt: the repeat's own row answers now
    index.Rebuild(rows);
    EXPECT_EQ(index.Find(rows, rows[40]), 40U);
    EXPECT_EQ(index.Find(rows, 0), kSprayBotInputNoRow);
}

}  // namespace
}  // namespace vorelix::spray
