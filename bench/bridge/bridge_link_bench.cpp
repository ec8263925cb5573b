// Envelopes between the link and the desktop stand-in over loopback, against a raw Beast
// WebSocket echo on the same machine in the same run (the floor any link could reach).
//
// SendToReceipt times each envelope from `Send` on the game thread to its arrival at the desk
// (stamped on the desk's thread) and reports the mean as its time and the spread as counters:
// p50_ms, p99_ms, p99.9_ms and max_ms. The worker's wait between passes is 50 ms, so an envelope
// that had to wait for it would show a p99.9 and a maximum near 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/plugin_bridge.h"
#include "sim/desk/desk_server.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using vorelix::bridge::PluginBridge;

constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kPayload = "{\"step\":1,\"text\":\"" + std::string(160, 'x') + "\"}";
constexpr std::chrono::seconds kLimit(30);
// The name of every envelope the benchmarks send; the desk's other traffic (the plugin-connected
// envelope, heartbeats) is not counted.
constexpr std::string_view kName = "training-progress";
using SteadyClock = std::chrono::steady_clock;

// The desk and a connected link, made once for the whole run.
class LinkRig {
  public:
    static LinkRig& Get() {
        static LinkRig rig;
        return rig;
    }

    // Waits until the desk has received `count` of the benchmarks' envelopes in all.
    bool WaitReceived(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kLimit, [&] { return received_ >= count; });
    }
    std::uint64_t Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // When the desk received the last of them.
    SteadyClock::time_point LastReceipt() {
        std::lock_guard lock(mutex_);
        return lastReceipt_;
    }

    vorelix::sim::desk::DeskServer& Desk() { return *desk_; }
    PluginBridge& Bridge() { return bridge_; }
    bool ok() const { return ok_; }

  private:
    LinkRig() {
        vorelix::sim::desk::DeskSettings settings;
        settings.expectedToken = kToken;
        settings.output = [this](std::string_view line) {
            const auto now = SteadyClock::now();
            if (line.find(kName) == std::string_view::npos) {
                connected_.store(true);
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ++received_;
                lastReceipt_ = now;
            }
            cv_.notify_all();
        };
        desk_ = std::make_unique<vorelix::sim::desk::DeskServer>(settings);
        std::string error;
        if (!desk_->Start(error)) {
            return;
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("vorelix-bridge-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto path = dir_ / "vorelix-bridge.json";
        std::ofstream(path) << R"({"schemaVersion":1,"endpoint":"ws://127.0.0.1:)" << desk_->Port()
                            << R"(/","process":"plugin","sessionToken":")" << kToken << "\"}";
        if (!bridge_.Start(path, error)) {
            return;
        }
        const auto giveUp = SteadyClock::now() + kLimit;
        while (!connected_.load() && SteadyClock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ok_ = connected_.load();  // the desk has the plugin-connected envelope
    }
    ~LinkRig() {
        bridge_.Stop();
        desk_->Stop();
        std::filesystem::remove_all(dir_);
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t received_ = 0;
    SteadyClock::time_point lastReceipt_;
    std::atomic<bool> connected_{false};
    std::filesystem::path dir_;
    std::unique_ptr<vorelix::sim::desk::DeskServer> desk_;
    PluginBridge bridge_;  // destroyed first: stopped while the desk still listens
    bool ok_ = false;
};

// The nearest-rank percentile `q` of sorted `values`.
double Percentile(const std::vector<double>& sorted, double q) {
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void SendToReceipt(benchmark::State& state) {
    LinkRig& rig = LinkRig::Get();
    if (!rig.ok()) {
        state.SkipWithError("link did not connect");
        return;
    }
    std::string error;
    // Envelopes are queued at random moments of the worker's cycle, as game code queues them;
    // one queued right after a write would otherwise ride the same drain.
    std::minstd_rand random(7);
    std::uniform_int_distribution<int> pauseUs(0, 60000);
    std::vector<double> millis;
    millis.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        const std::uint64_t target = rig.Received() + 1;
        const auto sent = SteadyClock::now();
        if (!rig.Bridge().Send(kName, kPayload, false, error) || !rig.WaitReceived(target)) {
            state.SkipWithError("envelope lost");
            return;
        }
        const std::chrono::duration<double> taken = rig.LastReceipt() - sent;
        state.SetIterationTime(taken.count());
        millis.push_back(taken.count() * 1e3);
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = Percentile(millis, 0.50);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
    state.counters["p99.9_ms"] = Percentile(millis, 0.999);
    state.counters["max_ms"] = millis.back();
}

void OutboundThroughput(benchmark::State& state) {
    LinkRig& rig = LinkRig::Get();
    if (!rig.ok()) {
        state.SkipWithError("link did not connect");
        return;
    }
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    std::string error;
    for (auto _ : state) {
        const std::uint64_t target = rig.Received() + batch;
        for (std::uint64_t i = 0; i < batch; ++i) {
            if (!rig.Bridge().Send(kName, kPayload, false, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        if (!rig.WaitReceived(target)) {
            state.SkipWithError("envelope lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch));
}

// Polls as the game frame would, without the frame's pacing.
std::size_t TakeAtLeast(PluginBridge& bridge, std::size_t count) {
    std::size_t taken = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (taken < count && std::chrono::steady_clock::now() < giveUp) {
        const auto texts = bridge.TakeInbound();
        taken += texts.size();
        if (texts.empty()) {
            std::this_thread::yield();
        }
    }
    return taken;
}

const std::string kInbound =
    "{\"name\":\"nades-data-response\",\"payload\":" + kPayload + ",\"uuid\":\"u\"}";

void ReceiptToTakeInbound(benchmark::State& state) {
    LinkRig& rig = LinkRig::Get();
    if (!rig.ok()) {
        state.SkipWithError("link did not connect");
        return;
    }
    for (auto _ : state) {
        if (!rig.Desk().SendText(kInbound) || TakeAtLeast(rig.Bridge(), 1) != 1) {
            state.SkipWithError("envelope lost");
            return;
        }
    }
}

void InboundThroughput(benchmark::State& state) {
    LinkRig& rig = LinkRig::Get();
    if (!rig.ok()) {
        state.SkipWithError("link did not connect");
        return;
    }
    const auto batch = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch; ++i) {
            rig.Desk().SendText(kInbound);
        }
        if (TakeAtLeast(rig.Bridge(), batch) != batch) {
            state.SkipWithError("envelope lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch));
}

// The anchor: a synchronous Beast client and an echoing Beast server on loopback.
class RawEcho {
  public:
    static RawEcho& Get() {
        static RawEcho echo;
        return echo;
    }
    websocket::stream<tcp::socket>& Client() { return client_; }

  private:
    RawEcho() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        server_ = std::thread([this] {
            try {
                websocket::stream<tcp::socket> ws(acceptor_.accept());
                ws.accept();
                beast::flat_buffer buffer;
                for (;;) {
                    ws.read(buffer);
                    ws.text(ws.got_text());
                    ws.write(buffer.data());
                    buffer.consume(buffer.size());
                }
            } catch (const std::exception&) {
                // The client closed.
            }
        });
        net::connect(client_.next_layer(), std::array{acceptor_.local_endpoint()});
        client_.handshake("127.0.0.1", "/");
    }
    ~RawEcho() {
        beast::error_code ignored;
        client_.close(websocket::close_code::normal, ignored);
        server_.join();
    }

    net::io_context ioc_;
    tcp::acceptor acceptor_;
    websocket::stream<tcp::socket> client_{ioc_};
    std::thread server_;
};

void RawBeastEchoRoundTrip(benchmark::State& state) {
    auto& ws = RawEcho::Get().Client();
    const std::string text =
        "{\"name\":\"training-progress\",\"payload\":" + kPayload + ",\"uuid\":\"u\"}";
    beast::flat_buffer buffer;
    for (auto _ : state) {
        ws.text(true);
        ws.write(net::buffer(text));
        ws.read(buffer);
        buffer.consume(buffer.size());
    }
}

BENCHMARK(RawBeastEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 2000 samples, so that p99.9 is not simply the maximum; about a minute a repetition.
BENCHMARK(SendToReceipt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(OutboundThroughput)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(ReceiptToTakeInbound)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(InboundThroughput)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
