// The resource manifest end to end: Load declares the training bots' models, every map start's
// manifest build adds them after the game's own entry, a build without a manifest is skipped,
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
const ManifestPaths kManifestWithBots = {kManifestGameEntry,
                                         "agents/models/tm_phoenix/tm_phoenix.vmdl",
                                         "agents/models/ctm_sas/ctm_sas.vmdl"};
constexpr std::string_view kManifestReadyPrefix =
    "[VORELIX] ResourceManifest capability ready class=CGameRulesGameSystem "
    "method=BuildGameSessionManifest vtable=0x";

class ResourceManifestTest : public InstalledPluginTest {};

TEST_F(ResourceManifestTest, LoadDeclaresTheBotModelsAndEveryMapStartAddsThem) {
    LoadOrFail();
    const std::vector<std::string> ready = LinesStartingWith(kManifestReadyPrefix);
    ASSERT_EQ(ready.size(), 1U);
    EXPECT_TRUE(ready.front().ends_with(" buildSlot=7 addResourceSlot=2 hash=verified."))
        << ready.front();
    EXPECT_EQ(LinesStartingWith("[VORELIX] resource-manifest registered "),
              (std::vector<std::string>{
                  "[VORELIX] resource-manifest registered "
                  "resource=agents/models/tm_phoenix/tm_phoenix.vmdl count=1 ready=yes.",
                  "[VORELIX] resource-manifest registered "
                  "resource=agents/models/ctm_sas/ctm_sas.vmdl count=2 ready=yes."}));
    const CapabilityView record = Capability("core.resource_manifest");
    EXPECT_EQ(record.state, kCapabilityAvailable);
    EXPECT_EQ(record.errorCode, 0U);

    const std::size_t before = Lines().size();
    Engine().Server().StartMap("de_dust2");
    EXPECT_EQ(Engine().ResourceManifest().Resources(), kManifestWithBots);
    const std::vector<std::string> builds =
        LinesStartingWith("[VORELIX] resource-manifest build callback ", before);
    ASSERT_EQ(builds.size(), 1U);
    EXPECT_TRUE(builds.front().starts_with(
        "[VORELIX] resource-manifest build callback resources=2 added=2 failed=0 manifest=0x"));
    EXPECT_TRUE(builds.front().ends_with(" callbacks=1.")) << builds.front();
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
    EXPECT_EQ(Engine().ResourceManifest().Build(), kManifestWithBots);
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
    EXPECT_TRUE(plugin.LinesStartingWith("[VORELIX] resource-manifest registered ").empty());
    const CapabilityView record = plugin.Capability("core.resource_manifest");
    EXPECT_EQ(record.state, kCapabilityUnavailable);
    EXPECT_EQ(record.errorCode, 2903U);
    plugin.Engine().Server().StartMap("de_dust2");
    EXPECT_EQ(plugin.Engine().ResourceManifest().Resources(), ManifestPaths{kManifestGameEntry});
}

}  // namespace
}  // namespace vorelix::sim::testing
