#include "os/module_registry.h"

#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

// Addresses far from anything mapped; the registry never touches the memory it records.
constexpr std::uintptr_t kBase = 0x7e0000000000;

ModuleInfo Fake(std::uintptr_t base, std::size_t size, std::string name) {
    return ModuleInfo{base, size, std::filesystem::path("/games/bin") / name, name};
}

class RegisteredFake {
  public:
    explicit RegisteredFake(const ModuleInfo& info) : base_(info.base), ok_(RegisterModule(info)) {}
    ~RegisteredFake() {
        if (ok_) {
            UnregisterModule(base_);
        }
    }
    bool ok() const { return ok_; }

  private:
    std::uintptr_t base_;
    bool ok_;
};

TEST(ModuleRegistryTest, RefusesInvalidOverlappingAndDuplicateImages) {
    RegisteredFake server(Fake(kBase, 0x10000, "server.dll"));
    ASSERT_TRUE(server.ok());
    const struct {
        const char* why;
        ModuleInfo info;
    } refused[] = {
        {"null base", Fake(0, 0x1000, "a.dll")},
        {"empty", Fake(kBase + 0x100000, 0, "a.dll")},
        {"no name", Fake(kBase + 0x100000, 0x1000, "")},
        {"wraps", Fake(UINTPTR_MAX - 0xfff, 0x2000, "a.dll")},
        {"overlaps the end", Fake(kBase + 0xffff, 0x1000, "a.dll")},
        {"overlaps the start", Fake(kBase - 0xfff, 0x1000, "a.dll")},
        {"same name in other case", Fake(kBase + 0x100000, 0x1000, "SERVER.DLL")},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(RegisterModule(c.info)) << c.why;
    }
    RegisteredFake adjacent(Fake(kBase + 0x10000, 0x1000, "engine2.dll"));
    EXPECT_TRUE(adjacent.ok());
    EXPECT_FALSE(UnregisterModule(kBase + 1));
}

TEST(ModuleRegistryTest, FindsRegisteredImagesByAddressAndName) {
    RegisteredFake server(Fake(kBase, 0x10000, "server.dll"));
    ASSERT_TRUE(server.ok());
    const struct {
        std::uintptr_t address;
        bool found;
    } addresses[] = {
        {kBase, true}, {kBase + 0xffff, true}, {kBase + 0x10000, false}, {kBase - 1, false}};
    for (const auto& c : addresses) {
        const auto module = FindModuleByAddress(reinterpret_cast<const void*>(c.address));
        ASSERT_EQ(module.has_value(), c.found) << std::hex << c.address;
        if (c.found) {
            EXPECT_EQ(module->base, kBase);
            EXPECT_EQ(module->size, 0x10000u);
            EXPECT_EQ(module->path, "/games/bin/server.dll");
        }
    }
    for (const char* name : {"server.dll", "Server.DLL", "server", "SERVER"}) {
        const auto module = FindModuleByName(name);
        ASSERT_TRUE(module.has_value()) << name;
        EXPECT_EQ(module->base, kBase);
    }
    for (const char* name : {"", "server.d", "server.dll.bak", "serv"}) {
        EXPECT_FALSE(FindModuleByName(name).has_value()) << name;
    }
    ASSERT_TRUE(UnregisterModule(kBase));
    EXPECT_FALSE(FindModuleByAddress(reinterpret_cast<const void*>(kBase)).has_value());
    EXPECT_FALSE(FindModuleByName("server.dll").has_value());
    EXPECT_TRUE(RegisterModule(Fake(kBase, 0x10000, "server.dll")));
}

TEST(ModuleRegistryTest, ConcurrentRegistrationAndLookUpAgree) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::uintptr_t base =
                kBase + 0x1000000 + static_cast<std::uintptr_t>(t) * 0x10000;
            const std::string name = "module" + std::to_string(t) + ".dll";
            for (int round = 0; round < kRounds; ++round) {
                ASSERT_TRUE(RegisterModule(Fake(base, 0x1000, name)));
                const auto found = FindModuleByAddress(reinterpret_cast<const void*>(base + 8));
                ASSERT_TRUE(found.has_value());
                ASSERT_EQ(found->name, name);
                ASSERT_TRUE(FindModuleByName(name).has_value());
                ASSERT_TRUE(UnregisterModule(base));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace
}  // namespace vorelix::os
