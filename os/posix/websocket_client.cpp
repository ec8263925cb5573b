#include "os/websocket_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <memory>

namespace vorelix::os {
namespace {

WebSocketResult Refuse(std::uint32_t code, std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return WebSocketResult::Failure(code);
}

bool ValidTimeout(int value) {
    return value >= -1;
}

}  // namespace

WebSocketResult WebSocketClient::Open(std::string_view agent, std::string& error) {
    settings_ = WebSocketSettings{};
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
    if (!ValidTimeout(resolve_ms) || !ValidTimeout(connect_ms) || !ValidTimeout(send_ms) ||
        !ValidTimeout(receive_ms)) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket time-outs must be -1, 0 or a positive number of milliseconds.",
                      error);
    }
    settings_.resolveMs = resolve_ms;
    settings_.connectMs = connect_ms;
    settings_.sendMs = send_ms;
    settings_.receiveMs = receive_ms;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketClient::SetTrustedCaFile(const std::filesystem::path& ca_file,
                                                  std::string& error) {
    if (!open_) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket session is not open.", error);
    }
    // Loaded once here so that a bad file is reported where it is named, not at connect time.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> probe(SSL_CTX_new(TLS_client_method()),
                                                            &SSL_CTX_free);
    if (!probe) {
        return Refuse(winhttp_error::kNotEnoughMemory, "WebSocket trust store cannot be allocated.",
                      error);
    }
    const std::string path = ca_file.string();
    if (path.empty() || SSL_CTX_load_verify_locations(probe.get(), path.c_str(), nullptr) != 1) {
        ERR_clear_error();
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket trusted CA file cannot be read as PEM certificates.", error);
    }
    settings_.trustedCaFile = ca_file;
    error.clear();
    return WebSocketResult::Success();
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
    out.Close();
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
    // The target goes into the request line as it stands; a blank or control byte would end
    // that line early and let the rest pass for headers of its own.
    if (std::any_of(target.begin(), target.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket request target must not hold blanks or control characters.",
                      error);
    }
    out.Close();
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
}

}  // namespace vorelix::os
