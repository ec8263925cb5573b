// The usage tracker with hand-made stamps and a fake id generator; every report handed to the
// callback is recorded. Midnight UTC+8 of 2025-12-15 is the usual day boundary.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/random_source.h"
#include "training/session/training_usage_tracker.h"
#include "training/session/wall_clock.h"

namespace vorelix::training {
namespace {

// 2025-12-15 00:00:00 in UTC+8.
constexpr std::int64_t kUsageMidnight = 1'765'728'000'000;
// In milliseconds, the unit UsageAt takes; only the steady half of a stamp is in nanoseconds.
constexpr std::int64_t kUsageSecond = 1000;

// The steady clock runs in step with the wall clock, from an unrelated origin.
WallClockStamp UsageAt(std::int64_t unix_ms) {
    // The steady value at midnight is one hour: 3,600,000 ms times 1,000,000 gives 3.6e12 ns. That
    // offset keeps it positive for the stamps shortly before midnight; 30 seconds earlier it is
    // 3,570,000 ms.
    return WallClockStamp{(unix_ms - kUsageMidnight + 3'600'000) * 1'000'000, unix_ms};
}

// The part of a record that the publication tests compare. It is copied out inside the callback,
// so later changes to the tracker's record do not alter what was recorded.
struct UsageReport {
    std::string id;
    std::int64_t revision = 0;
    bool ended = false;

    friend bool operator==(const UsageReport&, const UsageReport&) = default;
    // GoogleTest finds this through argument-dependent lookup and uses it to print readable
    // reports when a comparison fails.
    friend void PrintTo(const UsageReport& report, std::ostream* out) {
        *out << report.id << " revision=" << report.revision << (report.ended ? " ended" : "");
    }
};

// Starts each test with reporting on and account-1 enabled, but with no context, so no record is
// open until Practise runs. The tracker's two callbacks capture this fixture and use its other
// members; tracker_ is declared last, so those members exist before it and are destroyed after it.
class TrainingUsageTrackerTest : public ::testing::Test {
  protected:
    TrainingUsageTrackerTest() {
        tracker_.SetReportCallback([this](const TrainingUsageRecord& record) {
            // Recorded before the answer is worked out, so a refused report is in the list too.
            // With refuseAfter_ at 2 the third call sees a size of 3 and returns false; with 0 the
            // very first is refused.
            reports_.push_back(UsageReport{record.id, record.revision, record.ended});
            return refuseAfter_ < 0 || static_cast<int>(reports_.size()) <= refuseAfter_;
        });
        tracker_.SetReporting(true);
        tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight), "account-1");
    }

    // The next fake id, or a failure (empty) while `failIds_` is set.
    std::string NextId() {
        // A failure does not advance idCount_, so the ids that do succeed stay consecutive and
        // tests can name them in advance.
        if (failIds_) {
            return {};
        }
        return "fake-id-" + std::to_string(++idCount_);
    }

    // An eligible context, engaged and present from `unix_ms`.
    void Practise(std::string_view module, std::string_view map, std::int64_t unix_ms,
                  bool counted = true) {
        // The context goes first because a context call leaves the tracker paused; the activity
        // call after it starts the counting. Both carry the same stamp, so no time falls between
        // them.
        tracker_.OnContextChanged(module, map, counted, UsageAt(unix_ms));
        tracker_.SetActive(true, true, UsageAt(unix_ms));
    }

    // Leaves reports_ empty, so the next check sees only newer reports. It also restarts the count
    // that refuseAfter_ is compared with.
    std::vector<UsageReport> TakeReports() { return std::exchange(reports_, {}); }

    bool failIds_ = false;
    int idCount_ = 0;
    // The callback refuses every report after this many (never while negative).
    int refuseAfter_ = -1;
    std::vector<UsageReport> reports_;
    TrainingUsageTracker tracker_{[this] { return NextId(); }};
};

