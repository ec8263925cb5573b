// Memory exhaustion at any allocation inside a parse must come back as a result, never as an
// exception, and must leave the output Null.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "json/json_value.h"

namespace {

// Allocations left before the next one fails; negative means never fail.
thread_local long g_allocations_left = -1;

void* Allocate(std::size_t size) {
    if (g_allocations_left == 0) {
        throw std::bad_alloc();
    }
    if (g_allocations_left > 0) {
        --g_allocations_left;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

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
        g_allocations_left = fail_at;
        const bool ok = JsonValue::Parse(text, out, error);
        g_allocations_left = -1;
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
