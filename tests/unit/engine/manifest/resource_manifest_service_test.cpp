// ResourceManifestService on the simulated engine, with the real native runtime: Install's audit
// gate, the registrations, and the builds the engine runs through the game-rules system's slot 7
// (the game's own build first, then every registered path through the manifest's slot 2).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audit/audited_game_build.h"
#include "engine/hooks/native_runtime.h"
#include "engine/manifest/resource_manifest_service.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::engine {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::SimResourceManifest;
using Paths = std::vector<std::string>;

const std::filesystem::path kManifestRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();
const std::string kGameResource(SimResourceManifest::kGameResource);
constexpr std::string_view kPhoenix = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kSas = "agents/models/ctm_sas/ctm_sas.vmdl";

bool Contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

const void* ServerAnchor(const SimEngine& engine) {
    return (*static_cast<const void* const* const*>(engine.Interface("Source2Server001")))[0];
}

bool LoadRuntime(const SimEngine& engine, NativeRuntime& runtime, std::string& error) {
    EngineInterfaces interfaces;
    interfaces.Set(EngineInterfaceId::kServerGameDll, engine.Interface("Source2Server001"));
    interfaces.Set(EngineInterfaceId::kEngineServer, engine.Interface("Source2EngineToServer001"));
    return runtime.LoadFrom(kManifestRuntimeFolder, interfaces, error);
}

// A manifest whose slot 2 is not engine2's AddResource: it records what reaches it.
Paths* foreignAdded = nullptr;
VORELIX_GAME_CALL void ForeignAddResource(void*, const char* path) {
    foreignAdded->emplace_back(path);
}
struct ForeignManifest {
    const void* const* vtable;
};

// Records each operation it marks and whether the game's build ran inside it.
class RecordingMarker final : public OperationMarker {
  public:
    explicit RecordingMarker(const SimResourceManifest& manifest) : manifest_(manifest) {}
    bool Run(std::string_view operation, bool (*body)(void*), void* argument) noexcept override {
        const std::uint64_t before = manifest_.GameBuilds();
        const bool result = body(argument);
        marked.emplace_back(operation);
        buildsInside += manifest_.GameBuilds() - before;
        return result;
    }
    std::vector<std::string> marked;
    std::uint64_t buildsInside = 0;

  private:
    const SimResourceManifest& manifest_;
};

class ResourceManifestServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadRuntime(engine_, runtime_, error)) << error;
        ASSERT_TRUE(Install()) << error_;
    }
    void TearDown() override { service_.Uninstall(); }

    bool Install() {
        return service_.Install(ServerAnchor(engine_),
                                engine_.Interface("GameResourceServiceServerV001"),
                                os::CurrentThreadId(), error_);
    }
    SimResourceManifest& Manifest() { return engine_.ResourceManifest(); }

    runtime::testing::LogCapture log_;
    SimEngine engine_;
    NativeRuntime runtime_;
    ResourceManifestService service_;
    std::string error_;
};

TEST_F(ResourceManifestServiceTest, InstallHooksTheAuditedBuildSlotAndPrintsTheReadyLine) {
    EXPECT_TRUE(service_.IsReady());
    EXPECT_EQ(service_.StatusCode(), 0);
    EXPECT_TRUE(error_.empty()) << error_;
    const void* table = *static_cast<const void* const*>(Manifest().GameRules());
    EXPECT_EQ(service_.GameRulesTable(), table);
    EXPECT_EQ(service_.BuildTarget(),
              engine_.Image("server.dll").Base() +
                  audited::kCGameRulesGameSystemBuildGameSessionManifestRva);
    EXPECT_TRUE(Contains(log_.lines(),
                         "[VORELIX] ResourceManifest capability ready class=CGameRulesGameSystem "
                         "method=BuildGameSessionManifest vtable=0x"));
    EXPECT_TRUE(Contains(log_.lines(), " buildSlot=7 addResourceSlot=2 hash=verified.\n"));
}

TEST_F(ResourceManifestServiceTest, RegisterNormalisesRefusesAndCountsDuplicates) {
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"  \\models\\props\\crate.vmdl \t", true},
        {"models/props/crate.vmdl", true},  // the same path once normalised: a duplicate
        {"Models/Props/Crate.vmdl", true},  // another entry: letters keep their case
        {std::string(261, 'a'), false},
        {"models/a:b.vmdl", false},
        {"////", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service_.Register(c.path), c.accepted) << c.path;
    }
    EXPECT_EQ(service_.Registered(), (Paths{"models/props/crate.vmdl", "Models/Props/Crate.vmdl"}));
    EXPECT_EQ(service_.Snapshot().duplicateRegistrations, 1U);
    EXPECT_TRUE(Contains(log_.lines(),
                         "[VORELIX] resource-manifest registered "
                         "resource=models/props/crate.vmdl count=1 ready=yes.\n"));
    EXPECT_TRUE(Contains(log_.lines(), "resource=Models/Props/Crate.vmdl count=2 ready=yes.\n"));
}

