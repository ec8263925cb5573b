#include "os/posix/websocket_transport.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "os/posix/websocket_bounded_stream.h"
#include "os/posix/websocket_traffic_record.h"

namespace vorelix::os::detail {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using PlainStream = websocket::stream<BoundedReadStream<tcp::socket>>;
using TlsStream = websocket::stream<BoundedReadStream<ssl::stream<tcp::socket>>>;

// Why the connection was dropped by us, which decides the code of the calls it ended.
enum class DropCause : int { kNone = 0, kTimeout = 1, kHandleClosed = 2 };

enum class Phase { kResolve, kConnect, kTls, kResponse, kMessage };

struct Outcome {
    Outcome() = default;
    explicit Outcome(beast::error_code error, std::size_t count = 0) : ec(error), bytes(count) {}

    beast::error_code ec;
    std::size_t bytes = 0;
    bool messageDone = false;
    bool text = false;
    bool timedOut = false;
    std::uint16_t closeStatus = 0;
    std::string closeReason;
};

using OutcomePromise = std::shared_ptr<std::promise<Outcome>>;

bool IsWebSocketError(const beast::error_code& ec) {
    return ec.category() == make_error_code(websocket::error::closed).category();
}

std::uint32_t Classify(const beast::error_code& ec, Phase phase) {
    switch (phase) {
        case Phase::kResolve:
            return winhttp_error::kNameNotResolved;
        case Phase::kConnect:
            // WinHTTP reports every failed TCP connect, refused or unreachable, the same way.
            return winhttp_error::kCannotConnect;
        case Phase::kTls:
            if (ec.category() == net::error::get_ssl_category() ||
                ec.category() == ssl::error::get_stream_category()) {
                return winhttp_error::kSecureFailure;
            }
            return winhttp_error::kConnectionError;
        case Phase::kResponse:
            if (ec.category() == make_error_code(http::error::end_of_stream).category() ||
                ec == net::error::eof) {
                return winhttp_error::kInvalidServerResponse;
            }
            return winhttp_error::kConnectionError;
        case Phase::kMessage:
            return IsWebSocketError(ec) ? winhttp_error::kInvalidServerResponse
                                        : winhttp_error::kConnectionError;
    }
    return winhttp_error::kInternalError;
}

std::string HostHeader(const std::string& host, std::uint16_t port) {
    beast::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    const std::string name = (!ec && address.is_v6()) ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

}  // namespace

struct WebSocketTransport::State {
    WebSocketSettings settings;
    std::string host;
    std::uint16_t port = 0;
    bool secure = false;

    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    std::unique_ptr<ssl::context> tls;
    tcp::resolver resolver{ioc};
    tcp::resolver::results_type endpoints;
    std::optional<PlainStream> plain;
    std::optional<TlsStream> secureStream;

