// The plug-in's training steps: Load's event publisher, module host and coordinator binding,
// the coordinator's availability check and map-change handler, the module host's callbacks,
// and the release at Unload.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope_names.h"
#include "bridge/plugin_bridge_config.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/training/training_availability_check.h"
#include "plugin/training/training_content_root.h"
#include "plugin/training/training_map_change.h"
#include "plugin/training/training_module_control.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/assign_error.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareTrainingEvents() {
    trainingEvents_.Reset();
    trainingEvents_.Bind(&trainingEventSender_);
    return true;
}

bool VorelixPlugin::PrepareTrainingModules(char* error, std::size_t max_length) {
    // The modules' local content lives above the link configuration's folder; without a
    // configuration file the root stays empty and the modules read packed content only.
    std::string locate_error;
    std::filesystem::path content_root =
        TrainingContentRoot(bridge::PluginBridgeConfig::LocateConfigFile(locate_error));
    training::TrainingModuleServices services;
    services.gameEvents = &gameEvents_;
    services.commands = &commands_;
    services.engine = &engineService_;
    services.players = &players_;
    services.hud = &hud_;
    services.menus = &menus_;
    services.menuInput = &menuInput_;
    services.contentStore = &kv3Memory_.Store();
    services.resourceManifest = &resourceManifest_;
    services.eventPublisher = &trainingEvents_;
    services.localizer = &localizer_;
    services.customHud = &customHud_;
    services.schemaSystem = engineInterfaces_.Get(engine::EngineInterfaceId::kSchemaSystem);
    services.entityLifecycle = &entityLifecycle_;
    services.entitySystem = &entitySystem_;
    services.collisionRules = &collisionRules_;
    services.entityInput = &entityInput_;
    services.entityOutput = &entityOutputs_;
    services.entityTeleport = &entityTeleport_;
    services.trace = &trace_;
    services.dispatcher = &dispatcher_;
    services.contentRoot = std::move(content_root);
    services.gameThread = gameThreadId_;
    services.equipmentPanelQuery = [this](int slot) {
        return EquipmentPanelOpenFor(trainingEquipmentHud_.IsOpen(),
                                     trainingEquipmentHud_.OwnerSlot(), slot);
    };
    if (!trainingModules_.Prepare(std::move(services))) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register native training modules.", error, max_length,
                        true);
    }
    return true;
}

bool VorelixPlugin::BindTrainingCoordinator() {
    trainingCoordinator_.Bind(&TrainingRegistry(), &trainingEvents_, gameThreadId_);
    trainingCoordinator_.SetAvailabilityCheck(
        [this](std::string_view module) { return TrainingAvailabilityNow(module); });
    PrepareTrainingUsage();
    PreparePendingMapStart();
    trainingCoordinator_.SetMapChangeHandler([this](std::string_view map, std::string& error) {
        return RequestTrainingMapChange(engineService_, map, error);
    });
    SetTrainingHostCallbacks();
    return true;
}

// What the module host's start and stop callbacks reach of the plug-in.
class VorelixPlugin::ModuleControlSteps final : public TrainingModuleControlSteps {
  public:
    explicit ModuleControlSteps(VorelixPlugin& plugin) noexcept : plugin_(plugin) {}

    const training::TrainingCoordinatorStatus& CoordinatorStatus() const override {
        return plugin_.trainingCoordinator_.Status();
    }
    void EndScenePreviewForStart(const training::StartTrainingPayload& payload) override {
        plugin_.trainingModules_.EndScenePreviewForStart(payload);
    }
    void EndScenePreview() override { plugin_.trainingModules_.EndScenePreview(); }
    bool StartTraining(const training::StartTrainingPayload& payload, std::string& error) override {
        return plugin_.trainingCoordinator_.Start(payload, error);
    }
    bool StopTraining(std::string& error) override {
        // The desktop learns that the training ended, as after its own stop.
        return plugin_.trainingCoordinator_.StopFromApp(true, error);
    }
    void RefreshTrainingMenuInput(std::string_view reason) override {
        plugin_.RefreshTrainingMenuInput(reason);
    }
    void HandleTrainingStartOutcome(const training::StartTrainingPayload& payload, bool success,
                                    const training::TrainingCoordinatorStatus& status) override {
        plugin_.HandleTrainingStartOutcome(payload, success, status, std::nullopt);
    }
    void ClearPendingNoMapDataNotice() override { plugin_.ClearPendingNoMapDataNotice(); }
    void ResetTrainingMenus() override { plugin_.ResetTrainingMenus(); }

