// The staged path preparation's failure rows F1 to F20: each row's event, own detail and probes
// as the stages must report them, the detail a stage's own text replaces, and the timed-out
// load's detail with and without its replay name and reason.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "sniper/sniper_preparation_failures.h"

namespace vorelix::sniper {
namespace {

// Pins the failure table against a second copy written out by hand, so a changed code, text, probe
// flag or row order shows up here. The ids count from 1 while both arrays count from 0, and the
// first test ties the two together through the lookup. The other tests take single rows or plain
// strings and check how the final detail text is put together from them.
struct ExpectedFailureRow {
    std::string_view code;
    std::string_view detail;
    bool playerProbe;
    bool botProbe;
};

TEST(SniperPreparationFailures, TheTwentyRowsInOrder) {
    constexpr std::string_view kReplay = "path-prepare-replay-failed";
    constexpr std::string_view kResume = "path-prepare-resume-failed";
    constexpr std::string_view kTimeout = "path-prepare-replay-timeout";
    constexpr std::string_view kBoundary = "path-prepare-player-boundary-failed";
    constexpr std::string_view kApply = "path-prepare-bot-apply-failed";
    constexpr std::string_view kFreeze = "path-prepare-freeze-failed";
    constexpr std::string_view kPath = "Sniper active path is unavailable.";
    constexpr std::string_view kStale = "Sniper training player is stale.";
    // Position is the id: the entry at index i is row F(i+1), so a new row in the middle shifts
    // the ones after it. An empty detail marks a row with no text of its own, and F18, the stale
    // player at the freeze, is the one row that asks for both probes.
    const ExpectedFailureRow expected[] = {
        {kReplay, kPath, true, false},
        {kReplay, "", false, false},
        {kResume, "", false, false},
        {kReplay, "Sniper replay load completed for a stale path.", false, false},
        {kReplay, "", false, false},
        {kResume, "", false, false},
        {kReplay, "Sniper replay async load failed.", false, false},
        {kTimeout, "Sniper replay async load timed out before path preparation could continue.",
         false, false},
        {kTimeout, "Sniper replay async load timed out for a stale path.", false, false},
        {kBoundary, kPath, true, false},
        {kBoundary, kStale, true, false},
        {"path-prepare-bot-schedule-failed", "", false, true},
        {kApply, kPath, false, true},
        {kApply, kStale, true, false},
        {kApply, "Sniper bot apply failed.", false, true},
        {"path-prepare-freeze-schedule-failed", "", false, true},
        {kFreeze, kPath, false, true},
        {kFreeze, kStale, true, true},
        {kFreeze, "Sniper managed bot is stale.", false, true},
        {kFreeze, "Sniper round ready failed.", false, true},
    };
    const auto rows = SniperPreparationFailures();
    // Stops the test on a size mismatch, because the loop runs over the real table and would index
    // past the end of the expected one.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("F" + std::to_string(i + 1));
        // Index 0 becomes id 1 and index 19 becomes id 20.
        const auto id = static_cast<SniperPreparationFailure>(i + 1);
        const SniperPreparationFailureRow& row = SniperPreparationFailureRowOf(id);
        // Compares addresses, so the lookup must return the table's own element and not an equal
        // row from elsewhere.
        EXPECT_EQ(&row, &rows[i]);
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(row.code, expected[i].code);
        EXPECT_EQ(row.detail, expected[i].detail);
        EXPECT_EQ(row.playerProbe, expected[i].playerProbe);
        EXPECT_EQ(row.botProbe, expected[i].botProbe);
    }
    // An id outside the table answers the first row rather than reading past it.
    EXPECT_EQ(&SniperPreparationFailureRowOf(static_cast<SniperPreparationFailure>(0)), &rows[0]);
    // One past the last id, 20, as 0 is one before the first.
    EXPECT_EQ(&SniperPreparationFailureRowOf(static_cast<SniperPreparationFailure>(21)), &rows[0]);
}

TEST(SniperPreparationFailures, AStagesOwnTextReplacesTheRowsDetail) {
    const SniperPreparationFailureRow& load =
        SniperPreparationFailureRowOf(SniperPreparationFailure::kReplayLoadFailed);
    EXPECT_EQ(SniperPreparationFailureDetail(load, "Sniper Replay de_inferno/x was not found."),
              "Sniper Replay de_inferno/x was not found.");
    EXPECT_EQ(SniperPreparationFailureDetail(load, ""), "Sniper replay async load failed.");
    // This row has no detail to fall back on, so an empty text from the stage leaves the result
    // empty.
    const SniperPreparationFailureRow& resume =
        SniperPreparationFailureRowOf(SniperPreparationFailure::kReplayResumeRefused);
    EXPECT_EQ(SniperPreparationFailureDetail(resume, ""), "");
}

TEST(SniperPreparationFailures, TheTimedOutDetailNamesTheReplayAndTheReasonWhenGiven) {
    // The same sentence as the detail of row F8.
    constexpr std::string_view kBase =
        "Sniper replay async load timed out before path preparation could continue.";
    struct Case {
        std::string_view replay;
        std::string_view reason;
        std::string tail;
    };
    // Each given part brings its own leading space and closing full stop, so either can be left
    // out without a stray gap; the replay comes before the reason.
    const Case cases[] = {
        {"", "", ""},
        {"ok1", "", " Replay=ok1."},
        {"", "manual-restart", " Reason=manual-restart."},
        {"ok1", "manual-restart", " Replay=ok1. Reason=manual-restart."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SniperReplayLoadTimeoutDetail(c.replay, c.reason), std::string(kBase) + c.tail);
    }
}

}  // namespace
}  // namespace vorelix::sniper
