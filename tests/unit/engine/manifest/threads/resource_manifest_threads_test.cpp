// Registrations on another thread while the engine builds manifests on the game thread: every
// build adds, after the game's own entry, a prefix of the registered list in registration order
// (the copy taken under the lock), and the build after the last registration adds them all.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/hooks/native_runtime.h"
#include "engine/manifest/resource_manifest_service.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::engine {
namespace {

TEST(ResourceManifestThreads, BuildsSeeAPrefixOfTheRegistrationsMadeMeanwhile) {
    constexpr int kPaths = 200;
    sim::engine::SimEngine engine;
    EngineInterfaces interfaces;
    interfaces.Set(EngineInterfaceId::kServerGameDll, engine.Interface("Source2Server001"));
    interfaces.Set(EngineInterfaceId::kEngineServer, engine.Interface("Source2EngineToServer001"));
    NativeRuntime runtime;
    std::string error;
    ASSERT_TRUE(runtime.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                                 interfaces, error))
        << error;
    ResourceManifestService service;
    const void* anchor =
        (*static_cast<const void* const* const*>(engine.Interface("Source2Server001")))[0];
    ASSERT_TRUE(service.Install(anchor, engine.Interface("GameResourceServiceServerV001"),
                                os::CurrentThreadId(), error))
        << error;

    std::vector<std::string> expected;
    for (int i = 0; i < kPaths; ++i) {
        expected.push_back("models/threads/" + std::to_string(i) + ".vmdl");
    }
    std::atomic<bool> done{false};
    std::thread registrar([&] {
        for (const std::string& path : expected) {
            EXPECT_TRUE(service.Register(path));
        }
        done.store(true);
    });
    std::vector<std::vector<std::string>> builds;
    while (!done.load()) {
        builds.push_back(engine.ResourceManifest().Build());
    }
    registrar.join();
    builds.push_back(engine.ResourceManifest().Build());

    const std::string game(sim::server::SimResourceManifest::kGameResource);
    for (const std::vector<std::string>& build : builds) {
        ASSERT_FALSE(build.empty());
        EXPECT_EQ(build.front(), game);
        ASSERT_LE(build.size() - 1, expected.size());
        EXPECT_TRUE(std::equal(build.begin() + 1, build.end(), expected.begin()));
    }
    EXPECT_EQ(builds.back().size(), expected.size() + 1);
    EXPECT_EQ(service.Snapshot().buildCallbacks, builds.size());
    service.Uninstall();
}

}  // namespace
}  // namespace vorelix::engine
