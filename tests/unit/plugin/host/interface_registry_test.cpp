/*
 * Looks up interfaces by name in a one-entry registry: a hit answers the factory's pointer and
 * code 0, a miss answers null and code 1.
 */
#include <gtest/gtest.h>

#include <array>

#include "plugin/host/interface_registry.h"

namespace vorelix::plugin {
namespace {

int g_object = 0;

TEST(InterfaceRegistry, AnswersRegisteredNamesOnly) {
    const std::array<InterfaceRegistration, 1> registry = {{
        {"ISmmPlugin", [] { return static_cast<void*>(&g_object); }},
    }};
    int code = -1;
    EXPECT_EQ(CreateRegisteredInterface(registry, "ISmmPlugin", &code), &g_object);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CreateRegisteredInterface(registry, "ISmmPlugin", nullptr), &g_object);

    // Starting from -1 shows that the lookup wrote the 1; a registered name with one more
    // character still misses.
    code = -1;
    EXPECT_EQ(CreateRegisteredInterface(registry, "ISmmPlugin2", &code), nullptr);
    EXPECT_EQ(code, 1);
    code = -1;
    EXPECT_EQ(CreateRegisteredInterface(registry, nullptr, &code), nullptr);
    EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace vorelix::plugin
