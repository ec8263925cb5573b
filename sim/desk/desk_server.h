#pragma once
// A stand-in for the desktop application: the WebSocket server on loopback that the plug-in's
// link connects to, for tests (in-process, on its own thread) and as the `vorelix_desk` program.
//
// It accepts an upgrade only when the request target's query has the expected `process` and
// `sessionToken` values (403 otherwise), records every message it receives and prints it
// ("[desk] " and the text, the session token masked and control bytes escaped, one line each;
// the recorded events keep the text whole), sends what it is told to, and
// misbehaves on command: refuse upgrades with a given status, stall new connections (accept and
// never answer), stop reading, close with a status, send a binary message or a huge text message
// in fragments. "wss://" is served when a certificate chain and key are given.
//
// Every public call is thread-safe. Commands act on the newest open connection and return false
// when there is none. Tests wait for what happened with `WaitFor`, which blocks on a condition
// variable until the recorded events satisfy a predicate (the limit only guards against hangs).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::desk {

struct DeskSettings {
    std::string bindAddress = "127.0.0.1";  // loopback addresses only
    std::uint16_t port = 0;                 // 0: chosen by the operating system
    std::string expectedProcess = "plugin";
    std::string expectedToken;
    std::filesystem::path certificateChainFile;  // PEM; empty serves plain "ws://"
    std::filesystem::path privateKeyFile;        // PEM
    // Receives each printed line, without its newline; called on the server's thread.
    std::function<void(std::string_view line)> output;
};

enum class DeskEventKind : std::uint8_t {
    kConnected,     // upgrade accepted; `text` is the request's User-Agent
    kRefused,       // upgrade refused; `status` is the HTTP status sent
    kText,          // a text message; `text` holds it
    kBinary,        // a binary message; `text` holds its bytes
    kClosed,        // the peer closed; `status` is its close status
    kDisconnected,  // the connection ended without a close frame
};

// What the newest upgraded connection has carried, for a simulator that paces its game frames by
// the link: whole messages read from the peer, each counted once the desk's automatic answers to
// it are queued, and messages queued for the peer (closes aside). `paced` is false once the
// connection is closing or closed, or the desk stopped reading it: nothing is owed on it then.
struct DeskTraffic {
    bool paced = false;
    std::uint16_t peerPort = 0;
    std::uint64_t received = 0;
    std::uint64_t queued = 0;
};

struct DeskEvent {
    DeskEventKind kind;
    std::string text;
    std::uint32_t status = 0;
};

class DeskServer {
  public:
    explicit DeskServer(DeskSettings settings);
    ~DeskServer();
    DeskServer(const DeskServer&) = delete;
    DeskServer& operator=(const DeskServer&) = delete;

    // Binds, listens and starts the server thread. False with an English sentence when the
    // address is not loopback, the port is taken or the certificate cannot be loaded.
    bool Start(std::string& error);
    // Closes every connection and joins the thread. Idempotent.
    void Stop();
    std::uint16_t Port() const noexcept;

    // How later upgrade requests are answered: refused with `status` (0 accepts again), or
    // stalled (the connection is accepted and never answered).
    void RefuseUpgrades(unsigned status);
    void StallUpgrades(bool stall);

    bool SendText(std::string text);
    // Prints `line` (without its newline) through the settings' output as it is, for the
    // desk's own readable lines; nothing without an output. Any thread.
    void Print(std::string_view line) const;
    // "desk-N", N counting from 1 for this desk: the uuid of each envelope the desk writes.
    std::string NextEnvelopeUuid();
    // The desktop application's automatic answers. Every text message received is offered, on
    // the server's thread and before it is recorded, to each installed reply in the order the
    // names were first installed; every text a reply returns is sent back on the same connection.
    // Installing a name again replaces its reply in place; an empty reply removes the name.
    using TextReply = std::function<std::optional<std::string>(std::string_view message)>;
    void SetTextReply(std::string_view name, TextReply reply);
    bool SendBinary(std::string bytes);
    // One text message of `size` bytes of 'x', written in fragments of `fragmentSize` bytes.
    bool SendFragmentedText(std::size_t size, std::size_t fragment_size = 65536);
    bool CloseConnection(std::uint16_t status, std::string reason);
    // Stops reading the connection; the peer's sends back up once the buffers fill.
    bool StopReading();

    std::vector<DeskEvent> Events() const;
    // The newest upgraded connection's traffic; not paced when there is none.
    DeskTraffic Traffic() const;
    bool WaitFor(const std::function<bool(const std::vector<DeskEvent>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Waits until at least `count` events of `kind` were recorded.
    bool WaitForCount(DeskEventKind kind, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // The recordings the replay answers keep by name (desk_script.h), held here so that every
    // line of a script, each of which may run in a new DeskScript, reaches the same ones. A
    // store is locked by its own mutex while used; the current one is swapped as a whole (the
    // answer installed with an earlier store keeps it). Any thread.
    struct KeptReplays {
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> documents;
    };
    std::shared_ptr<KeptReplays> Replays() const;
    void SetReplays(std::shared_ptr<KeptReplays> replays);

    // The lineup document that the newest successful "nades-data-response" carried to the plug-in
    // (its "data"), for vorelix_sim's `lineups`; empty before any. Any thread.
    std::string ServedLineups() const;
    void NoteServedLineups(std::string document);

    // Used by the connections on the server's thread.
    struct Core;

  private:
    std::unique_ptr<Core> core_;
    mutable std::mutex replaysMutex_;
    std::shared_ptr<KeptReplays> replays_;
    mutable std::mutex lineupsMutex_;
    std::string servedLineups_;
};

// `text` with bytes below 0x20 and 0x7F written as \xNN, so that one message is one line.
std::string EscapeLine(std::string_view text);
// `text` with the string value of every "sessionToken" member, and every other occurrence of
// `token` when it is not empty, replaced by "<redacted>": the session token is never shown.
std::string RedactSessionToken(std::string_view text, std::string_view token);

}  // namespace vorelix::sim::desk
