#include "sim/game/game_image_generator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/pe/compatibility_hash.h"
#include "image_scan.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::game {
namespace {

using testing::FindAll;
using testing::SectionNamed;

std::vector<GameImage> Generate(const GameImageOptions& options) {
    std::vector<GameImage> images;
    std::string error;
    EXPECT_TRUE(GameImageGenerator::GenerateAll(options, images, error)) << error;
    return images;
}

GameImage GenerateModule(std::string_view name, const GameImageOptions& options) {
    GameImage image;
    std::string error;
    EXPECT_TRUE(GameImageGenerator::Generate(*FindGameModule(name), options, image, error))
        << error;
    return image;
}

std::size_t CountInSection(const GameImage& image, std::string_view section,
                           std::string_view pattern) {
    const auto found = SectionNamed(image.file.data(), section);
    EXPECT_TRUE(found.has_value()) << section;
    return FindAll(image.file.data() + found->rawOffset, found->virtualSize, pattern).size();
}

std::vector<std::uint8_t> Normalized(const GameImage& image) {
    std::vector<std::uint8_t> normalized;
    std::string error;
    EXPECT_TRUE(vorelix::engine::CompatibilityHash::NormalizePeImage(image.file, normalized, error))
        << image.name << ": " << error;
    return normalized;
}

GameImageOptions Signed(std::uint8_t variant) {
    GameImageOptions options;
    options.certificate = true;
    options.certificatePayload.assign(37, variant);
    options.codeView = true;
    options.codeViewGuid.fill(variant);
    options.codeViewAge = variant;
    options.pdbPath = variant == 1 ? "build/one.pdb" : "build/two.pdb";
    options.timeDateStamp = 0x60000000u + variant;
    options.checksum = 0x1000u * variant;
    options.dosStubFill = variant;
    return options;
}

TEST(GameImageGeneratorTest, SameOptionsGiveSameBytes) {
    GameImageOptions salted;
    salted.buildSalt = 7;
    for (const GameImageOptions& options : {GameImageOptions{}, Signed(1), salted}) {
        const auto first = Generate(options);
        const auto second = Generate(options);
        ASSERT_EQ(first.size(), GameModules().size());
        ASSERT_EQ(second.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].file, second[i].file) << first[i].name;
        }
    }
}

// Each variant changes its one pattern and leaves every other audited pattern exactly once.
TEST(GameImageGeneratorTest, PatternVariantsDoWhatTheySay) {
    struct Case {
        const char* variant;
        std::string GameImageOptions::*field;
        std::size_t inText;
        std::size_t inRdata;
    };
    const Case cases[] = {
        {"missing", &GameImageOptions::missingPattern, 0, 0},
        {"duplicated", &GameImageOptions::duplicatedPattern, 2, 0},
        {"data only", &GameImageOptions::dataOnlyPattern, 0, 1},
    };
    for (const Case& c : cases) {
        for (const AuditedPattern& target : AuditedPatterns()) {
            GameImageOptions options;
            options.*c.field = target.id;
            const GameImage image = GenerateModule(target.module, options);
            EXPECT_EQ(CountInSection(image, ".text", target.pattern), c.inText)
                << c.variant << " " << target.id;
            EXPECT_EQ(CountInSection(image, ".rdata", target.pattern), c.inRdata)
                << c.variant << " " << target.id;
            for (const AuditedPattern& other : AuditedPatterns()) {
                if (other.module == target.module && other.id != target.id) {
                    EXPECT_EQ(CountInSection(image, ".text", other.pattern), 1u)
                        << c.variant << " " << target.id << " disturbed " << other.id;
                }
            }
        }
    }
}

TEST(GameImageGeneratorTest, RefusesAVariantNamingNoPattern) {
    GameImageOptions options;
    options.duplicatedPattern = "server.NoSuchFunction";
    GameImage image;
    std::string error;
    EXPECT_FALSE(
        GameImageGenerator::Generate(*FindGameModule("server.dll"), options, image, error));
    EXPECT_EQ(error, "No audited pattern is named server.NoSuchFunction.");
    EXPECT_TRUE(image.file.empty());
}

// What the build audit does not count may vary freely; the build salt always counts.
TEST(GameImageGeneratorTest, DigestInputChangesOnlyWithTheCode) {
    GameImageOptions salted = Signed(1);
    salted.buildSalt = 1;
    const auto one = Generate(Signed(1));
    const auto two = Generate(Signed(2));
    const auto plain = Generate({});
    const auto salt = Generate(salted);
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_NE(one[i].file, two[i].file) << one[i].name;
        EXPECT_EQ(Normalized(one[i]), Normalized(two[i])) << one[i].name;
        EXPECT_NE(Normalized(one[i]), Normalized(salt[i])) << one[i].name;
        // The unsigned image without a debug record is also a well-formed input.
        EXPECT_FALSE(Normalized(plain[i]).empty()) << one[i].name;
    }
}

// The header the build derived must describe the images the generator makes now.
TEST(GameAuditHeaderTest, DescribesTheGeneratedImages) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vorelix_game_audit_test_" + std::to_string(getpid()));
    std::string error;
    ASSERT_TRUE(GameImageGenerator::WriteGameFolder(folder, {}, error)) << error;
    const auto images = Generate({});
    const std::pair<std::string_view, std::string_view> digests[] = {
        {"server.dll", game_audit::kServerDigest},
        {"engine2.dll", game_audit::kEngine2Digest},
        {"tier0.dll", game_audit::kTier0Digest},
        {"schemasystem.dll", game_audit::kSchemasystemDigest},
    };
    for (const auto& [name, expected] : digests) {
        const GameModule& module = *FindGameModule(name);
        const auto digest = vorelix::engine::CompatibilityHash::ComputeModuleDigest(
            folder / module.relativePath, error);
        ASSERT_TRUE(digest.has_value()) << error;
        EXPECT_EQ(*digest, expected) << name;
    }
    for (const auto& site : game_audit::kSlotSites) {
        for (const GameImage& image : images) {
            if (image.name == site.module) {
                EXPECT_EQ(image.SlotRva(std::string(site.className), site.slot), site.rva)
                    << site.id;
            }
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorelix::sim::game