    std::atomic<int> dropCause{static_cast<int>(DropCause::kNone)};
    std::atomic<bool> sending{false};
    std::atomic<bool> receiving{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> closeRequested{false};
    std::atomic<int> closeTimeoutMs{WebSocketConnection::kDefaultCloseTimeoutMs};

    // Written by the I/O thread before the connect's future is ready.
    std::uint16_t localPort = 0;
    // Set once the upgrade was accepted (os/websocket_traffic.h); an abort from another thread
    // may read it while the upgrade's response is awaited.
    std::shared_ptr<WebSocketTrafficRecord> trafficOwner;
    std::atomic<WebSocketTrafficRecord*> traffic{nullptr};

    // Written by the I/O thread before the handshake's future is ready.
    websocket::response_type response;
    std::future<Outcome> handshake;
    bool hasResponse = false;
    std::uint32_t status = 0;
    beast::error_code upgradeError;

    mutable std::mutex closeMutex;
    bool peerClosed = false;
    std::uint16_t closeStatus = 0;
    std::string closeReason;

    std::thread thread;

    template <class F>
    void Visit(F&& f) {
        if (plain) {
            f(*plain);
        } else {
            f(*secureStream);
        }
    }

    DropCause Cause() const noexcept { return static_cast<DropCause>(dropCause.load()); }

    // The bounding layer's counts; its atomics make them readable off the I/O thread.
    std::uint64_t UpgradeBytesRead() const noexcept {
        return plain ? plain->next_layer().BytesRead() : secureStream->next_layer().BytesRead();
    }
    bool UpgradeLimitReached() const noexcept {
        return plain ? plain->next_layer().LimitReached()
                     : secureStream->next_layer().LimitReached();
    }

    // Closing the socket ends every pending operation; the first cause wins.
    void Drop(DropCause cause) noexcept {
        if (WebSocketTrafficRecord* record = traffic.load()) {
            record->Close();
        }
        int expected = static_cast<int>(DropCause::kNone);
        dropCause.compare_exchange_strong(expected, static_cast<int>(cause));
        try {
            net::post(ioc, [this] {
                resolver.cancel();
                Visit([](auto& ws) {
                    beast::error_code ignored;
                    beast::get_lowest_layer(ws).close(ignored);
                });
            });
        } catch (...) {
            // Only allocation can fail here; the caller's wait still ends at the socket's own
            // failure, so there is nothing better to do.
        }
    }

    // Runs `start(stream, promise)` on the I/O thread and waits for its outcome, dropping the
    // connection once `timeoutMs` (when positive) has passed.
    template <class Start>
    Outcome Run(Start start, int timeout_ms) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> future = promise->get_future();
        net::post(ioc, [this, promise, start = std::move(start)]() mutable {
            Visit([&](auto& ws) { start(ws, promise); });
        });
        return Wait(future, timeout_ms);
    }

    Outcome Wait(std::future<Outcome>& future, int timeout_ms) {
        bool expired = false;
        if (timeout_ms > 0 &&
            future.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::timeout) {
            expired = true;
            Drop(DropCause::kTimeout);
        }
        Outcome outcome = future.get();
        outcome.timedOut = expired && outcome.ec;
        return outcome;
    }

    WebSocketResult Fail(const Outcome& outcome, Phase phase, std::string_view step,
                         std::string& error) const {
        std::uint32_t code = Classify(outcome.ec, phase);
        if (outcome.timedOut) {
            code = winhttp_error::kTimeout;
        } else if (Cause() == DropCause::kHandleClosed) {
            code = winhttp_error::kOperationCancelled;
        } else if (Cause() == DropCause::kTimeout) {
            code = winhttp_error::kConnectionError;
        }
        error.assign(step);
        error.append(" failed: ");
        error.append(WinHttpErrorText(code));
        if (outcome.ec) {
            error.append(" (");
            error.append(outcome.ec.message());
            error.append(")");
        }
        return WebSocketResult::Failure(code);
    }
};

namespace {

WebSocketResult Refuse(std::uint32_t code, std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return WebSocketResult::Failure(code);
}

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

}  // namespace

WebSocketTransport::WebSocketTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WebSocketTransport> WebSocketTransport::Create(const WebSocketSettings& settings,
                                                               std::string host, std::uint16_t port,
                                                               bool secure, WebSocketResult& result,
                                                               std::string& error) {
    std::unique_ptr<WebSocketTransport> transport;
    try {
        auto state = std::make_unique<State>();
        state->settings = settings;
        state->host = std::move(host);
        state->port = port;
        state->secure = secure;
        if (secure) {
            try {
                state->tls = std::make_unique<ssl::context>(ssl::context::tls_client);
                state->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                        ssl::context::no_tlsv1_1);
                if (settings.trustedCaFile.empty()) {
                    state->tls->set_default_verify_paths();
                } else {
                    state->tls->load_verify_file(settings.trustedCaFile.string());
                }
                state->tls->set_verify_mode(ssl::verify_peer);
            } catch (const boost::system::system_error& e) {
                result = Refuse(
                    winhttp_error::kSecureFailure,
                    std::string("WebSocket secure channel cannot be prepared: ") + e.what(), error);
                return nullptr;
            }
            state->secureStream.emplace(state->ioc, *state->tls);
        } else {
            state->plain.emplace(state->ioc);
        }
        // Owned before the thread starts, so that a failed start is undone by the destructor.
        transport = std::make_unique<WebSocketTransport>(std::move(state));
        State* raw = transport->state_.get();
        raw->thread = std::thread([raw] {
            for (;;) {
                try {
                    raw->ioc.run();
                    return;
                } catch (...) {
                    // A handler never throws on purpose; keep serving the others.
                }
            }
        });
    } catch (const std::exception&) {
        result = Refuse(winhttp_error::kNotEnoughMemory,
                        "WebSocket request cannot get its memory or its I/O thread.", error);
        return nullptr;
    }
    result = WebSocketResult::Success();
    error.clear();
    return transport;
}

