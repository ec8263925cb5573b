#pragma once
// The plug-in core's answer whether a training module can run now: the coordinator's
// availability check. It folds the core capabilities and the module's own into the answer, then
// the training layout (the audited entity-system and server-side-client layouts) and the
// environment (entity system, server-side clients, players); an answer that is not ready ends
// with the UI's readiness. Game thread only; it reads, never changes, what it is given.

#include <string_view>

#include "plugin/status/capability_list.h"
#include "training/session/training_availability.h"

namespace vorelix::plugin {

// What the check reads besides the capability list, gathered by the plug-in core after it
// refreshed core.menu_hud.
struct TrainingEnvironmentFacts {
    // Both the entity system's and the server-side clients' layouts are the audited ones.
    bool layoutVerified = false;
    // Either reports a game build whose digest differs from the audited one.
    bool layoutMismatch = false;
    // The map's entity system is bound and both of its ready flags are set.
    bool entitySystemReady = false;
    bool serverSideClientsReady = false;
    bool playerServiceReady = false;
    // The UI's readiness, appended to every answer that is not ready.
    bool menuReady = false;  // core.menu_hud's own test: menus drawn through centre HTML
    bool centerHtmlReady = false;
    bool textHudReady = false;
    bool customHudReady = false;
};

// `module` must be one of the six known names, byte for byte; any other is blocked with the
// diagnostic "stage=training-module known=false". Capabilities, then layout, then environment:
// the first that is not ready is the answer, its diagnostic followed by
// "ui.menuReady=.. ui.centerHtmlReady=.. ui.textHudReady=.. ui.customHudReady=..".
training::TrainingAvailability CheckTrainingAvailability(const CapabilityList& capabilities,
                                                         std::string_view module,
                                                         const TrainingEnvironmentFacts& facts);

}  // namespace vorelix::plugin
