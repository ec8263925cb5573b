/*
 * Runs a loopback WebSocket server on one thread of its own and lets other threads steer and
 * observe it. Start binds the listener and launches the thread; accepted sockets become sessions,
 * which report back through the DeskHost functions that Core implements. Sends, closes and read
 * stops pass through Core::Command, which runs them on the server thread against the current
 * connection and waits for the result. Events, traffic counters, text replies and kept documents
 * cross threads under separate mutexes, while simple switches are atomics. Stop ends the thread
 * before it clears the connections, and Start may follow it again.
 */
#include "sim/desk/desk_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "runtime/text_encoding.h"
#include "sim/desk/desk_session.h"

namespace vorelix::sim::desk {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// A malformed escape keeps its bytes, so it can never match an expected value by accident.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end and "%4G"
        // stay as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = runtime::HexDigitValue(text[i + 1]);
            const int low = runtime::HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The first value of `name` in the query of `target`, decoded.
std::optional<std::string> QueryValue(std::string_view target, std::string_view name) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        // Without a further '&', amp is npos and the pair is the whole rest of the query. For
        // "/x?a=1&process=b%20c" and the name "process", the second pass returns "b c".
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        // The name is decoded before comparing, so an escaped spelling of it matches too. A pair
        // without '=' is passed over, even if its text equals the name.
        if (eq != std::string_view::npos && PercentDecode(pair.substr(0, eq)) == name) {
            return PercentDecode(pair.substr(eq + 1));
        }
        // Leaving here is required: npos + 1 wraps to 0, so remove_prefix would remove nothing and
        // the loop would repeat the last pair for ever.
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

}  // namespace

// Control bytes become \xHH, so a message holding line breaks still prints as one line: a newline
// turns into \x0A. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. A backslash
// already in the text is not doubled, so the result cannot be reversed with certainty.
std::string EscapeLine(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Works in two passes: first the string value of the JSON member is masked, whatever it holds,
// then further occurrences of the given token. The first pass scans text rather than parsing JSON,
// so it also works on a message that is malformed or cut short.
std::string RedactSessionToken(std::string_view text, std::string_view token) {
    static constexpr std::string_view kMember = "\"sessionToken\"";
    static constexpr std::string_view kMask = "<redacted>";
    const auto skip_space = [&text](std::size_t at) {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
            ++at;
        }
        return at;
    };
    // The string value of every "sessionToken" member; a value cut short is masked to the end.
    std::string masked;
    masked.reserve(text.size());
    // Everything before this index is already in the masked output; the rest is appended in pieces
    // as values are found.
    std::size_t copied = 0;
    for (std::size_t at = text.find(kMember); at != std::string_view::npos;
         at = text.find(kMember, at)) {
        at += kMember.size();
        std::size_t value = skip_space(at);
        if (value >= text.size() || text[value] != ':') {
            continue;
        }
        value = skip_space(value + 1);
        if (value >= text.size() || text[value] != '"') {
            continue;
        }
        std::size_t end = value + 1;
        while (end < text.size() && text[end] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. If the backslash is the last character, end lands one past the text, which is
            // why it is clamped below.
            end += text[end] == '\\' ? 2 : 1;
        }
        // The copy includes the opening quote, and copying resumes at the closing one:
        // {"sessionToken":"ab"} becomes {"sessionToken":"<redacted>"}.
        masked.append(text.substr(copied, value + 1 - copied)).append(kMask);
        copied = std::min(end, text.size());
        at = copied;
    }
    masked.append(text.substr(copied));
    // An empty token matches at every position without advancing, so the second pass would never
    // finish.
    if (token.empty()) {
        return masked;
    }
    // The token anywhere else, whatever carries it.
    std::string out;
    out.reserve(masked.size());
    std::size_t from = 0;
    for (std::size_t at = masked.find(token); at != std::string::npos;
         at = masked.find(token, from)) {
        out.append(masked, from, at - from).append(kMask);
        from = at + token.size();
    }
    out.append(masked, from);
    return out;
}

// State shared by the server thread and the callers. A member without a mutex or an atomic is
// touched either on the server thread or while that thread is not running; settings is the
// exception, read by both and not changed after construction.
struct DeskServer::Core final : DeskHost {
    explicit Core(DeskSettings s) : settings(std::move(s)) {}

    DeskSettings settings;
    // One thread runs this context, so its handlers never overlap and can use the connection lists
    // without a lock.
    net::io_context ioc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::unique_ptr<ssl::context> tls;
    // Optional because each Start builds a new one, and a failed Start drops it again.
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    std::atomic<std::uint16_t> port{0};
    std::atomic<unsigned> refuseStatus{0};
    std::atomic<bool> stall{false};
    std::atomic<std::uint64_t> envelopes{0};

