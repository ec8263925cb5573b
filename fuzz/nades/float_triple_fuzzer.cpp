// Any bytes as the three numbers of a pose. A refusal is all there is to check; an accepted
// triple holds three finite floats, and printed again with six significant digits, separated by
// one space, it reads back as three floats each within six significant digits of its own (half a
// unit of the sixth digit, plus the float step the reading back may add).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "nades/tools/nades_math.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool WithinSixDigits(float read, float written) {
    const float magnitude = std::fabs(written);
    const double step = static_cast<double>(
        std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude);
    const double difference = std::fabs(static_cast<double>(read) - static_cast<double>(written));
    return difference <= 5e-6 * static_cast<double>(magnitude) + step &&
           std::signbit(read) == std::signbit(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    if (!vorelix::nades::ParseFloatTriple(text, x, y, z)) {
        return 0;
    }
    Check(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));

    using vorelix::nades::FloatToString;
    const std::string printed = FloatToString(x) + " " + FloatToString(y) + " " + FloatToString(z);
    float read_x = 0.0F;
    float read_y = 0.0F;
    float read_z = 0.0F;
    Check(vorelix::nades::ParseFloatTriple(printed, read_x, read_y, read_z));
    Check(WithinSixDigits(read_x, x));
    Check(WithinSixDigits(read_y, y));
    Check(WithinSixDigits(read_z, z));
    return 0;
}
