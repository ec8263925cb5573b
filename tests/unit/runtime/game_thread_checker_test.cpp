#include "runtime/game_thread_checker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vorelix::runtime {
namespace {

struct Violation {
    const char* where;
    os::ThreadId bound;
    os::ThreadId caller;
};

// The violations reported while a RecordViolations lives; one at a time (gtest runs tests
// sequentially, and the other thread is joined before the record is read).
std::vector<Violation> g_violations;

class RecordViolations {
  public:
    RecordViolations() { g_violations.clear(); }

  private:
    static void Record(const char* where, os::ThreadId bound, os::ThreadId caller) noexcept {
        g_violations.push_back({where, bound, caller});
    }
    ScopedGameThreadViolationHandler handler_{&Record};
};

os::ThreadId CheckOnAnotherThread(const GameThreadChecker& checker) {
    os::ThreadId other = 0;
    std::thread([&] {
        other = os::CurrentThreadId();
        checker.Check("Checked");
    }).join();
    return other;
}

TEST(GameThreadCheckerTest, BindsToTheFirstThreadThatChecksAndReportsAnyOther) {
    RecordViolations record;
    GameThreadChecker checker;
    checker.Check("Checked");
    checker.Check("Checked");
    const os::ThreadId other = CheckOnAnotherThread(checker);
    if (!kGameThreadChecks) {
        EXPECT_TRUE(g_violations.empty());
        return;
    }
    ASSERT_EQ(g_violations.size(), 1u);
    EXPECT_STREQ(g_violations[0].where, "Checked");
    EXPECT_EQ(g_violations[0].bound, os::CurrentThreadId());
    EXPECT_EQ(g_violations[0].caller, other);
}

TEST(GameThreadCheckerTest, EachObjectBindsOnItsOwnAndTheOwnerMayBindAgain) {
    RecordViolations record;
    GameThreadChecker here;
    here.Check("Checked");
    // Another object first used on another thread is that thread's: no report.
    GameThreadChecker there;
    CheckOnAnotherThread(there);
    EXPECT_TRUE(g_violations.empty());

    // Unbound, the next thread to check owns it; bound again, the owner's thread does.
    here.Unbind();
    CheckOnAnotherThread(here);
    here.Bind();
    here.Check("Checked");
    EXPECT_TRUE(g_violations.empty());

    // A copy keeps the binding.
    const GameThreadChecker copy = here;
    CheckOnAnotherThread(copy);
    EXPECT_EQ(g_violations.size(), kGameThreadChecks ? 1u : 0u);
}

TEST(GameThreadCheckerDeathTest, AbortsWithBothThreadsNamedWhenNoHandlerIsInstalled) {
    if (!kGameThreadChecks) {
        GTEST_SKIP() << "release build: the checker is compiled out";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GameThreadChecker checker;
            checker.Check("Checked");
            CheckOnAnotherThread(checker);
        },
        "Checked is game thread only: called on thread [0-9]+, bound to thread [0-9]+");
}

}  // namespace
}  // namespace vorelix::runtime
