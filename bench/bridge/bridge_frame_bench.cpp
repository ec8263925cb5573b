// What the desktop link costs the game thread, and what a hostile upgrade costs the link.
//
// GameFrameUnderMaximalEnvelopes: the real vorelix_mm.so on the simulated server, connected to
// the desktop stand-in. Every server frame is one step of the host's game loop (the hooked
// GameFrame, the whole pipeline), timed one by one with the real steady clock: first frames
// while the desk streams maximal (16 MiB) envelopes back to back, two in flight at a time, until
// 32 were handled; then as many frames with the link quiet. Reported (microseconds):
//   stream_mean_us, stream_worst_us      while the envelopes arrive and are handled;
//   quiet_mean_us, quiet_worst_us        the quiet link;
//   worst_above_quiet_us                 stream_worst_us - quiet_worst_us (target: at most 1000);
//   handling_mean_us, handling_worst_us  the frames that took an envelope and printed its line;
//   envelopes, stream_frames             what the streaming phase handled and took.
// The worst frames of both phases are mostly the machine's: a frame that the scheduler
// interrupts, on a loaded machine for milliseconds.
// Time is the mean streaming frame. The desk's copies of each 16 MiB text are made between
// frames, outside the timing.
//
// HostileHandshake: one upgrade attempt against a peer that answers "200 OK" and streams a body
// without end and without a length; bytes_read is what the request read
// (WebSocketRequest::ResponseBytesRead) against bound (WebSocketRequest::kMaxResponseBytes), over
// the attempts of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "os/websocket_client.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/desk_stand_in.h"
#include "sim/program/installed_server.h"
#include "unit/os/websocket/hostile_upgrade_peer.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kMaxText = 16777216;
constexpr int kQuietFrames = 4096;
constexpr int kEnvelopes = 32;
constexpr std::uint64_t kFrameLimit = 50'000'000;  // only against a hang
constexpr std::string_view kHandled = "[VORELIX] plugin-bridge message is not migrated yet: bulk";

std::int64_t RealNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct FrameTimes {
    std::int64_t totalNs = 0;
    std::int64_t worstNs = 0;
    std::int64_t frames = 0;

    void Add(std::int64_t ns) {
        totalNs += ns;
        worstNs = std::max(worstNs, ns);
        ++frames;
    }
    double MeanUs() const { return frames == 0 ? 0 : static_cast<double>(totalNs) / frames / 1e3; }
    double WorstUs() const { return static_cast<double>(worstNs) / 1e3; }
};

class ConnectedServer {
  public:
    bool Boot(std::string& error) {
        server_ = sim::program::InstalledServer::Create(engine_, VORELIX_MM_PATH, &clock_, error);
        if (server_ == nullptr) {
            return false;
        }
        desk_ = sim::program::DeskStandIn::Start(
            server_->Install(), [](std::string_view) {}, error);
        if (desk_ == nullptr || !server_->Host().Load(false, error)) {
            return false;
        }
        if (!server_->Host().AllPluginsLoaded()) {
            error = "the core did not become ready";
            return false;
        }
        // The link connects on its own threads in real time; the state report prints it.
        for (std::uint64_t i = 0; i < kFrameLimit; ++i) {
            if (CountLines("[VORELIX] plugin-bridge transition state=connected", 0) > 0) {
                return true;
            }
            server_->Loop().Step();
        }
        error = "the link did not connect";
        return false;
    }

    std::int64_t TimedFrame() {
        const std::int64_t start = RealNowNs();
        server_->Loop().Step();
        return RealNowNs() - start;
    }
    std::size_t LineCount() const { return server_->Host().Api().ConsoleLines().size(); }
    // Lines from `from` on that start with `text`.
    std::size_t CountLines(std::string_view text, std::size_t from) const {
        const std::vector<std::string> lines = server_->Host().Api().ConsoleLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
            [text](const std::string& line) { return line.starts_with(text); }));
    }
    sim::desk::DeskServer& Desk() { return desk_->Desk(); }

    ~ConnectedServer() {
        if (server_ != nullptr) {
            std::string ignored;
            server_->Host().Unload(ignored);
        }
    }

  private:
    os::ManualClock clock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride clockOverride_{clock_};
    sim::engine::SimEngine engine_;
    std::unique_ptr<sim::program::InstalledServer> server_;
    std::unique_ptr<sim::program::DeskStandIn> desk_;
};

