// Memory exhaustion at any allocation inside a parse must come back as a result, never as an
// exception, and must leave the output Null.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "json/json_value.h"
#include "unit/failing_operator_new.h"

namespace vorelix::json {
namespace {

TEST(JsonValueAllocation, EveryFailedAllocationBecomesTheAllocationError) {
    const std::string text =
        R"({"a long key that does not fit inline":[1,2,{"b":"a long string value that allocates"}],)"
        R"("c":[[],[true,null,"\u00e9"]]})";
    bool completed = false;
    for (long fail_at = 0; !completed; ++fail_at) {
        JsonValue out;
        std::string error;
        error.reserve(64);  // so that writing the message cannot be the failing allocation
        testing::FailAllocationsAfter(fail_at);
        const bool ok = JsonValue::Parse(text, out, error);
        testing::StopFailingAllocations();
        if (ok) {
            completed = true;
            ASSERT_EQ(out.type, JsonType::Object);
            EXPECT_EQ(out.members.size(), 2u);
            continue;
        }
        EXPECT_EQ(error, "JSON parser allocation failed.") << fail_at;
        EXPECT_EQ(out.type, JsonType::Null) << fail_at;
        EXPECT_TRUE(out.members.empty() && out.items.empty() && out.text.empty()) << fail_at;
        ASSERT_LT(fail_at, 1000) << "the parse never completed";
    }
}

}  // namespace
}  // namespace vorelix::json