  private:
    VorelixPlugin& plugin_;
};

void VorelixPlugin::SetTrainingHostCallbacks() {
    trainingModules_.SetModuleControlCallbacks(
        [this](const training::StartTrainingPayload& payload, std::string& error) {
            return StartTrainingFromModule(payload, error);
        },
        [this](std::string& error) { return StopTrainingFromModule(error); });
    trainingModules_.SetSceneEditorAuthoringSender(
        [this](std::string_view payload, std::string& error) {
            return bridge_.Send(bridge::envelope_name::kSceneEditorAuthoringRequest, payload, false,
                                error);
        });
    trainingModules_.SetNadesDataRequestSender(
        [this](std::string_view payload, std::string& error) {
            return bridge_.Send(bridge::envelope_name::kNadesDataRequest, payload, false, error);
        });
    trainingModules_.SetNadesMessageSender(
        [this](std::string_view name, std::string_view payload, std::string& error) {
            return bridge_.Send(name, payload, false, error);
        });
}

bool VorelixPlugin::PrepareTrainingEquipmentPanel() {
    if (training::TrainingModuleSet* modules = trainingModules_.Modules(); modules != nullptr) {
        modules->SetEditorMenuOpenedCallback(
            [this](int slot) { trainingEquipmentHud_.Close("editor-menu", slot); });
    }
    training::TrainingEquipmentHudServices services;
    services.customHud = &customHud_;
    services.players = &players_;
    services.hud = &hud_;
    services.localizer = &localizer_;
    services.coordinator = &trainingCoordinator_;
    services.mapGeneration = [this] {
        return mapLifecycle_.active ? mapLifecycle_.generation : std::uint64_t{0};
    };
    services.menus = &menus_;
    services.dispatcher = &dispatcher_;
    services.gameThread = gameThreadId_;
    training::TrainingEquipmentHooks hooks;
    hooks.open = [this](std::string_view module, players::PlayerRef player, std::string& error) {
        return PrepareModuleEquipmentPanel(module, player, error);
    };
    hooks.read = [this](std::string_view module, training::TrainingLoadoutWeapons& selection,
                        std::vector<training::WeaponCatalogRow>& primary,
                        std::vector<training::WeaponCatalogRow>& secondary,
                        std::vector<training::WeaponCatalogRow>& knife, std::string& error) {
        return trainingModules_.ReadModuleEquipment(module, selection, primary, secondary, knife,
                                                    error);
    };
    hooks.equip = [this](std::string_view module, players::PlayerRef player, std::uint8_t slot_kind,
                         std::string_view weapon_class, std::string& error) {
        return ApplyModuleEquipmentSelection(module, player, slot_kind, weapon_class, error);
    };
    trainingEquipmentHud_.Prepare(std::move(services), std::move(hooks));
    return customHud_.SubscribeClicks(hookGroup_, [this](const ui::CustomHudClick& click) {
        trainingEquipmentHud_.HandleClick(click);
    }) != 0;
}

bool VorelixPlugin::StartTrainingFromModule(const training::StartTrainingPayload& payload,
                                            std::string& error) noexcept {
    try {
        ModuleControlSteps steps(*this);
        return RunModuleControlStart(steps, payload, error);
    } catch (...) {
        runtime::AssignError(error, kModuleControlFailedText);
        return false;
    }
}

bool VorelixPlugin::StopTrainingFromModule(std::string& error) noexcept {
    try {
        ModuleControlSteps steps(*this);
        return RunModuleControlStop(steps, error);
    } catch (...) {
        runtime::AssignError(error, kModuleControlFailedText);
        return false;
    }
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
