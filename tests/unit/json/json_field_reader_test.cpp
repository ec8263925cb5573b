#include "json/json_field_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::json {
namespace {

// The path follows the steps in and out, and a failure keeps the path it was made at.
TEST(JsonFieldReaderTest, FailuresCarryThePathOfTheirStep) {
    JsonFieldReader reader;
    EXPECT_TRUE(reader.Status().IsOk());
    {
        const JsonFieldReader::Step frames = reader.Member("frames");
        {
            const JsonFieldReader::Step frame = reader.Item(12);
            {
                const JsonFieldReader::Step history = reader.Member("inputHistory");
                const JsonFieldReader::Step entry = reader.Item(0);
                EXPECT_EQ(reader.Path(), "frames[12].inputHistory[0]");
            }
            EXPECT_FALSE(reader.FailAt("viewAngles", "Missing: viewAngles"));
            EXPECT_EQ(reader.Path(), "frames[12]");
        }
        EXPECT_EQ(reader.Path(), "frames");
    }
    EXPECT_EQ(reader.Path(), "");
    EXPECT_EQ(reader.Status().Message(), "Missing: viewAngles");
    EXPECT_EQ(reader.Status().Field(), "frames[12].viewAngles");
    EXPECT_EQ(reader.Status().Kind(), runtime::StatusKind::kMalformed);

    // A later failure replaces the earlier; at the root a failure concerns no field.
    EXPECT_FALSE(reader.Fail("Root is no object.", runtime::StatusKind::kInvalidArgument));
    EXPECT_EQ(reader.Status().Field(), "");
    EXPECT_EQ(reader.Status().Kind(), runtime::StatusKind::kInvalidArgument);
    {
        const JsonFieldReader::Step list = reader.Item(3);
        EXPECT_FALSE(reader.FailJoinedAt("x", "Field '", "x", "' is bad."));
    }
    EXPECT_EQ(reader.Status().Field(), "[3].x");
    EXPECT_EQ(reader.Status().Message(), "Field 'x' is bad.");

    const runtime::Status taken = reader.TakeStatus();
    EXPECT_EQ(taken.Field(), "[3].x");
    EXPECT_TRUE(reader.Status().IsOk());
}

}  // namespace
}  // namespace vorelix::json
