// The real plug-in's operator new and delete on the simulated engine: what the plug-in
// allocates while loaded goes to tier0's allocator, nothing does once Unload (or a failed Load)
// has returned, and the library keeps its operator new to itself.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {
namespace {

struct Counts {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    bool operator==(const Counts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Counts& counts) {
        return out << counts.allocations << " allocations, " << counts.frees << " frees";
    }
};

Counts CountsOf(sim::engine::SimEngine& engine) {
    return {engine.Memory().Allocations(), engine.Memory().Frees()};
}

TEST(EngineAllocatorE2e, PluginAllocatesThroughTier0OnlyWhileLoaded) {
    struct Case {
        const char* name;
        const char* removedInterface;  // empty: Load succeeds
    };
    const Case cases[] = {
        {"load and unload", ""},
        {"failed load", "Source2GameClients001"},
    };
    for (const Case& c : cases) {
        InstalledPluginOptions options;
        const bool loads = *c.removedInterface == '\0';
        if (!loads) {
            options.engine.removedInterfaces.insert(c.removedInterface);
        }
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        sim::engine::SimEngine& engine = plugin.Engine();
        PluginHost* host = &plugin.Host();
        Counts afterLoad;
        std::string error;
        // Library start-up allocates through the process allocator.
        EXPECT_EQ(CountsOf(engine), Counts{}) << c.name;
        // Two rounds: the second Load binds again after the first Unload.
        for (int round = 0; round < (loads ? 2 : 1); ++round) {
            const Counts before = CountsOf(engine);
            EXPECT_EQ(host->Load(false, error), loads) << c.name << ": " << error;
            if (loads) {
                host->Loop().Run(2);
                EXPECT_TRUE(host->Unload(error)) << error;
            }
            afterLoad = CountsOf(engine);
            EXPECT_GT(afterLoad.allocations, before.allocations) << c.name;
            EXPECT_GT(afterLoad.frees, before.frees) << c.name;
            host->Loop().Run(2);
            EXPECT_EQ(CountsOf(engine), afterLoad) << c.name;
        }
        // Closing the library releases its static objects through the process allocator.
        plugin.Close();
        EXPECT_EQ(CountsOf(engine), afterLoad) << c.name;
    }
}

// Looked up through the library's handle, operator new is found in the C++ runtime (or the
// sanitizer standing in for it), never in vorelix_mm: its own is local to it.
TEST(EngineAllocatorE2e, LibraryExportsNoOperatorNewOrDelete) {
    struct Closer {
        void operator()(void* handle) const { dlclose(handle); }
    };
    const std::unique_ptr<void, Closer> library(dlopen(VORELIX_MM_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZdlPv", "_ZdaPv", "_ZdlPvm",
                             "_ZdlPvRKSt9nothrow_t"}) {
        void* symbol = dlsym(library.get(), name);
        ASSERT_NE(symbol, nullptr) << name;
        Dl_info info{};
        ASSERT_NE(dladdr(symbol, &info), 0) << name;
        EXPECT_NE(std::filesystem::path(info.dli_fname).filename(),
                  std::filesystem::path(VORELIX_MM_PATH).filename())
            << name;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
