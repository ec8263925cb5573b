#include "websocket_dial.h"

namespace vorelix::os::tests {

std::string Target(std::string_view process, std::string_view token) {
    return "/bridge?process=" + std::string(process) + "&sessionToken=" + std::string(token);
}

Dialed Dial(std::uint16_t port, const DialOptions& options) {
    Dialed d;
    WebSocketClient client;
    WebSocketEndpoint endpoint;
    WebSocketRequest request;
    auto failed = [&d](const char* stage, WebSocketResult result) {
        if (!result) {
            d.stage = stage;
            d.code = result.windowsError;
        }
        return !result;
    };
    if (failed("open", client.Open(kAgent, d.error)) ||
        failed("timeouts",
               client.SetTimeouts(10000, 10000, options.sendMs, options.receiveMs, d.error)) ||
        (!options.caFile.empty() &&
         failed("trust", client.SetTrustedCaFile(options.caFile, d.error))) ||
        failed("connect", client.Connect(options.host, port, endpoint, d.error)) ||
        failed("request", endpoint.OpenRequest(options.target, options.secure, request, d.error)) ||
        failed("upgrade", request.EnableUpgrade(d.error)) ||
        failed("http-send", request.Send(d.error)) ||
        failed("http-response", request.ReceiveResponse(d.error)) ||
        failed("status", request.QueryStatusCode(d.status, d.error))) {
        d.responseBytes = request.ResponseBytesRead();
        return d;
    }
    d.responseBytes = request.ResponseBytesRead();
    if (d.status != 101) {
        d.stage = "http-status";
        return d;
    }
    failed("complete-upgrade", request.CompleteUpgrade(d.socket, d.error));
    return d;
}

Received ReceiveOnce(WebSocketConnection& socket, std::size_t buffer_size) {
    Received r;
    r.data.resize(buffer_size);
    std::size_t read = 0;
    r.result = socket.Receive(r.data.data(), r.data.size(), read, r.type, r.error);
    r.data.resize(read);
    return r;
}

std::string ReceiveText(WebSocketConnection& socket) {
    std::string text;
    for (;;) {
        Received part = ReceiveOnce(socket, 65536);
        if (!part.result) {
            return "receive failed: " + part.error;
        }
        text += part.data;
        if (part.type == WebSocketBufferType::kUtf8Message) {
            return text;
        }
        if (part.type != WebSocketBufferType::kUtf8Fragment) {
            return "not one text message";
        }
    }
}

}  // namespace vorelix::os::tests
