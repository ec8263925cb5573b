#pragma once
// TrainingUsageTracker: how long the player practised, per account scope, module, map and
// calendar day (days end at midnight UTC+8, whatever the machine's time zone). A usage period
// opens when practice begins and ends when its context changes or training stops; it becomes one
// record with a random id and a revision that grows with each published change. The open record
// and the ended records (at most 128 pending, the oldest dropped first) go to the report
// callback while reporting is on, again at each publication until the desktop application
// acknowledges them. Nothing depends on usage records: training runs the same without them.
//
// Time is counted only while the context is eligible (a counted start of Nades, PreAim,
// SprayControl or SniperTraining on a map written "de_..."), the account boundary is enabled,
// and the training player is engaged and present. Every text a record holds is plain (letters,
// digits, "-" and "_"): ids and scopes are checked, module and map by eligibility.
//
// Game thread only (checked in debug builds by every operation from the first use to Reset,
// which lets go so the next Load may come from another thread; the plain reads and the plug-in
// core's flush fields are left unchecked); no lock. Operations take the time as a WallClockStamp
// (WallClock::NowMs in the plug-in, chosen stamps in tests). A failed allocation never escapes: it
// ends in the state the operation's comment names; time that could not be counted is counted at the
// next operation; a report that cannot be built counts as refused; an ended record that cannot be
// queued counts as dropped. Only what the id generator or the report callback throws otherwise
// passes through.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/game_thread_checker.h"
#include "training/session/wall_clock.h"

namespace vorelix::training {

struct TrainingUsageDay {
    std::string date;  // "YYYY-MM-DD" of UTC+8 (UsageDateText)
    std::uint64_t durationMs = 0;

    friend bool operator==(const TrainingUsageDay&, const TrainingUsageDay&) = default;
};

struct TrainingUsageRecord {
    std::string id;  // "usage-" and 32 lower-case hexadecimal digits
    std::string accountScope;
    // 0 when created; +1 for each published change and once when the record ends.
    std::int64_t revision = 0;
    std::string module;
    std::string map;
    std::int64_t startedAtUnixMs = 0;
    std::uint64_t durationMs = 0;
    // In the order their days were first counted.
    std::vector<TrainingUsageDay> days;
    bool ended = false;
    std::int64_t endedAtUnixMs = 0;
    std::string endReason;
    // The highest revision acknowledged while the record was open.
    std::int64_t acknowledgedRevision = 0;
    // Changed since its revision last grew.
    bool dirty = false;

    friend bool operator==(const TrainingUsageRecord&, const TrainingUsageRecord&) = default;
};

// A new record id, or an empty text when the random generator fails.
using TrainingUsageIdGenerator = std::function<std::string()>;
// Hands one record to the desktop link; true when it was queued.
using TrainingUsageReportCallback = std::function<bool(const TrainingUsageRecord& record)>;

// "usage-" and the 16 bytes of os/'s random source in lower-case hexadecimal (38 characters);
// empty when the source fails.
std::string NewTrainingUsageId();
// The UTC+8 civil date of `unix_ms` as "%04d-%02u-%02u".
std::string UsageDateText(std::int64_t unix_ms);

class TrainingUsageTracker {
  public:
    static constexpr std::size_t kMaxPendingReports = 128;
    static constexpr std::size_t kMaxReportsPerPublication = 8;

    // `id_generator`: NewTrainingUsageId when empty.
    explicit TrainingUsageTracker(TrainingUsageIdGenerator id_generator = {});
    TrainingUsageTracker(const TrainingUsageTracker&) = delete;
    TrainingUsageTracker& operator=(const TrainingUsageTracker&) = delete;

    // Releases the report callback, empties the context, clears every flag and counter, and
    // discards the open record and every pending report.
    void Reset() noexcept;
    void SetReportCallback(TrainingUsageReportCallback callback) noexcept;

    // Before every module Start or Reconfigure: the same context (module, map and eligibility)
    // is counted up to `now`, another one ends the open period ("module_changed" on the same
    // map, "map_changed" on another); either way time waits for the next SetActive. If storing
    // the context fails, it is not eligible.
    void OnContextChanged(std::string_view module, std::string_view map, bool counted,
                          const WallClockStamp& now);
    // The training player's engagement and presence; time runs while both hold (and the
    // context is eligible and the account enabled).
    void SetActive(bool engaged, bool player_present, const WallClockStamp& now);
    // Pauses; publishes when time was being counted.
    void Stop(const WallClockStamp& now);
    // Ends the period with `reason` ("stopped" unless it is 1 to 64 plain characters) and
    // forgets the context; the account scope stays.
    void CloseWithReason(std::string_view reason, const WallClockStamp& now);
    // The desktop application's account: enabling needs a scope of 8 to 128 plain characters
    // (otherwise ignored); a change ends the open period with "account_boundary". If storing
    // the scope fails, the account is disabled.
    void HandleAccountBoundary(bool enabled, const WallClockStamp& now, std::string_view scope);
    // The open record's acknowledged revision grows to `revision` (not beyond its own); the
    // oldest pending report with this id and exactly this revision leaves the queue.
    void Acknowledge(std::string_view id, std::int64_t revision);
    // Counts time up to `now`, then hands the open record while it is not acknowledged and the
    // pending reports (the newest first, then from the oldest) to the callback while reporting
    // is on, at most 8 reports in all; a refusal ends the publication.
    void Flush(const WallClockStamp& now);

    // The plug-in core's flush timing and link state, kept here for it.
    void SetReporting(bool reporting) noexcept { reporting_ = reporting; }
    bool Reporting() const noexcept { return reporting_; }
    std::uint64_t& FlushConnectionMark() noexcept { return flushConnectionMark_; }
    std::int64_t& NextFlushAt() noexcept { return nextFlushAt_; }
    bool& BridgeSeenConnected() noexcept { return bridgeSeenConnected_; }

    bool Running() const noexcept { return running_; }
    bool HasOpenRecord() const noexcept { return currentRecord_.has_value(); }
    const std::optional<TrainingUsageRecord>& CurrentRecord() const noexcept {
        return currentRecord_;
    }
    const std::deque<TrainingUsageRecord>& PendingReports() const noexcept {
        return pendingReports_;
    }
    std::uint64_t DroppedReports() const noexcept { return droppedReports_; }
    bool Eligible() const noexcept { return eligible_; }
    bool AccountEnabled() const noexcept { return accountEnabled_; }
    const std::string& AccountScope() const noexcept { return accountScope_; }

  private:
    void Resume(const WallClockStamp& now);
    void Accumulate(const WallClockStamp& now);
    void ClosePeriod(std::string_view reason, const WallClockStamp& now);
    void Publish(const WallClockStamp& now);

    TrainingUsageIdGenerator idGenerator_;
    TrainingUsageReportCallback reportCallback_;
    std::string module_;
    std::string map_;
    std::string accountScope_;
    bool eligible_ = false;
    bool accountEnabled_ = false;
    bool engaged_ = false;
    bool playerPresent_ = false;
    bool running_ = false;
    bool reporting_ = false;
    std::uint64_t droppedReports_ = 0;
    bool bridgeSeenConnected_ = false;
    std::uint64_t flushConnectionMark_ = 0;
    std::int64_t nextFlushAt_ = 0;
    std::int64_t lastSteady_ = 0;
    std::int64_t lastWallMs_ = 0;
    std::optional<TrainingUsageRecord> currentRecord_;
    std::deque<TrainingUsageRecord> pendingReports_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