TEST(UsageDateTextTest, DatesEachMillisecondByItsCalendarDayInUtcPlusEight) {
    // The UTC+8 day is found by adding 28,800,000 ms and dividing by 86,400,000. 57,599,999
    // becomes 86,399,999, still day 0, and one millisecond more is day 1. For -28,800,001 the sum
    // is -1, which has to round down to day -1; rounding towards zero would give 1970-01-01. The
    // leap years cover 2000, divisible by 400, and 2100, which is not.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01"},
        {57'599'999, "1970-01-01"},  // 23:59:59.999 UTC+8
        {57'600'000, "1970-01-02"},
        {-28'800'000, "1970-01-01"},
        {-28'800'001, "1969-12-31"},
        {kUsageMidnight - 1, "2025-12-14"},
        {kUsageMidnight, "2025-12-15"},
        {1'709'179'200'000, "2024-02-29"},
        {951'839'999'999, "2000-02-29"},
        {4'107'513'600'000, "2100-03-01"},  // 2100 has no 29 February
        {4'107'513'600'000 - 1, "2100-02-28"},
        {253'402'271'999'999, "9999-12-31"},
    };
    for (const auto& [unix_ms, date] : cases) {
        EXPECT_EQ(UsageDateText(unix_ms), date) << unix_ms;
    }
}

// Writes its bytes even when it reports failure, so an empty id can only come from the return
// value being honoured, not from a missing fill.
class FixedRandomSource final : public os::RandomSource {
  public:
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Steps by three from 0xA0, so sixteen bytes run from a0 to cd (0xA0 + 45). A byte
            // that is skipped, repeated or out of order changes the text.
            bytes[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
        }
        return !fail;
    }
    bool fail = false;
};

TEST(NewTrainingUsageIdTest, WritesSixteenRandomBytesAsLowerCaseHexOrNothingOnFailure) {
    FixedRandomSource source;
    // Replaces the process-wide source only while this object lives. The source is declared before
    // it and so outlasts the override.
    const os::ScopedRandomOverride random{source};
    EXPECT_EQ(NewTrainingUsageId(), "usage-a0a3a6a9acafb2b5b8bbbec1c4c7cacd");
    source.fail = true;
    EXPECT_EQ(NewTrainingUsageId(), "");

    // A tracker without its own generator uses it: a failing source opens no record.
    TrainingUsageTracker tracker;
    tracker.HandleAccountBoundary(true, UsageAt(kUsageMidnight), "account-1");
    tracker.OnContextChanged("Nades", "de_dust2", true, UsageAt(kUsageMidnight));
    tracker.SetActive(true, true, UsageAt(kUsageMidnight));
    EXPECT_FALSE(tracker.HasOpenRecord());
    source.fail = false;
    // The same activity given again is enough to retry; the context set while the source was
    // failing is still in place.
    tracker.SetActive(true, true, UsageAt(kUsageMidnight + 5));
    ASSERT_TRUE(tracker.HasOpenRecord());
    EXPECT_EQ(tracker.CurrentRecord()->id, "usage-a0a3a6a9acafb2b5b8bbbec1c4c7cacd");
}