TEST_F(ResourceManifestServiceTest, EveryBuildAddsTheRegisteredPathsAfterTheGamesOwn) {
    ASSERT_TRUE(service_.Register(kPhoenix));
    ASSERT_TRUE(service_.Register(kSas));
    const Paths expected{kGameResource, std::string(kPhoenix), std::string(kSas)};
    for (std::uint64_t build = 1; build <= 2; ++build) {
        EXPECT_EQ(Manifest().Build(), expected) << build;
    }
    const ResourceManifestService::Counters counters = service_.Snapshot();
    EXPECT_EQ(counters.buildCallbacks, 2U);
    EXPECT_EQ(counters.resourcesAdded, 4U);
    EXPECT_EQ(counters.resourcesFailed, 0U);
    EXPECT_EQ(Manifest().GameBuilds(), 2U);
    EXPECT_EQ(service_.LastManifest(), Manifest().Manifest());
    EXPECT_EQ(
        service_.LastAddResourceTarget(),
        engine_.Image("engine2.dll").Base() + audited::kCEntityResourceManifestAddResourceRva);
    char manifest[32];
    std::snprintf(
        manifest, sizeof(manifest), "0x%llX",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Manifest().Manifest())));
    EXPECT_TRUE(Contains(log_.lines(),
                         "[VORELIX] resource-manifest build callback resources=2 added=2 "
                         "failed=0 manifest=" +
                             std::string(manifest) + " callbacks=2.\n"));
}

TEST_F(ResourceManifestServiceTest, AMapStartBuildsTheManifestWithTheRegisteredPaths) {
    ASSERT_TRUE(service_.Register(kSas));
    engine_.Server().StartMap("de_dust2");
    EXPECT_EQ(Manifest().Resources(), (Paths{kGameResource, std::string(kSas)}));
}

TEST_F(ResourceManifestServiceTest, ABuildWithoutAManifestRunsTheGamesBuildAndIsSkipped) {
    ASSERT_TRUE(service_.Register(kSas));
    EXPECT_TRUE(Manifest().Build(nullptr).empty());
    EXPECT_EQ(Manifest().GameBuilds(), 1U);
    const ResourceManifestService::Counters counters = service_.Snapshot();
    EXPECT_EQ(counters.buildCallbacks, 1U);
    EXPECT_EQ(counters.buildsWithoutManifest, 1U);
    EXPECT_EQ(counters.resourcesFailed, 1U);
    EXPECT_EQ(counters.resourcesAdded, 0U);
    EXPECT_EQ(service_.LastManifest(), nullptr);
    EXPECT_TRUE(Contains(log_.lines(),
                         "[VORELIX] resource-manifest build callback skipped: "
                         "manifest=null callbacks=1.\n"));
}

TEST_F(ResourceManifestServiceTest, AManifestWhoseAddResourceIsNotAuditedGetsNothingButTheGames) {
    Paths added;
    foreignAdded = &added;
    const void* table[4] = {nullptr, nullptr, reinterpret_cast<const void*>(&ForeignAddResource),
                            nullptr};
    ForeignManifest foreign{table};
    for (const std::string_view path : {kPhoenix, kSas, std::string_view("models/c.vmdl")}) {
        ASSERT_TRUE(service_.Register(path));
    }
    EXPECT_TRUE(Manifest().Build(&foreign).empty());  // nothing reached engine2's AddResource
    foreignAdded = nullptr;
    EXPECT_EQ(added, Paths{kGameResource});  // the game's own entry, and only it
    EXPECT_EQ(service_.StatusCode(),
              static_cast<std::uint8_t>(ResourceManifestStatus::kAddResourceSlot));
    EXPECT_EQ(service_.Snapshot().resourcesFailed, 3U);
    EXPECT_EQ(service_.LastAddResourceTarget(), 0U);
    EXPECT_TRUE(Contains(log_.lines(), " added=0 failed=3 manifest=0x"));
    EXPECT_TRUE(Contains(log_.lines(),
                         " callbacks=1 firstError=IEntityResourceManifest::AddResource vtable "
                         "slot does not match the audited engine2.dll target..\n"));
    // The next build on the engine's manifest adds them all again.
    EXPECT_EQ(Manifest().Build().size(), 4U);
    EXPECT_EQ(service_.StatusCode(), 0);
}

