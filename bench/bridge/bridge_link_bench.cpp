// Envelopes between the link and the desktop stand-in over loopback, against a raw Beast
// WebSocket echo on the same machine in the same run (the floor any link could reach).
//
// Linked twice: vorelix_bridge_bench with the product's 50 ms cadence, and
// vorelix_bridge_wake_on_send_bench where a queued envelope wakes the worker at once
// (link_cadence.h tells which).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bridge/plugin_bridge.h"
#include "link_cadence.h"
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

// The desk and a connected link, made once for the whole run.
class LinkRig {
  public:
    static LinkRig& Get() {
        static LinkRig rig;
        return rig;
    }

    // Waits until the desk has received `count` text messages in all.
    bool WaitReceived(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kLimit, [&] { return received_ >= count; });
    }
    std::uint64_t Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    vorelix::sim::desk::DeskServer& Desk() { return *desk_; }
    PluginBridge& Bridge() { return bridge_; }
    bool ok() const { return ok_; }

  private:
    LinkRig() {
        vorelix::sim::desk::DeskSettings settings;
        settings.expectedToken = kToken;
        settings.output = [this](std::string_view) {
            {
                std::lock_guard lock(mutex_);
                ++received_;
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
        ok_ = bridge_.Start(path, error) && WaitReceived(1);  // plugin-connected
    }
    ~LinkRig() {
        bridge_.Stop();
        desk_->Stop();
        std::filesystem::remove_all(dir_);
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t received_ = 0;
    std::filesystem::path dir_;
    std::unique_ptr<vorelix::sim::desk::DeskServer> desk_;
    PluginBridge bridge_;  // destroyed first: stopped while the desk still listens
    bool ok_ = false;
};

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
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        state.ResumeTiming();
        const std::uint64_t target = rig.Received() + 1;
        if (!rig.Bridge().Send("training-progress", kPayload, false, error) ||
            !rig.WaitReceived(target)) {
            state.SkipWithError("envelope lost");
            return;
        }
    }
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
            if (!rig.Bridge().Send("training-progress", kPayload, false, error)) {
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

const bool kCadence = !LinkWakesOnSend();

BENCHMARK(RawBeastEchoRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendToReceipt)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(OutboundThroughput)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kCadence ? 20 : 200);
BENCHMARK(ReceiptToTakeInbound)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(InboundThroughput)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