    // Shared, so that a received message runs its snapshot of the replies outside the lock.
    struct NamedReply {
        std::string name;
        std::shared_ptr<const TextReply> reply;
    };
    std::mutex replyMutex;
    std::vector<NamedReply> textReplies;

    // Start, Stop and commands are serialised, so no command waits on a stopped thread.
    std::mutex controlMutex;
    bool running = false;

    // Server thread only. Connections are held here, not only by their pending operations, so
    // that one which stopped reading stays open.
    std::vector<std::shared_ptr<DeskConnection>> connections;
    // Weak, so it does not prolong a connection's life; the list above owns it. Command treats an
    // expired pointer like a closed connection.
    std::weak_ptr<DeskConnection> current;
    std::vector<tcp::socket> stalled;

    // The current connection's counts, read from any thread.
    mutable std::mutex trafficMutex;
    std::shared_ptr<const DeskTrafficCounters> currentTraffic;

    mutable std::mutex eventMutex;
    mutable std::condition_variable eventCv;
    std::vector<DeskEvent> events;

    void Record(DeskEvent event) override {
        {
            std::lock_guard lock(eventMutex);
            events.push_back(std::move(event));
        }
        // Notified after the lock is released, so a woken waiter does not at once block on the
        // mutex.
        eventCv.notify_all();
    }

    void PrintReceived(std::string_view message) override {
        if (!settings.output) {
            return;
        }
        // A long message (a debug sample's document) shows its head and its size: a console line
        // of a hundred kilobytes helps nobody.
        constexpr std::size_t kLongMessage = 4096;
        constexpr std::size_t kShownHead = 1024;
        // Redaction comes before shortening. The other way round, a token cut at the end of the
        // shown head would no longer match and its first part would be printed.
        const std::string redacted = RedactSessionToken(message, settings.expectedToken);
        if (redacted.size() <= kLongMessage) {
            settings.output("[desk] " + EscapeLine(redacted));
            return;
        }
        // The size given is that of the message as received, not of the redacted text, whose
        // length differs.
        settings.output("[desk] " + EscapeLine(std::string_view(redacted).substr(0, kShownHead)) +
                        " ... (" + std::to_string(message.size()) + " bytes)");
    }

    std::vector<std::string> RepliesTo(std::string_view message) override {
        std::vector<NamedReply> replies;
        {
            std::lock_guard lock(replyMutex);
            // Copies names and shared pointers, not the replies themselves. A reply replaced
            // meanwhile stays alive until this message is done, and the change applies from the
            // next call on.
            replies = textReplies;
        }
        std::vector<std::string> answers;
        for (const NamedReply& named : replies) {
            // A reply returning nullopt adds nothing, so one message may get no answer, one or
            // several, in the order in which the replies were registered.
            if (std::optional<std::string> answer = (*named.reply)(message)) {
                answers.push_back(std::move(*answer));
            }
        }
        return answers;
    }

    unsigned RefuseStatus() const override { return refuseStatus.load(); }

    bool QueryMatches(std::string_view target) const override {
        const auto process = QueryValue(target, "process");
        const auto token = QueryValue(target, "sessionToken");
        return process && token && *process == settings.expectedProcess &&
               *token == settings.expectedToken;
    }

    // The newest adopted connection replaces the previous one as the target of commands and the
    // source of Traffic; the earlier one is not closed here.
    void Adopt(std::shared_ptr<DeskConnection> connection,
               std::shared_ptr<const DeskTrafficCounters> traffic) override {
        current = std::move(connection);
        std::lock_guard lock(trafficMutex);
        currentTraffic = std::move(traffic);
    }

    template <class Next, class... Args>
    void Launch(Args&&... args) {
        auto session = std::make_shared<DeskSession<Next>>(*this, std::forward<Args>(args)...);
        // Listed before it starts, so the session is already owned when its first operation
        // begins.
        connections.push_back(session);
        session->Start();
    }

    void Accept() {
        acceptor->async_accept([this](const boost::beast::error_code& ec, tcp::socket socket) {
            // The second test covers an accept that completed just before Stop closed the
            // acceptor: its handler runs without an error, yet must neither start a session nor
            // accept again.
            if (ec == net::error::operation_aborted || !acceptor->is_open()) {
                return;
            }
            if (!ec) {
                // Finished sessions are released here, when the next socket arrives, or else by
                // Stop.
                std::erase_if(connections, [](const auto& c) { return c->Finished(); });
                if (stall.load()) {
                    // The socket has to be kept: destroying it would close the connection, and the
                    // client would see a disconnect instead of silence.
                    stalled.push_back(std::move(socket));
                } else if (tls) {
                    Launch<ssl::stream<tcp::socket>>(std::move(socket), *tls);
                } else {
                    Launch<tcp::socket>(std::move(socket));
                }
            }
            // Each async_accept takes one socket, so it is armed again, also after an error other
            // than the abort.
            Accept();
        });
    }

