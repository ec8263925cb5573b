#include "os/websocket_request.h"

#include <utility>

#include "os/posix/websocket_transport.h"

namespace vorelix::os {
namespace {

WebSocketResult RefuseRequest(std::uint32_t code, std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return WebSocketResult::Failure(code);
}

}  // namespace

WebSocketRequest::WebSocketRequest() noexcept = default;
WebSocketRequest::~WebSocketRequest() = default;
WebSocketRequest::WebSocketRequest(WebSocketRequest&& other) noexcept = default;
WebSocketRequest& WebSocketRequest::operator=(WebSocketRequest&& other) noexcept = default;

WebSocketResult WebSocketRequest::EnableUpgrade(std::string& error) {
    if (stage_ != Stage::kOpened) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket upgrade must be requested before the request is sent.",
                             error);
    }
    upgrade_ = true;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::Send(std::string& error) {
    if (stage_ != Stage::kOpened) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket request is not open or was already sent.", error);
    }
    if (!upgrade_) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket request was not marked for the upgrade.", error);
    }
    WebSocketResult result;
    transport_ =
        detail::WebSocketTransport::Create(settings_, host_, port_, secure_, result, error);
    if (!transport_) {
        return result;
    }
    if (result = transport_->Connect(error); !result) {
        return result;
    }
    // `target_` holds the session token: it is handed to the wire only, never to a log line.
    if (result = transport_->StartUpgrade(target_, error); !result) {
        return result;
    }
    stage_ = Stage::kSent;
    return result;
}

WebSocketResult WebSocketRequest::ReceiveResponse(std::string& error) {
    if (stage_ != Stage::kSent || !transport_) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket request has not been sent.", error);
    }
    WebSocketResult result = transport_->AwaitResponse(error);
    if (result) {
        stage_ = Stage::kResponded;
    }
    return result;
}

WebSocketResult WebSocketRequest::QueryStatusCode(std::uint32_t& status, std::string& error) const {
    if (stage_ != Stage::kResponded || !transport_ || !transport_->HasResponse()) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket request has no response yet.", error);
    }
    status = transport_->StatusCode();
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketRequest::CompleteUpgrade(WebSocketConnection& out, std::string& error) {
    if (stage_ != Stage::kResponded || !transport_) {
        return RefuseRequest(winhttp_error::kIncorrectHandleState,
                             "WebSocket upgrade has no response to complete.", error);
    }
    WebSocketResult result = transport_->CheckUpgrade(error);
    if (!result) {
        return result;
    }
    out.transport_ = std::move(transport_);
    error.clear();
    return result;
}

std::uint64_t WebSocketRequest::ResponseBytesRead() const noexcept {
    return transport_ ? transport_->UpgradeBytesRead() : 0;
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
