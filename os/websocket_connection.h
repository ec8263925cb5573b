#pragma once
// An upgraded WebSocket connection of the client (see websocket_client.h): the steps of
// WinHttpWebSocketSend, WinHttpWebSocketReceive, WinHttpWebSocketClose,
// WinHttpWebSocketQueryCloseStatus and WinHttpCloseHandle.
//
// Threads: at most one thread sends and at most one thread receives at a time; a second
// concurrent send (or receive) is refused with ERROR_INVALID_OPERATION. `Close`, `Abort`,
// `QueryCloseStatus` and `SetCloseTimeout` may be called from any thread while the others are
// blocked. `Close` makes a blocked receive return with ERROR_WINHTTP_OPERATION_CANCELLED and then
// waits for the peer's close within the close time-out; `Abort` drops the connection at once and
// every blocked or later call returns. Moving or destroying the object must wait until no other
// thread is inside one of its calls; destroying it aborts the connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/export.h"
#include "os/websocket_errors.h"

namespace vorelix::os {

namespace detail {
class WebSocketTransport;
}

// WINHTTP_WEB_SOCKET_BUFFER_TYPE, with its values.
enum class WebSocketBufferType : std::uint8_t {
    kBinaryMessage = 0,
    kBinaryFragment = 1,
    kUtf8Message = 2,
    kUtf8Fragment = 3,
    kClose = 4,
};

class VORELIX_OS_API WebSocketConnection {
  public:
    static constexpr int kDefaultCloseTimeoutMs = 10000;

    WebSocketConnection() noexcept;
    ~WebSocketConnection();
    WebSocketConnection(WebSocketConnection&& other) noexcept;
    WebSocketConnection& operator=(WebSocketConnection&& other) noexcept;
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // How long `Close` waits for the peer's close frame; must be positive.
    WebSocketResult SetCloseTimeout(int milliseconds, std::string& error);
    // Writes `text` as one UTF-8 message within the session's send time-out. A time-out drops
    // the connection (ERROR_WINHTTP_TIMEOUT).
    WebSocketResult Send(std::string_view text, std::string& error);
    // Reads the next bytes of a message into `buffer` (at most `length` bytes, `length` > 0).
    // `type` says whether it ends a UTF-8 or binary message or is a fragment of one; a close from
    // the peer gives `kClose` with no bytes, its status then available from `QueryCloseStatus`.
    // Blocks until data, a close, a failure, `Close` or `Abort`.
    WebSocketResult Receive(void* buffer, std::size_t length, std::size_t& bytes_read,
                            WebSocketBufferType& type, std::string& error);
    // Sends a close frame with `status` and `reason` (at most 123 bytes) and waits for the peer's
    // close. Succeeds at once when the peer already closed the connection.
    WebSocketResult Close(std::uint16_t status, std::string_view reason, std::string& error);
    // The status and reason of the peer's close frame (1005 when it carried no status); refused
    // before the peer closed.
    WebSocketResult QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                     std::string& error) const;
    // Closes the handle: drops the connection now. Idempotent; never blocks on the network.
    void Abort() noexcept;

    bool IsOpen() const noexcept { return transport_ != nullptr; }

  private:
    friend class WebSocketRequest;

    std::unique_ptr<detail::WebSocketTransport> transport_;
};

}  // namespace vorelix::os
