#include "sim/server/bounded_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorelix::sim::server {
namespace {

std::vector<int> BoundedRecordsSpan(std::span<const int> records) {
    return {records.begin(), records.end()};
}

// A window of 3 holds between 3 and 6 records: the oldest three go at once when a seventh comes.
TEST(BoundedRecords, KeepsTheNewestAndCountsWhatWent) {
    BoundedRecords<int> records(3);
    for (int i = 0; i < 6; ++i) {
        records.Push(i);
    }
    EXPECT_EQ(records.Newest(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(records.Dropped(), 0u);
    const std::uint64_t mark = records.Mark();
    records.Push(6);
    EXPECT_EQ(records.Newest(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(records.Dropped(), 3u);
    // A mark taken before the drop still names the records that came after it.
    EXPECT_EQ(BoundedRecordsSpan(records.Since(mark)), (std::vector<int>{6}));
    EXPECT_EQ(BoundedRecordsSpan(records.Since(0)), (std::vector<int>{3, 4, 5, 6}));
    for (int i = 7; i < 1000; ++i) {
        records.Push(i);
        ASSERT_LE(records.Newest().size(), 6u);
        ASSERT_EQ(records.Newest().back(), i);
        ASSERT_GE(records.Newest().size(), 3u);
    }
    EXPECT_EQ(records.Dropped() + records.Newest().size(), 1000u);
}

// Clearing and forgetting keep the marks in step, as a reader that prints and forgets needs.
TEST(BoundedRecords, MarksStayRightAcrossClearAndForget) {
    BoundedRecords<int> records(4);
    records.Push(1);
    records.Push(2);
    const std::uint64_t before_clear = records.Mark();
    records.Clear();
    EXPECT_TRUE(records.Newest().empty());
    EXPECT_EQ(records.Dropped(), 0u);  // cleared is not dropped
    records.Push(3);
    EXPECT_EQ(BoundedRecordsSpan(records.Since(before_clear)), (std::vector<int>{3}));
    EXPECT_EQ(BoundedRecordsSpan(records.Since(0)), (std::vector<int>{3}));

    const std::uint64_t printed = records.Mark();
    records.Push(4);
    records.Push(5);
    records.ForgetSince(printed);
    EXPECT_EQ(records.Newest(), (std::vector<int>{3}));
    EXPECT_EQ(records.Mark(), printed);
    records.Push(6);
    EXPECT_EQ(BoundedRecordsSpan(records.Since(printed)), (std::vector<int>{6}));
}

}  // namespace
}  // namespace vorelix::sim::server
