// The link against the in-process desktop stand-in on 127.0.0.1. Time is virtual: the process
// clock moves only when a test moves it, and every wait below is on an event (a status change
// or a message the desk recorded), bounded only against hangs: minutes, far above what the
// slowest sanitizer build takes on a loaded machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge.h"
#include "os/clock.h"
#include "sim/desk/desk_server.h"
#include "unit/os/websocket/hostile_upgrade_peer.h"

namespace vorelix::bridge {
namespace {

using sim::desk::DeskEvent;
using sim::desk::DeskEventKind;

constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
constexpr std::chrono::minutes kLimit(4);

std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// The process clock of these tests: the manual clock, with a gate that holds one thread at its
// next reading of the steady clock until the test lets it go. The link's worker reads it once
// on each pass of its send loop, when it checks whether a heartbeat is due.
class GatedClock final : public os::Clock {
  public:
    explicit GatedClock(const os::ManualClock& inner) : inner_(inner) {}

    std::int64_t SteadyNanoseconds() const noexcept override {
        if (armed_.load()) {
            std::unique_lock lock(mutex_);
            if (armed_.load() && std::this_thread::get_id() == thread_) {
                armed_.store(false);
                held_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return !held_; });
            }
        }
        return inner_.SteadyNanoseconds();
    }
    std::int64_t WallUnixMilliseconds() const noexcept override {
        return inner_.WallUnixMilliseconds();
    }

    // Holds `thread` at its next reading and waits until it is held; false if it never reads.
    bool Hold(std::thread::id thread) {
        Arm(thread);
        return WaitHeld();
    }
    // The two halves of `Hold`, for a test that must make the thread read in between.
    void Arm(std::thread::id thread) {
        std::lock_guard lock(mutex_);
        thread_ = thread;
        armed_.store(true);
    }
    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kLimit, [this] { return held_; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            armed_.store(false);
            held_ = false;
        }
        cv_.notify_all();
    }
    // Lets the held thread go and holds it again at its next reading.
    bool HoldAgain() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            armed_.store(true);
        }
        cv_.notify_all();
        return WaitHeld();
    }

  private:
    const os::ManualClock& inner_;
    mutable std::atomic<bool> armed_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable bool held_ = false;
    std::thread::id thread_;
};

// Every status the bridge went through, in order.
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
    BridgeStatus At(std::size_t index) {
        std::lock_guard lock(mutex_);
        return history_.at(index);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<BridgeStatus> history_;
};

std::function<bool(const BridgeStatus&)> Stage(std::string stage, std::uint32_t error) {
    return [stage, error](const BridgeStatus& s) {
        return s.stage == stage && s.windowsError == error;
    };
}