TEST(WallClockTest, ReadsTheProcessClockAndClampsWallTimesBefore1970) {
    // The first value is the steady time in nanoseconds, the second the wall time in Unix
    // milliseconds. Only the wall value is changed below, and the steady one must come through as
    // it was while the wall value is raised to 0.
    os::ManualClock clock{42'000'000'123, 1'765'728'000'500};
    const os::ScopedClockOverride override{clock};
    EXPECT_EQ(WallClock::NowMs(), (WallClockStamp{42'000'000'123, 1'765'728'000'500}));
    clock.SetWallUnixMilliseconds(-5);
    EXPECT_EQ(WallClock::NowMs(), (WallClockStamp{42'000'000'123, 0}));
}

TEST_F(TrainingUsageTrackerTest, PracticeAcrossMidnightSplitsIntoTwoDays) {
    Practise("Nades", "de_dust2", kUsageMidnight - 30 * kUsageSecond);
    ASSERT_TRUE(tracker_.Running());
    // This one call counts the whole minute since 23:59:30 and divides it at midnight: 30,000 ms
    // go to each date, and the days add up to durationMs.
    tracker_.Flush(UsageAt(kUsageMidnight + 30 * kUsageSecond));
    const TrainingUsageRecord& record = *tracker_.CurrentRecord();
    EXPECT_EQ(record.id, "fake-id-1");
    EXPECT_EQ(record.accountScope, "account-1");
    EXPECT_EQ(record.module, "Nades");
    EXPECT_EQ(record.map, "de_dust2");
    EXPECT_EQ(record.startedAtUnixMs, kUsageMidnight - 30 * kUsageSecond);
    EXPECT_EQ(record.durationMs, 60'000U);
    EXPECT_EQ(record.days,
              (std::vector<TrainingUsageDay>{{"2025-12-14", 30'000}, {"2025-12-15", 30'000}}));
}

TEST_F(TrainingUsageTrackerTest, TimeBelowOneMillisecondIsCarriedToTheNextCount) {
    Practise("PreAim", "de_inferno", kUsageMidnight);
    WallClockStamp now = UsageAt(kUsageMidnight);
    // The steady total after each step is 1.5, 3.0 and 4.5 ms, giving 1, 3 and 4 whole
    // milliseconds. Dropping the remainder each time would give 1, 2 and 3.
    for (const std::uint64_t expected : {1U, 3U, 4U}) {
        // Only the steady time moves while the wall time stays at midnight, so the duration must
        // come from the steady clock. The wall clock supplies the date.
        now.steadyNs += 1'500'000;
        tracker_.Flush(now);
        EXPECT_EQ(tracker_.CurrentRecord()->durationMs, expected);
    }
    EXPECT_EQ(tracker_.CurrentRecord()->days, (std::vector<TrainingUsageDay>{{"2025-12-15", 4}}));
}

TEST_F(TrainingUsageTrackerTest, RevisionsGrowWithEachPublishedChangeAndOnceAtTheEnd) {
    Practise("Nades", "de_dust2", kUsageMidnight);
    // Opened and published at once.
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-1", 1, false}}));
    // Unchanged and not acknowledged: the same revision again.
    tracker_.Flush(UsageAt(kUsageMidnight));
    // Compare with the flush after the acknowledgement below: an accepted callback alone does not
    // settle a revision, so it is offered until Acknowledge names it.
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-1", 1, false}}));
    tracker_.Acknowledge("fake-id-1", 1);
    tracker_.Flush(UsageAt(kUsageMidnight));
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{}));
    // Five seconds have been counted since the last publication, so the record has changed and
    // goes out under a new number.
    tracker_.Flush(UsageAt(kUsageMidnight + 5 * kUsageSecond));
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-1", 2, false}}));
    // An acknowledgement beyond the record's revision counts only up to it.
    tracker_.Acknowledge("fake-id-1", 7);
    EXPECT_EQ(tracker_.CurrentRecord()->acknowledgedRevision, 1);
    tracker_.Acknowledge("fake-id-1", 2);
    // A late acknowledgement of an older revision must not take the mark back from 2.
    tracker_.Acknowledge("fake-id-1", 1);
    EXPECT_EQ(tracker_.CurrentRecord()->acknowledgedRevision, 2);

    // Closing counts the four seconds since the last flush, 5,000 + 4,000 = 9,000 ms. The added
    // time and the end share a single step from revision 2 to 3.
    tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 9 * kUsageSecond));
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-1", 3, true}}));
    // The ended record waits here until its own revision is acknowledged; having been handed to
    // the callback is not enough to remove it.
    ASSERT_EQ(tracker_.PendingReports().size(), 1U);
    const TrainingUsageRecord& ended = tracker_.PendingReports().front();
    EXPECT_EQ(ended.durationMs, 9'000U);
    EXPECT_EQ(ended.endedAtUnixMs, kUsageMidnight + 9 * kUsageSecond);
    EXPECT_EQ(ended.endReason, "app-requested");
    EXPECT_FALSE(ended.dirty);
    EXPECT_FALSE(tracker_.HasOpenRecord());
    // Closing drops eligibility along with the record, so the context has to be given again before
    // practice can be counted, which Practise does.
    EXPECT_FALSE(tracker_.Eligible());
}

TEST_F(TrainingUsageTrackerTest, OnlyPresentAndEngagedTimeCountsAndTheDayCursorJumpsOnResume) {
    // Counted stretches are 23:59:50 to 23:59:55, then 600 to 604 and 606 to 609 seconds after
    // midnight. That makes 5 seconds on the first date and 4 + 3 = 7 on the second, 12 in all.
    Practise("SprayControl", "de_mirage", kUsageMidnight - 10 * kUsageSecond);
    // On the spectator team from 23:59:55, back in the game ten minutes after midnight.
    tracker_.SetActive(true, false, UsageAt(kUsageMidnight - 5 * kUsageSecond));
    EXPECT_FALSE(tracker_.Running());
    // A flush during the pause adds nothing, although it falls after midnight and the record is
    // still open.
    tracker_.Flush(UsageAt(kUsageMidnight + 300 * kUsageSecond));
    // Counting restarts from this stamp. If it went on from the pause, the ten minutes away would
    // be added, and part of them to the wrong date.
    tracker_.SetActive(true, true, UsageAt(kUsageMidnight + 600 * kUsageSecond));
    // Not engaged for two seconds.
    tracker_.SetActive(false, true, UsageAt(kUsageMidnight + 604 * kUsageSecond));
    tracker_.SetActive(true, true, UsageAt(kUsageMidnight + 606 * kUsageSecond));
    tracker_.Flush(UsageAt(kUsageMidnight + 609 * kUsageSecond));
    const TrainingUsageRecord& record = *tracker_.CurrentRecord();
    EXPECT_EQ(record.id, "fake-id-1");
    EXPECT_EQ(record.durationMs, 12'000U);
    EXPECT_EQ(record.days,
              (std::vector<TrainingUsageDay>{{"2025-12-14", 5'000}, {"2025-12-15", 7'000}}));
}

TEST_F(TrainingUsageTrackerTest, StopPausesAndPublishesOnlyWhenTimeWasCounted) {
    Practise("Nades", "de_dust2", kUsageMidnight);
    TakeReports();
    // Stop counts up to its own stamp before pausing, so the two seconds are kept and published as
    // revision 2.
    tracker_.Stop(UsageAt(kUsageMidnight + 2 * kUsageSecond));
    EXPECT_FALSE(tracker_.Running());
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-1", 2, false}}));
    // The tracker is already paused, so the seven seconds in between are not counted and nothing
    // is handed over. Revision 2 is still unacknowledged here: unlike Flush, Stop does not offer
    // it again.
    tracker_.Stop(UsageAt(kUsageMidnight + 9 * kUsageSecond));
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{}));
    EXPECT_EQ(tracker_.CurrentRecord()->durationMs, 2'000U);
}

TEST_F(TrainingUsageTrackerTest, OnlyCountedStartsOfTheFourModulesOnDeMapsAreEligible) {
    struct Case {
        std::string module;
        std::string map;
        bool counted;
        bool eligible;
    };
    // A map name needs the lower-case prefix de_, at least one character after it, and at most 64
    // characters in all: 3 + 61 passes, 3 + 62 does not. Slashes, spaces and quotes are refused,
    // and module names are compared with their case.
    const std::vector<Case> cases = {
        {"SprayControl", "de_mirage", true, true},
        {"SprayControl", "mirage", true, false},  // the coordinator accepts it, usage does not
        {"Nades", "de_dust2", true, true},
        {"PreAim", "de_inferno", true, true},
        {"SniperTraining", "de_x", true, true},
        {"SniperTraining", "de_", true, false},
        {"Nades", "de_" + std::string(61, 'a'), true, true},
        {"Nades", "de_" + std::string(62, 'a'), true, false},
        {"Nades", "de_dust2", false, false},
        {"Nades", "DE_dust2", true, false},
        {"Nades", "maps/de_dust2", true, false},
        {"Nades", "de_dust 2", true, false},
        {"Nades", "de_dust2\"", true, false},
        {"DevBotPool", "de_dust2", true, false},
        {"nades", "de_dust2", true, false},
    };
    for (const Case& c : cases) {
        // Ends whatever the previous case opened, so an eligible context cannot carry over into
        // the next row. After an ineligible row there is no record to close.
        tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight));
        Practise(c.module, c.map, kUsageMidnight, c.counted);
        EXPECT_EQ(tracker_.Eligible(), c.eligible) << c.module << " " << c.map;
        // The account is enabled and the player active, so eligibility alone decides whether a
        // record opens.
        EXPECT_EQ(tracker_.HasOpenRecord(), c.eligible) << c.module << " " << c.map;
    }
}

TEST_F(TrainingUsageTrackerTest, AnotherContextEndsThePeriodAndTheSameOneKeepsItPaused) {
    struct Case {
        std::string module;
        std::string map;
        bool counted;
        std::string endReason;  // empty: the record goes on
    };
    // An uncounted start of the same module ends the period as module_changed, not as a reason of
    // its own. de_DUST2 counts as another map, because names are compared with their case.
    const std::vector<Case> cases = {
        {"Nades", "de_dust2", true, ""},
        {"Nades", "de_dust2", false, "module_changed"},
        {"PreAim", "de_dust2", true, "module_changed"},
        {"Nades", "de_mirage", true, "map_changed"},
        {"Nades", "de_DUST2", true, "map_changed"},
    };
    for (const Case& c : cases) {
        tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight));
        // Read after the close above, which may itself have added a record left open by the
        // previous case. Nothing is acknowledged here, so the list keeps growing and only the
        // difference matters.
        const std::size_t pending = tracker_.PendingReports().size();
        Practise("Nades", "de_dust2", kUsageMidnight);
        const std::string id = tracker_.CurrentRecord()->id;
        // The four seconds since Practise are counted before the contexts are compared, so both a
        // continued and an ended record hold 4,000 ms.
        tracker_.OnContextChanged(c.module, c.map, c.counted, UsageAt(kUsageMidnight + 4000));
        EXPECT_FALSE(tracker_.Running()) << c.module << " " << c.map;
        if (c.endReason.empty()) {
            ASSERT_TRUE(tracker_.HasOpenRecord());
            EXPECT_EQ(tracker_.CurrentRecord()->id, id);
            EXPECT_EQ(tracker_.CurrentRecord()->durationMs, 4000U);
            // Paused until the next activity.
            tracker_.Flush(UsageAt(kUsageMidnight + 9000));
            // The flush came five seconds after the context call and added none of them, since
            // only SetActive starts the counting again.
            EXPECT_EQ(tracker_.CurrentRecord()->durationMs, 4000U);
            continue;
        }
        ASSERT_EQ(tracker_.PendingReports().size(), pending + 1) << c.module << " " << c.map;
        EXPECT_EQ(tracker_.PendingReports().back().id, id);
        EXPECT_EQ(tracker_.PendingReports().back().endReason, c.endReason);
        EXPECT_EQ(tracker_.PendingReports().back().durationMs, 4000U);
    }
}

TEST_F(TrainingUsageTrackerTest, AnEndReasonOfTheWrongFormBecomesStopped) {
    // A reason is kept when it has 1 to 64 characters and no space or quote. 64 letters are stored
    // as they are and 65 are replaced, not cut short.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"map-change", "map-change"},
        {std::string(64, 'r'), std::string(64, 'r')},
        {"", "stopped"},
        {std::string(65, 'r'), "stopped"},
        {"app requested", "stopped"},
        {"end\"", "stopped"},
    };
    for (const auto& [reason, stored] : cases) {
        Practise("Nades", "de_dust2", kUsageMidnight);
        tracker_.CloseWithReason(reason, UsageAt(kUsageMidnight + 1));
        // Earlier rows stay pending, as they are never acknowledged; the newest ended record is at
        // the back.
        EXPECT_EQ(tracker_.PendingReports().back().endReason, stored) << reason;
    }
}

