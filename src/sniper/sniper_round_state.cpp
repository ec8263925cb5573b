/*
 * Turns a round state into its text by table lookup, with "unknown" for a value past the table's
 * end.
 */
#include "sniper/sniper_round_state.h"

#include <array>

namespace vorelix::sniper {
namespace {

// Indexed by the enumerator's value, so the order must follow SniperRoundState: 6 gives
// "restart_scheduled".
constexpr std::array<std::string_view, 8> kRoundStateNames = {
    "idle",   "preparing",         "frozen",   "ready", "countdown",
    "active", "restart_scheduled", "completed"};

}  // namespace

std::string_view SniperRoundStateName(SniperRoundState state) noexcept {
    const auto index = static_cast<std::size_t>(state);
    return index < kRoundStateNames.size() ? kRoundStateNames[index] : "unknown";
}

}  // namespace vorelix::sniper
