#pragma once
// The one end-to-end fixture: a simulated server with a privately installed plug-in, put
// together as vorelix_sim does (InstalledServer): the manual process clock (installed before
// anything reads time, moved one server tick by each frame), the engine, a copy of vorelix_mm.so
// in the installed layout (so that it finds a vorelix-bridge.json written here), and the host
// that loads it. Frames run as the simulator runs them: Loop() steps the host's game loop, each
// frame the server's GameFrame through the hooked slot, on this thread or, after
// Loop().SetFrameThread(true), on the loop's frame thread.
//
// InstalledPlugin is the whole of it, for a test that builds one per case of a table;
// InstalledPluginTest is the same as a fixture. Both take InstalledPluginOptions for what a case
// changes before the install: the engine's options, the plug-in library and the clock's start.
// What a host setting needs (a withheld factory, a removed file of the install) is done through
// Host() and Install() before Load. The plug-in's Load lines to compare against are in
// plugin_load_lines.h.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/plugin_load_lines.h"
#include "os/clock.h"
#include "runtime/game_thread_checker.h"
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
// A capability record's state as the diagnostics view reports it.
inline constexpr std::uint8_t kCapabilityAvailable = 1;
inline constexpr std::uint8_t kCapabilityUnavailable = 2;

// Threads of this process (the plug-in's link starts a worker and a receive thread). A
// sanitizer's runtime starts a helper thread of its own with the first thread of the process, so
// one thread is started and joined first to keep the count from moving for that reason; a joined
// thread can still be listed for a moment while the kernel finishes it, so its entry is awaited.
inline std::size_t ThreadCount() {
    static const bool warmed = [] {
        pid_t warm_tid = 0;
        std::thread([&warm_tid] { warm_tid = gettid(); }).join();
        const std::filesystem::path entry =
            std::filesystem::path("/proc/self/task") / std::to_string(warm_tid);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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

struct InstalledPluginOptions {
    sim::engine::SimEngineOptions engine;
    // The plug-in library installed (vorelix_mm_test_modules is the one with test modules).
    std::filesystem::path plugin = VORELIX_MM_PATH;
    // The process clock at the start.
    std::int64_t steadyNanoseconds = 1'000'000'000'000;
    std::int64_t wallMilliseconds = 1'800'000'000'000;
};

class InstalledPlugin {
  public:
    explicit InstalledPlugin(InstalledPluginOptions options = {})
        : clock_(options.steadyNanoseconds, options.wallMilliseconds),
          engine_(std::move(options.engine)) {
        server_ = InstalledServer::Create(engine_, options.plugin, &clock_, openError_);
        host_ = server_ != nullptr ? &server_->Host() : nullptr;
    }
    InstalledPlugin(const InstalledPlugin&) = delete;
    InstalledPlugin& operator=(const InstalledPlugin&) = delete;

    // False, with the sentence in OpenError(), when the install or the host failed; nothing
    // below may be called then.
    bool Opened() const noexcept { return server_ != nullptr; }
    const std::string& OpenError() const noexcept { return openError_; }

    os::ManualClock& Clock() noexcept { return clock_; }
    sim::engine::SimEngine& Engine() noexcept { return engine_; }
    PluginHost& Host() noexcept { return *host_; }
    const PluginInstall& Install() const noexcept { return server_->Install(); }
    GameLoop& Loop() { return server_->Loop(); }

    // Destroys the server: a loaded plug-in is unloaded, the library closed and the install
    // removed. The engine and the clock stay, for what a test reads of them afterwards.
    void Close() {
        host_ = nullptr;
        server_.reset();
    }

    void WriteConfig(std::string_view text) {
        std::string error;
        ASSERT_TRUE(server_->Install().WriteConfig(text, error)) << error;
    }
    void LoadOrFail() {
        std::string error;
        ASSERT_TRUE(host_->Load(false, error)) << error;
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

    // Steps frames, one at a time, until `done` answers true; the link's threads deliver in real
    // time, so the number of frames is not fixed.
    // Bounded by time, not by frames: on a loaded machine the link's threads may need many
    // frames' worth of time to deliver a large message.
    bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) {
                return true;
            }
            Loop().Step();
            std::this_thread::yield();
        }
        return done();
    }
    // Until a line starting with `prefix` has been printed from `from` on.
    bool StepUntilLine(std::string_view prefix, std::size_t from) {
        return StepUntil([&] { return !LinesStartingWith(prefix, from).empty(); });
    }

    // Starts the desktop stand-in and writes the plug-in's configuration to match it.
    std::unique_ptr<DeskStandIn> StartDesk() {
        std::string error;
        auto desk = DeskStandIn::Start(
            server_->Install(), [](std::string_view) {}, error);
        EXPECT_NE(desk, nullptr) << error;
        return desk;
    }

    StatusBlockSnapshot Block() const {
        StatusBlockSnapshot block;
        std::string error;
        EXPECT_TRUE(host_->ReadStatusBlock(&block, error)) << error;
        return block;
    }
    std::uint64_t State() const { return Block().words[StatusBlockSnapshot::kLifecycleState]; }
    std::uint64_t Code() const { return Block().words[StatusBlockSnapshot::kLastStatusCode]; }

    CapabilityView Capability(std::string_view name) const {
        std::vector<CapabilityView> records;
        std::string error;
        EXPECT_TRUE(host_->ReadCapabilities(&records, error)) << error;
        for (const CapabilityView& record : records) {
            if (record.name == name) {
                return record;
            }
        }
        ADD_FAILURE() << "no capability " << name;
        return {};
    }

  protected:
    // Declared in this order so that time outlasts everything that reads it and the engine
    // outlasts the server, whose destruction unloads the plug-in.
    os::ManualClock clock_;
    os::ScopedClockOverride clockOverride_{clock_};
    sim::engine::SimEngine engine_;
    std::string openError_;
    std::unique_ptr<InstalledServer> server_;
    PluginHost* host_ = nullptr;  // the server's
};

class InstalledPluginTest : public ::testing::Test, public InstalledPlugin {
  protected:
    explicit InstalledPluginTest(InstalledPluginOptions options = {})
        : InstalledPlugin(std::move(options)) {}

    void SetUp() override { ASSERT_TRUE(Opened()) << OpenError(); }
};

// For a test whose plug-in meets frames from another thread on purpose: while it lives, debug
// builds print each call into a game-thread-only part from another thread and go on instead of
// aborting.
class ReportOffThreadCalls {
  public:
    ReportOffThreadCalls() { ::setenv(runtime::kGameThreadCheckVariable, "report", 1); }
    ~ReportOffThreadCalls() { ::unsetenv(runtime::kGameThreadCheckVariable); }
    ReportOffThreadCalls(const ReportOffThreadCalls&) = delete;
    ReportOffThreadCalls& operator=(const ReportOffThreadCalls&) = delete;
};

}  // namespace vorelix::sim::testing
