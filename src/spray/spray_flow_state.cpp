/*
 * Turns a flow state into its name by using the enum's numeric value as a table index.
 */
#include "spray/spray_flow_state.h"

#include <array>
#include <cstddef>

namespace vorelix::spray {
namespace {

// Order must follow the enumerators' values: 3 picks "Countdown".
constexpr std::array<std::string_view, 6> kSprayFlowStateNames = {
    "Idle", "Preparing", "Ready", "Countdown", "WaveActive", "RestartScheduled"};

}  // namespace

std::string_view SprayFlowStateName(SprayFlowState state) noexcept {
    const auto index = static_cast<std::size_t>(state);
    return index < kSprayFlowStateNames.size() ? kSprayFlowStateNames[index] : "Unknown";
}

}  // namespace vorelix::spray
