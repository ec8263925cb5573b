#pragma once
// Internal to os/: the transport's side of os/websocket_traffic.h. One record per upgraded
// connection, registered under its local port; the transport counts into it and marks it closed.

#include <atomic>
#include <cstdint>
#include <memory>

namespace vorelix::os::detail {

class WebSocketTrafficRecord {
  public:
    // Registers a new open record for `local_port`, replacing an older one of that port.
    static std::shared_ptr<WebSocketTrafficRecord> Register(std::uint16_t local_port);

    // A send begins.
    void Sent() noexcept { sent_.fetch_add(1, std::memory_order_acq_rel); }
    // A receive begins: the message the last receive completed, if any, is now delivered.
    void ReceiveBegins() noexcept {
        if (messageHeld_.exchange(false, std::memory_order_acq_rel)) {
            delivered_.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    // A receive returned the last bytes of a message.
    void MessageCompleted() noexcept { messageHeld_.store(true, std::memory_order_release); }
    void Close() noexcept { open_.store(false, std::memory_order_release); }

    bool Open() const noexcept { return open_.load(std::memory_order_acquire); }
    std::uint64_t SentCount() const noexcept { return sent_.load(std::memory_order_acquire); }
    std::uint64_t DeliveredCount() const noexcept {
        return delivered_.load(std::memory_order_acquire);
    }

  private:
    std::atomic<bool> open_{true};
    std::atomic<bool> messageHeld_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> delivered_{0};
};

}  // namespace vorelix::os::detail
