// The modules of the dynamic linker are ELF objects: a look-up that lands in one refuses it as
// not being a PE image.

#include <gtest/gtest.h>

#include "engine/pe/module_image.h"

namespace vorelix::engine {
namespace {

int CodeOfTheTestProgram() {
    return 1;
}

TEST(SystemModuleTest, TheProgramsOwnElfImageIsNotAPeImage) {
    std::string error;
    EXPECT_FALSE(
        ModuleImage::FromAddress(reinterpret_cast<const void*>(&CodeOfTheTestProgram), error)
            .has_value());
    EXPECT_EQ(error, "The Server module has an invalid DOS header.");
}

}  // namespace
}  // namespace vorelix::engine
