#pragma once
// DeskStandIn: the desktop application of vorelix_sim and of the end-to-end tests. Start runs the
// in-process desk (sim/desk) on an ephemeral port of 127.0.0.1 and writes the plug-in's
// vorelix-bridge.json into its install to match: schemaVersion 1, the desk's endpoint, process
// "plugin", a fresh session token of 64 hexadecimal digits from the system's random source, and
// every other member at its default. The token goes to the desk and into the owner-only file,
// nowhere else: it is never printed (the desk masks it in what it prints).
//
// The desk runs until the stand-in is destroyed. Game thread only; the output callback is
// called on the desk's own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sim/desk/desk_server.h"
#include "sim/host/plugin_install.h"

namespace vorelix::sim::program {

class DeskStandIn {
  public:
    // The request path of the endpoint; the desk checks only the query.
    static constexpr std::string_view kEndpointPath = "/bridge";

    using Output = std::function<void(std::string_view line)>;

    // Starts the desk, printing its lines through `output`, and writes the configuration of
    // `install`. Null with a sentence in `error` when the random source, the desk or the file
    // fails (nothing is left running then); success leaves `error` as it was.
    static std::unique_ptr<DeskStandIn> Start(const host::PluginInstall& install, Output output,
                                              std::string& error);
    // The configuration text for `endpoint` and `token`, the other members at their defaults.
    static std::string ConfigText(std::string_view endpoint, std::string_view token);

    ~DeskStandIn();
    DeskStandIn(const DeskStandIn&) = delete;
    DeskStandIn& operator=(const DeskStandIn&) = delete;

    // "ws://127.0.0.1:PORT/bridge".
    const std::string& Endpoint() const noexcept { return endpoint_; }
    sim::desk::DeskServer& Desk() noexcept { return *desk_; }

    // True when nothing is on its way between the desk and the plug-in's link: every message the
    // link began to send has been read by the desk (which queues its automatic answers first),
    // and every message the desk queued has been taken by the link's reader
    // (os/websocket_traffic.h). Also true without an open connection the desk reads: nothing is
    // owed on one that is closing or that the desk stopped reading.
    bool LinkQuiet() const;
    // Waits, in real time, until LinkQuiet(); false when `limit` passed first.
    bool AwaitQuietLink(std::chrono::milliseconds limit) const;

  private:
    struct ConstructionKey {};

  public:
    DeskStandIn(ConstructionKey, std::unique_ptr<sim::desk::DeskServer> desk, std::string endpoint);

  private:
    std::unique_ptr<sim::desk::DeskServer> desk_;
    std::string endpoint_;
};

}  // namespace vorelix::sim::program
