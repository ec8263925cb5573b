#include "os/library.h"

#include <string>

#include <gtest/gtest.h>

#include "os/module_registry.h"

namespace vorelix::os {
namespace {

TEST(LibraryTest, LoadsResolvesAndReportsTheLinkersErrors) {
    std::string error;
    std::optional<Library> math = Library::Open("libm.so.6", error);
    ASSERT_TRUE(math.has_value()) << error;
    EXPECT_TRUE(error.empty());
    auto* cosine = reinterpret_cast<double (*)(double)>(math->Resolve("cos", error));
    ASSERT_NE(cosine, nullptr) << error;
    EXPECT_EQ(cosine(0.0), 1.0);

    EXPECT_EQ(math->Resolve("no_such_symbol_here", error), nullptr);
    EXPECT_NE(error.find("no_such_symbol_here"), std::string::npos) << error;

    Library moved = std::move(*math);
    EXPECT_FALSE(math->IsOpen());
    EXPECT_EQ(math->Resolve("cos", error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(moved.Resolve("cos", error), nullptr);
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());

    EXPECT_FALSE(Library::Open("/nonexistent/libnothing.so", error).has_value());
    EXPECT_NE(error.find("/nonexistent/libnothing.so"), std::string::npos) << error;
    EXPECT_FALSE(Library::Open("", error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(LibraryTest, ReopeningALoadedLibraryByItsPathGivesTheSameCode) {
    const auto self = FindModuleByAddress(reinterpret_cast<const void*>(&RegisterModule));
    ASSERT_TRUE(self.has_value());
    std::string error;
    std::optional<Library> os = Library::Open(self->path, error);
    ASSERT_TRUE(os.has_value()) << error;
    EXPECT_EQ(os->Resolve("_ZN7vorelix2os16UnregisterModuleEm", error),
              reinterpret_cast<void*>(&UnregisterModule))
        << error;
}

}  // namespace
}  // namespace vorelix::os
