// The resource manifest end to end: Load declares the training bots' models and the Nades
// module's and the billboard's resources, every map start's manifest build adds them after the
// game's own entry, a build without a manifest is skipped,
// an engine2.dll the plug-in was not audited for leaves the game's build unhooked, and Unload
// takes the hook away (a second Load puts it back).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/host/status_block_reader.h"

namespace vorelix::sim::testing {
namespace {

using ManifestPaths = std::vector<std::string>;

const std::string kManifestGameEntry(server::SimResourceManifest::kGameResource);

// A build's manifest: the game's own entry, then everything Load declared.
ManifestPaths ManifestWithLoadResources() {
    ManifestPaths paths = {kManifestGameEntry};
    const ManifestPaths declared = LoadResources();
    paths.insert(paths.end(), declared.begin(), declared.end());
    return paths;
}
constexpr std::string_view kManifestReadyPrefix =
    "[VORELIX] ResourceManifest capability ready class=CGameRulesGameSystem "
    "method=BuildGameSessionManifest vtable=0x";

class ResourceManifestTest : public InstalledPluginTest {};

TEST_F(ResourceManifestTest, LoadDeclaresTheBotModelsAndEveryMapStartAddsThem) {
    LoadOrFail();
    const std::vector<std::string> expected = ManifestLoadLines(engine_);
    EXPECT_EQ(LinesStartingWith(kManifestReadyPrefix), std::vector<std::string>{expected[0]});
    EXPECT_TRUE(expected[0].ends_with(" hash=verified.")) << expected[0];
    EXPECT_EQ(LinesStartingWith("[VORELIX] resource-manifest registered "),
              ResourceRegisteredLines(true));
    const CapabilityView record = Capability("core.resource_manifest");
    EXPECT_EQ(record.state, kCapabilityAvailable);
    EXPECT_EQ(record.errorCode, 0U);

    const std::size_t before = Lines().size();
    Engine().Server().StartMap("de_dust2");
    EXPECT_EQ(Engine().ResourceManifest().Resources(), ManifestWithLoadResources());
    EXPECT_EQ(LinesStartingWith("[VORELIX] resource-manifest build callback ", before),
              std::vector<std::string>{ManifestBuildLine(engine_, 1)});
    // The marker of the hooked operation is restored once the build is over.
    EXPECT_EQ(Block().words[StatusBlockSnapshot::kOperationMarker], 0U);

    EXPECT_TRUE(Engine().ResourceManifest().Build(nullptr).empty());
    EXPECT_TRUE(
        HasLine("[VORELIX] resource-manifest build callback skipped: manifest=null callbacks=2."));
}

TEST_F(ResourceManifestTest, UnloadTakesTheHookAwayAndASecondLoadPutsItBack) {
    LoadOrFail();
    std::string error;
    ASSERT_TRUE(Host().Unload(error)) << error;
    EXPECT_EQ(Engine().ResourceManifest().Build(), ManifestPaths{kManifestGameEntry});
    LoadOrFail();
    EXPECT_EQ(LinesStartingWith(kManifestReadyPrefix).size(), 2U);
    EXPECT_EQ(Engine().ResourceManifest().Build(), ManifestWithLoadResources());
}

TEST(ResourceManifestBuilds, AnUnauditedEngine2LeavesTheGamesBuildUnhookedAndLoadGoesOn) {
    InstalledPluginOptions options;
    options.engine.unauditedModule = "engine2.dll";
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.LoadOrFail();
    EXPECT_TRUE(plugin.HasLine(
        "[VORELIX] ResourceManifest capability unavailable: ResourceManifest AddResource is "
        "blocked because engine2.dll has not been audited for this fixed vtable descriptor."));
    // The bots' models wait for a manifest; the Nades module's and the billboard's resources
    // are kept all the same.
    EXPECT_EQ(plugin.LinesStartingWith("[VORELIX] resource-manifest registered "),
              ResourceRegisteredLines(false));
    const CapabilityView record = plugin.Capability("core.resource_manifest");
    EXPECT_EQ(record.state, kCapabilityUnavailable);
    EXPECT_EQ(record.errorCode, 2903U);
    plugin.Engine().Server().StartMap("de_dust2");
    EXPECT_EQ(plugin.Engine().ResourceManifest().Resources(), ManifestPaths{kManifestGameEntry});
}

}  // namespace
}  // namespace vorelix::sim::testing
