// The link on Windows, its socket on WinHTTP, against the Linux desk program over loopback
// (unit/os/websocket/desk_process.h says how the desks are started). Time is virtual as in the
// link's other tests: the process clock moves only when a test moves it; the waits are on the
// link's status or on the lines the desk printed, bounded only against hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge.h"
#include "os/clock.h"
#include "unit/os/websocket/desk_process.h"
#include "unit/os/websocket/websocket_dial.h"

namespace vorelix::bridge {
namespace {

using os::tests::DeskProcess;
using os::tests::kToken;

// Far above what the slowest run under wine on a loaded machine takes; below the program's
// CTest time-out, so that a hang fails with its message.
constexpr std::chrono::minutes kLimit(2);

// Every status the link went through, in order.
class StatusLog {
  public:
    void Record(const BridgeStatus& status) {
        {
            std::lock_guard lock(mutex_);
            history_.push_back(status);
        }
        cv_.notify_all();
    }
    // Waits until a status recorded at or after `from` satisfies `done`; its index, or -1.
    long WaitFor(const std::function<bool(const BridgeStatus&)>& done, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        long found = -1;
        cv_.wait_for(lock, kLimit, [&] {
            for (std::size_t i = from; i < history_.size(); ++i) {
                if (done(history_[i])) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t Size() {
        std::lock_guard lock(mutex_);
        return history_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<BridgeStatus> history_;
};

// The name of the envelope a "[desk] " line shows, or "" for another line.
std::string NameOnLine(std::string_view line) {
    constexpr std::string_view kPrefix = "[desk] ";
    if (line.substr(0, kPrefix.size()) != kPrefix) {
        return {};
    }
    Envelope envelope;
    std::string error;
    return Envelope::Parse(line.substr(kPrefix.size()), envelope, error) ? envelope.name : "";
}

class DeskLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(DeskProcess::FromEnvironment(desk_, error)) << error;
        dir_ = std::filesystem::temp_directory_path() /
               ("vorelix-desk-link-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
        PluginBridgeSeams seams;
        seams.statusObserver = [this](const BridgeStatus& s) { log_.Record(s); };
        bridge_ = std::make_unique<PluginBridge>(std::move(seams));
    }
    void TearDown() override {
        bridge_.reset();
        std::filesystem::remove_all(dir_);
    }

    void StartBridge(std::uint16_t port, std::string_view token = kToken) {
        const auto path = dir_ / "vorelix-bridge.json";
        std::ofstream(path, std::ios::trunc)
            << R"({"schemaVersion":1,"endpoint":"ws://127.0.0.1:)" << port
            << R"(/bridge","process":"plugin","sessionToken":")" << token << "\"}";
        std::string error;
        ASSERT_TRUE(bridge_->Start(path, error)) << error;
    }

    // Waits until the desk printed the envelope `name` at or after line `from`; its index.
    long WaitForEnvelope(std::string_view name, std::size_t from) {
        return desk_.WaitForLine([name](std::string_view line) { return NameOnLine(line) == name; },
                                 from, kLimit);
    }

    // The link is connected and the desk printed its plugin-connected envelope, so that the
    // desk's commands act on this connection; the index of that line.
    long StartConnected() {
        const std::size_t from = desk_.Lines().size();
        StartBridge(desk_.Port());
        EXPECT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.stage == "connected"; }), 0);
        const long line = WaitForEnvelope("plugin-connected", from);
        EXPECT_GE(line, 0);
        return line;
    }

    void SendOk(std::string_view name, std::string_view payload = {}) {
        std::string error;
        ASSERT_TRUE(bridge_->Send(name, payload, false, error)) << error;
    }

    os::ManualClock clock_{1'000'000'000, 1765700000123};
    os::ScopedClockOverride override_{clock_};
    DeskProcess desk_;
    std::filesystem::path dir_;
    StatusLog log_;
    std::unique_ptr<PluginBridge> bridge_;
};

TEST_F(DeskLinkTest, ConnectsAnnouncesItselfAndCarriesEnvelopesBothWays) {
    const long connected = StartConnected();
    ASSERT_GE(connected, 0);
    // The desk never shows the token, but it accepted the upgrade that carried it.
    EXPECT_NE(desk_.Lines()[connected].find(R"("sessionToken":"<redacted>")"), std::string::npos);

    SendOk("training-progress", R"({"step":1})");
    SendOk("nades-data-request");
    const long progress = WaitForEnvelope("training-progress", connected);
    EXPECT_GT(WaitForEnvelope("nades-data-request", connected), progress);
    EXPECT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.outboundSent == 2; }), 0);

