#pragma once
// Numbers as the plug-in shows and compares them. Pure functions; any thread.

#include <string>

namespace vorelix::runtime {

// `yaw` in degrees brought into (-180, 180] by whole turns: 540 gives 180, -180 gives 180 and
// 181 gives -179. Exact for every finite float (the remainder, not a loop of subtractions, so a
// huge angle ends too); a non-finite angle is returned as it is.
float NormalizeYaw(float yaw) noexcept;

// `value` printed with "%.2f" into a 48-byte buffer; an empty text when the printed form is not 1
// to 47 characters long. Fails only by std::bad_alloc.
std::string FormatFloat2(float value);

}  // namespace vorelix::runtime