std::vector<std::string> Texts(const std::vector<DeskEvent>& events) {
    std::vector<std::string> texts;
    for (const DeskEvent& e : events) {
        if (e.kind == DeskEventKind::kText) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

std::string NameOf(const std::string& text) {
    Envelope envelope;
    std::string error;
    return Envelope::Parse(text, envelope, error) ? envelope.name : "?" + error;
}

class BridgeLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vorelix-bridge-link-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // A test that ended early must not leave the worker held: Stop would wait for it.
        gate_.Release();
        bridge_.reset();
        desk_.reset();
        std::filesystem::remove_all(dir_);
    }

    void StartDesk(std::uint16_t port = 0, std::string token = kToken) {
        sim::desk::DeskSettings settings;
        settings.port = port;
        settings.expectedToken = std::move(token);
        desk_ = std::make_unique<sim::desk::DeskServer>(settings);
        std::string error;
        ASSERT_TRUE(desk_->Start(error)) << error;
        port_ = desk_->Port();
    }

    // A port on which nothing listens.
    void FreePort() {
        StartDesk();
        desk_->Stop();
        desk_.reset();
    }

    std::filesystem::path WriteConfig() {
        const auto path = dir_ / "vorelix-bridge.json";
        std::ofstream(path, std::ios::trunc)
            << R"({"schemaVersion":1,"endpoint":"ws://127.0.0.1:)" << port_
            << R"(/bridge","process":"plugin","sessionToken":")" << kToken << "\"}";
        return path;
    }

    // Without `start_thread`, threads start as in the product, and the first, the worker, is
    // remembered for the gate.
    void MakeBridge(std::function<std::thread(std::function<void()>)> start_thread = {}) {
        if (!start_thread) {
            start_thread = [this](std::function<void()> body) {
                std::thread thread(std::move(body));
                std::lock_guard lock(startedMutex_);
                if (worker_ == std::thread::id()) {
                    worker_ = thread.get_id();
                }
                return thread;
            };
        }
        PluginBridgeSeams seams;
        seams.startThread = std::move(start_thread);
        seams.statusObserver = [this](const BridgeStatus& s) { log_.Record(s); };
        seams.cadence = cadence_;
        bridge_ = std::make_unique<PluginBridge>(std::move(seams));
    }

    void StartBridge() {
        if (!bridge_) {
            MakeBridge();
        }
        std::string error;
        ASSERT_TRUE(bridge_->Start(WriteConfig(), error)) << error;
    }

    // Both ends: the link counted the connection and the desk took it (its commands act on the
    // connection it took last).
    void WaitConnected(std::uint64_t connections = 1) {
        ASSERT_GE(log_.WaitFor([connections](const BridgeStatus& s) {
            return s.stage == "connected" && s.connections == connections;
        }),
                  0);
        ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kConnected, connections, kLimit));
    }

    // Waits until the worker sits in its retry wait after `attempts` attempts.
    void WaitRetrying(std::uint64_t attempts) {
        ASSERT_GE(log_.WaitFor([attempts](const BridgeStatus& s) {
            return s.stage == "retry-wait" && s.attempts == attempts;
        }),
                  0);
    }

    std::thread::id Worker() {
        std::lock_guard lock(startedMutex_);
        return worker_;
    }

    std::vector<std::string> WaitTexts(std::size_t count) {
        EXPECT_TRUE(desk_->WaitForCount(DeskEventKind::kText, count, kLimit));
        return Texts(desk_->Events());
    }

    void SendOk(std::string_view name, std::string_view payload = {}) {
        std::string error;
        ASSERT_TRUE(bridge_->Send(name, payload, false, error)) << error;
    }

    os::ManualClock clock_{1'000'000'000, 1765700000123};
    GatedClock gate_{clock_};
    os::ScopedClockOverride override_{gate_};
    std::filesystem::path dir_;
    StatusLog log_;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds cadence_{0};  // the product's
    std::unique_ptr<sim::desk::DeskServer> desk_;
    std::mutex startedMutex_;
    std::thread::id worker_;
    std::unique_ptr<PluginBridge> bridge_;
};

TEST_F(BridgeLinkTest, ConnectsAnnouncesItselfAndCarriesEnvelopesBothWays) {
    StartDesk();
    StartBridge();
    WaitConnected();
    const auto events = desk_->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, DeskEventKind::kConnected);
    EXPECT_EQ(events.front().text, "VORELIX-Native/1.0");

    SendOk("training-progress", R"({"step":1})");
    SendOk("nades-data-request");
    const auto texts = WaitTexts(3);
    ASSERT_EQ(texts.size(), 3u);
    Envelope first;
    std::string error;
    ASSERT_TRUE(Envelope::Parse(texts[0], first, error)) << error;
    EXPECT_EQ(first.name, "plugin-connected");
    EXPECT_NE(first.payload.find(std::string("\"sessionToken\":\"") + kToken + "\""),
              std::string::npos);
    EXPECT_EQ(texts[1].rfind(R"({"name":"training-progress","payload":{"step":1},)", 0), 0u);
    EXPECT_EQ(NameOf(texts[2]), "nades-data-request");
    EXPECT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.outboundSent == 2; }), 0);

    ASSERT_TRUE(desk_->SendText(R"({"name":"set-locale","payload":{"locale":"en"}})"));
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.inboundAccepted == 1; }), 0);
    const auto inbound = bridge_->TakeInbound();
    ASSERT_EQ(inbound.size(), 1u);
    ASSERT_TRUE(inbound[0].parsed) << inbound[0].error;
    EXPECT_EQ(inbound[0].envelope.name, "set-locale");
    EXPECT_EQ(inbound[0].envelope.payload, R"({"locale":"en"})");

    const BridgeStatus status = bridge_->GetStatus();
    EXPECT_EQ(status.state, BridgeState::kConnected);
    EXPECT_EQ(status.attempts, 1u);
    EXPECT_EQ(status.outboundCount, 0u);
    EXPECT_EQ(status.inboundTaken, 1u);
    EXPECT_EQ(status.endpoint, "ws://127.0.0.1:" + std::to_string(port_) + "/bridge");
}

