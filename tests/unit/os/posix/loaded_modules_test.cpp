#include "os/module_registry.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

int FunctionOfTheTestProgram() {
    return 7;
}

TEST(ModuleRegistryTest, FindsTheDynamicLinkersModules) {
    const auto program =
        FindModuleByAddress(reinterpret_cast<const void*>(&FunctionOfTheTestProgram));
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(program->path, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(program->name, program->path.filename().string());
    const auto anchor = reinterpret_cast<std::uintptr_t>(&FunctionOfTheTestProgram);
    EXPECT_TRUE(anchor >= program->base && anchor - program->base < program->size);
    const auto byName = FindModuleByName(program->name);
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->base, program->base);

    // The plug-in finds its own file this way.
    const auto library = FindModuleByAddress(reinterpret_cast<const void*>(&RegisterModule));
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->name, "libvorelix_os.so");
    EXPECT_TRUE(library->path.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(library->path));
    EXPECT_TRUE(FindModuleByName("libvorelix_os").has_value());
}

}  // namespace
}  // namespace vorelix::os