TEST_F(TrainingUsageTrackerTest, OnlyAnAcknowledgementOfTheExactRevisionRemovesAPendingReport) {
    Practise("Nades", "de_dust2", kUsageMidnight);
    tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 1000));
    ASSERT_EQ(tracker_.PendingReports().size(), 1U);
    const std::int64_t revision = tracker_.PendingReports().front().revision;
    // The record opened as revision 1 and ended as 2, so these are 1 and 3. An acknowledgement of
    // the opening report that arrives late must not remove the final one, which would lose the
    // duration and the end.
    for (const std::int64_t other : {revision - 1, revision + 1}) {
        tracker_.Acknowledge("fake-id-1", other);
        EXPECT_EQ(tracker_.PendingReports().size(), 1U) << other;
    }
    // The right revision under another id must not match either.
    tracker_.Acknowledge("fake-id-2", revision);
    EXPECT_EQ(tracker_.PendingReports().size(), 1U);
    tracker_.Acknowledge("fake-id-1", revision);
    EXPECT_TRUE(tracker_.PendingReports().empty());
}

TEST_F(TrainingUsageTrackerTest, The129thEndedRecordDropsTheOldest) {
    // Keeps the callback out of it: records still open and end while reporting is off, and they
    // simply collect in the pending list.
    tracker_.SetReporting(false);
    for (int i = 0; i < 129; ++i) {
        Practise("Nades", "de_dust2", kUsageMidnight);
        tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 1));
    }
    // 129 ended and one dropped leaves 128, ids 2 to 129. The list runs from the oldest at the
    // front to the newest at the back, and the loss is counted.
    EXPECT_EQ(tracker_.PendingReports().size(), TrainingUsageTracker::kMaxPendingReports);
    EXPECT_EQ(tracker_.PendingReports().front().id, "fake-id-2");
    EXPECT_EQ(tracker_.PendingReports().back().id, "fake-id-129");
    EXPECT_EQ(tracker_.DroppedReports(), 1U);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(TrainingUsageTrackerTest, APublicationHandsAtMostEightReportsTheNewestFirst) {
    tracker_.SetReporting(false);
    for (int i = 0; i < 10; ++i) {
        Practise("Nades", "de_dust2", kUsageMidnight);
        tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 1));
    }
    tracker_.SetReporting(true);
    // Draining the reports on each call keeps the checks below apart, so each list holds one
    // publication.
    const auto ids = [this] {
        std::vector<std::string> handed;
        for (const UsageReport& report : TakeReports()) {
            handed.push_back(report.id);
        }
        return handed;
    };
    // No record is open, so the newest ended one goes first and the rest follow from the oldest
    // up. 10 and then 1 to 7 fill the eight places, leaving 8 and 9 out.
    tracker_.Flush(UsageAt(kUsageMidnight + 2));
    EXPECT_EQ(ids(),
              (std::vector<std::string>{"fake-id-10", "fake-id-1", "fake-id-2", "fake-id-3",
                                        "fake-id-4", "fake-id-5", "fake-id-6", "fake-id-7"}));
    // The open record comes first and counts towards the eight.
    Practise("Nades", "de_dust2", kUsageMidnight + 3);
    // Nothing was acknowledged, so the same records come round again. The newly opened 11 takes
    // one place and 10 the next, leaving six for the oldest: 1 to 6.
    EXPECT_EQ(ids(),
              (std::vector<std::string>{"fake-id-11", "fake-id-10", "fake-id-1", "fake-id-2",
                                        "fake-id-3", "fake-id-4", "fake-id-5", "fake-id-6"}));
    // Nothing is handed while reporting is off or without a callback.
    tracker_.SetReporting(false);
    tracker_.Flush(UsageAt(kUsageMidnight + 4));
    tracker_.SetReporting(true);
    // An empty function takes the callback away. Reporting is on again at this point, so the
    // missing callback alone keeps the flush silent.
    tracker_.SetReportCallback({});
    tracker_.Flush(UsageAt(kUsageMidnight + 5));
    EXPECT_EQ(ids(), (std::vector<std::string>{}));
}