TEST_F(BridgeLinkTest, HeartbeatEveryFiveSecondsOfProcessClock) {
    StartDesk();
    StartBridge();
    WaitConnected();
    clock_.Advance(5'000'000'000);
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.heartbeats == 1; }), 0);
    // Later passes of the loop at the same time must not repeat it.
    SendOk("a");
    WaitTexts(3);
    SendOk("b");
    WaitTexts(4);
    EXPECT_EQ(bridge_->GetStatus().heartbeats, 1u);
    EXPECT_EQ(bridge_->GetStatus().stage, "heartbeat");

    clock_.Advance(5'000'000'000);
    const auto texts = WaitTexts(5);
    std::vector<std::string> names;
    for (const auto& t : texts) {
        names.push_back(NameOf(t));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"plugin-connected", "heartbeat", "a", "b", "heartbeat"}));
}

// With a cadence that never comes round during the test, only `Send` can end the worker's wait:
// each envelope must go out on its own wake, also one queued while the worker is past its write
// of the queue, and a burst keeps its order.
TEST_F(BridgeLinkTest, AQueuedEnvelopeWakesTheWorkerBeforeTheCadence) {
    cadence_ = std::chrono::hours(24);
    StartDesk();
    StartBridge();
    WaitConnected();
    SendOk("first");
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 2, kLimit));

    // The wake writes "woken" and holds the worker at its heartbeat check, after the write.
    gate_.Arm(Worker());
    SendOk("woken");
    ASSERT_TRUE(gate_.WaitHeld());
    // The desk can see "first" before the worker reads the clock on that pass: then that pass is
    // the one held, "woken" still queued, and the pass it wakes into writes it.
    if (bridge_->GetStatus().outboundCount != 0) {
        ASSERT_TRUE(gate_.HoldAgain());
    }
    ASSERT_EQ(bridge_->GetStatus().outboundCount, 0u);
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 3, kLimit));
    SendOk("while-held");
    gate_.Release();
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 4, kLimit));

    for (const char* name : {"b1", "b2", "b3", "b4", "b5"}) {
        SendOk(name);
    }
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 9, kLimit));
    std::vector<std::string> names;
    for (const auto& t : Texts(desk_->Events())) {
        names.push_back(NameOf(t));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"plugin-connected", "first", "woken", "while-held",
                                               "b1", "b2", "b3", "b4", "b5"}));
    EXPECT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.outboundSent == 8; }), 0);
}

TEST_F(BridgeLinkTest, RetriesEveryThreeSecondsUntilTheDeskListens) {
    FreePort();
    StartBridge();
    EXPECT_GE(log_.WaitFor(Stage("http-send", 12029)), 0);
    WaitRetrying(1);
    EXPECT_EQ(bridge_->GetStatus().windowsError, 12029u);
    // Queued while nothing listens; written after the connection is made.
    SendOk("queued-early");
    for (std::uint64_t attempt = 2; attempt <= 3; ++attempt) {
        clock_.Advance(PluginBridge::kRetryDelayNs - 1);
        clock_.Advance(1);
        WaitRetrying(attempt);
    }
    EXPECT_EQ(bridge_->GetStatus().connections, 0u);
    // The lock-free change count and the state pair follow the status.
    const std::uint64_t changesWhileDown = bridge_->StatusChanges();
    EXPECT_GT(changesWhileDown, 0u);
    EXPECT_EQ(bridge_->GetLink().connections, 0u);

    StartDesk(port_);
    clock_.Advance(PluginBridge::kRetryDelayNs);
    WaitConnected();
    EXPECT_EQ(bridge_->GetStatus().attempts, 4u);
    EXPECT_GT(bridge_->StatusChanges(), changesWhileDown);
    const BridgeLink link = bridge_->GetLink();
    EXPECT_EQ(link.state, BridgeState::kConnected);
    EXPECT_EQ(link.connections, 1u);
    const auto texts = WaitTexts(2);
    EXPECT_EQ(NameOf(texts[1]), "queued-early");
}

