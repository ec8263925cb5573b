/*
 * Decides in stages and returns at the first one that is not ready, with the module name tested
 * before everything else. Within the capability stage every needed name is folded into one answer
 * before its state is looked at. Decide picks the answer, and CheckTrainingAvailability wraps it
 * so that the UI text is added in one place, whichever stage stopped. Nothing is kept between
 * calls.
 */
#include "plugin/training/training_availability_check.h"

#include <array>
#include <string>

#include "training/session/training_module.h"

namespace vorelix::plugin {
namespace {

using training::TrainingAvailability;
using training::TrainingAvailabilityState;

// Every module needs these, in this order.
constexpr std::array<std::string_view, 14> kCoreCapabilities = {
    "core.engine_interfaces", "core.game_frame",       "core.scheduler",     "core.entity_schema",
    "core.plugin_bridge",     "core.lifecycle",        "core.hook_registry", "core.game_events",
    "core.command_chat",      "core.content_store",    "core.localization",  "core.entity_teleport",
    "core.player_weapons",    "core.entity_lifecycle",
};

// Adds to the answer that already holds the core capabilities. SprayControl, for example, adds
// core.movement_usercmd, core.kv3_memory and core.menu_hud, in that order, while a module named in
// no branch adds nothing. Names are compared by exact case.
void ApplyModuleCapabilities(const CapabilityList& capabilities, std::string_view module,
                             TrainingAvailability& availability) {
    const auto apply = [&](std::string_view name) {
        TrainingAvailability::ApplyCapability(capabilities, availability, name);
    };
    if (module == "Nades") {
        apply("core.entity_output");
    } else if (module == "SniperTraining") {
        apply("core.trace");
        apply("core.movement_usercmd");
    } else if (module == "SprayControl") {
        apply("core.movement_usercmd");
    }
    const bool readsContent =
        module == "PreAim" || module == "SprayControl" || module == "SniperTraining";
    if (readsContent) {
        apply("core.kv3_memory");
    }
    if (module == "PreAim" || module == "SprayControl") {
        apply("core.menu_hud");
    }
}

std::string_view Flag(bool value) {
    return value ? "true" : "false";
}

TrainingAvailability CheckEnvironment(const TrainingEnvironmentFacts& facts,
                                      TrainingAvailability layout) {
    // Tested before the player services, so a map still initializing gives kPending, the state
    // PendingMapStart::Run waits on, even when those services are down too.
    if (!facts.entitySystemReady) {
        TrainingAvailability pending;
        pending.state = TrainingAvailabilityState::kPending;
        pending.code = training::kTrainingEnvironmentPendingCode;
        pending.message = "Waiting for the training map to finish initializing.";
        pending.diagnostic = "stage=entity-system ready=false";
        return pending;
    }
    if (facts.serverSideClientsReady && facts.playerServiceReady) {
        // The caller passes only a ready `layout`, so handing it back is the ready answer.
        return layout;
    }
    // Both flags go into the text, so it shows which one failed: clients ready without the player
    // service reads "serverSideClientReady=true playerServiceReady=false".
    return TrainingAvailability::EnvironmentUnavailable(
        "stage=player-services serverSideClientReady=" +
        std::string(Flag(facts.serverSideClientsReady)) +
        " playerServiceReady=" + std::string(Flag(facts.playerServiceReady)));
}

void AppendUiReadiness(const TrainingEnvironmentFacts& facts, std::string& diagnostic) {
    // The separator is written only after an earlier text; an empty diagnostic starts directly
    // with "ui.menuReady=".
    if (!diagnostic.empty()) {
        diagnostic += "; ";
    }
    diagnostic += "ui.menuReady=";
    diagnostic += Flag(facts.menuReady);
    diagnostic += " ui.centerHtmlReady=";
    diagnostic += Flag(facts.centerHtmlReady);
    diagnostic += " ui.textHudReady=";
    diagnostic += Flag(facts.textHudReady);
    diagnostic += " ui.customHudReady=";
    diagnostic += Flag(facts.customHudReady);
}

TrainingAvailability Decide(const CapabilityList& capabilities, std::string_view module,
                            const TrainingEnvironmentFacts& facts) {
    // Has to come first: an unknown name would match no branch in ApplyModuleCapabilities and so
    // be judged on the core capabilities alone.
    if (!training::IsKnownTrainingModuleName(module)) {
        TrainingAvailability blocked =
            TrainingAvailability::EnvironmentUnavailable("stage=training-module known=false");
        // Replaces only the message; the diagnostic keeps the stage text given above.
        blocked.message = "This training mode is unavailable.";
        return blocked;
    }
    TrainingAvailability availability;
    for (const std::string_view name : kCoreCapabilities) {
        TrainingAvailability::ApplyCapability(capabilities, availability, name);
    }
    ApplyModuleCapabilities(capabilities, module, availability);
    if (availability.state != TrainingAvailabilityState::kReady) {
        return availability;
    }
    TrainingAvailability layout =
        TrainingAvailability::FromLayoutCheck(facts.layoutVerified, facts.layoutMismatch);
    if (layout.state != TrainingAvailabilityState::kReady) {
        return layout;
    }
    return CheckEnvironment(facts, std::move(layout));
}

}  // namespace

TrainingAvailability CheckTrainingAvailability(const CapabilityList& capabilities,
                                               std::string_view module,
                                               const TrainingEnvironmentFacts& facts) {
    TrainingAvailability availability = Decide(capabilities, module, facts);
    // A ready answer keeps its diagnostic as it is. The UI flags are only reported here and never
    // change the state.
    if (availability.state != TrainingAvailabilityState::kReady) {
        AppendUiReadiness(facts, availability.diagnostic);
    }
    return availability;
}

}  // namespace vorelix::plugin