TEST_F(TrainingUsageTrackerTest, ARefusedReportEndsThePublicationAndTheSameReportsGoAgain) {
    tracker_.SetReporting(false);
    for (int i = 0; i < 4; ++i) {
        Practise("Nades", "de_dust2", kUsageMidnight);
        tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 1));
    }
    Practise("Nades", "de_dust2", kUsageMidnight);
    tracker_.SetReporting(true);
    // The order is the open record, the newest ended one, then the oldest. Revisions advanced
    // although reporting was off: 1 at opening, 2 at the end. The third entry is the refused one,
    // and records 2 and 3 are not tried after it.
    const std::vector<UsageReport> first_three = {
        {"fake-id-5", 1, false}, {"fake-id-4", 2, true}, {"fake-id-1", 2, true}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // TakeReports has emptied the list, so the limit of two counts afresh in each attempt. The
        // flush keeps the opening stamp, so no time is added and the open record stays at revision
        // 1.
        refuseAfter_ = 2;  // the third is refused
        tracker_.Flush(UsageAt(kUsageMidnight));
        EXPECT_EQ(TakeReports(), first_three) << attempt;
    }
    refuseAfter_ = 0;  // the open record is refused: no pending report follows
    tracker_.Flush(UsageAt(kUsageMidnight));
    EXPECT_EQ(TakeReports(), (std::vector<UsageReport>{{"fake-id-5", 1, false}}));
    refuseAfter_ = -1;
    tracker_.Flush(UsageAt(kUsageMidnight));
    // With no refusal the open record and all four ended ones go out, so the earlier refusals lost
    // nothing.
    EXPECT_EQ(TakeReports().size(), 5U);
}

