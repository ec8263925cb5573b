#pragma once
// Internal to os/: the layer under the client's Beast WebSocket stream that bounds what the
// upgrade may read. Beast reads the whole HTTP response of the upgrade, body included, and moves
// to an unbounded buffer when it overflows its own; this layer counts every byte read through it
// and, while bounded, never reads past `kUpgradeReadLimit`: a read at the bound fails instead. The
// transport lifts the bound once the 101 is accepted; from then on it only passes reads on.
//
// A stream layer in Beast's sense (next_layer, async_read_some, async_write_some, teardown), used
// only on the transport's I/O thread, like the stream above it.

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "os/websocket_request.h"

namespace vorelix::os::detail {

// What an upgrade may read before its 101 is accepted (WinHTTP keeps at most 64 KiB of response
// head as well).
inline constexpr std::size_t kUpgradeReadLimit = WebSocketRequest::kMaxResponseBytes;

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
    void LiftBound() noexcept { bounded_ = false; }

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
              stream_(stream) {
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
            this->complete_now(ec, bytes);
        }

      private:
        BoundedReadStream& stream_;
    };

    NextLayer next_;
    bool bounded_ = true;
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
