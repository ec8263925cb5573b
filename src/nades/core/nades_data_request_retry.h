#pragma once
// The back-off of the Nades lineup data requests: the two retry kinds, each with its streak
// limit, first delay, cap and jitter; the capped delay of a streak; and the jitter a remote retry
// adds, so that many servers that lost the desktop at once do not all ask again together.
//
// Pure functions over constant tables; any thread; nothing throws.

#include <cstdint>
#include <string_view>

namespace vorelix::nades {

// Local: a failure on this side (no map yet, another map loaded, no sender, queueing refused, an
// exception). Remote: a failure on the desktop side (no answer in time, a failure it marked
// retryable). Every value other than Remote's reads as Local.
enum class DataRequestRetryKind : std::uint8_t { Local = 0, Remote = 1 };

struct DataRequestRetryPolicy {
    // Retries a kind may schedule before its streak is reset.
    std::uint32_t streakLimit = 0;
    std::int64_t firstDelayMs = 0;
    std::int64_t capMs = 0;
    // The jitter is 0 to this many milliseconds; 0: none.
    std::int64_t maxJitterMs = 0;
};

// Local {6, 1000, 8000, 0}; Remote {3, 15000, 60000, 5000}.
const DataRequestRetryPolicy& DataRequestRetryPolicyOf(DataRequestRetryKind kind) noexcept;

// "local" or "remote".
std::string_view DataRequestRetryKindName(DataRequestRetryKind kind) noexcept;

// The delay of the retry that makes the streak `streak` (1 for the first), without jitter:
// min(first delay x 2^(streak - 1), cap). A streak of 0 counts as 1.
std::int64_t DataRequestRetryDelayMs(DataRequestRetryKind kind, std::uint32_t streak) noexcept;

// MurmurHash3's 64-bit finalizer (fmix64) with its published constants.
std::uint64_t MurmurFinalize64(std::uint64_t value) noexcept;

// The jitter of a remote retry: fmix64 of (streak << 32) ^ now ^ session id ^ address, modulo
// 5001, in milliseconds (0 to 5000). `address` is a value unique to the module instance.
std::int64_t DataRequestRemoteJitterMs(std::uint32_t streak, std::int64_t now_ns,
                                       std::uint64_t session_id, std::uintptr_t address) noexcept;

}  // namespace vorelix::nades