WebSocketTransport::~WebSocketTransport() {
    state_->Drop(DropCause::kHandleClosed);
    state_->work.reset();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

WebSocketResult WebSocketTransport::Connect(std::string& error) {
    State& s = *state_;
    Outcome resolved = s.Run(
        [&s](auto&, OutcomePromise promise) {
            s.resolver.async_resolve(
                s.host, std::to_string(s.port), tcp::resolver::numeric_service,
                [&s, promise](const beast::error_code& ec, tcp::resolver::results_type results) {
                    s.endpoints = std::move(results);
                    promise->set_value(Outcome(ec));
                });
        },
        s.settings.resolveMs);
    if (resolved.ec) {
        return s.Fail(resolved, Phase::kResolve, "WebSocket host name resolution", error);
    }

    Outcome connected = s.Run(
        [&s](auto& ws, OutcomePromise promise) {
            net::async_connect(
                beast::get_lowest_layer(ws), s.endpoints,
                [&s, &ws, promise](const beast::error_code& ec, const tcp::endpoint&) {
                    if (!ec) {
                        beast::error_code ignored;
                        s.localPort = beast::get_lowest_layer(ws).local_endpoint(ignored).port();
                    }
                    promise->set_value(Outcome(ec));
                });
        },
        s.settings.connectMs);
    if (connected.ec) {
        return s.Fail(connected, Phase::kConnect,
                      "WebSocket connect to " + HostHeader(s.host, s.port), error);
    }

    if (s.secure) {
        Outcome handshaken = s.Run(
            [&s](auto& ws, OutcomePromise promise) {
                if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, TlsStream>) {
                    auto& tlsStream = ws.next_layer().next_layer();
                    beast::error_code ec;
                    net::ip::make_address(s.host, ec);
                    // SNI carries names only, never addresses.
                    if (ec) {
                        SSL_set_tlsext_host_name(tlsStream.native_handle(), s.host.c_str());
                    }
                    tlsStream.set_verify_callback(ssl::host_name_verification(s.host));
                    tlsStream.async_handshake(ssl::stream_base::client,
                                              [promise](const beast::error_code& hec) {
                                                  promise->set_value(Outcome(hec));
                                              });
                } else {
                    promise->set_value(Outcome());
                }
            },
            s.settings.sendMs);
        if (handshaken.ec) {
            return s.Fail(handshaken, Phase::kTls, "WebSocket TLS handshake", error);
        }
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::StartUpgrade(const std::string& target, std::string& error) {
    State& s = *state_;
    auto promise = std::make_shared<std::promise<Outcome>>();
    s.handshake = promise->get_future();
    // The target carries the session token: it goes onto the wire and nowhere else.
    net::post(s.ioc, [&s, promise, target, host = HostHeader(s.host, s.port)] {
        s.Visit([&](auto& ws) {
            ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                          websocket::stream_base::none(), false});
            ws.set_option(websocket::stream_base::decorator(
                [agent = s.settings.agent](websocket::request_type& request) {
                    request.set(http::field::user_agent, agent);
                }));
            // Message size limits belong to the caller, which reads fragments.
            ws.read_message_max(0);
            ws.auto_fragment(false);
            ws.async_handshake(s.response, host, target,
                               [promise, &ws](const beast::error_code& ec) {
                                   // Accepted: frames are the caller's to bound from here on.
                                   if (!ec) {
                                       ws.next_layer().LiftBound();
                                   }
                                   promise->set_value(Outcome(ec));
                               });
        });
    });
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::AwaitResponse(std::string& error) {
    State& s = *state_;
    if (!s.handshake.valid()) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket upgrade request was not sent.", error);
    }
    Outcome outcome = s.Wait(s.handshake, s.settings.receiveMs);
    if (outcome.ec && s.UpgradeLimitReached()) {
        // Whatever the status said, a response that runs past the bound is not one to upgrade
        // on: the same failure as a response that cannot be parsed.
        return Refuse(
            winhttp_error::kInvalidServerResponse,
            "WebSocket upgrade response exceeds " + std::to_string(kUpgradeReadLimit) + " bytes.",
            error);
    }
    if (outcome.ec && !IsWebSocketError(outcome.ec)) {
        return s.Fail(outcome, Phase::kResponse, "WebSocket upgrade response", error);
    }
    s.hasResponse = true;
    s.status = s.response.result_int();
    s.upgradeError = outcome.ec;
    if (!outcome.ec) {
        s.trafficOwner = WebSocketTrafficRecord::Register(s.localPort);
        s.traffic.store(s.trafficOwner.get());
    }
    error.clear();
    return WebSocketResult::Success();
}

