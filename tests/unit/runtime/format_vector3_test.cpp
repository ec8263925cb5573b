/*
 * Checks the text form of three floats: two rounded decimals each, a space between, and a cut when
 * the result outgrows a fixed buffer.
 */
#include "runtime/format_vector3.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vorelix::runtime {
namespace {

TEST(FormatVector3Test, PrintsTwoDecimalsJoinedBySpaces) {
    const float largest = std::numeric_limits<float>::max();
    const struct {
        float x, y, z;
        std::string expected;
    } cases[] = {
        {1.0F, -2.5F, 0.004F, "1.00 -2.50 0.00"},
        {0.0F, 0.0049F, -0.0051F, "0.00 0.00 -0.01"},
        {1234.567F, 0.376F, -99.999F, "1234.57 0.38 -100.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatVector3(c.x, c.y, c.z), c.expected) << c.expected;
    }
    // Three of the largest floats need 131 characters: the buffer keeps the first 95.
    const std::string cut = FormatVector3(largest, largest, largest);
    EXPECT_EQ(cut.size(), 95U);
    // The first number and its space take 43 characters, so a prefix of 48 also shows the first
    // five digits of the second.
    EXPECT_EQ(cut.substr(0, 48), "340282346638528859811704183484516925440.00 34028");
}

}  // namespace
}  // namespace vorelix::runtime
