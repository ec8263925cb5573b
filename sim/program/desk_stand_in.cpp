/*
 * Sets up the desk end of the plug-in's bridge: Start makes a random token, starts the server with
 * it, builds the endpoint from the port the server got and writes both into the plug-in's
 * configuration. The order matters, since the port is known only once the server runs and the
 * token must be the same on both sides. Afterwards callers can wait until the message counts of
 * desk and link agree. Destroying the object stops the server.
 */
#include "sim/program/desk_stand_in.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "os/websocket_traffic.h"

namespace vorelix::sim::program {
namespace {

// Sets the sentence and returns false in one expression, so a failing bool function can end with a
// single return.
bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// 32 bytes from the kernel's random source as 64 lower-case hexadecimal digits.
bool NewSessionToken(std::string* token, std::string& error) {
    // The kernel may hand over fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from `filled` until all 32 are there.
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too; otherwise a call that delivers nothing would keep the loop
        // turning forever.
        if (n <= 0) {
            return Fail(error, std::string("The system's random source failed: ") +
                                   std::strerror(errno) + ".");
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    token->clear();
    // The high four bits come first, so the byte 0xA7 becomes "a7".
    for (const unsigned char byte : bytes) {
        token->push_back(kHex[byte >> 4]);
        token->push_back(kHex[byte & 0xF]);
    }
    return true;
}

}  // namespace

// The constructor is public so that make_unique can call it, but its key type is private, so code
// outside the class cannot name it and goes through Start.
DeskStandIn::DeskStandIn(ConstructionKey, std::unique_ptr<sim::desk::DeskServer> desk,
                         std::string endpoint)
    : desk_(std::move(desk)), endpoint_(std::move(endpoint)) {}

DeskStandIn::~DeskStandIn() {
    desk_->Stop();
}

bool DeskStandIn::LinkQuiet() const {
    // The desk's counts are read before the link's, and its peer port is what picks out the
    // matching connection.
    const sim::desk::DeskTraffic desk = desk_->Traffic();
    if (!desk.paced) {
        return true;
    }
    const std::optional<os::WebSocketTraffic> link = os::FindWebSocketTraffic(desk.peerPort);
    if (!link.has_value() || !link->open) {
        return true;
    }
    // Both directions must agree: with 5 messages sent by the link and 4 received by the desk, one
    // is still under way and the link is not quiet.
    return link->messagesSent == desk.received && link->messagesDelivered == desk.queued;
}

bool DeskStandIn::AwaitQuietLink(std::chrono::milliseconds limit) const {
    // The link's threads need only microseconds once they run; a short sleep leaves them the
    // core on a busy machine.
    constexpr std::chrono::microseconds kPoll{50};
    // The link is checked before the clock, so a link that is already quiet gives true even with a
    // limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!LinkQuiet()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::string DeskStandIn::ConfigText(std::string_view endpoint, std::string_view token) {
    // Both values are ours (a loopback URL and hexadecimal digits): nothing needs escaping.
    std::string text = "{\n";
    text.append("  \"schemaVersion\": 1,\n");
    text.append("  \"endpoint\": \"").append(endpoint).append("\",\n");
    text.append("  \"process\": \"plugin\",\n");
    text.append("  \"sessionToken\": \"").append(token).append("\",\n");
    text.append("  \"developerDiagnostics\": false,\n");
    text.append("  \"sceneEditorEnabled\": false,\n");
    text.append("  \"sceneEditorProjectToolsEnabled\": false,\n");
    text.append("  \"sceneDataDir\": null,\n");
    text.append("  \"compatibilityAudit\": false\n");
    text.append("}\n");
    return text;
}

std::unique_ptr<DeskStandIn> DeskStandIn::Start(const host::PluginInstall& install, Output output,
                                                std::string& error) {
    sim::desk::DeskSettings settings;
    if (!NewSessionToken(&settings.expectedToken, error)) {
        return nullptr;
    }
    // Copied out before `settings` is moved into the server, because the configuration written
    // below needs the same token.
    const std::string token = settings.expectedToken;
    settings.output = std::move(output);
    auto desk = std::make_unique<sim::desk::DeskServer>(std::move(settings));
    std::string start_error;
    if (!desk->Start(start_error)) {
        Fail(error, start_error);
        return nullptr;
    }
    std::string endpoint =
        "ws://127.0.0.1:" + std::to_string(desk->Port()) + std::string(kEndpointPath);
    auto stand_in =
        std::make_unique<DeskStandIn>(ConstructionKey{}, std::move(desk), std::move(endpoint));
    // On failure the stand-in's destruction stops the desk again.
    if (!install.WriteConfig(ConfigText(stand_in->endpoint_, token), error)) {
        return nullptr;
    }
    return stand_in;
}

}  // namespace vorelix::sim::program
