// The WebSocket upgrade request on WinHTTP: the upgrade option, WinHttpSendRequest,
// WinHttpReceiveResponse, WinHttpQueryHeaders and WinHttpWebSocketCompleteUpgrade.
#include "os/websocket_request.h"

#include <new>
#include <utility>

#include "os/windows/websocket_transport.h"

namespace vorelix::os {
namespace {

using detail::Fail;
using detail::Refuse;

}  // namespace

WebSocketRequest::WebSocketRequest() noexcept = default;
WebSocketRequest::~WebSocketRequest() = default;
WebSocketRequest::WebSocketRequest(WebSocketRequest&& other) noexcept = default;
WebSocketRequest& WebSocketRequest::operator=(WebSocketRequest&& other) noexcept = default;

WebSocketResult WebSocketRequest::EnableUpgrade(std::string& error) {
    if (stage_ != Stage::kOpened || !transport_) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket upgrade must be requested before the request is sent.", error);
    }
    if (!WinHttpSetOption(transport_->Handle(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
        return Fail(GetLastError(), "WebSocket upgrade option", error);
    }
    upgrade_ = true;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::Send(std::string& error) {
    if (stage_ != Stage::kOpened || !transport_) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket request is not open or was already sent.", error);
    }
    if (!upgrade_) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket request was not marked for the upgrade.", error);
    }
    // No extra headers, no body. The sentence names the server, never the target: the target
    // carries the session token.
    if (!WinHttpSendRequest(transport_->Handle(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        const DWORD code = GetLastError();
        return Fail(code, "WebSocket upgrade request to " + host_ + ":" + std::to_string(port_),
                    error);
    }
    stage_ = Stage::kSent;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::ReceiveResponse(std::string& error) {
    if (stage_ != Stage::kSent || !transport_) {
        return Refuse(winhttp_error::kIncorrectHandleState, "WebSocket request has not been sent.",
                      error);
    }
    if (!WinHttpReceiveResponse(transport_->Handle(), nullptr)) {
        return Fail(GetLastError(), "WebSocket upgrade response", error);
    }
    stage_ = Stage::kResponded;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::QueryStatusCode(std::uint32_t& status, std::string& error) const {
    if (stage_ != Stage::kResponded || !transport_) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket request has no response yet.", error);
    }
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(transport_->Handle(),
                             WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
        return Fail(GetLastError(), "WebSocket response status code", error);
    }
    status = code;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::CompleteUpgrade(WebSocketConnection& out, std::string& error) {
    if (stage_ != Stage::kResponded || !transport_) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket upgrade has no response to complete.", error);
    }
    const HINTERNET socket = WinHttpWebSocketCompleteUpgrade(transport_->Handle(), 0);
    if (socket == nullptr) {
        return Fail(GetLastError(), "WebSocket upgrade", error);
    }
    try {
        out.transport_ = std::make_unique<detail::WebSocketTransport>(socket, transport_->Parent());
    } catch (const std::bad_alloc&) {
        WinHttpCloseHandle(socket);
        return Refuse(winhttp_error::kNotEnoughMemory,
                      "WebSocket connection cannot get its memory.", error);
    }
    // The WebSocket handle lives on its own; the request handle is done.
    transport_.reset();
    error.clear();
    return WebSocketResult::Success();
}

std::uint64_t WebSocketRequest::ResponseBytesRead() const noexcept {
    if (stage_ != Stage::kResponded || !transport_) {
        return 0;
    }
    // WinHTTP does not count what it read; the response head it keeps (at most 64 KiB by its
    // own limit, a body is never read here) is what an upgrade reads. Asked with no buffer, it
    // reports the head's size in bytes of UTF-16 with the terminating null.
    DWORD size = 0;
    if (WinHttpQueryHeaders(transport_->Handle(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                            WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(wchar_t)) {
        return 0;
    }
    return size / sizeof(wchar_t) - 1;
}

void WebSocketRequest::Close() noexcept {
    transport_.reset();
    stage_ = Stage::kClosed;
    upgrade_ = false;
    secure_ = false;
    host_.clear();
    port_ = 0;
    target_.clear();
}

}  // namespace vorelix::os