void GameFrameUnderMaximalEnvelopes(benchmark::State& state) {
    ConnectedServer server;
    std::string error;
    if (!server.Boot(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string head = R"({"name":"bulk","payload":")";
    const std::string maximal = head + std::string(kMaxText - head.size() - 2, 'p') + "\"}";
    FrameTimes quiet;
    FrameTimes stream;
    FrameTimes handling;
    int handled = 0;
    for (auto _ : state) {
        const std::size_t from = server.LineCount();
        int sent = 0;
        std::size_t seenLines = from;
        for (std::uint64_t i = 0; i < kFrameLimit && handled < kEnvelopes; ++i) {
            // Two in flight: one being received and parsed while the frames take the other.
            if (sent < kEnvelopes && sent - handled < 2) {
                if (!server.Desk().SendText(maximal)) {
                    state.SkipWithError("the desk lost the connection");
                    return;
                }
                ++sent;
            }
            const std::int64_t ns = server.TimedFrame();
            stream.Add(ns);
            if (const std::size_t lines = server.LineCount(); lines != seenLines) {
                seenLines = lines;
                const int now = static_cast<int>(server.CountLines(kHandled, from));
                if (now != handled) {
                    handling.Add(ns);
                    handled = now;
                }
            }
        }
        // The quiet link over as many frames, so that both phases meet the same share of the
        // machine's own interruptions.
        for (std::int64_t i = 0; i < std::max<std::int64_t>(stream.frames, kQuietFrames); ++i) {
            quiet.Add(server.TimedFrame());
        }
        state.SetIterationTime(stream.MeanUs() * 1e-6);
    }
    if (handled < kEnvelopes) {
        state.SkipWithError("envelopes were not handled");
        return;
    }
    state.counters["quiet_mean_us"] = quiet.MeanUs();
    state.counters["quiet_worst_us"] = quiet.WorstUs();
    state.counters["stream_mean_us"] = stream.MeanUs();
    state.counters["stream_worst_us"] = stream.WorstUs();
    state.counters["worst_above_quiet_us"] = stream.WorstUs() - quiet.WorstUs();
    state.counters["handling_worst_us"] = handling.WorstUs();
    state.counters["handling_mean_us"] = handling.MeanUs();
    state.counters["envelopes"] = handled;
    state.counters["stream_frames"] = static_cast<double>(stream.frames);
}

void HostileHandshake(benchmark::State& state) {
    constexpr int kAttempts = 16;
    // No length announced (a head announcing one past the bound is refused as it arrives): the
    // body runs until the client stops reading, the most a response can make it read.
    os::tests::HostileUpgradePeer peer("HTTP/1.1 200 OK\r\n\r\n", std::string(65536, 'x'),
                                       std::size_t{1} << 32, kAttempts);
    std::uint64_t worst = 0;
    std::uint64_t total = 0;
    std::int64_t attempts = 0;
    for (auto _ : state) {
        std::string error;
        os::WebSocketClient client;
        os::WebSocketEndpoint endpoint;
        os::WebSocketRequest request;
        if (!client.Open("VORELIX-Native/1.0", error) ||
            !client.SetTimeouts(3000, 3000, 3000, 3000, error) ||
            !client.Connect("127.0.0.1", peer.Port(), endpoint, error) ||
            !endpoint.OpenRequest("/bridge", false, request, error) ||
            !request.EnableUpgrade(error) || !request.Send(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const os::WebSocketResult result = request.ReceiveResponse(error);
        if (result || result.windowsError != os::winhttp_error::kInvalidServerResponse) {
            state.SkipWithError("the hostile response was not refused as invalid");
            return;
        }
        const std::uint64_t read = request.ResponseBytesRead();
        worst = std::max(worst, read);
        total += read;
        ++attempts;
    }
    state.counters["bytes_read"] = static_cast<double>(worst);
    state.counters["bytes_read_mean"] = static_cast<double>(total) / static_cast<double>(attempts);
    state.counters["bound"] = static_cast<double>(os::WebSocketRequest::kMaxResponseBytes);
}

BENCHMARK(GameFrameUnderMaximalEnvelopes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(HostileHandshake)->Iterations(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
