/*
 * Prints three floats with two decimals: 1, 2.5 and -3 give "1.00 2.50 -3.00".
 */
#include "runtime/format_vector3.h"

#include <cstdio>

namespace vorelix::runtime {

std::string FormatVector3(float x, float y, float z) {
    char buffer[96];
    const int length =
        std::snprintf(buffer, sizeof(buffer), "%.2f %.2f %.2f", static_cast<double>(x),
                      static_cast<double>(y), static_cast<double>(z));
    if (length < 0) {
        return {};
    }
    // Reads up to the terminator, since length exceeds 95 when the text was cut.
    return std::string(buffer);
}

}  // namespace vorelix::runtime
