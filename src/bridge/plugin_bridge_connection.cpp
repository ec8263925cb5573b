// The worker thread and the receive thread of the link.
#include <algorithm>
#include <chrono>
#include <exception>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge.h"
#include "os/clock.h"
#include "os/websocket_client.h"

namespace vorelix::bridge {
namespace {

constexpr std::string_view kAgent = "VORELIX-Native/1.0";

// Windows error numbers the link records for its own failures.
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorBufferOverflow = 111;
constexpr std::uint32_t kErrorConnectionRefused = 1225;
constexpr std::uint32_t kErrorConnectionAborted = 1236;

}  // namespace

struct PluginBridge::ConnectionFlags {
    std::atomic<bool> receiverStopRequested{false};
    std::atomic<bool> receiverFinished{false};
};

void PluginBridge::WorkerMain() {
    for (;;) {
        if (stopRequested_.load()) {
            return;
        }
        bool stopped = false;
        try {
            stopped = RunConnection();
        } catch (const std::exception&) {
            // Only allocation can fail outside the socket calls; the attempt counts as failed.
        }
        if (stopped || stopRequested_.load()) {
            return;
        }
        // Taken before the stage shows "retry-wait", so that whoever sees it and then moves the
        // clock moves it past the start of the wait.
        const std::int64_t deadline = os::SteadyNowNs() + kRetryDelayNs;
        UpdateStatus([](BridgeStatus& s) {
            s.state = BridgeState::kRetryWait;
            s.stage = "retry-wait";
        });
        if (!WaitRetry(deadline)) {
            return;
        }
    }
}

bool PluginBridge::WaitRetry(std::int64_t deadline) {
    std::unique_lock lock(wakeMutex_);
    while (!stopRequested_.load()) {
        lock.unlock();
        FreeReleasedInbound();
        lock.lock();
        const std::int64_t now = os::SteadyNowNs();
        if (now >= deadline) {
            return true;
        }
        // The deadline is on the process clock, which tests move by hand; the slice bounds how
        // late a moved clock is noticed.
        const auto slice = std::chrono::nanoseconds(
            std::min<std::int64_t>(deadline - now, kCadenceMs * 1000000LL));
        wakeCv_.wait_for(lock, slice,
                         [this] { return stopRequested_.load() || releasedPending_.load(); });
    }
    return false;
}

bool PluginBridge::RunConnection() {
    UpdateStatus([](BridgeStatus& s) {
        ++s.attempts;
        s.state = BridgeState::kConnecting;
        s.stage = "winhttp-open";
        s.windowsError = 0;
    });
    const auto fail = [this](std::string_view stage, std::uint32_t code) {
        SetState(BridgeState::kRetryWait, stage, code);
        return false;
    };
    // The socket layer's sentences are not kept: the link reports stages and numbers only.
    std::string error;
    os::WebSocketClient client;
    if (const auto r = client.Open(kAgent, error); !r) {
        return fail("winhttp-open", r.windowsError);
    }
    if (const auto r = client.SetTimeouts(kSocketTimeoutMs, kSocketTimeoutMs, kSocketTimeoutMs,
                                          kSocketTimeoutMs, error);
        !r) {
        return fail("winhttp-timeouts", r.windowsError);
    }
    os::WebSocketEndpoint endpoint;
    if (const auto r = client.Connect(config_.host, config_.port, endpoint, error); !r) {
        return fail("winhttp-connect", r.windowsError);
    }
    os::WebSocketRequest request;
    if (const auto r = endpoint.OpenRequest(config_.requestTarget, config_.secure, request, error);
        !r) {
        return fail("websocket-request", r.windowsError);
    }
    if (const auto r = request.EnableUpgrade(error); !r) {
        return fail("websocket-upgrade", r.windowsError);
    }
    if (const auto r = request.Send(error); !r) {
        return fail("http-send", r.windowsError);
    }
    if (const auto r = request.ReceiveResponse(error); !r) {
        return fail("http-response", r.windowsError);
    }
    std::uint32_t status = 0;
    if (!request.QueryStatusCode(status, error)) {
        status = 0;
    }
    if (status != 101) {
        return fail("http-status-" + std::to_string(status),
                    status == 403 ? kErrorAccessDenied : kErrorConnectionRefused);
    }
    os::WebSocketConnection socket;
    if (const auto r = request.CompleteUpgrade(socket, error); !r) {
        return fail("websocket-complete-upgrade", r.windowsError);
    }
    request.Close();
    if (const auto r = socket.Send(BuildPluginConnectedEnvelope(config_), error); !r) {
        return fail("plugin-connected-send", r.windowsError);
    }
    // The heartbeat schedule starts before "connected" shows, for the same reason as the retry.
    const std::int64_t connectedAt = os::SteadyNowNs();
    UpdateStatus([](BridgeStatus& s) {
        s.state = BridgeState::kConnected;
        s.stage = "connected";
        s.windowsError = 0;
        ++s.connections;
    });
    (void)socket.SetCloseTimeout(kCloseTimeoutMs, error);

    ConnectionFlags flags;
    std::thread receiver;
    try {
        receiver = seams_.startThread([this, &socket, &flags] { ReceiveLoop(socket, flags); });
    } catch (const std::exception&) {
        SetState(BridgeState::kRetryWait, "websocket-receiver-thread", kErrorNotEnoughMemory);
        CloseWebSocket(socket, flags, receiver);
        return false;
    }

    LoopEnd end = LoopEnd::kFailed;
    try {
        end = SendLoop(socket, flags, connectedAt);
    } catch (const std::exception&) {
        // The receive thread holds the socket: it must be joined before anything unwinds.
        SetState(BridgeState::kRetryWait, "business-message-send", kErrorNotEnoughMemory);
    }
    if (end == LoopEnd::kStopped) {
        (void)socket.Send(BuildPluginDisconnectedEnvelope(), error);
        CloseWebSocket(socket, flags, receiver);
        return true;
    }
    CloseWebSocket(socket, flags, receiver);
    return false;
}

PluginBridge::LoopEnd PluginBridge::SendLoop(os::WebSocketConnection& socket,
                                             ConnectionFlags& flags, std::int64_t connected_at) {
    // The receive thread may have recorded its failure since this pass began: that failure
    // ended the connection, so its stage and error stand, whatever a write does after it, until
    // the worker begins its retry wait.
    const auto failWrite = [this](std::string_view stage, std::uint32_t code) {
        UpdateStatus([&](BridgeStatus& s) {
            if (s.state == BridgeState::kConnected) {
                s.stage.assign(stage);
                s.windowsError = code;
            }
            s.state = BridgeState::kRetryWait;
        });
        return LoopEnd::kFailed;
    };
    std::string error;
    std::int64_t nextHeartbeat = connected_at + kHeartbeatIntervalNs;
    for (;;) {
        if (stopRequested_.load()) {
            return LoopEnd::kStopped;
        }
        if (flags.receiverFinished.load()) {
            return LoopEnd::kReceiverFinished;
        }
        FreeReleasedInbound();
        outboundPending_.store(false);
        for (;;) {
            std::shared_ptr<const std::string> text;
            std::uint64_t sequence = 0;
            {
                std::lock_guard lock(queueMutex_);
                if (outbound_.empty()) {
                    break;
                }
                text = outbound_.front().text;
                sequence = outbound_.front().sequence;
            }
            if (const auto r = socket.Send(*text, error); !r) {
                // The entry stays queued and goes out first on the next connection.
                return failWrite("business-message-send", r.windowsError);
            }
            {
                // Evicted or cleared while it was being written: the front is another entry.
                std::lock_guard lock(queueMutex_);
                if (!outbound_.empty() && outbound_.front().sequence == sequence) {
                    EraseOutbound(outbound_.begin());
                }
            }
            UpdateStatus([](BridgeStatus& s) { ++s.outboundSent; });
        }
        if (const std::int64_t now = os::SteadyNowNs(); now >= nextHeartbeat) {
            if (const auto r = socket.Send(BuildHeartbeatEnvelope(), error); !r) {
                return failWrite("heartbeat-send", r.windowsError);
            }
            UpdateStatus([](BridgeStatus& s) {
                ++s.heartbeats;
                // Only while connected, for the same reason as failWrite.
                if (s.state == BridgeState::kConnected) {
                    s.stage = "heartbeat";
                    s.windowsError = 0;
                }
            });
            // Counted from this heartbeat, so a clock that jumps ahead gives one, not a burst.
            nextHeartbeat = now + kHeartbeatIntervalNs;
        }
        // Until an envelope is queued, a batch is released, the receive thread ends or `Stop`
        // comes, and at the longest one cadence, after which the heartbeat's deadline is checked.
        std::unique_lock lock(wakeMutex_);
        wakeCv_.wait_for(lock, seams_.cadence, [this, &flags] {
            return stopRequested_.load() || flags.receiverFinished.load() ||
                   releasedPending_.load() || outboundPending_.load();
        });
    }
}

void PluginBridge::CloseWebSocket(os::WebSocketConnection& socket, ConnectionFlags& flags,
                                  std::thread& receiver) {
    flags.receiverStopRequested.store(true);
    std::string error;
    if (const auto r = socket.Close(1000, {}, error); !r && !flags.receiverFinished.load()) {
        // Closing the handle is what makes a receive that is still blocked return.
        socket.Abort();
    }
    if (receiver.joinable()) {
        receiver.join();
    }
}

void PluginBridge::ReceiveLoop(os::WebSocketConnection& socket, ConnectionFlags& flags) {
    const auto fail = [this](std::string_view stage, std::uint32_t code, bool rejected) {
        UpdateStatus([&](BridgeStatus& s) {
            if (rejected) {
                ++s.inboundRejected;
            }
            s.state = BridgeState::kRetryWait;
            s.stage.assign(stage);
            s.windowsError = code;
        });
    };
    try {
        std::string buffer(kReceiveBufferBytes, '\0');
        std::string accumulated;
        std::string error;
        while (!flags.receiverStopRequested.load()) {
            std::size_t bytesRead = 0;
            auto type = os::WebSocketBufferType::kClose;
            const auto r = socket.Receive(buffer.data(), buffer.size(), bytesRead, type, error);
            if (!r) {
                if (!flags.receiverStopRequested.load() && !stopRequested_.load()) {
                    fail("business-message-receive", r.windowsError, false);
                }
                break;
            }
            if (type == os::WebSocketBufferType::kClose) {
                if (!flags.receiverStopRequested.load()) {
                    fail("websocket-peer-closed", kErrorConnectionAborted, false);
                }
                break;
            }
            if (type == os::WebSocketBufferType::kBinaryMessage ||
                type == os::WebSocketBufferType::kBinaryFragment) {
                fail("binary-message-rejected", kErrorNotSupported, true);
                break;
            }
            const bool utf8 = type == os::WebSocketBufferType::kUtf8Message ||
                              type == os::WebSocketBufferType::kUtf8Fragment;
            if (utf8 && accumulated.size() + bytesRead > Envelope::kMaxTextBytes) {
                fail("inbound-message-too-large", kErrorBufferOverflow, true);
                break;
            }
            accumulated.append(buffer.data(), bytesRead);
            if (!utf8) {
                fail("websocket-buffer-type-invalid", kErrorInvalidData, true);
                break;
            }
            if (type == os::WebSocketBufferType::kUtf8Fragment) {
                continue;
            }
            // Parsed on this thread before it is queued; see PushInbound.
            if (!PushInbound(std::move(accumulated))) {
                fail("inbound-queue-overflow", kErrorNotEnoughMemory, false);
                break;
            }
            accumulated = std::string();
        }
    } catch (const std::exception&) {
        if (!flags.receiverStopRequested.load()) {
            fail("business-message-receive-exception", kErrorNotEnoughMemory, false);
        }
    }
    flags.receiverFinished.store(true);
    Wake();
}

}  // namespace vorelix::bridge
