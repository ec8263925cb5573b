// Memory exhaustion at any allocation inside a parse must come back as a result, never as an
// exception, and must leave the output Null; for a document too, whose arena grows in chunks.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "json/json_document.h"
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

TEST(JsonDocumentAllocation, EveryFailedAllocationBecomesTheAllocationError) {
    // Long texts and a long list, so that the arena takes chunk after chunk.
    std::string text = R"({"first":")" + std::string(3000, 'f') + R"(","list":[)";
    for (int i = 0; i < 200; ++i) {
        text += (i == 0 ? "\"" : ",\"") + std::string(40, static_cast<char>('a' + i % 26)) + '"';
    }
    text += R"(],"last":{"key that does not fit inline":")" + std::string(9000, 'z') + R"("}})";
    bool completed = false;
    for (long fail_at = 0; !completed; ++fail_at) {
        JsonDocument document;
        std::string error;
        error.reserve(64);  // so that writing the message cannot be the failing allocation
        ASSERT_TRUE(document.Parse("[\"a tree from before the failure\"]", error));
        testing::FailAllocationsAfter(fail_at);
        const bool ok = document.Parse(text, error);
        testing::StopFailingAllocations();
        if (ok) {
            completed = true;
            ASSERT_EQ(document.Root().type, JsonType::Object);
            EXPECT_EQ(document.Root().FindMember("list")->items.size(), 200u);
            EXPECT_EQ(document.Root().FindMember("last")->members[0].value.text.size(), 9000u);
            continue;
        }
        EXPECT_EQ(error, "JSON parser allocation failed.") << fail_at;
        EXPECT_EQ(document.Root().type, JsonType::Null) << fail_at;
        // The document is whole again for the next parse.
        ASSERT_TRUE(document.Parse("{\"again\":[1,2]}", error)) << fail_at;
        EXPECT_EQ(document.Root().FindMember("again")->items.size(), 2u) << fail_at;
        ASSERT_LT(fail_at, 1000) << "the parse never completed";
    }
}

}  // namespace
}  // namespace vorelix::json