TEST_F(TrainingUsageTrackerTest, TheAccountBoundaryEndsThePeriodAndNeedsAPlainScope) {
    Practise("Nades", "de_dust2", kUsageMidnight);
    // Disabling counts the time up to its stamp before it ends the record, hence the 3,000 ms.
    tracker_.HandleAccountBoundary(false, UsageAt(kUsageMidnight + 3000), "");
    EXPECT_FALSE(tracker_.AccountEnabled());
    EXPECT_EQ(tracker_.AccountScope(), "");
    EXPECT_FALSE(tracker_.HasOpenRecord());
    ASSERT_EQ(tracker_.PendingReports().size(), 1U);
    EXPECT_EQ(tracker_.PendingReports().back().endReason, "account_boundary");
    EXPECT_EQ(tracker_.PendingReports().back().durationMs, 3000U);

    for (const std::string& scope :
         std::vector<std::string>{"account", "account 12", std::string(129, 'a')}) {
        // A scope is refused for being too short at 7 characters, for holding a space, or for
        // being too long at 129. The tracker then stays disabled, even though the call asked for
        // it to be enabled.
        tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight + 4000), scope);
        EXPECT_FALSE(tracker_.AccountEnabled()) << scope;
        EXPECT_FALSE(tracker_.HasOpenRecord()) << scope;
    }
    // Enabling again resumes the context that is still engaged, under the new scope.
    tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight + 5000), "account2");
    // No SetActive was needed: context and activity outlived the disabled time. The shortest scope
    // accepted here has 8 characters, one more than "account".
    ASSERT_TRUE(tracker_.HasOpenRecord());
    EXPECT_EQ(tracker_.CurrentRecord()->accountScope, "account2");
    EXPECT_EQ(tracker_.CurrentRecord()->id, "fake-id-2");
    // The same scope again changes nothing; another one ends the period.
    tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight + 6000), "account2");
    EXPECT_EQ(tracker_.CurrentRecord()->id, "fake-id-2");
    // This single call both ends record 2 under the old scope and opens record 3 under the new
    // one, so no record spans two accounts.
    tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight + 7000), "account3");
    EXPECT_EQ(tracker_.PendingReports().back().id, "fake-id-2");
    EXPECT_EQ(tracker_.PendingReports().back().endReason, "account_boundary");
    EXPECT_EQ(tracker_.CurrentRecord()->id, "fake-id-3");
    EXPECT_EQ(tracker_.CurrentRecord()->accountScope, "account3");
}

