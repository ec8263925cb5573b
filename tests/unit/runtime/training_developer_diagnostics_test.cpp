/*
 * Checks the debug line written for slow operations. IsSlow decides from the duration and the
 * settings, and ReportSlowOperation writes one line with the extra fields at the end, or nothing
 * at all. Durations come in nanoseconds, while the threshold and the printed values are in
 * microseconds.
 */
#include "runtime/training_developer_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"

namespace vorelix::training {
namespace {

struct ReportCase {
    std::string name;
    bool enabled;
    // Compared at full precision: 1000 µs is 1'000'000 ns, so 999'999 ns is not slow and the exact
    // threshold is.
    std::int64_t thresholdUs;
    std::int64_t durationNs;
    std::vector<DiagnosticField> fields;
    std::string expected;  // empty: nothing is written
};

// Printed values drop the fraction and stop at 0: 999 ns prints as 0, and so do a duration of
// -2'000 ns and a threshold of -5 µs, although that duration does count as slow (-2'000 is above
// -5'000).
TEST(TrainingDeveloperDiagnosticsTest, WritesOneLineOnlyWhenEnabledAndSlow) {
    const std::vector<ReportCase> cases = {
        {"just below the threshold", true, 1000, 999'999, {}, ""},
        {"at the threshold, no fields",
         true,
         1000,
         1'000'000,
         {},
         "[VORELIX] debug slow-operation module=core operation=op durationUs=1000 "
         "thresholdUs=1000\n"},
        {"disabled", false, 1000, 5'000'000, {}, ""},
        {"negative duration", true, 0, -1'000, {}, ""},
        {"sub-microsecond at threshold 0",
         true,
         0,
         999,
         {},
         "[VORELIX] debug slow-operation module=core operation=op durationUs=0 "
         "thresholdUs=0\n"},
        {"negative threshold prints 0",
         true,
         -5,
         -2'000,
         {},
         "[VORELIX] debug slow-operation module=core operation=op durationUs=0 "
         "thresholdUs=0\n"},
        {"sensitive field",
         true,
         1000,
         2'000'000,
         {{"map", "de_dust2", false}, {"token", "s3cret", true}},
         "[VORELIX] debug slow-operation module=core operation=op durationUs=2000 "
         "thresholdUs=1000 map=de_dust2 token=[redacted]\n"},
    };
    for (const ReportCase& c : cases) {
        // A new capture for each case keeps the lines of one from being counted in the next.
        runtime::testing::LogCapture log;
        TrainingDeveloperDiagnostics diagnostics;
        diagnostics.enabled = c.enabled;
        diagnostics.slowThresholdUs = c.thresholdUs;
        // The decision and the written line must agree, so an empty expected text also means not
        // slow.
        EXPECT_EQ(diagnostics.IsSlow(c.durationNs), !c.expected.empty()) << c.name;
        diagnostics.ReportSlowOperation("core", "op", c.durationNs, c.fields);
        if (c.expected.empty()) {
            EXPECT_TRUE(log.lines().empty()) << c.name;
        } else {
            // Stops the test here if no line was written, since the next check reads the first
            // one.
            ASSERT_EQ(log.lines().size(), 1u) << c.name;
            EXPECT_EQ(log.lines()[0], c.expected) << c.name;
        }
    }
}

TEST(TrainingDeveloperDiagnosticsTest, GameFrameStageExample) {
    runtime::testing::LogCapture log;
    TrainingDeveloperDiagnostics diagnostics;
    // Reporting is off until it is switched on, with a default threshold of 1000 µs.
    EXPECT_EQ(diagnostics.slowThresholdUs, 1000);
    EXPECT_FALSE(diagnostics.enabled);
    diagnostics.enabled = true;
    // Fields that leave out the third value are printed in clear; only those marked true are
    // redacted, and they keep their name.
    const DiagnosticField fields[] = {
        {"frame", "1200"}, {"simulating", "true"}, {"simulatingFrame", "1200"}};
    diagnostics.ReportSlowOperation("core", "game-frame.total", 2'500'000, fields);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[VORELIX] debug slow-operation module=core operation=game-frame.total "
              "durationUs=2500 thresholdUs=1000 frame=1200 simulating=true "
              "simulatingFrame=1200\n");
}

}  // namespace
}  // namespace vorelix::training
