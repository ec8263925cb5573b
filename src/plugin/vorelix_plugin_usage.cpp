// The usage glue's preparation: what usage::TrainingUsageGlue reaches of the plug-in.

#include <string>
#include <string_view>

#include "bridge/envelope_names.h"
#include "plugin/usage/usage_player_facts.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// The callbacks capture `this` and read the coordinator, players and bridge when they are called,
// so they report the state of that moment and the plug-in must outlive their last call.
void VorelixPlugin::PrepareTrainingUsage() {
    training_.usage.Prepare({
        .tasks = scheduling_.pluginTaskGroup,
        .events = training_.events,
        .linkTracker =
            [this](training::TrainingUsageTracker& tracker) {
                // The coordinator receives the tracker's address, so the tracker must stay in
                // place while it is linked.
                training_.coordinator.LinkUsageTracker(&tracker);
            },
        .sessionState = [this] { return training_.coordinator.Status().state; },
        .activeModule = [this] { return ActiveTrainingModule(); },
        .playerFacts =
            [this](const players::PlayerIdentity& player) {
                return ReadUsagePlayerFacts(players_, player);
            },
        .link =
            [this] {
                const bridge::BridgeLink link = bridge_.GetLink();
                // Every bridge state other than kConnected is reported as not connected.
                return UsageLinkStatus{link.state == bridge::BridgeState::kConnected,
                                       link.connections};
            },
        .sendReport =
            [this](std::string_view payload) {
                // The error text is discarded; the glue learns only from the returned bool whether
                // Send succeeded.
                std::string error;
                return bridge_.Send(bridge::envelope_name::kTrainingUsage, payload,
                                    /*droppable=*/true, error);
            },
    });
}

}  // namespace vorelix::plugin