TEST_F(BridgeLinkTest, RefusedUpgradeNamesTheHttpStatus) {
    struct Case {
        std::string token;  // the desk's expected token
        unsigned refuse;
        const char* stage;
        std::uint32_t error;
    };
    const Case cases[] = {
        {std::string(64, 'f'), 0, "http-status-403", 5},
        {kToken, 404, "http-status-404", 1225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        StartDesk(0, c.token);
        desk_->RefuseUpgrades(c.refuse);
        const std::size_t from = log_.Size();
        StartBridge();
        EXPECT_GE(log_.WaitFor(Stage(c.stage, c.error), from), 0);
        const long waiting =
            log_.WaitFor([](const BridgeStatus& s) { return s.stage == "retry-wait"; }, from);
        ASSERT_GE(waiting, 0);
        EXPECT_EQ(bridge_->GetStatus().windowsError, c.error);
        EXPECT_EQ(bridge_->GetStatus().connections, 0u);
        bridge_->Stop();
        desk_.reset();
    }
}

// A peer that answers the upgrade with an endless body: the attempt fails as an invalid
// response once the upgrade's read bound is reached, and the link tries again as after any
// failure.
TEST_F(BridgeLinkTest, EndlessUpgradeResponseFailsAsInvalidAndIsRetried) {
    os::tests::HostileUpgradePeer peer("HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n",
                                       std::string(4096, 'x'), std::size_t{64} << 20, 2);
    ASSERT_NE(peer.Port(), 0);
    port_ = peer.Port();
    StartBridge();
    EXPECT_GE(log_.WaitFor(Stage("http-response", 12152)), 0);
    WaitRetrying(1);
    clock_.Advance(PluginBridge::kRetryDelayNs);
    const std::size_t from = log_.Size();
    EXPECT_GE(log_.WaitFor(Stage("http-response", 12152), from), 0);
    WaitRetrying(2);
    EXPECT_EQ(bridge_->GetStatus().connections, 0u);
    bridge_->Stop();
}

TEST_F(BridgeLinkTest, PeerMisbehaviourEndsTheConnectionAndTheLinkReconnects) {
    struct Case {
        const char* stage;
        std::uint32_t error;
        std::uint64_t rejected;
        std::function<bool(sim::desk::DeskServer&)> act;
    };
    const Case cases[] = {
        {"binary-message-rejected", 50, 1,
         [](sim::desk::DeskServer& d) { return d.SendBinary("b"); }},
        {"websocket-peer-closed", 1236, 0,
         [](sim::desk::DeskServer& d) { return d.CloseConnection(1000, "bye"); }},
        {"inbound-message-too-large", 111, 1,
         [](sim::desk::DeskServer& d) {
             return d.SendFragmentedText(Envelope::kMaxTextBytes + 1, 1 << 20);
         }},
    };
    StartDesk();
    StartBridge();
    std::uint64_t connections = 1;
    WaitConnected(connections);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const std::size_t from = log_.Size();
        const std::uint64_t rejectedBefore = bridge_->GetStatus().inboundRejected;
        ASSERT_TRUE(c.act(*desk_));
        EXPECT_GE(log_.WaitFor(Stage(c.stage, c.error), from), 0);
        WaitRetrying(connections);
        EXPECT_EQ(bridge_->GetStatus().inboundRejected - rejectedBefore, c.rejected);
        EXPECT_EQ(bridge_->GetStatus().windowsError, c.error);
        clock_.Advance(PluginBridge::kRetryDelayNs);
        WaitConnected(++connections);
    }
}

