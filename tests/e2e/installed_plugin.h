#pragma once
// A simulated server with a privately installed plug-in, for end-to-end tests that boot it, put
// together as vorelix_sim does (InstalledServer): the manual process clock (installed before
// anything reads time, moved one server tick by each frame), the engine, a copy of vorelix_mm.so
// in the installed layout (so that it finds a vorelix-bridge.json written here), and the host
// that loads it. Frames run as the simulator runs them: Loop() steps the host's game loop, each
// frame the server's GameFrame through the hooked slot, on this thread or, after
// Loop().SetFrameThread(true), on the loop's frame thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"
#include "sim/program/desk_stand_in.h"
#include "sim/program/installed_server.h"

namespace vorelix::sim::testing {

using namespace vorelix::sim::host;
using namespace vorelix::sim::program;

inline constexpr char kSessionToken[] =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline constexpr char kLoadedLine[] =
    "[VORELIX] native core loaded: version=0.2.2 build=7b1c5a90e2f6-dirty s2binlib=ready "
    "swiftlyHooks=1.5.0-beta.25";
inline constexpr char kReadyLine[] = "[VORELIX] native core ready.";

// Threads of this process (the plug-in's link starts a worker and a receive thread). A
// sanitizer's runtime starts a helper thread of its own with the first thread of the process, so
// one thread is started and joined first to keep the count from moving for that reason.
inline std::size_t ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A configuration the plug-in accepts, for a desktop application on 127.0.0.1:`port`.
inline std::string BridgeConfig(std::uint16_t port) {
    return DeskStandIn::ConfigText(
        "ws://127.0.0.1:" + std::to_string(port) + std::string(DeskStandIn::kEndpointPath),
        kSessionToken);
}

class InstalledPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        server_ = InstalledServer::Create(engine_, VORELIX_MM_PATH, &clock_, &error);
        ASSERT_NE(server_, nullptr) << error;
        host_ = &server_->Host();
    }

    void WriteConfig(std::string_view text) {
        std::string error;
        ASSERT_TRUE(server_->Install().WriteConfig(text, &error)) << error;
    }
    GameLoop& Loop() { return server_->Loop(); }
    void LoadOrFail() {
        std::string error;
        ASSERT_TRUE(host_->Load(false, &error)) << error;
    }

    std::vector<std::string> Lines() const { return host_->Api().ConsoleLines(); }
    bool HasLine(std::string_view line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Lines printed from `from` on that start with `prefix`.
    std::vector<std::string> LinesStartingWith(std::string_view prefix,
                                               std::size_t from = 0) const {
        std::vector<std::string> found;
        const std::vector<std::string> lines = Lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].starts_with(prefix)) {
                found.push_back(lines[i]);
            }
        }
        return found;
    }

    StatusBlockSnapshot Block() const {
        StatusBlockSnapshot block;
        std::string error;
        EXPECT_TRUE(host_->ReadStatusBlock(&block, &error)) << error;
        return block;
    }
    std::uint64_t State() const { return Block().words[StatusBlockSnapshot::kLifecycleState]; }
    std::uint64_t Code() const { return Block().words[StatusBlockSnapshot::kLastStatusCode]; }

    CapabilityView Capability(std::string_view name) const {
        std::vector<CapabilityView> records;
        std::string error;
        EXPECT_TRUE(host_->ReadCapabilities(&records, &error)) << error;
        for (const CapabilityView& record : records) {
            if (record.name == name) {
                return record;
            }
        }
        ADD_FAILURE() << "no capability " << name;
        return {};
    }

    // Declared in this order so that time outlasts everything that reads it and the engine
    // outlasts the server, whose destruction unloads the plug-in.
    os::ManualClock clock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride clockOverride_{clock_};
    sim::engine::SimEngine engine_;
    std::unique_ptr<InstalledServer> server_;
    PluginHost* host_ = nullptr;  // the server's
};

}  // namespace vorelix::sim::testing
