#pragma once
// A synchronous WebSocket client shaped like WinHTTP's: a session (`WebSocketClient`, WinHttpOpen
// and WinHttpSetTimeouts), a server endpoint (`WebSocketEndpoint`, WinHttpConnect), an upgrade
// request (`WebSocketRequest`: open, upgrade option, send, receive response, status code,
// complete upgrade) and the upgraded socket (`WebSocketConnection`: send, receive, close).
//
// "ws://" runs over plain TCP; "wss://" over TLS, where the server certificate is always verified
// (peer verification on, host name or IP address checked) against the system's trust store or
// the CA file named with `SetTrustedCaFile`.
//
// Each call returns a `WebSocketResult` carrying WinHTTP's error number on failure and writes an
// English sentence into the caller's error text (emptied on success). Nothing here throws.
// Session and endpoint are plain values, used from one thread at a time; children copy the
// settings they need when they are made, so closing a parent never invalidates a child.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "os/export.h"
#include "os/websocket_connection.h"
#include "os/websocket_errors.h"
#include "os/websocket_request.h"

namespace vorelix::os {

class WebSocketEndpoint;

// The session handle.
class VORELIX_OS_API WebSocketClient {
  public:
    // Opens the session; `agent` is sent as the User-Agent of every request.
    WebSocketResult Open(std::string_view agent, std::string& error);
    // Time-outs in milliseconds for name resolution, connecting (TCP), sending (the request, the
    // TLS handshake and every WebSocket send) and receiving the upgrade response. 0 or -1 means
    // no limit; other negative values are refused. A WebSocket receive has no time-out, as with
    // WinHTTP: a quiet peer is not an error, and a blocked receive ends through Close or Abort.
    WebSocketResult SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms,
                                std::string& error);
    // Trusts exactly the certificates of this PEM file for "wss://" instead of the system store.
    // Refused when the file cannot be read as PEM certificates.
    WebSocketResult SetTrustedCaFile(const std::filesystem::path& ca_file, std::string& error);
    // Names the server; no network traffic happens until `WebSocketRequest::Send`.
    WebSocketResult Connect(std::string_view host, std::uint16_t port, WebSocketEndpoint& out,
                            std::string& error) const;

    bool IsOpen() const noexcept { return open_; }
    void Close() noexcept;

  private:
    bool open_ = false;
    WebSocketSettings settings_;
    // The platform's session handle where it has one (WinHTTP's); shared with the endpoints made
    // from it, so that it closes with the last of them.
    std::shared_ptr<void> session_;
};

// The connection handle: a session's settings plus the server's host and port.
class VORELIX_OS_API WebSocketEndpoint {
  public:
    // Opens a GET request for `target` (path and query). `secure` selects TLS.
    WebSocketResult OpenRequest(std::string_view target, bool secure, WebSocketRequest& out,
                                std::string& error) const;

    bool IsOpen() const noexcept { return open_; }
    void Close() noexcept;

  private:
    friend class WebSocketClient;

    bool open_ = false;
    WebSocketSettings settings_;
    std::string host_;
    std::uint16_t port_ = 0;
    // The platform's connection handle where it has one (WinHTTP's); it holds the session's, and
    // the requests made from it hold it.
    std::shared_ptr<void> server_;
};

}  // namespace vorelix::os
