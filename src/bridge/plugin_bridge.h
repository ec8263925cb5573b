#pragma once
// The plug-in's side of the desktop link: one WebSocket connection to the configured loopback
// endpoint, kept up for as long as the link runs, and two bounded queues between the game
// thread and the network.
//
// Threads. `Start`, `Stop`, `Send`, `TakeInbound`, `ReleaseInbound` and `ClearQueues` are called
// on the game thread (checked in debug builds; the destructor may run on any thread);
// `GetStatus` and `PushInbound` on any thread. `Start` runs one worker thread
// (connect, write the outbound queue as soon as an envelope is queued, heartbeat every 5 s,
// retry 3 s after a failure);
// each open connection has one receive thread, which parses every complete text message
// (`Envelope::Parse`, with its bounds, depth limit and top-level-only rule) and queues the
// result: the envelope, or the error text of a malformed one. The game thread only takes parsed
// results and hands them back with `ReleaseInbound` once handled; the worker frees them. So the
// game thread neither parses a message nor releases its memory (for 16 MiB each takes
// milliseconds). The worker joins the receive thread before the connection is closed and `Stop`
// joins the worker, so no thread outlives `Stop` (or the bridge). The game thread never waits on
// the network.
//
// Locks. The status mutex guards the status fields and counters, the queue mutex both queues;
// the two are never held together and no network call is made under either. Delays and
// deadlines (heartbeat, retry) run on the process clock (os/clock.h), so virtual time reaches
// them; the 50 ms cadence and every wait are real-time condition-variable waits that `Stop`
// cuts short. Between passes the connected worker waits for whichever comes first: a queued
// envelope (`Send` wakes it), a released batch, the end of the receive thread, `Stop`, or the
// cadence, on which it checks the heartbeat's deadline.
//
// Limits. Outbound: at most 128 envelopes and 16 MiB, of which at most 16 droppable envelopes
// and 64 KiB; a normal envelope evicts droppable ones, oldest first, only when that makes room.
// Inbound: at most 128 messages and 16 MiB, counted on the sizes of the texts as received. One
// envelope either way: at most 16 MiB.
//
// The session token travels in the request target and in the plugin-connected envelope only;
// nothing here logs, and no stage or error text carries either.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge_config.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::os {
class WebSocketConnection;
}

namespace vorelix::bridge {

enum class BridgeState : std::uint8_t {
    kStopped = 0,
    kConnecting = 1,
    kConnected = 2,
    kRetryWait = 3,
    kConfigInvalid = 4,
};

// "stopped", "connecting", "connected", "retry-wait", "config-invalid"; "invalid" otherwise.
std::string_view BridgeStateName(BridgeState state) noexcept;

struct BridgeStatus {
    BridgeState state = BridgeState::kStopped;
    std::filesystem::path configPath;
    std::string endpoint;
    std::string stage;
    std::uint32_t windowsError = 0;
    std::uint64_t attempts = 0;
    std::uint64_t connections = 0;
    std::uint64_t heartbeats = 0;
    std::uint64_t inboundAccepted = 0;
    std::uint64_t inboundTaken = 0;
    std::uint64_t inboundRejected = 0;
    std::uint64_t outboundAccepted = 0;
    std::uint64_t outboundSent = 0;
    std::uint64_t outboundRejected = 0;
    // Read from the queues after the fields above; a snapshot may be a few operations apart.
    std::uint64_t inboundCount = 0;
    std::uint64_t inboundBytes = 0;
    std::uint64_t outboundCount = 0;
    std::uint64_t outboundBytes = 0;
};

// The two status fields a once-a-second reader needs, without the status's texts.
struct BridgeLink {
    BridgeState state = BridgeState::kStopped;
    std::uint64_t connections = 0;
};

// One received message, parsed on the receive thread: the envelope when `parsed`, otherwise the
// error text of `Envelope::Parse` for it. `textBytes` is the size of the text as received, which
// the inbound queue's byte bound counts.
struct InboundEnvelope {
    bool parsed = false;
    Envelope envelope;
    std::string error;
    std::size_t textBytes = 0;
};

// What tests and tools may put in place of the platform.
struct PluginBridgeSeams {
    // Starts a thread running `body`; throws (std::system_error) when it cannot. Default: a
    // std::thread.
    std::function<std::thread(std::function<void()> body)> startThread;
    // Told every change of the status fields and counters, with the status as it now stands
    // (queue fields not filled). Runs under the status mutex on the changing thread: it must be
    // quick and must not call the bridge.
    std::function<void(const BridgeStatus&)> statusObserver;
    // The longest the connected worker waits between two passes when nothing wakes it. Zero:
    // the product's 50 ms.
    std::chrono::milliseconds cadence{0};
};

class PluginBridge {
  public:
    static constexpr std::size_t kMaxQueueEntries = 128;
    static constexpr std::size_t kMaxQueueBytes = 16777216;
    static constexpr std::size_t kMaxDroppableEntries = 16;
    static constexpr std::size_t kMaxDroppableBytes = 65536;
    static constexpr std::size_t kInboundBatch = 16;
    static constexpr std::int64_t kRetryDelayNs = 3'000'000'000;
    static constexpr std::int64_t kHeartbeatIntervalNs = 5'000'000'000;
    static constexpr int kCadenceMs = 50;
    static constexpr int kSocketTimeoutMs = 3000;
    static constexpr int kCloseTimeoutMs = 1000;
    static constexpr std::size_t kReceiveBufferBytes = 16384;

