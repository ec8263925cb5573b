#pragma once
// FormatVector3: a point or vector as the diagnostics print it, "%.2f %.2f %.2f" (each component
// widened to double) into a 96-byte buffer; a text too long for it is cut at 95 characters. Pure;
// any thread; fails only by std::bad_alloc.

#include <string>

namespace vorelix::runtime {

std::string FormatVector3(float x, float y, float z);

}  // namespace vorelix::runtime