TEST_F(ResourceManifestServiceTest, TheOperationMarkerWrapsEveryBuildIncludingTheGames) {
    RecordingMarker marker(Manifest());
    service_.SetOperationMarker(&marker);
    Manifest().Build();
    Manifest().Build(nullptr);
    service_.SetOperationMarker(nullptr);
    EXPECT_EQ(marker.marked,
              (std::vector<std::string>(2, std::string(ResourceManifestService::kOperation))));
    EXPECT_EQ(marker.buildsInside, 2U);
}

TEST_F(ResourceManifestServiceTest, UninstallRemovesTheHookAndDropsRegistrationsAndCounters) {
    ASSERT_TRUE(service_.Register(kSas));
    Manifest().Build();
    service_.Uninstall();
    EXPECT_FALSE(service_.IsReady());
    EXPECT_TRUE(service_.Registered().empty());
    EXPECT_EQ(service_.Snapshot().buildCallbacks, 0U);
    EXPECT_EQ(service_.GameRulesTable(), nullptr);
    EXPECT_EQ(Manifest().Build(), Paths{kGameResource});
    EXPECT_EQ(Manifest().GameBuilds(), 2U);  // the game's build still runs
    // Registered before Install, a path is dropped by it; after, it counts from one again. The
    // runtime's slot stays redirected until the runtime goes, as at every Unload.
    ASSERT_TRUE(service_.Register(kPhoenix));
    runtime_.Unload();
    std::string error;
    ASSERT_TRUE(LoadRuntime(engine_, runtime_, error)) << error;
    ASSERT_TRUE(Install()) << error_;
    EXPECT_TRUE(service_.Registered().empty());
    ASSERT_TRUE(service_.Register(kSas));
    EXPECT_EQ(Manifest().Build(), (Paths{kGameResource, std::string(kSas)}));
    EXPECT_EQ(service_.Snapshot().buildCallbacks, 1U);
}

// Each refusal on its own engine: one simulated engine at a time.
TEST(ResourceManifestServiceInstall, RefusalsSayWhyAndLeaveTheGamesBuildUnhooked) {
    enum class Anchor { kServer, kEngine2 };
    enum class Service { kResourceService, kServerObject, kNull };
    struct Case {
        const char* label;
        std::string unauditedModule;
        bool runtime;
        Anchor anchor;
        Service service;
        ResourceManifestStatus status;
        std::string error;
    };
    const Case cases[] = {
        {"server.dll not audited", "server.dll", true, Anchor::kServer, Service::kResourceService,
         ResourceManifestStatus::kNotAudited,
         "ResourceManifest hook is blocked because server.dll has not been audited for this "
         "fixed vtable descriptor."},
        {"engine2.dll not audited", "engine2.dll", true, Anchor::kServer, Service::kResourceService,
         ResourceManifestStatus::kNotAudited,
         "ResourceManifest AddResource is blocked because engine2.dll has not been audited for "
         "this fixed vtable descriptor."},
        {"anchor outside server.dll", "", true, Anchor::kEngine2, Service::kResourceService,
         ResourceManifestStatus::kModule,
         "ResourceManifest resolver received an unexpected module."},
        {"interface table outside engine2.dll", "", true, Anchor::kServer, Service::kServerObject,
         ResourceManifestStatus::kModule,
         "ResourceManifest AddResource resolver received an unexpected module."},
        {"no interface", "", true, Anchor::kServer, Service::kNull, ResourceManifestStatus::kModule,
         "ResourceManifest could not resolve the engine2 interface vtable."},
        {"no native runtime", "", false, Anchor::kServer, Service::kResourceService,
         ResourceManifestStatus::kHook,
         "ResourceManifest requires the initialized S2BinLib service."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SimEngineOptions options;
        options.unauditedModule = c.unauditedModule;
        SimEngine engine(std::move(options));
        NativeRuntime runtime;
        std::string error;
        if (c.runtime) {
            ASSERT_TRUE(LoadRuntime(engine, runtime, error)) << error;
        }
        void* resourceService = engine.Interface("GameResourceServiceServerV001");
        const void* anchor = c.anchor == Anchor::kServer
                                 ? ServerAnchor(engine)
                                 : *static_cast<const void* const*>(resourceService);
        const void* service = c.service == Service::kResourceService ? resourceService
                              : c.service == Service::kServerObject
                                  ? engine.Interface("Source2Server001")
                                  : nullptr;
        ResourceManifestService manifest;
        EXPECT_FALSE(manifest.Install(anchor, service, os::CurrentThreadId(), error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(manifest.StatusCode(), static_cast<std::uint8_t>(c.status));
        EXPECT_FALSE(manifest.IsReady());
        ASSERT_TRUE(manifest.Register(kSas));  // kept, but no build adds it
        EXPECT_EQ(engine.ResourceManifest().Build(), Paths{kGameResource});
    }
}

}  // namespace
}  // namespace vorelix::engine