    PluginBridge();
    explicit PluginBridge(PluginBridgeSeams seams);
    // Runs `Stop`.
    ~PluginBridge();
    PluginBridge(const PluginBridge&) = delete;
    PluginBridge& operator=(const PluginBridge&) = delete;

    // Loads the configuration at `configPath` again and starts the worker. True when the worker
    // runs (also when it already ran). A bad file: false, state config-invalid with the load's
    // error as the stage. A worker that cannot be started: false, state stopped.
    bool Start(const std::filesystem::path& config_path, std::string& error);
    // Stops and joins the worker (a worker inside a socket call returns within that call's
    // 3000 ms time-out), empties both queues and sets state stopped, stage "stopped". Does
    // nothing on the worker thread itself.
    void Stop();

    // Queues the envelope {name, payload, "native-response-..."}; the text is copied. False with
    // the error text when the name is empty, the text exceeds 16 MiB or the queue has no room.
    bool Send(std::string_view name, std::string_view payload, bool droppable, std::string& error);
    // The oldest received messages, at most 16, removed from the inbound queue in arrival order.
    std::vector<InboundEnvelope> TakeInbound();
    // Taken messages, once handled, for the worker to free within its next 50 ms (or `Stop`).
    void ReleaseInbound(std::vector<InboundEnvelope> handled);
    BridgeStatus GetStatus() const;
    // GetStatus's state and connection count, read together.
    BridgeLink GetLink() const;
    // Counts the changes of the status fields and counters, lock-free: while it stands still,
    // GetStatus returns the same fields (the queue fields aside).
    std::uint64_t StatusChanges() const noexcept {
        return statusChanges_.load(std::memory_order_acquire);
    }
    // Something waits in the inbound queue, lock-free; a message queued after this reads false
    // is seen by the next call.
    bool HasInbound() const noexcept { return inboundCount_.load(std::memory_order_acquire) != 0; }
    void ClearQueues();

    // The receive thread's hand-off: parses `text` on the calling thread and queues the result;
    // false when the inbound queue has no room for a text of that size.
    bool PushInbound(std::string text);

  private:
    struct OutboundEntry {
        std::uint64_t sequence = 0;
        std::shared_ptr<const std::string> text;
        bool droppable = false;
    };
    struct ConnectionFlags;
    enum class LoopEnd : std::uint8_t { kStopped, kReceiverFinished, kFailed };

    void WorkerMain();
    bool RunConnection();
    void ReceiveLoop(os::WebSocketConnection& socket, ConnectionFlags& flags);
    void CloseWebSocket(os::WebSocketConnection& socket, ConnectionFlags& flags,
                        std::thread& receiver);
    LoopEnd SendLoop(os::WebSocketConnection& socket, ConnectionFlags& flags,
                     std::int64_t connected_at);
    bool WaitRetry(std::int64_t deadline);
    void SetState(BridgeState state, std::string_view stage, std::uint32_t windows_error);
    // Applies `change` under the status mutex and tells the observer.
    template <class Change>
    void UpdateStatus(Change change) {
        std::lock_guard lock(statusMutex_);
        change(status_);
        statusChanges_.fetch_add(1, std::memory_order_release);
        if (seams_.statusObserver) {
            seams_.statusObserver(status_);
        }
    }
    void EraseOutbound(std::deque<OutboundEntry>::iterator entry);
    // Worker thread: frees what ReleaseInbound handed back.
    void FreeReleasedInbound();
    void Wake();

    PluginBridgeSeams seams_;

    mutable std::mutex statusMutex_;
    BridgeStatus status_;  // queue fields unused
    std::atomic<std::uint64_t> statusChanges_{0};

    mutable std::mutex queueMutex_;
    std::deque<InboundEnvelope> inbound_;
    std::deque<OutboundEntry> outbound_;
    std::size_t outboundBytes_ = 0;
    std::size_t droppableCount_ = 0;
    std::size_t droppableBytes_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::size_t inboundBytes_ = 0;
    // inbound_.size(), written under queueMutex_: an empty queue costs the frame no lock.
    std::atomic<std::size_t> inboundCount_{0};
    std::vector<std::vector<InboundEnvelope>> released_;

    // Written by Start before the worker starts; read by the worker only.
    PluginBridgeConfig config_;
    std::atomic<bool> stopRequested_{false};
    // Wakes the worker's waits; guards nothing else.
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    std::atomic<bool> outboundPending_{false};
    std::atomic<bool> releasedPending_{false};

    std::thread worker_;
    std::thread::id workerId_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::bridge
