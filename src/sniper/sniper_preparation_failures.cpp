/*
 * Maps each way a path preparation can fail to a fixed row holding a code, a default detail text
 * and two flags. Rows are found by position, so the table's order must follow the enumeration's
 * numbering. A caller picks the row by id, then lets a more specific text override the row's
 * detail, and a replay load timeout can have its text extended with the replay's name and a
 * reason.
 */
#include "sniper/sniper_preparation_failures.h"

#include <array>

namespace vorelix::sniper {
namespace {

// Several rows share one code, so the code alone doesn't tell which failure occurred; the id does.
constexpr std::string_view kReplayFailedCode = "path-prepare-replay-failed";
constexpr std::string_view kResumeFailedCode = "path-prepare-resume-failed";
constexpr std::string_view kReplayTimeoutCode = "path-prepare-replay-timeout";
constexpr std::string_view kBoundaryFailedCode = "path-prepare-player-boundary-failed";
constexpr std::string_view kBotApplyFailedCode = "path-prepare-bot-apply-failed";
constexpr std::string_view kFreezeFailedCode = "path-prepare-freeze-failed";
constexpr std::string_view kPathUnavailableDetail = "Sniper active path is unavailable.";
constexpr std::string_view kPlayerStaleDetail = "Sniper training player is stale.";
// Shared by the table row and SniperReplayLoadTimeoutDetail, so the plain and the extended message
// start with the same words.
constexpr std::string_view kReplayLoadTimeoutDetail =
    "Sniper replay async load timed out before path preparation could continue.";

using Failure = SniperPreparationFailure;

// A new failure needs its row at the matching position and a larger array size. Rows with an empty
// detail rely on the caller to supply the text.
constexpr std::array<SniperPreparationFailureRow, 20> kPreparationFailureRows = {{
    {Failure::kReplayPathUnavailable, kReplayFailedCode, kPathUnavailableDetail, true, false},
    {Failure::kReplayRecordingUnavailable, kReplayFailedCode, {}, false, false},
    {Failure::kReplayResumeRefused, kResumeFailedCode, {}, false, false},
    {Failure::kReplayLoadStalePath, kReplayFailedCode,
     "Sniper replay load completed for a stale path.", false, false},
    {Failure::kReplayLoadNotStored, kReplayFailedCode, {}, false, false},
    {Failure::kReplayLoadResumeRefused, kResumeFailedCode, {}, false, false},
    {Failure::kReplayLoadFailed, kReplayFailedCode, "Sniper replay async load failed.", false,
     false},
    {Failure::kReplayLoadTimedOut, kReplayTimeoutCode, kReplayLoadTimeoutDetail, false, false},
    {Failure::kReplayLoadTimedOutStale, kReplayTimeoutCode,
     "Sniper replay async load timed out for a stale path.", false, false},
    {Failure::kBoundaryPathUnavailable, kBoundaryFailedCode, kPathUnavailableDetail, true, false},
    {Failure::kBoundaryPlayerStale, kBoundaryFailedCode, kPlayerStaleDetail, true, false},
    {Failure::kBoundaryBotStageRefused, "path-prepare-bot-schedule-failed", {}, false, true},
    {Failure::kBotApplyPathUnavailable, kBotApplyFailedCode, kPathUnavailableDetail, false, true},
    {Failure::kBotApplyPlayerStale, kBotApplyFailedCode, kPlayerStaleDetail, true, false},
    {Failure::kBotApplyFailed, kBotApplyFailedCode, "Sniper bot apply failed.", false, true},
    {Failure::kBotApplyFreezeRefused, "path-prepare-freeze-schedule-failed", {}, false, true},
    {Failure::kFreezePathUnavailable, kFreezeFailedCode, kPathUnavailableDetail, false, true},
    {Failure::kFreezePlayerStale, kFreezeFailedCode, kPlayerStaleDetail, true, true},
    {Failure::kFreezeBotStale, kFreezeFailedCode, "Sniper managed bot is stale.", false, true},
    {Failure::kFreezeRefused, kFreezeFailedCode, "Sniper round ready failed.", false, true},
}};

}  // namespace

std::span<const SniperPreparationFailureRow> SniperPreparationFailures() noexcept {
    return kPreparationFailureRows;
}

const SniperPreparationFailureRow& SniperPreparationFailureRowOf(
    SniperPreparationFailure id) noexcept {
    // The ids are the rows' positions counted from 1; anything else is the first row.
    const auto index = static_cast<std::size_t>(id);
    // Id 8 reads index 7, the kReplayLoadTimedOut row. The id stored in the row is not compared,
    // so a misplaced row would be returned unnoticed.
    if (index == 0 || index > kPreparationFailureRows.size()) {
        return kPreparationFailureRows.front();
    }
    return kPreparationFailureRows[index - 1];
}

std::string_view SniperPreparationFailureDetail(const SniperPreparationFailureRow& row,
                                                std::string_view given) noexcept {
    // Returns a view, not a copy, so `given` must outlive the result. If both texts are empty, so
    // is the answer.
    return given.empty() ? row.detail : given;
}

std::string SniperReplayLoadTimeoutDetail(std::string_view replay_name, std::string_view reason) {
    std::string detail(kReplayLoadTimeoutDetail);
    // Each part is added only when present: name r1 without a reason appends just " Replay=r1." to
    // the fixed sentence.
    if (!replay_name.empty()) {
        detail.append(" Replay=").append(replay_name).append(".");
    }
    if (!reason.empty()) {
        detail.append(" Reason=").append(reason).append(".");
    }
    return detail;
}

}  // namespace vorelix::sniper