TEST_F(TrainingUsageTrackerTest, AFailedOrMalformedIdOpensNothingAndTheNextActivityTriesAgain) {
    failIds_ = true;
    Practise("Nades", "de_dust2", kUsageMidnight);
    EXPECT_FALSE(tracker_.HasOpenRecord());
    EXPECT_FALSE(tracker_.Running());
    failIds_ = false;
    // The context is kept from the failed attempt, so activity alone opens the record. It starts
    // at this stamp, and the second that passed without a record is not credited.
    tracker_.SetActive(true, true, UsageAt(kUsageMidnight + 1000));
    ASSERT_TRUE(tracker_.HasOpenRecord());
    EXPECT_EQ(tracker_.CurrentRecord()->startedAtUnixMs, kUsageMidnight + 1000);

    // Ids are held to the same form as account scopes: 7 characters are too few, 129 too many, and
    // a space is refused.
    for (const std::string& bad :
         std::vector<std::string>{"usage-1", "usage 12345", std::string(129, 'a')}) {
        TrainingUsageTracker tracker{[&bad] { return bad; }};
        tracker.HandleAccountBoundary(true, UsageAt(kUsageMidnight), "account-1");
        tracker.OnContextChanged("Nades", "de_dust2", true, UsageAt(kUsageMidnight));
        tracker.SetActive(true, true, UsageAt(kUsageMidnight));
        EXPECT_FALSE(tracker.HasOpenRecord()) << bad;
    }
}

