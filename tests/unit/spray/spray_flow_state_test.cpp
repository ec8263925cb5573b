// The Spray flow state names, "Unknown" outside the six states.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "spray/spray_flow_state.h"

namespace vorelix::spray {
namespace {

// Casts raw bytes to the state enum and compares the names, so a value that matches no state, such
// as 6 just past the last one or 255, the largest a byte holds, must still give a name.
TEST(SprayFlowStateTest, NamesEachStateAndUnknownOutside) {
    const struct {
        std::uint8_t value;
        std::string_view name;
    } rows[] = {
        {0, "Idle"},      {1, "Preparing"},  {2, "Ready"},
        {3, "Countdown"}, {4, "WaveActive"}, {5, "RestartScheduled"},
        {6, "Unknown"},   {7, "Unknown"},    {255, "Unknown"},
    };
    // The value is printed through int, since a std::uint8_t would go to the stream as a
    // character.
    for (const auto& row : rows) {
        EXPECT_EQ(SprayFlowStateName(static_cast<SprayFlowState>(row.value)), row.name)
            << int{row.value};
    }
}

}  // namespace
}  // namespace vorelix::spray
