/*
 * Computes the back-off of two retry kinds from one constant table: the kind picks a row, the
 * delay doubles from the row's first value up to its cap, and the remote jitter is a hash reduced
 * to the row's limit. None of the functions counts retries or enforces streakLimit; the caller
 * passes the streak in.
 */
#include "nades/core/nades_data_request_retry.h"

#include <array>

namespace vorelix::nades {
namespace {

// Indexed by the kind's value: Local, Remote.
constexpr std::array<DataRequestRetryPolicy, 2> kDataRequestRetryPolicies = {{
    {.streakLimit = 6, .firstDelayMs = 1000, .capMs = 8000, .maxJitterMs = 0},
    {.streakLimit = 3, .firstDelayMs = 15000, .capMs = 60000, .maxJitterMs = 5000},
}};

// A value outside the two named kinds gives 0, which keeps the lookup inside the two-row table.
constexpr std::size_t RetryPolicyIndex(DataRequestRetryKind kind) noexcept {
    return kind == DataRequestRetryKind::Remote ? 1 : 0;
}

}  // namespace

const DataRequestRetryPolicy& DataRequestRetryPolicyOf(DataRequestRetryKind kind) noexcept {
    return kDataRequestRetryPolicies[RetryPolicyIndex(kind)];
}

std::string_view DataRequestRetryKindName(DataRequestRetryKind kind) noexcept {
    return RetryPolicyIndex(kind) == 1 ? "remote" : "local";
}

std::int64_t DataRequestRetryDelayMs(DataRequestRetryKind kind, std::uint32_t streak) noexcept {
    const DataRequestRetryPolicy& policy = DataRequestRetryPolicyOf(kind);
    std::int64_t delay = policy.firstDelayMs;
    // Doubling stops at the cap, so a large streak never overflows.
    for (std::uint32_t step = 1; step < streak && delay < policy.capMs; ++step) {
        // Testing against half the cap avoids doubling past it. Remote gives 15000, 30000 and
        // 60000 for streaks 1 to 3; Local reaches 8000 at streak 4 and stays there.
        delay = delay > policy.capMs / 2 ? policy.capMs : delay * 2;
    }
    return delay < policy.capMs ? delay : policy.capMs;
}

std::uint64_t MurmurFinalize64(std::uint64_t value) noexcept {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::int64_t DataRequestRemoteJitterMs(std::uint32_t streak, std::int64_t now_ns,
                                       std::uint64_t session_id, std::uintptr_t address) noexcept {
    // The streak is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t mixed = (static_cast<std::uint64_t>(streak) << 32) ^
                                static_cast<std::uint64_t>(now_ns) ^ session_id ^
                                static_cast<std::uint64_t>(address);
    // The extra 1 makes the maximum itself reachable and keeps the divisor above zero.
    const auto range = static_cast<std::uint64_t>(
                           DataRequestRetryPolicyOf(DataRequestRetryKind::Remote).maxJitterMs) +
                       1;
    return static_cast<std::int64_t>(MurmurFinalize64(mixed) % range);
}

}  // namespace vorelix::nades