    ASSERT_TRUE(desk_.Command(R"(send {"name":"set-locale","payload":{"locale":"en"}})"));
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.inboundAccepted == 1; }), 0);
    const auto inbound = bridge_->TakeInbound();
    ASSERT_EQ(inbound.size(), 1u);
    ASSERT_TRUE(inbound[0].parsed) << inbound[0].error;
    EXPECT_EQ(inbound[0].envelope.name, "set-locale");
    EXPECT_EQ(inbound[0].envelope.payload, R"({"locale":"en"})");
    EXPECT_EQ(bridge_->GetStatus().state, BridgeState::kConnected);
}

TEST_F(DeskLinkTest, HeartbeatEveryFiveSecondsOfProcessClock) {
    const long connected = StartConnected();
    ASSERT_GE(connected, 0);
    clock_.Advance(PluginBridge::kHeartbeatIntervalNs);
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.heartbeats == 1; }), 0);
    const long first = WaitForEnvelope("heartbeat", connected);
    ASSERT_GE(first, 0);
    clock_.Advance(PluginBridge::kHeartbeatIntervalNs);
    EXPECT_GE(WaitForEnvelope("heartbeat", first + 1), 0);
    EXPECT_EQ(bridge_->GetStatus().windowsError, 0u);
}

TEST_F(DeskLinkTest, HandshakeFailuresNameTheirStageAndWindowsError) {
    os::tests::RefusingPort nothingListens;
    ASSERT_NE(nothingListens.Port(), 0);
    struct Case {
        const char* name;
        std::uint16_t port;
        std::string token;
        const char* stage;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"nothing listening", nothingListens.Port(), kToken, "http-send", 12029},
        {"wrong token", desk_.Port(), std::string(64, 'f'), "http-status-403", 5},
        {"refused with a status", desk_.RefusingPort(), kToken, "http-status-404", 1225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = log_.Size();
        StartBridge(c.port, c.token);
        EXPECT_GE(log_.WaitFor(
                      [&c](const BridgeStatus& s) {
                          return s.stage == c.stage && s.windowsError == c.error;
                      },
                      from),
                  0);
        EXPECT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.stage == "retry-wait"; }, from),
                  0);
        EXPECT_EQ(bridge_->GetStatus().windowsError, c.error);
        EXPECT_EQ(bridge_->GetStatus().connections, 0u);
        bridge_->Stop();
    }
}

TEST_F(DeskLinkTest, PeerMisbehaviourEndsTheConnectionAndTheLinkReconnects) {
    struct Case {
        const char* command;
        const char* stage;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"binary b", "binary-message-rejected", 50},
        {"close 1000 bye", "websocket-peer-closed", 1236},
    };
    long connected = StartConnected();
    ASSERT_GE(connected, 0);
    std::uint64_t connections = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(desk_.Command(c.command));
        EXPECT_GE(log_.WaitFor([&c](const BridgeStatus& s) {
            return s.stage == c.stage && s.windowsError == c.error;
        }),
                  0);
        EXPECT_GE(log_.WaitFor([connections](const BridgeStatus& s) {
            return s.stage == "retry-wait" && s.attempts == connections;
        }),
                  0);
        clock_.Advance(PluginBridge::kRetryDelayNs);
        ++connections;
        EXPECT_GE(log_.WaitFor([connections](const BridgeStatus& s) {
            return s.stage == "connected" && s.connections == connections;
        }),
                  0);
        connected = WaitForEnvelope("plugin-connected", connected + 1);
        ASSERT_GE(connected, 0);
    }
}

TEST_F(DeskLinkTest, StopSaysGoodbye) {
    const long connected = StartConnected();
    ASSERT_GE(connected, 0);
    bridge_->Stop();
    EXPECT_GE(WaitForEnvelope("plugin-disconnected", connected), 0);
    EXPECT_EQ(bridge_->GetStatus().state, BridgeState::kStopped);
}

}  // namespace
}  // namespace vorelix::bridge
