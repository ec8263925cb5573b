#pragma once
// Internal to os/: the layer under the client's Beast WebSocket stream that bounds what the
// upgrade may read. Beast reads the whole HTTP response of the upgrade, body included, moves to
// an unbounded buffer when it overflows its own, and reserves a body of the announced
// Content-Length up front. This layer counts every byte read through it and, while bounded,
// never reads past `kUpgradeReadLimit`: a read at the bound fails instead; and the read that
// completes the response head fails when the head announces a Content-Length past the bound, so
// Beast never sees it. The transport lifts the bound once the 101 is accepted; from then on the
// layer only passes reads on.
//
// A stream layer in Beast's sense (next_layer, async_read_some, async_write_some, teardown), used
// only on the transport's I/O thread, like the stream above it.

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "os/websocket_request.h"

namespace vorelix::os::detail {

// What an upgrade may read before its 101 is accepted (WinHTTP keeps at most 64 KiB of response
// head as well).
inline constexpr std::size_t kUpgradeReadLimit = WebSocketRequest::kMaxResponseBytes;

// True when the complete response head `head` has a Content-Length member whose value is not a
// number of at most `limit`.
inline bool AnnouncesLargerBody(std::string_view head, std::size_t limit) {
    constexpr std::string_view kName = "content-length:";
    std::size_t line = head.find("\r\n");
    while (line != std::string_view::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string_view field = head.substr(start, line - start);
        if (field.size() < kName.size()) {
            continue;
        }
        bool named = true;
        for (std::size_t i = 0; i < kName.size() && named; ++i) {
            const char c = field[i];
            named = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kName[i];
        }
        if (!named) {
            continue;
        }
        std::uint64_t value = 0;
        bool digits = false;
        for (const char c : field.substr(kName.size())) {
            if (c == ' ' || c == '\t') {
                continue;
            }
            if (c < '0' || c > '9' || value > limit) {
                return true;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            digits = true;
        }
        if (!digits || value > limit) {
            return true;
        }
    }
    return false;
}

template <class NextLayer>
class BoundedReadStream {
  public:
    using executor_type = typename NextLayer::executor_type;

    template <class... Args>
    explicit BoundedReadStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    NextLayer& next_layer() noexcept { return next_; }
    const NextLayer& next_layer() const noexcept { return next_; }
    executor_type get_executor() noexcept { return next_.get_executor(); }

    // Bytes read through this layer so far; any thread.
    std::uint64_t BytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }
    // True once a read was refused at the bound; any thread.
    bool LimitReached() const noexcept { return limitReached_.load(std::memory_order_relaxed); }
    // After the upgrade: reads pass through without a bound.
    void LiftBound() noexcept {
        bounded_ = false;
        head_ = std::string();
    }

    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
            [this](auto&& h, const MutableBuffers& b) {
                ReadOp<std::decay_t<decltype(h)>, MutableBuffers>(std::move(h), *this, b);
            },
            handler, buffers);
    }

    template <class ConstBuffers, class Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

  private:
    template <class Handler, class MutableBuffers>
    class ReadOp : public boost::beast::async_base<Handler, executor_type> {
      public:
        ReadOp(Handler&& handler, BoundedReadStream& stream, const MutableBuffers& buffers)
            : boost::beast::async_base<Handler, executor_type>(std::move(handler),
                                                               stream.get_executor()),
              stream_(stream),
              buffers_(buffers) {
            std::size_t room = static_cast<std::size_t>(-1);
            if (stream_.bounded_) {
                const std::uint64_t read = stream_.BytesRead();
                room = read >= kUpgradeReadLimit ? 0 : kUpgradeReadLimit - read;
                if (room == 0) {
                    stream_.limitReached_.store(true, std::memory_order_relaxed);
                    // Not a zero-byte read: that would ask again for ever.
                    this->complete(false, boost::asio::error::message_size, std::size_t{0});
                    return;
                }
            }
            stream_.next_.async_read_some(boost::beast::buffers_prefix(room, buffers),
                                          std::move(*this));
        }

        void operator()(boost::beast::error_code ec, std::size_t bytes) {
            stream_.bytesRead_.fetch_add(bytes, std::memory_order_relaxed);
            if (!ec && stream_.bounded_ && !stream_.headDone_ &&
                !stream_.HeadAcceptable(buffers_, bytes)) {
                stream_.limitReached_.store(true, std::memory_order_relaxed);
                this->complete_now(boost::asio::error::message_size, std::size_t{0});
                return;
            }
            this->complete_now(ec, bytes);
        }

      private:
        BoundedReadStream& stream_;
        MutableBuffers buffers_;
    };

    // Keeps the response head as it arrives; false once it is complete and announces a body
    // past the bound.
    template <class Buffers>
    bool HeadAcceptable(const Buffers& buffers, std::size_t bytes) {
        head_ += boost::beast::buffers_to_string(boost::beast::buffers_prefix(bytes, buffers));
        const std::size_t end = head_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return true;
        }
        headDone_ = true;
        const bool acceptable =
            !AnnouncesLargerBody(std::string_view(head_).substr(0, end + 2), kUpgradeReadLimit);
        head_ = std::string();
        return acceptable;
    }

    NextLayer next_;
    bool bounded_ = true;
    bool headDone_ = false;
    std::string head_;  // the response head so far, while bounded
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<bool> limitReached_{false};
};

// The WebSocket close of this layer is the close of the layer beneath; Beast finds these through
// argument-dependent look-up.
template <class NextLayer>
void teardown(boost::beast::role_type role, BoundedReadStream<NextLayer>& stream,
              boost::beast::error_code& ec) {
    using boost::beast::teardown;  // a TLS stream's
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class NextLayer, class TeardownHandler>
void async_teardown(boost::beast::role_type role, BoundedReadStream<NextLayer>& stream,
                    TeardownHandler&& handler) {
    using boost::beast::async_teardown;  // a TLS stream's
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace vorelix::os::detail
