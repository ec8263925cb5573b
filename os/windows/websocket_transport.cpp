#include "os/windows/websocket_transport.h"

#include <limits>
#include <new>
#include <utility>

namespace vorelix::os::detail {
namespace {

// Resets a "one at a time" flag when the call ends.
class BusyFlag {
  public:
    explicit BusyFlag(std::atomic<bool>& flag) : flag_(flag), acquired_(!flag.exchange(true)) {}
    ~BusyFlag() {
        if (acquired_) {
            flag_.store(false);
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool acquired() const noexcept { return acquired_; }

  private:
    std::atomic<bool>& flag_;
    bool acquired_;
};

constexpr std::string_view kClosed = "WebSocket handle is closed.";

}  // namespace

std::shared_ptr<void> ShareWinHttpHandle(HINTERNET handle, std::shared_ptr<void> parent) noexcept {
    try {
        // The deleter holds the parent: WinHTTP's own order, children closed before parents.
        return std::shared_ptr<void>(handle, [parent = std::move(parent)](void* h) {
            WinHttpCloseHandle(static_cast<HINTERNET>(h));
        });
    } catch (const std::bad_alloc&) {
        // shared_ptr has already run the deleter on `handle`.
        return nullptr;
    }
}

WebSocketResult Refuse(std::uint32_t code, std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return WebSocketResult::Failure(code);
}

WebSocketResult Fail(std::uint32_t code, std::string_view step, std::string& error) {
    error.assign(step);
    error.append(" failed: ");
    error.append(WinHttpErrorText(code));
    error.append(" (Windows error ");
    error.append(std::to_string(code));
    error.append(")");
    return WebSocketResult::Failure(code);
}

WebSocketTransport::WebSocketTransport(HINTERNET handle, std::shared_ptr<void> parent) noexcept
    : parent_(std::move(parent)), handle_(handle) {}

WebSocketTransport::~WebSocketTransport() {
    Abort();
}

HINTERNET WebSocketTransport::Handle() const noexcept {
    std::lock_guard lock(handleMutex_);
    return handle_;
}

WebSocketResult WebSocketTransport::SetCloseTimeout(int milliseconds, std::string& error) {
    const HINTERNET handle = Handle();
    if (handle == nullptr) {
        return Refuse(winhttp_error::kInvalidHandle, kClosed, error);
    }
    DWORD value = static_cast<DWORD>(milliseconds);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_WEB_SOCKET_CLOSE_TIMEOUT, &value, sizeof value)) {
        return Fail(GetLastError(), "WebSocket close time-out", error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Send(std::string_view text, std::string& error) {
    if (text.size() > std::numeric_limits<DWORD>::max()) {
        return Refuse(winhttp_error::kInvalidParameter, "WebSocket message exceeds 4 GiB.", error);
    }
    const HINTERNET handle = Handle();
    if (handle == nullptr) {
        return Refuse(winhttp_error::kInvalidHandle, kClosed, error);
    }
    BusyFlag busy(sending_);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket send is already pending.",
                      error);
    }
    // WinHTTP only reads the buffer; its parameter is not const.
    const DWORD code =
        WinHttpWebSocketSend(handle, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                             const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
    if (code != NO_ERROR) {
        return Fail(code, "WebSocket send", error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Receive(void* buffer, std::size_t length,
                                            std::size_t& bytes_read, WebSocketBufferType& type,
                                            std::string& error) {
    bytes_read = 0;
    if (buffer == nullptr || length == 0) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket receive needs a buffer of at least one byte.", error);
    }
    const HINTERNET handle = Handle();
    if (handle == nullptr) {
        return Refuse(winhttp_error::kInvalidHandle, kClosed, error);
    }
    BusyFlag busy(receiving_);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket receive is already pending.",
                      error);
    }
    // A larger buffer is only filled in parts: the rest of the message comes with the next call.
    const DWORD capacity = length > std::numeric_limits<DWORD>::max()
                               ? std::numeric_limits<DWORD>::max()
                               : static_cast<DWORD>(length);
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE received = WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE;
    const DWORD code = WinHttpWebSocketReceive(handle, buffer, capacity, &read, &received);
    if (code == winhttp_error::kOperationCancelled) {
        return Refuse(code, "WebSocket receive was canceled because the connection is closing.",
                      error);
    }
    if (code != NO_ERROR) {
        return Fail(code, "WebSocket receive", error);
    }
    // WebSocketBufferType carries WINHTTP_WEB_SOCKET_BUFFER_TYPE's values.
    type = static_cast<WebSocketBufferType>(received);
    bytes_read = type == WebSocketBufferType::kClose ? 0 : read;
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Close(std::uint16_t status, std::string_view reason,
                                          std::string& error) {
    if (reason.size() > WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH) {
        return Refuse(winhttp_error::kInvalidParameter, "WebSocket close reason exceeds 123 bytes.",
                      error);
    }
    const HINTERNET handle = Handle();
    if (handle == nullptr) {
        return Refuse(winhttp_error::kInvalidHandle, kClosed, error);
    }
    BusyFlag busy(closing_);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket close is already pending.",
                      error);
    }
    const DWORD code = WinHttpWebSocketClose(
        handle, status, reason.empty() ? nullptr : const_cast<char*>(reason.data()),
        static_cast<DWORD>(reason.size()));
    if (code != NO_ERROR) {
        return Fail(code, "WebSocket close", error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                                     std::string& error) const {
    const HINTERNET handle = Handle();
    if (handle == nullptr) {
        return Refuse(winhttp_error::kInvalidHandle, kClosed, error);
    }
    USHORT received = 0;
    char text[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
    DWORD length = 0;
    const DWORD code =
        WinHttpWebSocketQueryCloseStatus(handle, &received, text, sizeof text, &length);
    if (code == winhttp_error::kInvalidOperation) {
        return Refuse(code, "WebSocket peer has not sent a close frame.", error);
    }
    if (code != NO_ERROR) {
        return Fail(code, "WebSocket close status", error);
    }
    status = received;
    reason.assign(text, length < sizeof text ? length : sizeof text);
    error.clear();
    return WebSocketResult::Success();
}

void WebSocketTransport::Abort() noexcept {
    HINTERNET handle = nullptr;
    {
        std::lock_guard lock(handleMutex_);
        std::swap(handle, handle_);
    }
    // Outside the lock: WinHTTP closes a handle that another thread is blocked on by ending that
    // call, which may take a moment.
    if (handle != nullptr) {
        WinHttpCloseHandle(handle);
    }
}

}  // namespace vorelix::os::detail