    template <class F>
    bool Command(F act) {
        // Held until the result arrives, so Stop cannot join the thread between the check of
        // running and the handler's answer.
        std::lock_guard control(controlMutex);
        if (!running) {
            return false;
        }
        std::promise<bool> taken;
        std::future<bool> result = taken.get_future();
        // The handler refers to locals of this call, which outlive it because the call blocks on
        // the result. For the same reason Command must not be called on the server thread: it
        // would wait for a handler that only that thread can run.
        net::post(ioc, [this, &taken, &act] {
            auto connection = current.lock();
            if (!connection || !connection->IsOpen()) {
                taken.set_value(false);
                return;
            }
            act(*connection);
            taken.set_value(true);
        });
        return result.get();
    }
};

DeskServer::DeskServer(DeskSettings settings)
    : core_(std::make_unique<Core>(std::move(settings))) {}

DeskServer::~DeskServer() {
    Stop();
}

bool DeskServer::Start(std::string& error) {
    Core& c = *core_;
    std::lock_guard control(c.controlMutex);
    if (c.running) {
        error = "Desk server is already running.";
        return false;
    }
    try {
        boost::beast::error_code ec;
        const auto address = net::ip::make_address(c.settings.bindAddress, ec);
        if (ec || !address.is_loopback()) {
            error = "Desk server binds loopback addresses only.";
            return false;
        }
        if (!c.settings.certificateChainFile.empty()) {
            c.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
            c.tls->use_certificate_chain_file(c.settings.certificateChainFile.string());
            c.tls->use_private_key_file(c.settings.privateKeyFile.string(), ssl::context::pem);
        }
        c.acceptor.emplace(c.ioc);
        const tcp::endpoint endpoint(address, c.settings.port);
        c.acceptor->open(endpoint.protocol());
        c.acceptor->set_option(net::socket_base::reuse_address(true));
        c.acceptor->bind(endpoint);
        c.acceptor->listen();
        // Read back from the socket because a configured port of 0 lets the system choose one.
        c.port.store(c.acceptor->local_endpoint().port());
    } catch (const std::exception& e) {
        error = std::string("Desk server cannot start: ") + e.what();
        c.acceptor.reset();
        c.tls.reset();
        return false;
    }
    // A stopped server's context ran out of work; it must be rearmed before it runs again.
    c.ioc.restart();
    c.work.emplace(c.ioc.get_executor());
    // The first accept is armed before the thread exists, so nothing else is using the acceptor
    // yet.
    c.Accept();
    c.thread = std::thread([&c] { c.ioc.run(); });
    c.running = true;
    error.clear();
    return true;
}

void DeskServer::Stop() {
    Core& c = *core_;
    std::lock_guard control(c.controlMutex);
    if (!c.running) {
        return;
    }
    // Closing is posted because the acceptor, the connections and the stalled sockets belong to
    // the server thread while it runs.
    net::post(c.ioc, [&c] {
        boost::beast::error_code ignored;
        c.acceptor->close(ignored);
        for (const auto& connection : c.connections) {
            connection->Shutdown();
        }
        for (auto& socket : c.stalled) {
            socket.close(ignored);
        }
        c.stalled.clear();
    });
    // Without the work guard, run() returns once the closed operations have delivered their
    // handlers; join waits for that, and the lists can then be cleared from this thread. Recorded
    // events, text replies and the last port number stay.
    c.work.reset();
    c.thread.join();
    c.connections.clear();
    c.current.reset();
    {
        std::lock_guard lock(c.trafficMutex);
        c.currentTraffic.reset();
    }
    c.running = false;
}

// The lock covers the pointer, not what it points to. A caller holding the earlier object keeps it
// alive after SetReplays swaps in another.
std::shared_ptr<DeskServer::KeptReplays> DeskServer::Replays() const {
    const std::lock_guard lock(replaysMutex_);
    return replays_;
}

void DeskServer::SetReplays(std::shared_ptr<KeptReplays> replays) {
    const std::lock_guard lock(replaysMutex_);
    replays_ = std::move(replays);
}

std::string DeskServer::ServedLineups() const {
    const std::lock_guard lock(lineupsMutex_);
    return servedLineups_;
}

void DeskServer::NoteServedLineups(std::string document) {
    const std::lock_guard lock(lineupsMutex_);
    servedLineups_ = std::move(document);
}

std::uint16_t DeskServer::Port() const noexcept {
    return core_->port.load();
}

