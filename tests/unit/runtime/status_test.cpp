/*
 * Checks how a failure collects details through chained calls and how Describe joins them into one
 * line. Contexts come first, then file, line, field, address and code, then a colon and the
 * message. The other tests read the same details back one by one and check that a Status owns its
 * data and that the failure constructor cannot produce a success.
 */
#include "runtime/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorelix::runtime {
namespace {

// The status is built by a function so that each row can hold a whole chain of calls; described is
// the exact text expected.
struct StatusCase {
    const char* what;
    std::function<Status()> make;
    std::string described;
};

TEST(StatusTest, DescribesWhatAFailureConcernsWithTheContextAddedOnTheWayUp) {
    const StatusCase cases[] = {
        {"success", [] { return Status(); }, ""},
        {"message alone",
         [] { return Status(StatusKind::kUnavailable, "The module x is not loaded."); },
         "The module x is not loaded."},
        // The readers of content files: file, line and field, the field built from the inside out.
        {"file, line, field",
         [] {
             // Each InField call puts its name in front of the path so far: x, then origin, gives
             // origin.x.
             return Status(StatusKind::kMalformed, "Expected a number.")
                 .InField("x")
                 .InField("origin")
                 .InFile("scenes/mirage.json")
                 .AtLine(12);
         },
         "scenes/mirage.json, line 12, field origin.x: Expected a number."},
        {"array element",
         [] {
             // A bracketed index joins its parent without a dot, while the name after it gets one:
             // name, [3], lineups gives lineups[3].name.
             return Status(StatusKind::kMalformed, "Name is empty.")
                 .InField("name")
                 .InField("[3]")
                 .InField("lineups");
         },
         "field lineups[3].name: Name is empty."},
        {"line zero is a line",
         [] { return Status(StatusKind::kMalformed, "Bad header.").InFile("a.rep").AtLine(0); },
         "a.rep, line 0: Bad header."},
        {"address and code",
         [] {
             return Status(StatusKind::kRefused, "The kit refused.")
                 .AtAddress(std::uintptr_t{0x7f00dead})
                 .WithCode(8);
         },
         "address 0x7f00dead, code 8: The kit refused."},
        {"context, outermost first",
         [] {
             // AddContext also prepends, so the last call made, by the outermost caller, is read
             // first.
             return Status(StatusKind::kUnreadable, "Short read.")
                 .InFile("a.json")
                 .AddContext("loading lineups")
                 .AddContext("starting nades");
         },
         "starting nades: loading lineups: a.json: Short read."},
        {"context without a message",
         [] { return Status(StatusKind::kInternal, "").AddContext("copying"); }, "copying"},
        // Success carries nothing: what it would concern is dropped.
        {"success ignores details",
         [] { return Status().InFile("a").AtLine(1).InField("b").AddContext("c").WithCode(1); },
         ""},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(c.make().Describe(), c.described) << c.what;
    }
}

TEST(StatusTest, KeepsTheSentenceAndKindApartFromWhatItConcerns) {
    Status status = Status(StatusKind::kUnavailable, "The module x is not loaded.")
                        .AtAddress(std::uintptr_t{16})
                        .AddContext("finding CreateInterface");
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Kind(), StatusKind::kUnavailable);
    EXPECT_EQ(status.Message(), "The module x is not loaded.");
    EXPECT_EQ(status.Address(), std::uintptr_t{16});
    EXPECT_FALSE(status.Line().has_value());
    EXPECT_FALSE(status.Code().has_value());
    EXPECT_EQ(status.Context(), "finding CreateInterface");

    // The copy must keep its own message after the original is overwritten with a success.
    const Status copy = status;
    status = Status();
    EXPECT_TRUE(status);
    EXPECT_EQ(copy.Message(), "The module x is not loaded.");
}

TEST(StatusTest, AFailureMadeWithTheOkKindStillFails) {
    // Giving a message means failure, so kOk is replaced by kInternal and the status cannot pass
    // for a success.
    const Status status(StatusKind::kOk, "Something failed.");
    EXPECT_FALSE(status.IsOk());
    EXPECT_EQ(status.Kind(), StatusKind::kInternal);
    EXPECT_EQ(StatusKindName(status.Kind()), "internal");
}

}  // namespace
}  // namespace vorelix::runtime
