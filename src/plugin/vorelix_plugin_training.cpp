// The plug-in's training steps: Load's event publisher and coordinator binding, the
// coordinator's availability check and map-change handler, and the release at Unload.

#include <string>
#include <string_view>

#include "plugin/training/training_availability_check.h"
#include "plugin/training/training_map_change.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareTrainingEvents() {
    trainingEvents_.Reset();
    trainingEvents_.Bind(&trainingEventSender_);
    return true;
}

bool VorelixPlugin::BindTrainingCoordinator() {
    trainingCoordinator_.Bind(&TrainingRegistry(), &trainingEvents_, gameThreadId_);
    trainingCoordinator_.SetAvailabilityCheck(
        [this](std::string_view module) { return TrainingAvailabilityNow(module); });
    PrepareTrainingUsage();
    trainingCoordinator_.SetMapChangeHandler([this](std::string_view map, std::string& error) {
        return RequestTrainingMapChange(engineService_, map, error);
    });
    return true;
}

training::TrainingAvailability VorelixPlugin::TrainingAvailabilityNow(std::string_view module) {
    RefreshMenuHudCapability();
    const engine::ServerSideClientStatus clients = serverSideClients_.GetStatus();
    TrainingEnvironmentFacts facts;
    facts.layoutVerified = entitySystem_.IsEngineAudited() && clients.auditedStatus;
    facts.layoutMismatch = entitySystem_.HasEngineMismatch() || clients.engineMismatch;
    facts.entitySystemReady = entitySystem_.IsReady();
    facts.serverSideClientsReady = clients.ready;
    facts.playerServiceReady = players_.GetStatus().ready;
    facts.menuReady = menus_.HtmlReady();
    facts.centerHtmlReady = centerHtml_.IsReady();
    facts.textHudReady = hud_.IsReady();
    facts.customHudReady = customHud_.IsReady();
    return CheckTrainingAvailability(capabilities_, module, facts);
}

training::TrainingModule* VorelixPlugin::ActiveTrainingModule() const noexcept {
    return trainingCoordinator_.ActiveModule();
}

training::TrainingModuleRegistry& VorelixPlugin::TrainingRegistry() noexcept {
    return trainingModules_.Registry();
}

void VorelixPlugin::EndTrainingMap() noexcept {
    try {
        trainingCoordinator_.OnMapEnded();
    } catch (...) {
        // A module that threw while stopping: the coordinator has let go of its session.
    }
    // Every registered module, active or not, in registration order.
    for (training::TrainingModule* module : TrainingRegistry().Modules()) {
        try {
            module->OnMapEnd();
        } catch (...) {
            // One module's failure does not keep the others from their map end.
        }
    }
    trainingCoordinator_.ClearMapStatus();
}

}  // namespace vorelix::plugin
