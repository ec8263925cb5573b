#pragma once
// Internal to os/ on Windows: one WinHTTP handle of the client, the upgrade request's or the
// WebSocket's, with the handles above it (connection, session) kept open while it lives.
//
// A request handle is used by one thread at a time. A WebSocket handle is used as
// websocket_connection.h says: one sender and one receiver at a time, and Close, Abort,
// QueryCloseStatus and SetCloseTimeout from any thread. Abort closes the handle at once, which is
// how WinHTTP ends a call blocked on it; a call that begins afterwards is refused here with
// ERROR_INVALID_HANDLE and never hands WinHTTP a closed handle.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "os/websocket_connection.h"
#include "os/websocket_errors.h"

namespace vorelix::os::detail {

// A handle shared by the objects made from it: closed with WinHttpCloseHandle when the last
// holder lets go, and `parent` stays open until then. Null, with `handle` closed, when the
// holder cannot be allocated.
std::shared_ptr<void> ShareWinHttpHandle(HINTERNET handle, std::shared_ptr<void> parent) noexcept;

// `sentence` as the error text, with `code`.
WebSocketResult Refuse(std::uint32_t code, std::string_view sentence, std::string& error);
// A failed WinHTTP call: "<step> failed: <WinHTTP's meaning of code> (Windows error <code>)".
WebSocketResult Fail(std::uint32_t code, std::string_view step, std::string& error);

class WebSocketTransport {
  public:
    WebSocketTransport(HINTERNET handle, std::shared_ptr<void> parent) noexcept;
    // Closes the handle: drops the WebSocket connection, or the request, unless it was closed
    // already.
    ~WebSocketTransport();
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    // Request phase, one thread: the request handle and the connection handle above it.
    HINTERNET Handle() const noexcept;
    const std::shared_ptr<void>& Parent() const noexcept { return parent_; }

    // WebSocket phase.
    WebSocketResult SetCloseTimeout(int milliseconds, std::string& error);
    WebSocketResult Send(std::string_view text, std::string& error);
    WebSocketResult Receive(void* buffer, std::size_t length, std::size_t& bytes_read,
                            WebSocketBufferType& type, std::string& error);
    WebSocketResult Close(std::uint16_t status, std::string_view reason, std::string& error);
    WebSocketResult QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                     std::string& error) const;
    void Abort() noexcept;

  private:
    std::shared_ptr<void> parent_;
    mutable std::mutex handleMutex_;  // guards `handle_` between a call's start and Abort
    HINTERNET handle_;                // null once closed
    std::atomic<bool> sending_{false};
    std::atomic<bool> receiving_{false};
    std::atomic<bool> closing_{false};
};

}  // namespace vorelix::os::detail
