#pragma once
// Internal to the link: whether a queued envelope wakes the worker at once. The product keeps
// the 50 ms cadence; only the benchmark's own build of the link sets
// VORELIX_BRIDGE_WAKE_ON_SEND=1, to measure what the cadence costs.

#ifndef VORELIX_BRIDGE_WAKE_ON_SEND
#define VORELIX_BRIDGE_WAKE_ON_SEND 0
#endif

namespace vorelix::bridge::detail {

inline constexpr bool kWakeOnSend = VORELIX_BRIDGE_WAKE_ON_SEND != 0;

}  // namespace vorelix::bridge::detail
