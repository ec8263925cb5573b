// The installed plug-in booted as on the game: Load, AllPluginsLoaded with its desktop-link
// worker, the start-up probe over a simulated second of frames, the link against the desktop
// stand-in, and Unload leaving the game and the process as they were.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bridge/plugin_bridge.h"
#include "e2e/game_images.h"
#include "e2e/installed_plugin.h"
#include "os/thread.h"
#include "runtime/fnv1a.h"
#include "sim/desk/desk_server.h"

namespace vorelix::sim::testing {

using namespace vorelix::sim::host;
using namespace vorelix::sim::program;
namespace {

using sim::desk::DeskEventKind;

// Nothing listens on port 1: the link keeps trying, which readiness does not wait for.
constexpr std::uint16_t kClosedPort = 1;
constexpr char kUnloadLines[] =
    "[VORELIX] unload training resources released: phase=idle module=none beforeTimers=0 "
    "beforeHooks=0 beforeMenus=0 afterTimers=0 afterHooks=0 afterMenus=0.";
// The framework reset clears the billboard preview, placed or not.
constexpr char kPreviewResetLine[] =
    "[VORELIX] logo billboard clear reason=framework-reset before=0 deleted=0 error=none.";
constexpr char kProbeFailedLine[] =
    "[VORELIX] scheduler probe failed; native core is no longer healthy.";

class PluginBootTest : public InstalledPluginTest {
  protected:
    // Failing allocations end with the test, however it ends, so that Unload can allocate.
    void TearDown() override {
        engine_.Memory().StopFailing();
        InstalledPluginTest::TearDown();
    }
};

bool HasTextEvent(const std::vector<sim::desk::DeskEvent>& events, std::string_view part) {
    return std::any_of(events.begin(), events.end(), [part](const sim::desk::DeskEvent& event) {
        return event.kind == DeskEventKind::kText && event.text.find(part) != std::string::npos;
    });
}

TEST_F(PluginBootTest, BootsReadyPassesTheProbeAndUnloadsClean) {
    WriteConfig(BridgeConfig(kClosedPort));
    const GameImageSnapshot images(engine_);
    const std::size_t threads = ThreadCount();

    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    EXPECT_EQ(LinesStartingWith("[VORELIX] "), AuditedBootLines(engine_));
    EXPECT_EQ(State(), 3u);
    EXPECT_EQ(Capability("core.plugin_bridge").state, 1u);

    // The probe is due one second after AllPluginsLoaded: in the 64th frame.
    const std::string probe = "[VORELIX] scheduler probe ";
    Loop().Run(63);
    EXPECT_TRUE(LinesStartingWith(probe).empty());
    Loop().Step();
    EXPECT_EQ(LinesStartingWith(probe),
              std::vector<std::string>{"[VORELIX] scheduler probe passed on the Metamod load "
                                       "thread after 64 GameFrame callbacks."});
    EXPECT_EQ(State(), 3u);
    EXPECT_EQ(Capability("core.scheduler").state, 1u);

    std::string error;
    const std::size_t before_unload = Lines().size();
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(LinesStartingWith("[VORELIX] ", before_unload),
              (std::vector<std::string>{kUnloadLines, kPreviewResetLine,
                                        "[VORELIX] native core unloaded."}));
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(ThreadCount(), threads);
    images.ExpectAsGenerated();

    // A second boot in the same process; the frame count runs on across Loads.
    const std::size_t second = Lines().size();
    LoadOrFail();
    EXPECT_EQ(State(), 2u);
    ASSERT_TRUE(host_->AllPluginsLoaded());
    EXPECT_EQ(State(), 3u);
    Loop().Run(64);
    EXPECT_EQ(LinesStartingWith(probe, second),
              std::vector<std::string>{"[VORELIX] scheduler probe passed on the Metamod load "
                                       "thread after 128 GameFrame callbacks."});
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(ThreadCount(), threads);
    images.ExpectAsGenerated();
}

TEST_F(PluginBootTest, FramesOnAnotherThreadFailTheProbe) {
    const ReportOffThreadCalls report;
    WriteConfig(BridgeConfig(kClosedPort));
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    ASSERT_EQ(State(), 3u);

    Loop().SetFrameThread(true);
    Loop().Run(64);
    EXPECT_EQ(engine_.Server().LastFrame().thread, Loop().FrameThreadId());
    EXPECT_TRUE(HasLine(kProbeFailedLine));
    EXPECT_EQ(State(), 5u);
    EXPECT_EQ(Code(), 1401u);
    const CapabilityView scheduler = Capability("core.scheduler");
    EXPECT_EQ(scheduler.state, 2u);
    EXPECT_EQ(scheduler.errorCode, 1401u);
    // Unloaded while off-thread calls are only reported: the tick scheduler met the frame
    // thread first.
    std::string error;
    EXPECT_TRUE(host_->Unload(error)) << error;
}

TEST_F(PluginBootTest, ReadinessLostToTheProbeStopsTheLinkOnTheNextAllPluginsLoaded) {
    const ReportOffThreadCalls report;
    WriteConfig(BridgeConfig(kClosedPort));
    const std::size_t threads = ThreadCount();
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    Loop().SetFrameThread(true);
    Loop().Run(64);
    Loop().SetFrameThread(false);
    ASSERT_TRUE(HasLine(kProbeFailedLine));

    // The running worker is not started again; the required scheduler now keeps the core from
    // readiness, the link is stopped and every capability is reported in list order.
    const std::size_t from = Lines().size();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    const std::vector<std::string> lines = LinesStartingWith("[VORELIX] ", from);
    // The game-event listeners are registered already: they print nothing.
    ASSERT_EQ(lines.size(), 1u + 21u);
    EXPECT_EQ(lines[0],
              "[VORELIX] native core cannot become ready: a required capability is unavailable.");
    EXPECT_EQ(lines[1], "[VORELIX] capability name=core.engine_interfaces id=" +
                            std::to_string(runtime::Fnv1a64("core.engine_interfaces")) +
                            " criticality=required status=available error=0");
    EXPECT_EQ(lines[3], "[VORELIX] capability name=core.scheduler id=" +
                            std::to_string(runtime::Fnv1a64("core.scheduler")) +
                            " criticality=required status=unavailable error=1401");
    EXPECT_EQ(lines[4], "[VORELIX] capability name=core.game_events id=" +
                            std::to_string(runtime::Fnv1a64("core.game_events")) +
                            " criticality=business status=available error=0");
    EXPECT_EQ(lines.back(), "[VORELIX] capability name=core.compat_pack id=" +
                                std::to_string(runtime::Fnv1a64("core.compat_pack")) +
                                " criticality=optional status=unavailable error=2301");
    EXPECT_EQ(State(), 5u);
    EXPECT_EQ(ThreadCount(), threads);
    std::string error;
    EXPECT_TRUE(host_->Unload(error)) << error;
}

TEST_F(PluginBootTest, DesktopLinkConnectsAndItsMessagesReachTheGameThread) {
    const std::unique_ptr<DeskStandIn> stand_in = StartDesk();
    ASSERT_NE(stand_in, nullptr);
    sim::desk::DeskServer& desk = stand_in->Desk();
    const std::size_t threads = ThreadCount();

    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    ASSERT_EQ(State(), 3u);
    // The first message of a connection is the plug-in's own announcement.
    ASSERT_TRUE(desk.WaitForCount(DeskEventKind::kText, 1));
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge transition state=connected", 0));
    EXPECT_EQ(LinesStartingWith("[VORELIX] plugin-bridge transition state=connected"),
              std::vector<std::string>{"[VORELIX] plugin-bridge transition state=connected "
                                       "stage=connected windowsError=0 attempts=1 connections=1"});

    // Handled on the game thread in arrival order; outside text cannot forge a line.
    const std::size_t from = Lines().size();
    ASSERT_TRUE(desk.SendText(R"({"name":"set-locale","payload":{"locale":"en"}})"));
    ASSERT_TRUE(desk.SendText(R"({"payload":{}})"));
    ASSERT_TRUE(desk.SendText(R"({"name":"x\n[VORELIX] native core ready."})"));
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge message is not migrated yet: x", from));
    const std::string locale_line = "[VORELIX] plugin locale updated: locale=en";
    const std::string unknown_line =
        "[VORELIX] plugin-bridge message is not migrated yet: x\\x0A[VORELIX] native core ready.";
    EXPECT_EQ(LinesStartingWith("[VORELIX] plugin locale", from),
              std::vector<std::string>{locale_line});
    EXPECT_EQ(LinesStartingWith("[VORELIX] plugin-bridge m", from),
              std::vector<std::string>{unknown_line});
    const std::vector<std::string> lines = Lines();
    EXPECT_LT(std::find(lines.begin(), lines.end(), locale_line),
              std::find(lines.begin(), lines.end(), unknown_line));
    EXPECT_EQ(LinesStartingWith("[VORELIX] plugin-bridge rejected", from),
              std::vector<std::string>{"[VORELIX] plugin-bridge rejected malformed Envelope: "
                                       "PluginBridge Envelope name is missing."});

    // Unload says goodbye on the link and joins its threads.
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_TRUE(desk.WaitFor([](const std::vector<sim::desk::DeskEvent>& events) {
        return HasTextEvent(events, "\"plugin-disconnected\"");
    }));
    EXPECT_EQ(ThreadCount(), threads);
}

// A stage longer than a string's inline buffer, reported while it stands: the desk stops
// reading and sends a binary message, so the link ends the connection and then waits its second
// of close time-out for a close reply that never comes, with the stage still set. A report that
// printed it through a view of a destroyed copy would show freed bytes in its place.
TEST_F(PluginBootTest, ALongStageIsReportedByteForByte) {
    const std::unique_ptr<DeskStandIn> stand_in = StartDesk();
    ASSERT_NE(stand_in, nullptr);
    sim::desk::DeskServer& desk = stand_in->Desk();
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    ASSERT_TRUE(desk.WaitForCount(DeskEventKind::kText, 1));
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge transition state=connected", 0));

    // The desk's read in progress still takes one message: a heartbeat, due as frames move the
    // clock. After it the desk reads nothing more, a close reply included.
    const auto texts = [&desk] {
        const std::vector<sim::desk::DeskEvent> events = desk.Events();
        return std::count_if(events.begin(), events.end(), [](const sim::desk::DeskEvent& event) {
            return event.kind == DeskEventKind::kText;
        });
    };
    const auto before = texts();
    ASSERT_TRUE(desk.StopReading());
    ASSERT_TRUE(StepUntil([&] { return texts() > before; }));
    const std::size_t from = Lines().size();
    ASSERT_TRUE(desk.SendBinary("b"));
    // The first report after the connection ended; its stage is the one the receive thread set.
    const std::string ended = "[VORELIX] plugin-bridge transition state=retry-wait";
    ASSERT_TRUE(StepUntilLine(ended, from));
    EXPECT_EQ(LinesStartingWith(ended, from).front(),
              "[VORELIX] plugin-bridge transition state=retry-wait stage=binary-message-rejected "
              "windowsError=50 attempts=1 connections=1");
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
}

// The link's receive thread parses what arrives; the frame only reports and dispatches. With
// every allocation of a megabyte or more failing on the thread that runs the frames (the link's
// own threads allocate as before), a maximal envelope and a malformed one behind it are handled
// in order, and the pipeline stays on.
TEST_F(PluginBootTest, MaximalEnvelopesAreParsedOffTheFrameThread) {
    const std::unique_ptr<DeskStandIn> stand_in = StartDesk();
    ASSERT_NE(stand_in, nullptr);
    sim::desk::DeskServer& desk = stand_in->Desk();
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    ASSERT_TRUE(desk.WaitForCount(DeskEventKind::kText, 1));
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge transition state=connected", 0));

    engine_.Memory().FailAllocations(os::CurrentThreadId(), std::size_t{1} << 20);
    const std::size_t from = Lines().size();
    constexpr std::size_t kMaxText = 16777216;
    const std::string head = R"({"name":"bulk","payload":")";
    ASSERT_TRUE(desk.SendText(head + std::string(kMaxText - head.size() - 2, 'p') + "\"}"));
    // The maximal envelope fills the inbound budget until the frame takes it: the next message
    // goes only after that, or it would overflow the queue and end the connection.
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge message is not migrated yet: bulk", from));
    ASSERT_TRUE(desk.SendText(R"({"name":"open","payload":[1)"));
    const std::string rejected = "[VORELIX] plugin-bridge rejected";
    ASSERT_TRUE(StepUntilLine(rejected, from));
    // Message lines only: the link's transitions may print between them.
    const auto handled = [this, from] {
        std::vector<std::string> lines;
        for (std::string& line : LinesStartingWith("[VORELIX] plugin-bridge ", from)) {
            if (!line.starts_with("[VORELIX] plugin-bridge transition ")) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    };
    EXPECT_EQ(handled(), (std::vector<std::string>{
                             "[VORELIX] plugin-bridge message is not migrated yet: bulk",
                             "[VORELIX] plugin-bridge rejected malformed Envelope: PluginBridge "
                             "Envelope payload is malformed.",
                         }));
    EXPECT_EQ(engine_.Memory().FailedAllocations(), 0u);
    EXPECT_EQ(State(), 3u);
    engine_.Memory().StopFailing();
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
}

// The kill switch end to end. Allocations as large as one taken message's record or larger fail
// on the thread that runs the frames (the link's own threads allocate as before, and the
// frames allocate nothing that large while nothing arrives), and the desk sends an envelope:
// taking it in the bridge-drain stage throws std::bad_alloc, which switches the pipeline off for
// good while the server runs on.
TEST_F(PluginBootTest, AnExceptionInAStageSwitchesThePipelineOffWhileTheServerRunsOn) {
    const std::unique_ptr<DeskStandIn> stand_in = StartDesk();
    ASSERT_NE(stand_in, nullptr);
    sim::desk::DeskServer& desk = stand_in->Desk();
    const GameImageSnapshot images(engine_);
    const std::size_t threads = ThreadCount();
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    ASSERT_EQ(State(), 3u);
    ASSERT_TRUE(desk.WaitForCount(DeskEventKind::kText, 1));
    ASSERT_TRUE(StepUntilLine("[VORELIX] plugin-bridge transition state=connected", 0));

    engine_.Memory().FailAllocations(os::CurrentThreadId(), sizeof(bridge::InboundEnvelope));
    Loop().Run(64);
    ASSERT_EQ(engine_.Memory().FailedAllocations(), 0u);
    const std::size_t from = Lines().size();
    ASSERT_TRUE(desk.SendText(R"({"name":"bulk","payload":{}})"));
    const std::string suppressed = "[VORELIX] GameFrame exception suppressed";
    ASSERT_TRUE(StepUntilLine(suppressed, from));
    EXPECT_EQ(LinesStartingWith(suppressed, from),
              std::vector<std::string>{"[VORELIX] GameFrame exception suppressed: std::bad_alloc; "
                                       "game-frame capability disabled to keep the server alive."});
    EXPECT_GT(engine_.Memory().FailedAllocations(), 0u);
    EXPECT_EQ(State(), 5u);
    EXPECT_EQ(Code(), 1303u);
    const CapabilityView game_frame = Capability("core.game_frame");
    EXPECT_EQ(game_frame.state, 2u);
    EXPECT_EQ(game_frame.errorCode, 1303u);

    // The game's own frames go on, the plug-in's pipeline does nothing: a later envelope is never
    // handled, and the link's transitions (the desk closes the connection, the link connects
    // again after its retry delay) are never reported. The link reads in order, so by its second
    // connection the later envelope has been received.
    const std::size_t after = Lines().size();
    const std::uint64_t frames = engine_.Server().FrameCount();
    ASSERT_TRUE(desk.SendText(R"({"name":"after-the-switch"})"));
    ASSERT_TRUE(desk.CloseConnection(1000, "desk closes"));
    ASSERT_TRUE(StepUntil([&desk] {
        const std::vector<sim::desk::DeskEvent> events = desk.Events();
        return std::count_if(events.begin(), events.end(), [](const sim::desk::DeskEvent& event) {
                   return event.kind == DeskEventKind::kConnected;
               }) >= 2;
    }));
    Loop().Run(64);
    EXPECT_GE(engine_.Server().FrameCount(), frames + 64);
    EXPECT_EQ(Lines().size(), after);
    EXPECT_EQ(State(), 5u);

    // Unload still takes everything down and leaves the game as generated.
    engine_.Memory().StopFailing();
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(LinesStartingWith("[VORELIX] ", after),
              (std::vector<std::string>{kUnloadLines, kPreviewResetLine,
                                        "[VORELIX] native core unloaded."}));
    EXPECT_EQ(State(), 0u);
    EXPECT_TRUE(desk.WaitFor([](const std::vector<sim::desk::DeskEvent>& events) {
        return HasTextEvent(events, "\"plugin-disconnected\"");
    }));
    EXPECT_EQ(ThreadCount(), threads);
    images.ExpectAsGenerated();
}

}  // namespace
}  // namespace vorelix::sim::testing
