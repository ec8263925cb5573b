/*
 * Checks that PrependErrorContext puts a caller's context in front of an error message in place,
 * so nested calls read from the outermost step to the innermost cause.
 */
#include "runtime/assign_error.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::runtime {
namespace {

TEST(AssignErrorTest, PrependErrorContextJoinsWithAColonOrStandsAlone) {
    const struct {
        const char* context;
        std::string error;
        std::string expected;
    } cases[] = {
        {"start-training", "module refused", "start-training: module refused"},
        {"start-training", "", "start-training"},
        {"", "module refused", ": module refused"},
        {"", "", ""},
        {"outer", "inner: cause", "outer: inner: cause"},
    };
    for (const auto& c : cases) {
        // The call edits its argument, so each row works on a copy and the const table stays
        // intact.
        std::string error = c.error;
        PrependErrorContext(c.context, error);
        EXPECT_EQ(error, c.expected) << c.context << " / " << c.error;
    }
}

}  // namespace
}  // namespace vorelix::runtime
