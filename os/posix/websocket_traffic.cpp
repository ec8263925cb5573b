#include "os/websocket_traffic.h"

#include <map>
#include <mutex>

#include "os/posix/websocket_traffic_record.h"

namespace vorelix::os {
namespace {

struct TrafficRegistry {
    std::mutex mutex;
    std::map<std::uint16_t, std::weak_ptr<detail::WebSocketTrafficRecord>> records;
};

TrafficRegistry& Registry() {
    static TrafficRegistry registry;
    return registry;
}

}  // namespace

namespace detail {

std::shared_ptr<WebSocketTrafficRecord> WebSocketTrafficRecord::Register(std::uint16_t local_port) {
    auto record = std::make_shared<WebSocketTrafficRecord>();
    TrafficRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.records, [](const auto& entry) { return entry.second.expired(); });
    registry.records[local_port] = record;
    return record;
}

}  // namespace detail

std::optional<WebSocketTraffic> FindWebSocketTraffic(std::uint16_t local_port) {
    TrafficRegistry& registry = Registry();
    std::shared_ptr<detail::WebSocketTrafficRecord> record;
    {
        std::lock_guard lock(registry.mutex);
        const auto found = registry.records.find(local_port);
        if (found == registry.records.end()) {
            return std::nullopt;
        }
        record = found->second.lock();
    }
    if (record == nullptr) {
        return std::nullopt;
    }
    // Delivered first: a reader comparing with a peer's counts never sees a delivery the
    // sends it reads have not caught up with.
    WebSocketTraffic traffic;
    traffic.messagesDelivered = record->DeliveredCount();
    traffic.messagesSent = record->SentCount();
    traffic.open = record->Open();
    return traffic;
}

}  // namespace vorelix::os
