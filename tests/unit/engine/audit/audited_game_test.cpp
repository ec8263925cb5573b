// The build audit against the generated game images: the descriptor table's patterns, virtual
// slots and digests hold for the images as the build generates them, and fail as they must for
// the generator's failure variants.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/hooks/native_runtime.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_image.h"
#include "engine/pe/try_read_pointer.h"
#include "sdk/native_runtime.h"
#include "unit/engine/audit/generated_game.h"
#include "vorelix/game_audit.h"

namespace vorelix::engine {
namespace {

namespace fs = std::filesystem;
using testing::GeneratedGame;

const fs::path kRuntimeFolder = fs::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

EngineInterfaces InterfacesOf(const GeneratedGame& game) {
    EngineInterfaces interfaces;
    interfaces.Set(EngineInterfaceId::kServerGameDll, game.Global("server.dll", "g_Source2Server"));
    interfaces.Set(EngineInterfaceId::kEngineServer, game.Global("engine2.dll", "g_EngineServer"));
    return interfaces;
}

ModuleImage ImageNamed(std::string_view module) {
    std::string error;
    auto image = ModuleImage::FromName(std::string(module), error);
    if (!image) {
        throw std::runtime_error(error);
    }
    return *image;
}

std::uint64_t AuditedPatternRva(std::string_view id) {
    for (const game_audit::PatternSite& site : game_audit::kPatternSites) {
        if (site.id == id) {
            return site.rva;
        }
    }
    return 0;
}

// "server.dll" -> "server", as the native runtime names modules.
std::string RuntimeModuleName(std::string_view module) {
    return std::string(module.substr(0, module.find('.')));
}

class AuditedGameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        game_ = std::make_unique<GeneratedGame>();
        runtime_ = std::make_unique<NativeRuntime>();
        std::string error;
        ASSERT_TRUE(runtime_->LoadFrom(kRuntimeFolder, InterfacesOf(*game_), error)) << error;
    }
    static void TearDownTestSuite() {
        runtime_.reset();
        game_.reset();
    }

    static inline std::unique_ptr<GeneratedGame> game_;
    static inline std::unique_ptr<NativeRuntime> runtime_;
};

TEST_F(AuditedGameTest, EveryPatternRowResolvesOnceAtItsAuditedPlace) {
    std::size_t patternRows = 0;
    for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
        if (row.form != DescriptorForm::kPattern) {
            continue;
        }
        SCOPED_TRACE(std::string(row.id));
        ++patternRows;
        const ModuleImage image = ImageNamed(row.module);
        std::uintptr_t address = 1;
        std::uint64_t count = 9;
        std::string error = "stale";
        ASSERT_EQ(CompatibilityDescriptor::ResolvePattern(image, row, address, count, error),
                  PatternResolveResult::Resolved);
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(error.empty());
        const std::uint64_t audited = AuditedPatternRva(row.id);
        ASSERT_NE(audited, 0u);
        EXPECT_EQ(address, image.base + audited);
    }
    EXPECT_EQ(patternRows, game_audit::kPatternSites.size());
}

// The RIP form as its consumer follows it: the load's target is the manager global, which
// points at the live manager object whose table lies in the image.
TEST_F(AuditedGameTest, GameEventManagerLoadLeadsToTheManagerObject) {
    const ModuleImage image = ImageNamed("server.dll");
    const CompatibilityDescriptor* row = nullptr;
    for (const CompatibilityDescriptor& candidate : kCompatibilityDescriptors) {
        if (candidate.id == "core.game_event_manager.global") {
            row = &candidate;
        }
    }
    ASSERT_NE(row, nullptr);
    std::uintptr_t address = 0;
    std::uint64_t count = 0;
    std::string error;
    ASSERT_EQ(CompatibilityDescriptor::ResolvePattern(image, *row, address, count, error),
              PatternResolveResult::Resolved)
        << error;
    const auto target = ModuleImage::ResolveRipRelative(image, address - image.base);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, game_audit::kGameEventManagerPointerRva);
    std::uintptr_t manager = 0;
    ASSERT_TRUE(TryReadPointer(image.base + *target, manager));
    EXPECT_EQ(manager, image.base + game_audit::kGameEventManagerRva);
    std::uintptr_t table = 0;
    ASSERT_TRUE(TryReadPointer(manager, table));
    std::uintptr_t first = 0;
    ASSERT_TRUE(TryReadPointer(table, first));
    EXPECT_TRUE(ModuleImage::ContainsExecutable(image, first));
}

// Tables found by class name through the runtime, as consumers find them; the neighbouring slot
// (a trap stub) must not pass for the audited function.
TEST_F(AuditedGameTest, EveryVirtualTableRowMatchesItsAuditedRva) {
    std::size_t slotRows = 0;
    for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
        if (row.form != DescriptorForm::kVirtualTable) {
            continue;
        }
        SCOPED_TRACE(std::string(row.id));
        ++slotRows;
        const ModuleImage image = ImageNamed(row.module);
        void** table = nullptr;
        ASSERT_EQ(sdk::CallVirtual<std::int32_t>(
                      runtime_->Runtime(), sdk::native_runtime_slot::kFindVtable,
                      RuntimeModuleName(row.module).c_str(), std::string(row.className).c_str(),
                      reinterpret_cast<void**>(&table)),
                  0);
        const auto function = reinterpret_cast<std::uintptr_t>(table[row.slot]);
        bool mismatch = true;
        runtime::Status reason;
        EXPECT_TRUE(
            CompatibilityHash::VerifyModuleDigest(table[row.slot], row.digest, mismatch, reason))
            << reason.Describe();
        EXPECT_FALSE(mismatch);
        EXPECT_TRUE(ModuleImage::MatchesAuditedRva(image, row, function));
        const auto neighbour = reinterpret_cast<std::uintptr_t>(table[row.slot - 1]);
        EXPECT_FALSE(ModuleImage::MatchesAuditedRva(image, row, neighbour));
    }
    EXPECT_EQ(slotRows, game_audit::kSlotSites.size());
}

