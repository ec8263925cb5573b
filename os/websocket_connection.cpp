// The upgraded WebSocket's checks on both backends; the transport does the rest.
#include "os/websocket_connection.h"

#include "os/websocket_transport.h"

namespace vorelix::os {
namespace {

WebSocketResult RefuseCall(std::uint32_t code, std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return WebSocketResult::Failure(code);
}

constexpr std::string_view kNotOpen = "WebSocket connection is not open.";

}  // namespace

WebSocketConnection::WebSocketConnection() noexcept = default;
WebSocketConnection::~WebSocketConnection() = default;
WebSocketConnection::WebSocketConnection(WebSocketConnection&& other) noexcept = default;
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&& other) noexcept = default;

WebSocketResult WebSocketConnection::SetCloseTimeout(int milliseconds, std::string& error) {
    if (!transport_) {
        return RefuseCall(winhttp_error::kInvalidHandle, kNotOpen, error);
    }
    if (milliseconds <= 0) {
        return RefuseCall(winhttp_error::kInvalidParameter,
                          "WebSocket close time-out must be a positive number of milliseconds.",
                          error);
    }
    return transport_->SetCloseTimeout(milliseconds, error);
}

WebSocketResult WebSocketConnection::Send(std::string_view text, std::string& error) {
    if (!transport_) {
        return RefuseCall(winhttp_error::kInvalidHandle, kNotOpen, error);
    }
    return transport_->Send(text, error);
}

WebSocketResult WebSocketConnection::Receive(void* buffer, std::size_t length,
                                             std::size_t& bytes_read, WebSocketBufferType& type,
                                             std::string& error) {
    bytes_read = 0;
    if (!transport_) {
        return RefuseCall(winhttp_error::kInvalidHandle, kNotOpen, error);
    }
    return transport_->Receive(buffer, length, bytes_read, type, error);
}

WebSocketResult WebSocketConnection::Close(std::uint16_t status, std::string_view reason,
                                           std::string& error) {
    if (!transport_) {
        return RefuseCall(winhttp_error::kInvalidHandle, kNotOpen, error);
    }
    return transport_->Close(status, reason, error);
}

WebSocketResult WebSocketConnection::QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                                      std::string& error) const {
    if (!transport_) {
        return RefuseCall(winhttp_error::kInvalidHandle, kNotOpen, error);
    }
    return transport_->QueryCloseStatus(status, reason, error);
}

void WebSocketConnection::Abort() noexcept {
    if (transport_) {
        transport_->Abort();
    }
}

}  // namespace vorelix::os