void DeskServer::RefuseUpgrades(unsigned status) {
    core_->refuseStatus.store(status);
}

void DeskServer::StallUpgrades(bool stall) {
    core_->stall.store(stall);
}

// True means the text was queued on an open connection, not that the peer received it. False means
// the server is stopped or has no open connection.
bool DeskServer::SendText(std::string text) {
    return core_->Command([&text](DeskConnection& connection) {
        connection.Queue(DeskOutgoing{DeskOutgoing::Kind::kText, std::move(text)});
    });
}

std::string DeskServer::NextEnvelopeUuid() {
    // fetch_add returns the count before the increment, so the first uuid is "desk-1", and
    // concurrent callers get different numbers.
    return "desk-" + std::to_string(core_->envelopes.fetch_add(1) + 1);
}

void DeskServer::Print(std::string_view line) const {
    if (core_->settings.output) {
        core_->settings.output(line);
    }
}

// An empty reply removes the name. Replacing one keeps its place in the list, and so the order of
// answers.
void DeskServer::SetTextReply(std::string_view name, TextReply reply) {
    std::shared_ptr<const TextReply> shared =
        reply ? std::make_shared<const TextReply>(std::move(reply)) : nullptr;
    std::lock_guard lock(core_->replyMutex);
    auto& replies = core_->textReplies;
    const auto found = std::find_if(replies.begin(), replies.end(),
                                    [name](const Core::NamedReply& r) { return r.name == name; });
    if (!shared) {
        if (found != replies.end()) {
            replies.erase(found);
        }
    } else if (found != replies.end()) {
        found->reply = std::move(shared);
    } else {
        replies.push_back(Core::NamedReply{std::string(name), std::move(shared)});
    }
}

bool DeskServer::SendBinary(std::string bytes) {
    return core_->Command([&bytes](DeskConnection& connection) {
        connection.Queue(DeskOutgoing{DeskOutgoing::Kind::kBinary, std::move(bytes)});
    });
}

bool DeskServer::SendFragmentedText(std::size_t size, std::size_t fragment_size) {
    // Fragments of zero bytes would never add up to the message.
    if (fragment_size == 0) {
        return false;
    }
    return core_->Command([size, fragment_size](DeskConnection& connection) {
        connection.Queue(DeskOutgoing{DeskOutgoing::Kind::kFragmented, {}, size, fragment_size});
    });
}

bool DeskServer::CloseConnection(std::uint16_t status, std::string reason) {
    // A WebSocket control frame carries at most 125 bytes, and the status code takes two of them.
    if (reason.size() > 123) {
        return false;
    }
    return core_->Command([status, &reason](DeskConnection& connection) {
        connection.Queue(DeskOutgoing{DeskOutgoing::Kind::kClose, std::move(reason), 0, 0, status});
    });
}

bool DeskServer::StopReading() {
    return core_->Command([](DeskConnection& connection) { connection.StopReading(); });
}

DeskTraffic DeskServer::Traffic() const {
    std::shared_ptr<const DeskTrafficCounters> counters;
    {
        std::lock_guard lock(core_->trafficMutex);
        // Copying the pointer keeps these counters alive if another connection is adopted or the
        // server stops while they are read.
        counters = core_->currentTraffic;
    }
    if (counters == nullptr) {
        return {};
    }
    // Received before queued: the answers to every message counted are counted too.
    DeskTraffic traffic;
    traffic.received = counters->received.load();
    traffic.queued = counters->queued.load();
    traffic.peerPort = counters->peerPort.load();
    traffic.paced = counters->paced.load();
    return traffic;
}

std::vector<DeskEvent> DeskServer::Events() const {
    std::lock_guard lock(core_->eventMutex);
    return core_->events;
}

bool DeskServer::WaitFor(const std::function<bool(const std::vector<DeskEvent>&)>& done,
                         std::chrono::milliseconds limit) const {
    std::unique_lock lock(core_->eventMutex);
    // The condition is tested before the first wait, so events already recorded count. It runs
    // with eventMutex held and so must not call Events or WaitFor on this server. At the time
    // limit the result is whatever the condition yields then.
    return core_->eventCv.wait_for(lock, limit, [&] { return done(core_->events); });
}

// Counts from the server's construction, across restarts and connections: to await one more event,
// pass the number already seen plus one.
bool DeskServer::WaitForCount(DeskEventKind kind, std::size_t count,
                              std::chrono::milliseconds limit) const {
    return WaitFor(
        [kind, count](const std::vector<DeskEvent>& events) {
            return static_cast<std::size_t>(std::count_if(
                       events.begin(), events.end(),
                       [kind](const DeskEvent& e) { return e.kind == kind; })) >= count;
        },
        limit);
}

}  // namespace vorelix::sim::desk