TEST_F(AuditedGameTest, HeaderDigestsAndSizesAreThoseOfTheWrittenFiles) {
    const struct {
        const char* module;
        std::string_view digest;
        std::uint64_t sizeOfImage;
    } cases[] = {
        {"server.dll", game_audit::kServerDigest, game_audit::kServerSizeOfImage},
        {"engine2.dll", game_audit::kEngine2Digest, game_audit::kEngine2SizeOfImage},
        {"tier0.dll", game_audit::kTier0Digest, game_audit::kTier0SizeOfImage},
        {"schemasystem.dll", game_audit::kSchemasystemDigest, game_audit::kSchemasystemSizeOfImage},
        {"steam_api64.dll", game_audit::kSteamApi64Digest, game_audit::kSteamApi64SizeOfImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        std::string error;
        const auto digest = CompatibilityHash::ComputeModuleDigest(game_->File(c.module), error);
        ASSERT_TRUE(digest.has_value()) << error;
        EXPECT_EQ(*digest, c.digest);
        EXPECT_EQ(ImageNamed(c.module).size, c.sizeOfImage);
    }
}

// Each variant is its own set of images, mapped only while no other set is.
TEST(AuditedGameVariantTest, BrokenPatternsReportTheirCountMismatch) {
    enum class Variant { kMissing, kDuplicated, kDataOnly };
    const struct {
        Variant variant;
        std::string_view id;
        std::uint64_t got;
    } cases[] = {
        {Variant::kMissing, "server.CCSPlayerController.SwitchTeam", 0},
        {Variant::kDuplicated, "server.UTIL.CreateEntityByName", 2},
        {Variant::kDuplicated, "engine2.INetworkMessageProcessingPreFilter.FilterMessage", 2},
        // Present, but only in data: the scan never looks there.
        {Variant::kDataOnly, "server.CBaseEntity.DispatchSpawn", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        sim::game::GameImageOptions options;
        (c.variant == Variant::kMissing      ? options.missingPattern
         : c.variant == Variant::kDuplicated ? options.duplicatedPattern
                                             : options.dataOnlyPattern) = std::string(c.id);
        const GeneratedGame game(options);
        const CompatibilityDescriptor* row = nullptr;
        for (const CompatibilityDescriptor& candidate : kCompatibilityDescriptors) {
            if (candidate.id == c.id) {
                row = &candidate;
            }
        }
        ASSERT_NE(row, nullptr);
        const ModuleImage image = ImageNamed(row->module);
        std::uintptr_t address = 1;
        std::uint64_t count = 9;
        std::string error;
        EXPECT_EQ(CompatibilityDescriptor::ResolvePattern(image, *row, address, count, error),
                  PatternResolveResult::CountMismatch);
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(count, c.got);
        EXPECT_EQ(error, "Compatibility pattern match count mismatch for " + std::string(c.id) +
                             ": expected 1, got " + std::to_string(c.got) + ".");
        if (c.variant == Variant::kDataOnly) {
            ModuleImage everything = image;
            for (ModuleSection& section : everything.sections) {
                section.characteristics |= kSectionExecute;
            }
            EXPECT_EQ(
                ModuleImage::FindPattern(everything, *BytePattern::Parse(row->pattern), 2).size(),
                1u);
        }
    }
}

// A salted build: same code, other digests. Fixed addresses are refused, patterns still bind.
TEST(AuditedGameVariantTest, SaltedImagesFailTheDigestButKeepTheirPatterns) {
    sim::game::GameImageOptions options;
    options.buildSalt = 1;
    const GeneratedGame game(options);
    for (const auto& [module, audited] : {std::pair{"server.dll", game_audit::kServerDigest},
                                          std::pair{"engine2.dll", game_audit::kEngine2Digest}}) {
        SCOPED_TRACE(module);
        std::string error;
        const auto digest = CompatibilityHash::ComputeModuleDigest(game.File(module), error);
        ASSERT_TRUE(digest.has_value()) << error;
        EXPECT_NE(*digest, audited);
        bool mismatch = false;
        runtime::Status reason;
        EXPECT_FALSE(CompatibilityHash::VerifyModuleDigest(
            reinterpret_cast<void*>(game.Image(module).Base()), audited, mismatch, reason));
        EXPECT_TRUE(mismatch);
        EXPECT_EQ(reason.Message(), "The module's digest differs from the audited one.");
    }
    for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
        if (row.form == DescriptorForm::kPattern) {
            std::uintptr_t address = 0;
            std::uint64_t count = 0;
            std::string error;
            EXPECT_EQ(CompatibilityDescriptor::ResolvePattern(ImageNamed(row.module), row, address,
                                                              count, error),
                      PatternResolveResult::Resolved)
                << error;
        }
    }
}

}  // namespace
}  // namespace vorelix::engine