TEST_F(TrainingUsageTrackerTest, ResetForgetsEverythingButTheIdGenerator) {
    Practise("Nades", "de_dust2", kUsageMidnight);
    tracker_.CloseWithReason("app-requested", UsageAt(kUsageMidnight + 1));
    // With this, one ended and one open record exist at the reset, so both kinds are seen to be
    // forgotten.
    Practise("Nades", "de_dust2", kUsageMidnight + 2);
    // Returns a reference that the caller writes to; the reset has to bring it back to 0.
    tracker_.NextFlushAt() = 77;
    tracker_.Reset();
    EXPECT_FALSE(tracker_.HasOpenRecord());
    EXPECT_TRUE(tracker_.PendingReports().empty());
    EXPECT_FALSE(tracker_.Reporting());
    EXPECT_FALSE(tracker_.AccountEnabled());
    EXPECT_EQ(tracker_.NextFlushAt(), 0);
    // Removes the reports from before the reset, so the emptiness check below concerns later ones
    // only.
    TakeReports();
    tracker_.SetReporting(true);
    tracker_.HandleAccountBoundary(true, UsageAt(kUsageMidnight + 3), "account-1");
    // Reporting, account, context and activity are all set again, so an open record would be
    // published at once if the callback were still there.
    Practise("Nades", "de_dust2", kUsageMidnight + 3);
    // The callback was released.
    EXPECT_TRUE(reports_.empty());
    // Ids 1 and 2 were used before the reset. Getting 3 shows that the generator was kept and that
    // a record did open, so the empty list is not due to missing practice.
    EXPECT_EQ(tracker_.CurrentRecord()->id, "fake-id-3");
}

}  // namespace
}  // namespace vorelix::training