// The receive thread records a failure while the worker is past its check of the receiver and
// about to write a heartbeat (held there by the clock's gate). The heartbeat, written or not,
// leaves the failure's stage and error in place until the link drops, and the retry wait keeps
// the error.
TEST_F(BridgeLinkTest, AReceiveFailureStandsAgainstAHeartbeatWrittenAfterIt) {
    struct Case {
        const char* stage;
        std::uint32_t error;
        bool heartbeatWritten;  // false: the peer is gone and the write fails
        std::function<bool(sim::desk::DeskServer&)> act;
    };
    const Case cases[] = {
        {"inbound-queue-overflow", 8, true,
         [](sim::desk::DeskServer& d) {
             // A burst one over the inbound bound.
             for (std::size_t i = 0; i <= PluginBridge::kMaxQueueEntries; ++i) {
                 if (!d.SendText(R"({"name":"burst","payload":{}})")) {
                     return false;
                 }
             }
             return true;
         }},
        {"binary-message-rejected", 50, true,
         [](sim::desk::DeskServer& d) { return d.SendBinary("b"); }},
        {"websocket-peer-closed", 1236, false,
         [](sim::desk::DeskServer& d) { return d.CloseConnection(1000, "bye"); }},
    };
    StartDesk();
    StartBridge();
    std::uint64_t connections = 1;
    WaitConnected(connections);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const std::uint64_t heartbeats = bridge_->GetStatus().heartbeats;
        ASSERT_TRUE(gate_.Hold(Worker()));
        const std::size_t from = log_.Size();
        ASSERT_TRUE(c.act(*desk_));
        const auto failed = [&c](const BridgeStatus& s) {
            return s.state == BridgeState::kRetryWait && s.stage == c.stage &&
                   s.windowsError == c.error;
        };
        const long failure = log_.WaitFor(failed, from);
        ASSERT_GE(failure, 0);
        clock_.Advance(PluginBridge::kHeartbeatIntervalNs);
        gate_.Release();

        const long waiting =
            log_.WaitFor([](const BridgeStatus& s) { return s.stage == "retry-wait"; }, failure);
        ASSERT_GT(waiting, failure);
        // Every change in between, the heartbeat's included, kept the failure.
        for (auto i = static_cast<std::size_t>(failure); i < static_cast<std::size_t>(waiting);
             ++i) {
            EXPECT_TRUE(failed(log_.At(i)))
                << "stage=" << log_.At(i).stage << " windowsError=" << log_.At(i).windowsError;
        }
        EXPECT_EQ(log_.At(static_cast<std::size_t>(waiting)).windowsError, c.error);
        EXPECT_EQ(log_.At(static_cast<std::size_t>(waiting)).heartbeats,
                  heartbeats + (c.heartbeatWritten ? 1 : 0));
        clock_.Advance(PluginBridge::kRetryDelayNs);
        WaitConnected(++connections);
    }
}

// One message of the largest size, the most the inbound queue holds at a time: it arrives in
// pieces, is parsed on the receive thread and is handed back for the worker to free while the
// link runs on. One, not several: each takes seconds in the sanitizer builds.
TEST_F(BridgeLinkTest, MessagesOfSixteenMebibytesAreAcceptedAndArriveParsed) {
    StartDesk();
    StartBridge();
    WaitConnected();
    const std::string head = R"({"name":"bulk","payload":")";
    std::string maximal = head;
    maximal.resize(Envelope::kMaxTextBytes - 2, 'p');
    maximal += "\"}";
    ASSERT_EQ(maximal.size(), Envelope::kMaxTextBytes);
    ASSERT_TRUE(desk_->SendText(std::move(maximal)));
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.inboundAccepted == 1; }), 0);
    auto inbound = bridge_->TakeInbound();
    ASSERT_EQ(inbound.size(), 1u);
    EXPECT_EQ(inbound[0].textBytes, Envelope::kMaxTextBytes);
    ASSERT_TRUE(inbound[0].parsed) << inbound[0].error;
    EXPECT_EQ(inbound[0].envelope.name, "bulk");
    EXPECT_EQ(inbound[0].envelope.payload.size(), Envelope::kMaxTextBytes - head.size());
    bridge_->ReleaseInbound(std::move(inbound));

    ASSERT_TRUE(desk_->SendText(R"({"name":"after","payload":{}})"));
    ASSERT_GE(log_.WaitFor([](const BridgeStatus& s) { return s.inboundAccepted == 2; }), 0);
    inbound = bridge_->TakeInbound();
    ASSERT_EQ(inbound.size(), 1u);
    EXPECT_EQ(inbound[0].envelope.name, "after");
    EXPECT_EQ(bridge_->GetStatus().state, BridgeState::kConnected);
}

