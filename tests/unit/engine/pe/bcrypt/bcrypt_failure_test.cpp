// Beside a bcrypt.dll whose hashes cannot be created: the digest says so in its own words, not
// as a provider that failed to start.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pe/compatibility_hash.h"
#include "os/sha256.h"
#include "unit/engine/pe/test_pe_image.h"

namespace vorelix::engine {
namespace {

TEST(BcryptFailureTest, AHashThatCannotBeCreatedHasItsOwnSentence) {
    os::Sha256 hash;
    EXPECT_FALSE(hash.IsValid());
    EXPECT_EQ(hash.Setup(), os::Sha256Setup::kNoHash);

    const std::filesystem::path dir = testing::NewScratchFolder("vorelix_bcrypt_");
    const testing::PeFile pe = testing::BuildPe(
        {testing::PeSection{".text", testing::kText, std::vector<std::uint8_t>(0x100, 0xC3)}});
    testing::WriteFile(dir / "server.dll", pe.bytes);
    std::string error;
    EXPECT_FALSE(CompatibilityHash::ComputeModuleDigest(dir / "server.dll", error).has_value());
    EXPECT_EQ(error, "Windows BCrypt could not create a SHA-256 hash.");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorelix::engine