std::uint64_t WebSocketTransport::UpgradeBytesRead() const noexcept {
    return state_->UpgradeBytesRead();
}

bool WebSocketTransport::HasResponse() const noexcept {
    return state_->hasResponse;
}

std::uint32_t WebSocketTransport::StatusCode() const noexcept {
    return state_->status;
}

WebSocketResult WebSocketTransport::CheckUpgrade(std::string& error) const {
    const State& s = *state_;
    if (!s.hasResponse) {
        return Refuse(winhttp_error::kIncorrectHandleState,
                      "WebSocket upgrade has no response to complete.", error);
    }
    if (s.upgradeError) {
        return Refuse(winhttp_error::kInvalidServerResponse,
                      "WebSocket upgrade was not accepted by the server (status " +
                          std::to_string(s.status) + ", " + s.upgradeError.message() + ").",
                      error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::SetCloseTimeout(int milliseconds, std::string& error) {
    if (state_->Cause() == DropCause::kHandleClosed) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket handle is closed.", error);
    }
    state_->closeTimeoutMs.store(milliseconds);
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Send(std::string_view text, std::string& error) {
    State& s = *state_;
    if (s.Cause() == DropCause::kHandleClosed) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket handle is closed.", error);
    }
    BusyFlag busy(s.sending);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket send is already pending.",
                      error);
    }
    if (WebSocketTrafficRecord* record = s.traffic.load()) {
        record->Sent();
    }
    Outcome outcome = s.Run(
        [text](auto& ws, OutcomePromise promise) {
            ws.text(true);
            ws.async_write(net::buffer(text.data(), text.size()),
                           [promise](const beast::error_code& ec, std::size_t bytes) {
                               promise->set_value(Outcome(ec, bytes));
                           });
        },
        s.settings.sendMs);
    if (outcome.ec) {
        return s.Fail(outcome, Phase::kMessage, "WebSocket send", error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Receive(void* buffer, std::size_t length,
                                            std::size_t& bytes_read, WebSocketBufferType& type,
                                            std::string& error) {
    State& s = *state_;
    bytes_read = 0;
    if (buffer == nullptr || length == 0) {
        return Refuse(winhttp_error::kInvalidParameter,
                      "WebSocket receive needs a buffer of at least one byte.", error);
    }
    if (s.Cause() == DropCause::kHandleClosed) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket handle is closed.", error);
    }
    BusyFlag busy(s.receiving);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket receive is already pending.",
                      error);
    }
    WebSocketTrafficRecord* const record = s.traffic.load();
    if (record != nullptr) {
        record->ReceiveBegins();
    }
    // Whatever this receive ends in, other than bytes of a message, nothing more passes.
    struct ClosesTraffic {
        WebSocketTrafficRecord* record;
        ~ClosesTraffic() {
            if (record != nullptr) {
                record->Close();
            }
        }
    } closesTraffic{record};
    Outcome outcome = s.Run(
        [buffer, length](auto& ws, OutcomePromise promise) {
            ws.async_read_some(net::buffer(buffer, length),
                               [promise, &ws](const beast::error_code& ec, std::size_t bytes) {
                                   Outcome done(ec, bytes);
                                   done.messageDone = ws.is_message_done();
                                   done.text = ws.got_text();
                                   if (ec == websocket::error::closed) {
                                       done.closeStatus =
                                           static_cast<std::uint16_t>(ws.reason().code);
                                       done.closeReason = std::string(ws.reason().reason.data(),
                                                                      ws.reason().reason.size());
                                   }
                                   promise->set_value(std::move(done));
                               });
        },
        0);
    if (s.closeRequested.load() && (outcome.ec || s.Cause() != DropCause::kNone)) {
        // WinHTTP cancels a pending receive when the socket is closed under it.
        return Refuse(winhttp_error::kOperationCancelled,
                      "WebSocket receive was canceled because the connection is closing.", error);
    }
    if (outcome.ec == websocket::error::closed) {
        {
            std::lock_guard lock(s.closeMutex);
            s.peerClosed = true;
            // A close frame without a status reads as "no status received".
            s.closeStatus = outcome.closeStatus == 0 ? 1005 : outcome.closeStatus;
            s.closeReason = std::move(outcome.closeReason);
        }
        type = WebSocketBufferType::kClose;
        error.clear();
        return WebSocketResult::Success();
    }
    if (outcome.ec) {
        return s.Fail(outcome, Phase::kMessage, "WebSocket receive", error);
    }
    bytes_read = outcome.bytes;
    closesTraffic.record = nullptr;
    if (outcome.messageDone && record != nullptr) {
        record->MessageCompleted();
    }
    if (outcome.text) {
        type = outcome.messageDone ? WebSocketBufferType::kUtf8Message
                                   : WebSocketBufferType::kUtf8Fragment;
    } else {
        type = outcome.messageDone ? WebSocketBufferType::kBinaryMessage
                                   : WebSocketBufferType::kBinaryFragment;
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::Close(std::uint16_t status, std::string_view reason,
                                          std::string& error) {
    State& s = *state_;
    if (reason.size() > 123) {
        return Refuse(winhttp_error::kInvalidParameter, "WebSocket close reason exceeds 123 bytes.",
                      error);
    }
    if (s.Cause() == DropCause::kHandleClosed) {
        return Refuse(winhttp_error::kInvalidHandle, "WebSocket handle is closed.", error);
    }
    BusyFlag busy(s.closing);
    if (!busy.acquired()) {
        return Refuse(winhttp_error::kInvalidOperation, "WebSocket close is already pending.",
                      error);
    }
    s.closeRequested.store(true);
    if (WebSocketTrafficRecord* record = s.traffic.load()) {
        record->Close();
    }
    Outcome outcome = s.Run(
        [&s, status, reason = std::string(reason)](auto& ws, OutcomePromise promise) {
            // Once the peer's close was read, the stream answered it and is already shut.
            if (!ws.is_open()) {
                promise->set_value(Outcome());
                return;
            }
            ws.async_close(
                websocket::close_reason(static_cast<websocket::close_code>(status), reason),
                [&s, promise](beast::error_code ec) {
                    // A receive pending at the same time may finish the close
                    // handshake itself; the close then reports itself as aborted.
                    if (ec == net::error::operation_aborted && s.Cause() == DropCause::kNone) {
                        ec = {};
                    }
                    promise->set_value(Outcome(ec));
                });
        },
        s.closeTimeoutMs.load());
    if (outcome.ec) {
        return s.Fail(outcome, Phase::kMessage, "WebSocket close", error);
    }
    error.clear();
    return WebSocketResult::Success();
}

WebSocketResult WebSocketTransport::QueryCloseStatus(std::uint16_t& status, std::string& reason,
                                                     std::string& error) const {
    std::lock_guard lock(state_->closeMutex);
    if (!state_->peerClosed) {
        return Refuse(winhttp_error::kInvalidOperation,
                      "WebSocket peer has not sent a close frame.", error);
    }
    status = state_->closeStatus;
    reason = state_->closeReason;
    error.clear();
    return WebSocketResult::Success();
}

void WebSocketTransport::Abort() noexcept {
    state_->Drop(DropCause::kHandleClosed);
}

}  // namespace vorelix::os::detail
