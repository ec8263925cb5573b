/*
 * Turns training activity into usage records: time practised under one module, map and account
 * scope, split into calendar days. SetActive starts the clock through Resume, which opens a record
 * when none is open; Accumulate moves elapsed time into it, and ClosePeriod seals it and queues
 * it. Publish raises the revision of a changed open record and hands open and queued records to
 * the callback. The steady clock measures durations, while the wall-time cursor lastWallMs_
 * decides which day they belong to. Time has to be accumulated before running_ drops, because
 * Accumulate counts nothing afterwards.
 */
#include "training/session/training_usage_tracker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "os/random_source.h"

namespace vorelix::training {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Usage days begin at midnight UTC+8.
constexpr std::int64_t kUsageDayOffsetMs = 28'800'000;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::size_t kIdBytes = 16;

constexpr std::array<std::string_view, 4> kCountedModules = {"Nades", "PreAim", "SprayControl",
                                                             "SniperTraining"};

// ASCII letters, digits, "-" and "_" only, `min` to `max` characters.
bool IsUsagePlainText(std::string_view text, std::size_t min, std::size_t max) noexcept {
    if (text.size() < min || text.size() > max) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// The module name must match exactly, case included, and the minimum of 4 characters makes a bare
// "de_" fail: "de_dust2" counts, "cs_office" does not. Resume needs eligibility, so module and map
// reach a record only after this check.
bool IsCountedContext(std::string_view module, std::string_view map, bool counted) noexcept {
    return counted &&
           std::find(kCountedModules.begin(), kCountedModules.end(), module) !=
               kCountedModules.end() &&
           map.substr(0, 3) == "de_" && IsUsagePlainText(map, 4, 64);
}

// Rounds down where C++ division rounds towards zero, so a moment just before 1970 falls in the
// previous day: FloorDiv(-1, 86400000) is -1, not 0. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) noexcept {
    const std::int64_t quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

std::int64_t FloorMod(std::int64_t value, std::int64_t divisor) noexcept {
    const std::int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// Milliseconds from `cursor` to the next midnight UTC+8.
std::uint64_t MsLeftInUsageDay(std::int64_t cursor) noexcept {
    // The cursor is reduced to one day before the offset is added, so the sum cannot overflow.
    // Cursor 0 is 08:00 in UTC+8: 28800000 ms into the day, 57600000 left. At midnight itself the
    // result is a full day, never 0, which keeps the loop in Accumulate moving.
    const std::int64_t into_day =
        FloorMod(FloorMod(cursor, kMsPerDay) + kUsageDayOffsetMs, kMsPerDay);
    return static_cast<std::uint64_t>(kMsPerDay - into_day);
}

}  // namespace

std::string NewTrainingUsageId() {
    std::array<std::uint8_t, kIdBytes> bytes{};
    // The empty id is shorter than the 8 characters Resume asks for, so a failed source opens no
    // record.
    if (!os::FillRandomBytes(bytes)) {
        return {};
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string id = "usage-";
    id.reserve(id.size() + 2 * kIdBytes);
    for (const std::uint8_t byte : bytes) {
        id += kHex[byte >> 4];
        id += kHex[byte & 0x0F];
    }
    return id;
}

std::string UsageDateText(std::int64_t unix_ms) {
    // Whole days since 1970-01-01 in UTC+8, without overflow at the ends of the range.
    std::int64_t days = FloorDiv(unix_ms, kMsPerDay);
    // From 16:00 UTC on it is already the next day in UTC+8: 57600000 is day 0 with exactly that
    // remainder, so days becomes 1 and the text is 1970-01-02.
    if (FloorMod(unix_ms, kMsPerDay) >= kMsPerDay - kUsageDayOffsetMs) {
        ++days;
    }
    // The proleptic Gregorian civil date of a day count (eras of 400 years).
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = FloorDiv(shifted, 146'097);
    const std::int64_t day_of_era = shifted - era * 146'097;
    // Years here start on 1 March, which puts the leap day last. The leap days are taken out
    // before dividing by 365. For day 1 after 1970-01-01, era is 4, day_of_era 135081, year_of_era
    // 369 and day_of_year 307.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Month 0 is March, so 10 and 11 are January and February of the next civil year, hence the 1
    // added to the year below. Day_of_year 307 gives month_index 10, day 2, month 1 and year 369 +
    // 1600 + 1 = 1970.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    const auto year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", year, month, day);
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

TrainingUsageTracker::TrainingUsageTracker(TrainingUsageIdGenerator id_generator)
    : idGenerator_(id_generator ? std::move(id_generator)
                                : TrainingUsageIdGenerator(&NewTrainingUsageId)) {}

// Nothing is closed or published here, so a record that should still be reported has to be flushed
// first. The id generator stays.
void TrainingUsageTracker::Reset() noexcept {
    gameThread_.Check("TrainingUsageTracker");
    reportCallback_ = nullptr;
    module_.clear();
    map_.clear();
    accountScope_.clear();
    eligible_ = accountEnabled_ = engaged_ = playerPresent_ = running_ = reporting_ = false;
    droppedReports_ = 0;
    bridgeSeenConnected_ = false;
    flushConnectionMark_ = 0;
    nextFlushAt_ = 0;
    lastSteady_ = 0;
    lastWallMs_ = 0;
    currentRecord_.reset();
    pendingReports_.clear();
    // The release: the next Load's first use may come from another thread.
    gameThread_.Unbind();
}

void TrainingUsageTracker::SetReportCallback(TrainingUsageReportCallback callback) noexcept {
    gameThread_.Check("TrainingUsageTracker");
    reportCallback_ = std::move(callback);
}

void TrainingUsageTracker::OnContextChanged(std::string_view module, std::string_view map,
                                            bool counted, const WallClockStamp& now) {
    gameThread_.Check("TrainingUsageTracker");
    const bool eligible = IsCountedContext(module, map, counted);
    // A change of eligibility alone also ends the period, as "module_changed"; when module and map
    // both differ, the reason is "map_changed".
    if (module == module_ && map == map_ && eligible == eligible_) {
        Accumulate(now);
    } else {
        ClosePeriod(map == map_ ? "module_changed" : "map_changed", now);
    }
    engaged_ = false;
    playerPresent_ = false;
    running_ = false;
    try {
        module_.assign(module);
        map_.assign(map);
        eligible_ = eligible;
    } catch (const std::bad_alloc&) {
        eligible_ = false;
    }
}

void TrainingUsageTracker::SetActive(bool engaged, bool player_present, const WallClockStamp& now) {
    gameThread_.Check("TrainingUsageTracker");
    if (running_ && (!engaged || !player_present)) {
        Accumulate(now);
        running_ = false;
    }
    engaged_ = engaged;
    playerPresent_ = player_present;
    Resume(now);
}

void TrainingUsageTracker::Stop(const WallClockStamp& now) {
    gameThread_.Check("TrainingUsageTracker");
    // Read before SetActive clears it: a stop while already paused publishes nothing. The record
    // stays open, and a later SetActive goes on with it.
    const bool was_running = running_;
    SetActive(false, false, now);
    if (was_running) {
        Flush(now);
    }
}

void TrainingUsageTracker::CloseWithReason(std::string_view reason, const WallClockStamp& now) {
    gameThread_.Check("TrainingUsageTracker");
    // The record holds its own copies of module and map, so clearing them below leaves it whole.
    ClosePeriod(reason, now);
    eligible_ = engaged_ = playerPresent_ = running_ = false;
    module_.clear();
    map_.clear();
}

void TrainingUsageTracker::HandleAccountBoundary(bool enabled, const WallClockStamp& now,
                                                 std::string_view scope) {
    gameThread_.Check("TrainingUsageTracker");
    if (enabled && !IsUsagePlainText(scope, 8, 128)) {
        return;
    }
    // Repeating the current state must not split a period; while disabled, the scope given makes
    // no difference.
    if (enabled == accountEnabled_ && (!enabled || scope == accountScope_)) {
        return;
    }
    // The old period closes under its own scope before the new one is stored. Engagement and
    // presence are kept, so the Resume below can open the next record at the same `now` for a
    // player who is still training.
    if (accountEnabled_) {
        ClosePeriod("account_boundary", now);
    }
    try {
        accountEnabled_ = enabled;
        if (enabled) {
            accountScope_.assign(scope);
        } else {
            accountScope_.clear();
        }
        Resume(now);
    } catch (const std::bad_alloc&) {
        running_ = false;
        accountEnabled_ = false;
    }
}

void TrainingUsageTracker::Acknowledge(std::string_view id, std::int64_t revision) {
    gameThread_.Check("TrainingUsageTracker");
    // A revision ahead of the record is ignored, and the maximum keeps a late reply from lowering
    // the mark: after 4, a reply for 2 changes nothing.
    if (currentRecord_ && currentRecord_->id == id && currentRecord_->revision >= revision) {
        currentRecord_->acknowledgedRevision =
            std::max(currentRecord_->acknowledgedRevision, revision);
    }
    // The match must be exact: a record last sent open as revision 3 is queued as 4 when it ends,
    // and a late reply for 3 must not remove its final state.
    const auto found = std::find_if(
        pendingReports_.begin(), pendingReports_.end(),
        [&](const TrainingUsageRecord& r) { return r.id == id && r.revision == revision; });
    if (found != pendingReports_.end()) {
        pendingReports_.erase(found);
    }
}

void TrainingUsageTracker::Flush(const WallClockStamp& now) {
    gameThread_.Check("TrainingUsageTracker");
    Publish(now);
}

void TrainingUsageTracker::Resume(const WallClockStamp& now) {
    // While already running this returns without touching lastSteady_, so time not yet counted is
    // not skipped.
    if (!eligible_ || !accountEnabled_ || !engaged_ || !playerPresent_ || running_) {
        return;
    }
    const bool opening = !currentRecord_.has_value();
    if (opening) {
        // An id of the wrong form, a failed generator or a failed allocation opens nothing; the
        // next Resume tries again.
        try {
            std::string id = idGenerator_();
            if (!IsUsagePlainText(id, 8, 128)) {
                return;
            }
            TrainingUsageRecord record;
            record.id = std::move(id);
            record.accountScope = accountScope_;
            record.module = module_;
            record.map = map_;
            record.startedAtUnixMs = now.unixMs;
            record.days.push_back(TrainingUsageDay{UsageDateText(now.unixMs), 0});
            record.dirty = true;
            currentRecord_ = std::move(record);
        } catch (const std::bad_alloc&) {
            currentRecord_.reset();
            return;
        }
    }
    // Within a record the cursor does not move back when the wall clock does; for a new record it
    // starts from 0 and so takes `now`. Setting lastSteady_ to `now` leaves the pause uncounted.
    lastWallMs_ = std::max(lastWallMs_, now.unixMs);
    lastSteady_ = now.steadyNs;
    running_ = true;
    if (opening) {
        Publish(now);
    }
}

void TrainingUsageTracker::Accumulate(const WallClockStamp& now) {
    if (!running_ || !currentRecord_ || now.steadyNs <= lastSteady_) {
        return;
    }
    // Only whole milliseconds are taken, and lastSteady_ advances by just that much, so the rest
    // carries over: of 1500000 ns, 1 ms is counted and 500000 ns wait for the next call.
    std::uint64_t remaining =
        (static_cast<std::uint64_t>(now.steadyNs) - static_cast<std::uint64_t>(lastSteady_)) /
        kNsPerMs;
    TrainingUsageRecord& record = *currentRecord_;
    // Each day's part is counted whole before the next: a failed allocation leaves the rest for
    // the next count, since lastSteady_ has not passed it.
    try {
        while (remaining > 0) {
            // With 1000 ms left before midnight and 3000 ms to count, the first pass gives 1000 to
            // the ending day and the second gives 2000 to the next.
            const std::uint64_t part = std::min(remaining, MsLeftInUsageDay(lastWallMs_));
            std::string date = UsageDateText(lastWallMs_);
            const auto day =
                std::find_if(record.days.begin(), record.days.end(),
                             [&](const TrainingUsageDay& d) { return d.date == date; });
            if (day != record.days.end()) {
                day->durationMs += part;
            } else {
                record.days.push_back(TrainingUsageDay{std::move(date), part});
            }
            // The steps that can throw are over, so the total, the day entries and both cursors
            // move together and durationMs stays the sum of the days.
            record.durationMs += part;
            record.dirty = true;
            lastWallMs_ += static_cast<std::int64_t>(part);
            lastSteady_ += static_cast<std::int64_t>(part) * kNsPerMs;
            remaining -= part;
        }
    } catch (const std::bad_alloc&) {
    }
}

void TrainingUsageTracker::ClosePeriod(std::string_view reason, const WallClockStamp& now) {
    Accumulate(now);
    running_ = false;
    if (!currentRecord_) {
        return;
    }
    TrainingUsageRecord& record = *currentRecord_;
    record.ended = true;
    // Not earlier than the last counted millisecond, even if the wall clock was set back.
    record.endedAtUnixMs = std::max(now.unixMs, lastWallMs_);
    try {
        record.endReason.assign(IsUsagePlainText(reason, 1, 64) ? reason : "stopped");
    } catch (const std::bad_alloc&) {
        record.endReason = "stopped";  // fits the string's own buffer
    }
    ++record.revision;
    record.dirty = false;
    if (pendingReports_.size() >= kMaxPendingReports) {
        pendingReports_.pop_front();
        ++droppedReports_;
    }
    try {
        pendingReports_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // The queue could not grow: the record is lost as one the limit would have dropped.
        ++droppedReports_;
    }
    // The record was moved from above; it must be gone before Publish, which would otherwise hand
    // it over as an open one.
    currentRecord_.reset();
    lastWallMs_ = 0;
    Publish(now);
}

void TrainingUsageTracker::Publish(const WallClockStamp& now) {
    Accumulate(now);
    // The revision grows even while reporting is off, and several changes between two publications
    // share one step.
    if (currentRecord_ && currentRecord_->dirty) {
        ++currentRecord_->revision;
        currentRecord_->dirty = false;
    }
    if (!reporting_ || !reportCallback_) {
        return;
    }
    // A report that cannot be built for lack of memory counts as refused.
    const auto send = [this](const TrainingUsageRecord& record) {
        try {
            return reportCallback_(record);
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    std::size_t handed = 0;
    if (currentRecord_ && currentRecord_->acknowledgedRevision < currentRecord_->revision) {
        ++handed;
        if (!send(*currentRecord_)) {
            return;
        }
    }
    if (pendingReports_.empty()) {
        return;
    }
    ++handed;
    if (!send(pendingReports_.back())) {
        return;
    }
    // The last entry has just been sent, so the loop stops before it. With an unacknowledged open
    // record and 20 pending ones, the order is the open record, entry 19, then entries 0 to 5: 8
    // in all. Sent entries stay queued for Acknowledge to remove.
    for (std::size_t i = 0; i + 1 < pendingReports_.size() && handed < kMaxReportsPerPublication;
         ++i) {
        ++handed;
        if (!send(pendingReports_[i])) {
            return;
        }
    }
}

}  // namespace vorelix::training