TEST_F(BridgeLinkTest, StopEndsEveryThreadAndEmptiesTheQueues) {
    FreePort();
    // Counted after the desk ran once: sanitizer runtimes start helper threads of their own.
    const std::size_t threadsBefore = ThreadCount();
    StartBridge();
    WaitRetrying(1);
    SendOk("dropped-by-stop");
    // The clock never reaches the end of the retry wait: Stop must cut it short.
    bridge_->Stop();
    BridgeStatus status = bridge_->GetStatus();
    EXPECT_EQ(status.state, BridgeState::kStopped);
    EXPECT_EQ(status.stage, "stopped");
    EXPECT_EQ(status.outboundCount, 0u);
    EXPECT_EQ(ThreadCount(), threadsBefore);

    // Connected: a goodbye and a normal close, and again no thread is left.
    StartDesk(port_);
    const std::size_t threadsWithDesk = ThreadCount();
    StartBridge();
    WaitConnected();
    SendOk("after-restart");
    const auto texts = WaitTexts(2);
    EXPECT_EQ(NameOf(texts[1]), "after-restart");  // nothing from before Stop
    bridge_->Stop();
    EXPECT_EQ(NameOf(WaitTexts(3)[2]), "plugin-disconnected");
    EXPECT_TRUE(desk_->WaitFor(
        [](const std::vector<DeskEvent>& events) {
            return !events.empty() && events.back().kind == DeskEventKind::kClosed &&
                   events.back().status == 1000;
        },
        kLimit));
    EXPECT_EQ(ThreadCount(), threadsWithDesk);
}

TEST_F(BridgeLinkTest, ThreadsThatCannotStart) {
    int calls = 0;
    int failOn = 1;
    MakeBridge([&calls, &failOn](std::function<void()> body) {
        if (++calls == failOn) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    });
    StartDesk();
    std::string error;
    EXPECT_FALSE(bridge_->Start(WriteConfig(), error));
    EXPECT_EQ(error, "PluginBridge worker thread cannot be started.");
    EXPECT_EQ(bridge_->GetStatus().state, BridgeState::kStopped);

    // The receive thread: the connection is given up and tried again.
    failOn = 3;
    ASSERT_TRUE(bridge_->Start(WriteConfig(), error)) << error;
    EXPECT_GE(log_.WaitFor(Stage("websocket-receiver-thread", 8)), 0);
    WaitRetrying(1);
    EXPECT_TRUE(desk_->WaitForCount(DeskEventKind::kClosed, 1, kLimit));
    clock_.Advance(PluginBridge::kRetryDelayNs);
    WaitConnected(2);  // the first connection counted before its receive thread failed
}

TEST_F(BridgeLinkTest, InvalidConfigurationLeavesTheLinkWithoutWorker) {
    MakeBridge();
    const auto path = dir_ / "vorelix-bridge.json";
    std::ofstream(path) << R"({"schemaVersion":2})";
    std::string error;
    EXPECT_FALSE(bridge_->Start(path, error));
    const BridgeStatus status = bridge_->GetStatus();
    EXPECT_EQ(status.state, BridgeState::kConfigInvalid);
    EXPECT_EQ(status.stage, "PluginBridge config schemaVersion is unsupported.");
    EXPECT_EQ(status.configPath, path);
}

}  // namespace
}  // namespace vorelix::bridge
