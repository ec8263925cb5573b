#pragma once
// Internal to os/: one client connection from the first resolve to the last close, on Boost.Beast.
//
// The Beast stream lives on a private I/O thread and is touched nowhere else; each public call
// posts its operation there and waits for it, so that one sender, one receiver and a closing
// third thread never touch the stream at the same time. Time-outs are waits that, once expired,
// drop the connection; the operation then ends and reports ERROR_WINHTTP_TIMEOUT.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/websocket_connection.h"
#include "os/websocket_errors.h"
#include "os/websocket_request.h"

namespace vorelix::os::detail {

class WebSocketTransport {
  public:
    // Builds the I/O thread and, for a secure connection, the TLS context with its trust store.
    static std::unique_ptr<WebSocketTransport> Create(const WebSocketSettings& settings,
                                                      std::string host, std::uint16_t port,
                                                      bool secure, WebSocketResult& result,
                                                      std::string& error);
    ~WebSocketTransport();
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    // Request phase, one thread.
    WebSocketResult Connect(std::string& error);
    WebSocketResult StartUpgrade(const std::string& target, std::string& error);
    WebSocketResult AwaitResponse(std::string& error);
    bool HasResponse() const noexcept;
    // Bytes read from the server so far, counted from the first byte of the response; the
    // upgrade reads at most 65536 of them (websocket_bounded_stream.h).
    std::uint64_t UpgradeBytesRead() const noexcept;
    std::uint32_t StatusCode() const noexcept;
    WebSocketResult CheckUpgrade(std::string& error) const;

    // WebSocket phase; see websocket_connection.h for the threads.
    WebSocketResult SetCloseTimeout(int milliseconds, std::string& error);
    WebSocketResult Send(std::string_view text, std::string& error);
    WebSocketResult Receive(void* buffer, std::size_t length, std::size_t& bytes_read,
                            WebSocketBufferType& type, std::string& error);
    WebSocketResult Close(std::uint16_t status, std::string_view reason, std::string& error);
    WebSocketResult QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                     std::string& error) const;
    void Abort() noexcept;

    struct State;
    // Only `Create` can build a state.
    explicit WebSocketTransport(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vorelix::os::detail
