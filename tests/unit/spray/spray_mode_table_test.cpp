// The Spray mode table: its six rows, the exact-name lookup, the id lookup with its transfer
// fallback and the dataset names the modes load.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "spray/shared/spray_mode_table.h"

namespace vorelix::spray {
namespace {

// Ids and peek styles are written as plain numbers and the dataset as its name, so a renumbered
// enumerator fails the comparison instead of changing both sides at once.
struct SprayModeTableRow {
    std::uint8_t id;
    std::string_view name;
    std::string_view dataset;
    std::uint64_t fixedTargetCount;
    bool holdPosition;
    std::uint8_t peekStyle;
    bool holdFireUntilPeek;
};

// A new mode needs a row here too. Row order is free, since each row is looked up by its own name
// and id.
constexpr SprayModeTableRow kSprayModeTableExpected[] = {
    {0, "novice", "novice_beginner", 2, false, 0, true},
    {1, "beginner", "novice_beginner", 3, false, 1, true},
    {2, "normal", "normal", 3, true, 0, false},
    {3, "advanced", "advanced", 3, false, 1, true},
    {4, "expert", "expert", 3, false, 1, true},
    {5, "transfer", "transfer", 0, false, 2, true},
};

TEST(SprayModeTableTest, EveryModeFoundByNameAndIdGivesItsRow) {
    // The loop walks the expected rows alone, so without this check an extra row in the table
    // would go unnoticed.
    ASSERT_EQ(SprayModeTable().size(), std::size(kSprayModeTableExpected));
    for (const SprayModeTableRow& expected : kSprayModeTableExpected) {
        SCOPED_TRACE(expected.name);
        const std::optional<SprayMode> by_name = FindSprayModeByName(expected.name);
        // Must stop the test here: the next line dereferences the optional.
        ASSERT_TRUE(by_name.has_value());
        EXPECT_EQ(static_cast<std::uint8_t>(*by_name), expected.id);

        // An id without a row still returns one: if id 2 were missing, this would be the transfer
        // row with id 5, which the id check below reports.
        const SprayModeDefinition& row = FindSprayModeById(static_cast<SprayMode>(expected.id));
        EXPECT_EQ(static_cast<std::uint8_t>(row.id), expected.id);
        EXPECT_EQ(row.name, expected.name);
        EXPECT_EQ(SprayDatasetName(row.dataset), expected.dataset);
        EXPECT_EQ(row.fixedTargetCount, expected.fixedTargetCount);
        EXPECT_EQ(row.holdPosition, expected.holdPosition);
        EXPECT_EQ(row.peekStyle, expected.peekStyle);
        EXPECT_EQ(row.holdFireUntilPeek, expected.holdFireUntilPeek);
    }
    EXPECT_EQ(kDefaultSprayMode, SprayMode::kTransfer);
}

TEST(SprayModeTableTest, NameMustMatchExactly) {
    // Wrong case, stray whitespace, one letter short or long, a dataset name that is no mode name,
    // and an id as text.
    for (const std::string_view name :
         {"Transfer", "NORMAL", "Novice", "", "transfer ", " expert", "expert\t", "advance",
          "advancedd", "novice_beginner", "5"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FindSprayModeByName(name).has_value());
    }
    // A name with an embedded NUL is not its prefix.
    EXPECT_FALSE(FindSprayModeByName(std::string_view("normal\0", 7)).has_value());
}

TEST(SprayModeTableTest, UnknownIdGivesTheTransferRow) {
    // 6 is the first id past the last row, 255 the largest the byte holds.
    for (const std::uint8_t id : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{255}}) {
        SCOPED_TRACE(id);
        const SprayModeDefinition& row = FindSprayModeById(static_cast<SprayMode>(id));
        EXPECT_EQ(row.id, SprayMode::kTransfer);
        EXPECT_EQ(row.name, "transfer");
        EXPECT_EQ(row.dataset, SprayDataset::kTransfer);
        EXPECT_EQ(row.fixedTargetCount, 0u);
        EXPECT_EQ(row.peekStyle, kSprayPeekOneAfterAnother);
    }
}

TEST(SprayModeTableTest, DatasetNames) {
    // Dataset numbers are not mode ids: novice and beginner share dataset 0, so advanced is mode 3
    // but dataset 2, and 5 is already past the last dataset.
    const struct {
        std::uint8_t dataset;
        std::string_view name;
    } cases[] = {{0, "novice_beginner"}, {1, "normal"},   {2, "advanced"}, {3, "expert"},
                 {4, "transfer"},        {5, "transfer"}, {7, "transfer"}, {255, "transfer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataset);
        EXPECT_EQ(SprayDatasetName(static_cast<SprayDataset>(c.dataset)), c.name);
    }
    // Compares the values themselves, as two different datasets could still print the same name.
    EXPECT_EQ(FindSprayModeById(SprayMode::kNovice).dataset,
              FindSprayModeById(SprayMode::kBeginner).dataset);
}

}  // namespace
}  // namespace vorelix::spray
