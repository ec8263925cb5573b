#pragma once
// One connection of the desk server, over plain TCP or TLS. Internal to the desk library; every
// member runs on the server's thread.

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/desk/desk_server.h"

namespace vorelix::sim::desk {

// What a connection asks of its server.
// A connection's traffic counts (DeskTraffic), shared with the server, which reads them from
// other threads.
struct DeskTrafficCounters {
    std::atomic<bool> paced{false};
    std::atomic<std::uint16_t> peerPort{0};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> queued{0};
};

class DeskHost {
  public:
    virtual ~DeskHost() = default;
    virtual void Record(DeskEvent event) = 0;
    // Prints a received text message as one "[desk] " line (a long one as its head and size).
    virtual void PrintReceived(std::string_view message) = 0;
    // The texts to send back on the same connection for a received text message, in order.
    virtual std::vector<std::string> RepliesTo(std::string_view message) = 0;
    virtual unsigned RefuseStatus() const = 0;
    virtual bool QueryMatches(std::string_view target) const = 0;
    virtual void Adopt(std::shared_ptr<class DeskConnection> connection,
                       std::shared_ptr<const DeskTrafficCounters> traffic) = 0;
};

struct DeskOutgoing {
    enum class Kind : std::uint8_t { kText, kBinary, kFragmented, kClose };
    Kind kind = Kind::kText;
    std::string payload;  // message bytes, or the close reason
    std::size_t size = 0;
    std::size_t fragment = 0;
    std::uint16_t status = 0;
    std::size_t sent = 0;
};

class DeskConnection {
  public:
    virtual ~DeskConnection() = default;
    virtual void Start() = 0;
    virtual void Queue(DeskOutgoing outgoing) = 0;
    virtual void StopReading() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsOpen() const = 0;
    // True once the connection can do nothing more; the server then lets go of it.
    virtual bool Finished() const = 0;
};

template <class Next>
class DeskSession final : public DeskConnection,
                          public std::enable_shared_from_this<DeskSession<Next>> {
  public:
    template <class... Args>
    explicit DeskSession(DeskHost& host, Args&&... args)
        : host_(host), ws_(std::forward<Args>(args)...) {}

    void Start() override {
        auto self = this->shared_from_this();
        if constexpr (kSecure) {
            ws_.next_layer().async_handshake(boost::asio::ssl::stream_base::server,
                                             [self](const boost::beast::error_code& ec) {
                                                 if (ec) {
                                                     self->finished_ = true;
                                                     return;
                                                 }
                                                 self->ReadRequest();
                                             });
        } else {
            ReadRequest();
        }
    }

    void Queue(DeskOutgoing outgoing) override {
        if (outgoing.kind == DeskOutgoing::Kind::kClose) {
            traffic_->paced = false;
        } else {
            traffic_->queued.fetch_add(1);
        }
        queue_.push_back(std::move(outgoing));
        if (!writing_) {
            WriteNext();
        }
    }

    void StopReading() override {
        reading_ = false;
        traffic_->paced = false;
    }

    void Shutdown() override {
        Ended();
        finished_ = true;
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(ws_).close(ignored);
    }

    bool IsOpen() const override { return open_; }
    bool Finished() const override { return finished_; }

  private:
    static constexpr bool kSecure = !std::is_same_v<Next, boost::asio::ip::tcp::socket>;

    void ReadRequest() {
        auto self = this->shared_from_this();
        boost::beast::http::async_read(ws_.next_layer(), buffer_, request_,
                                       [self](const boost::beast::error_code& ec, std::size_t) {
                                           if (ec) {
                                               self->finished_ = true;
                                               return;
                                           }
                                           self->Answer();
                                       });
    }

    void Answer() {
        unsigned refuse = host_.RefuseStatus();
        if (refuse == 0 && !boost::beast::websocket::is_upgrade(request_)) {
            refuse = 400;
        }
        const auto target = request_.target();
        if (refuse == 0 && !host_.QueryMatches(std::string_view(target.data(), target.size()))) {
            refuse = 403;
        }
        if (refuse != 0) {
            Refuse(refuse);
            return;
        }
        namespace websocket = boost::beast::websocket;
        ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                       websocket::stream_base::none(), false});
        ws_.read_message_max(0);
        ws_.auto_fragment(false);
        auto self = this->shared_from_this();
        ws_.async_accept(request_, [self](const boost::beast::error_code& ec) {
            if (ec) {
                self->finished_ = true;
                return;
            }
            self->open_ = true;
            boost::beast::error_code ignored;
            self->traffic_->peerPort =
                boost::beast::get_lowest_layer(self->ws_).remote_endpoint(ignored).port();
            self->traffic_->paced = true;
            // Adopted before it is recorded: whoever waits for the connection finds its counts.
            self->host_.Adopt(self, self->traffic_);
            const auto agent = self->request_[boost::beast::http::field::user_agent];
            self->host_.Record(
                DeskEvent{DeskEventKind::kConnected, std::string(agent.data(), agent.size())});
            self->Read();
        });
    }

    void Refuse(unsigned status) {
        namespace http = boost::beast::http;
        response_ = std::make_shared<http::response<http::string_body>>();
        response_->result(status);
        response_->version(11);
        response_->keep_alive(false);
        response_->body() = "refused";
        response_->prepare_payload();
        host_.Record(DeskEvent{DeskEventKind::kRefused, {}, status});
        auto self = this->shared_from_this();
        http::async_write(
            ws_.next_layer(), *response_,
            [self](const boost::beast::error_code&, std::size_t) { self->Shutdown(); });
    }

    void Read() {
        if (!reading_) {
            return;
        }
        auto self = this->shared_from_this();
        ws_.async_read(readBuffer_, [self](const boost::beast::error_code& ec, std::size_t) {
            self->OnRead(ec);
        });
    }

    void OnRead(const boost::beast::error_code& ec) {
        if (ec) {
            Ended();
            if (ec == boost::beast::websocket::error::closed) {
                host_.Record(DeskEvent{DeskEventKind::kClosed, {}, ws_.reason().code});
            } else {
                host_.Record(DeskEvent{DeskEventKind::kDisconnected, {}, 0});
            }
            return;
        }
        std::string data = boost::beast::buffers_to_string(readBuffer_.data());
        readBuffer_.consume(readBuffer_.size());
        if (ws_.got_text()) {
            host_.PrintReceived(data);
            // Queued before the message is recorded: whoever waits for it finds the reply sent.
            for (std::string& reply : host_.RepliesTo(data)) {
                Queue(DeskOutgoing{DeskOutgoing::Kind::kText, std::move(reply)});
            }
            host_.Record(DeskEvent{DeskEventKind::kText, std::move(data)});
        } else {
            host_.Record(DeskEvent{DeskEventKind::kBinary, std::move(data)});
        }
        traffic_->received.fetch_add(1);
        Read();
    }

    void WriteNext() {
        if (queue_.empty() || !open_) {
            writing_ = false;
            queue_.clear();
            return;
        }
        writing_ = true;
        auto self = this->shared_from_this();
        DeskOutgoing& next = queue_.front();
        auto done = [self](const boost::beast::error_code& ec, std::size_t = 0) { self->Done(ec); };
        switch (next.kind) {
            case DeskOutgoing::Kind::kText:
            case DeskOutgoing::Kind::kBinary:
                ws_.text(next.kind == DeskOutgoing::Kind::kText);
                ws_.async_write(boost::asio::buffer(next.payload), done);
                break;
            case DeskOutgoing::Kind::kFragmented:
                ws_.text(true);
                WriteFragment();
                break;
            case DeskOutgoing::Kind::kClose:
                ws_.async_close(boost::beast::websocket::close_reason(
                                    static_cast<boost::beast::websocket::close_code>(next.status),
                                    next.payload),
                                [self](const boost::beast::error_code& ec) { self->Done(ec); });
                break;
        }
    }

    void WriteFragment() {
        DeskOutgoing& next = queue_.front();
        const std::size_t count = std::min(next.fragment, next.size - next.sent);
        const bool last = next.sent + count == next.size;
        chunk_.assign(count, 'x');
        auto self = this->shared_from_this();
        ws_.async_write_some(last, boost::asio::buffer(chunk_),
                             [self, last, count](const boost::beast::error_code& ec, std::size_t) {
                                 if (ec || last) {
                                     self->Done(ec);
                                     return;
                                 }
                                 self->queue_.front().sent += count;
                                 self->WriteFragment();
                             });
    }

    void Done(const boost::beast::error_code& ec) {
        queue_.pop_front();
        if (ec) {
            Ended();
        }
        WriteNext();
    }

    // The connection is over: nothing more is read or written, nor owed.
    void Ended() {
        open_ = false;
        finished_ = true;
        traffic_->paced = false;
    }

    DeskHost& host_;
    std::shared_ptr<DeskTrafficCounters> traffic_ = std::make_shared<DeskTrafficCounters>();
    boost::beast::websocket::stream<Next> ws_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response_;
    boost::beast::flat_buffer readBuffer_;
    std::deque<DeskOutgoing> queue_;
    std::string chunk_;
    bool open_ = false;
    bool reading_ = true;
    bool writing_ = false;
    bool finished_ = false;
};

}  // namespace vorelix::sim::desk
