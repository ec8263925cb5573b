// The game-thread half of the desktop link: received envelopes, dispatched through the
// plug-in's table of handlers, and the link's transitions.

#include "bridge/envelope_handlers.h"
#include "bridge/plugin_bridge.h"
#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

// The messages the plug-in handles, in the catalogue's order: each joins with its handler as one
// row. Until then every name is one without a row.
constexpr std::array<bridge::EnvelopeHandler<VorelixPlugin>, 0> VorelixPlugin::kEnvelopeHandlers =
    {};

void VorelixPlugin::HandleBridgeEnvelope(const bridge::InboundEnvelope& received) {
    gameThread_.Check("VorelixPlugin");
    static_assert(bridge::FollowsInboundCatalogue<VorelixPlugin>(kEnvelopeHandlers));
    // Reported in its turn among the others, although the receive thread found the fault.
    if (!received.parsed) {
        host::Print("[VORELIX] plugin-bridge rejected malformed Envelope: %s\n",
                    received.error.c_str());
        return;
    }
    if (const auto* row =
            bridge::FindEnvelopeHandler<VorelixPlugin>(kEnvelopeHandlers, received.envelope.name)) {
        (this->*row->handle)(received.envelope);
        return;
    }
    // The name comes from outside: it must not end the line or forge one of its own.
    const std::string name = runtime::ConsoleSafeText(received.envelope.name);
    host::Print("[VORELIX] plugin-bridge message is not migrated yet: %s\n", name.c_str());
}

void VorelixPlugin::ReportBridgeState() {
    const bridge::BridgeStatus status = bridge_.GetStatus();
    // The Nades module's coordinate capture is reset here while the link is down or reconnected,
    // with the Nades module.
    BridgeReport& last = lastBridgeReport_;
    if (status.state == last.state && status.stage == last.stage &&
        status.windowsError == last.windowsError && status.attempts == last.attempts &&
        status.connections == last.connections) {
        return;
    }
    last = {status.state, status.stage, status.windowsError, status.attempts, status.connections};
    const std::string_view state = bridge::BridgeStateName(status.state);
    // Both arms are views: a mixed conditional would make a std::string copy that dies with
    // this statement, and the line would print its freed bytes.
    const std::string_view stage =
        status.stage.empty() ? std::string_view("none") : std::string_view(status.stage);
    host::Print(
        "[VORELIX] plugin-bridge transition state=%.*s stage=%.*s windowsError=%u attempts=%llu "
        "connections=%llu\n",
        static_cast<int>(state.size()), state.data(), static_cast<int>(stage.size()), stage.data(),
        static_cast<unsigned>(status.windowsError),
        static_cast<unsigned long long>(status.attempts),
        static_cast<unsigned long long>(status.connections));
}

}  // namespace vorelix::plugin
