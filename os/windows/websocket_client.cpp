// The WebSocket client's session and server handles on WinHTTP: WinHttpOpen, WinHttpSetTimeouts,
// WinHttpConnect and WinHttpOpenRequest.
#include "os/websocket_client.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "os/windows/websocket_transport.h"

namespace vorelix::os {
namespace {

using detail::Fail;
using detail::Refuse;

// `text` (UTF-8) as UTF-16; false when it is not valid UTF-8 or does not fit in memory. Strict,
// unlike wide_text.h: a host or target with a bad byte is refused, never sent altered.
bool Widen(std::string_view text, std::wstring& out) noexcept {
    try {
        out.clear();
        if (text.empty()) {
            return true;
        }
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        const int size = static_cast<int>(text.size());
        const int wide =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
        if (wide <= 0) {
            return false;
        }
        out.resize(static_cast<std::size_t>(wide));
        return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(),
                                   wide) == wide;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

WebSocketResult WebSocketClient::Open(std::string_view agent, std::string& error) {
    Close();
    std::wstring wideAgent;
    if (!Widen(agent, wideAgent)) {
        return Refuse(winhttp_error::kInvalidParameter, "WebSocket agent text is not valid UTF-8.",
                      error);
    }
    // Synchronous, and never through a proxy: the link only talks to loopback.
    const HINTERNET session = WinHttpOpen(wideAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return Fail(GetLastError(), "WebSocket session", error);
    }
    session_ = detail::ShareWinHttpHandle(session, nullptr);
    if (!session_) {
        return Refuse(winhttp_error::kNotEnoughMemory, "WebSocket session cannot get its memory.",
                      error);
    }
    settings_.agent.assign(agent);
    open_ = true;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketClient::SetTimeouts(int resolve_ms, int connect_ms, int send_ms,
                                             int receive_ms, std::string& error) {
    if (!open_) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket session is not open.", error);
    }
    // Requests made from now on take these; WinHTTP refuses the values the header refuses.
    if (!WinHttpSetTimeouts(static_cast<HINTERNET>(session_.get()), resolve_ms, connect_ms, send_ms,
                            receive_ms)) {
        const DWORD code = GetLastError();
        if (code == winhttp_error::kInvalidParameter) {
            return Refuse(code,
                          "WebSocket time-outs must be -1, 0 or a positive number of "
                          "milliseconds.",
                          error);
        }
        return Fail(code, "WebSocket time-outs", error);
    }
    settings_.resolveMs = resolve_ms;
    settings_.connectMs = connect_ms;
    settings_.sendMs = send_ms;
    settings_.receiveMs = receive_ms;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketClient::SetTrustedCaFile(const std::filesystem::path&,
                                                  std::string& error) {
    if (!open_) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket session is not open.", error);
    }
    // WinHTTP verifies servers against the system's certificate stores only. Trusting a private
    // CA instead would mean turning WinHTTP's verification off and checking the chain ourselves
    // before the request (and its session token) is written; refused rather than half done.
    return Refuse(winhttp_error::kNotSupported,
                  "WebSocket trusted CA file is not supported on Windows: secure connections are "
                  "verified against the system's certificate store.",
                  error);
}

WebSocketResult WebSocketClient::Connect(std::string_view host, std::uint16_t port,
                                         WebSocketEndpoint& out, std::string& error) const {
    if (!open_) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket session is not open.", error);
    }
    if (host.empty() || port == 0) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket server needs a host name and a non-zero port.", error);
    }
    std::wstring wideHost;
    if (!Widen(host, wideHost)) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket server host name is not valid UTF-8.", error);
    }
    const HINTERNET server =
        WinHttpConnect(static_cast<HINTERNET>(session_.get()), wideHost.c_str(), port, 0);
    if (server == nullptr) {
        return Fail(GetLastError(), "WebSocket server handle", error);
    }
    out.Close();
    out.server_ = detail::ShareWinHttpHandle(server, session_);
    if (!out.server_) {
        return Refuse(winhttp_error::kNotEnoughMemory,
                      "WebSocket server handle cannot get its memory.", error);
    }
    out.settings_ = settings_;
    out.host_.assign(host);
    out.port_ = port;
    out.open_ = true;
    error.clear();
    return WebSocketResult::Success();
}

void WebSocketClient::Close() noexcept {
    open_ = false;
    settings_ = WebSocketSettings{};
    // Endpoints made from the session keep it open until they close.
    session_.reset();
}

WebSocketResult WebSocketEndpoint::OpenRequest(std::string_view target, bool secure,
                                               WebSocketRequest& out, std::string& error) const {
    if (!open_) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket server handle is not open.", error);
    }
    if (target.empty() || target.front() != '/') {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket request target must begin with '/'.", error);
    }
    // As on every platform: a blank or control byte would end the request line early.
    if (std::any_of(target.begin(), target.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket request target must not hold blanks or control characters.",
                      error);
    }
    std::wstring wideTarget;
    if (!Widen(target, wideTarget)) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket request target is not valid UTF-8.", error);
    }
    // GET, the default HTTP version, no referrer, no accept types.
    const HINTERNET request = WinHttpOpenRequest(
        static_cast<HINTERNET>(server_.get()), L"GET", wideTarget.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) {
        // The sentence names the step only: the target carries the session token.
        return Fail(GetLastError(), "WebSocket request handle", error);
    }
    out.Close();
    try {
        out.transport_ = std::make_unique<detail::WebSocketTransport>(request, server_);
    } catch (const std::bad_alloc&) {
        WinHttpCloseHandle(request);
        return Refuse(winhttp_error::kNotEnoughMemory,
                      "WebSocket request handle cannot get its memory.", error);
    }
    out.settings_ = settings_;
    out.host_ = host_;
    out.port_ = port_;
    out.secure_ = secure;
    out.target_.assign(target);
    out.stage_ = WebSocketRequest::Stage::kOpened;
    error.clear();
    return WebSocketResult::Success();
}

void WebSocketEndpoint::Close() noexcept {
    open_ = false;
    host_.clear();
    port_ = 0;
    // Requests made from it keep the handle open until they close.
    server_.reset();
}

}  // namespace vorelix::os
