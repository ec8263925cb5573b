#pragma once
// The WebSocket upgrade request of the client (see websocket_client.h): the steps of WinHTTP's
// WinHttpOpenRequest, the upgrade option, WinHttpSendRequest, WinHttpReceiveResponse,
// WinHttpQueryHeaders (status code) and WinHttpWebSocketCompleteUpgrade, in that order.
//
// One thread at a time. Move-only; destroying or closing it drops the connection unless
// `CompleteUpgrade` handed it on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "os/export.h"
#include "os/websocket_connection.h"
#include "os/websocket_errors.h"

namespace vorelix::os {

namespace detail {
class WebSocketTransport;
}

// What a session hands down to its requests.
struct WebSocketSettings {
    std::string agent;
    int resolveMs = 0;  // WinHTTP's initial values; <= 0 means no limit
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    std::filesystem::path trustedCaFile;  // empty: the system's trust store
};

class VORELIX_OS_API WebSocketRequest {
  public:
    WebSocketRequest() noexcept;
    ~WebSocketRequest();
    WebSocketRequest(WebSocketRequest&& other) noexcept;
    WebSocketRequest& operator=(WebSocketRequest&& other) noexcept;
    WebSocketRequest(const WebSocketRequest&) = delete;
    WebSocketRequest& operator=(const WebSocketRequest&) = delete;

    // Asks for the WebSocket upgrade; required before `Send`, since this client sends nothing
    // else.
    WebSocketResult EnableUpgrade(std::string& error);
    // Resolves the host, connects (TCP, then TLS for a secure request, verifying the server) and
    // writes the upgrade request. A failure while the request bytes are still being written is
    // reported by `ReceiveResponse`.
    WebSocketResult Send(std::string& error);
    // Waits for the response within the receive time-out. Succeeds for any well-formed HTTP
    // response, whatever its status, that fits the bound below.
    WebSocketResult ReceiveResponse(std::string& error);
    // The response's status code; refused before a response was received.
    WebSocketResult QueryStatusCode(std::uint32_t& status, std::string& error) const;
    // Turns an accepted upgrade (status 101 with a valid handshake) into `out`; this request
    // then holds nothing.
    WebSocketResult CompleteUpgrade(WebSocketConnection& out, std::string& error);

    // The most the upgrade reads from the server before its 101 is accepted: the response head,
    // any body and any frames sent along. A response that runs past it fails `ReceiveResponse`
    // with ERROR_WINHTTP_INVALID_SERVER_RESPONSE, whatever its status; nothing more is read.
    static constexpr std::size_t kMaxResponseBytes = 65536;
    // Bytes read from the server for this request so far: at most kMaxResponseBytes; 0 before
    // `Send` and once `CompleteUpgrade` handed the connection on.
    std::uint64_t ResponseBytesRead() const noexcept;

    bool IsOpen() const noexcept { return stage_ != Stage::kClosed; }
    void Close() noexcept;

  private:
    friend class WebSocketEndpoint;
    enum class Stage : std::uint8_t { kClosed, kOpened, kSent, kResponded };

    Stage stage_ = Stage::kClosed;
    bool upgrade_ = false;
    bool secure_ = false;
    WebSocketSettings settings_;
    std::string host_;
    std::uint16_t port_ = 0;
    // Carries the session token in its query: never logged, never put into an error text.
    std::string target_;
    std::unique_ptr<detail::WebSocketTransport> transport_;
};

}  // namespace vorelix::os
