// The plug-in's training steps: Load's event publisher, module host and coordinator binding,
// the coordinator's availability check and map-change handler, the module host's callbacks,
// and the release at Unload.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// L16: the event publisher reset and bound to the desktop link (it queues while the link
// is not yet started); the module host prepares its shared services and the six training
// modules with the plug-in's services, the content root and the equipment-panel query (a
// refusal fails Load with 1101); then the coordinator bound to their registry, the publisher
// and the game thread, with the availability check, the usage tracker and the map-change
// handler, and last the host's callbacks (SetTrainingHostCallbacks).
bool VorelixPlugin::PrepareTrainingEvents() {
    training_.events.Reset();
    training_.events.Bind(&training_.eventSender);
    return true;
}

bool VorelixPlugin::PrepareTrainingModules(char* error, std::size_t max_length) {
    // The modules' local content lives above the link configuration's folder; without a
    // configuration file the root stays empty and the modules read packed content only.
    std::string locate_error;
    std::filesystem::path content_root =
        TrainingContentRoot(bridge::PluginBridgeConfig::LocateConfigFile(locate_error));
    training::TrainingModuleServices services;
    services.gameEvents = &events_.service;
    services.commands = &commands_;
    services.engine = &engine_.service;
    services.players = &players_;
    services.hud = &ui_.hud;
    services.menus = &ui_.menus;
    services.menuInput = &ui_.menuInput;
    services.contentStore = &engine_.kv3Memory.Store();
    services.resourceManifest = &engine_.resourceManifest;
    services.eventPublisher = &training_.events;
    services.localizer = &engine_.localizer;
    services.customHud = &entities_.customHud;
    services.schemaSystem = engine_.interfaces.Get(engine::EngineInterfaceId::kSchemaSystem);
    services.entityLifecycle = &entities_.lifecycle;
    services.entitySystem = &engine_.entitySystem;
    services.collisionRules = &entities_.collisionRules;
    services.entityInput = &entities_.input;
    services.entityOutput = &entities_.outputs;
    services.entityTeleport = &entities_.teleport;
    services.trace = &entities_.trace;
    services.dispatcher = &scheduling_.dispatcher;
    services.contentRoot = std::move(content_root);
    services.gameThread = gameThreadId_;
    services.equipmentPanelQuery = [this](int slot) {
        return EquipmentPanelOpenFor(training_.equipmentHud.IsOpen(),
                                     training_.equipmentHud.OwnerSlot(), slot);
    };
    services.activeTrainingPlayer = [this]() -> std::optional<players::PlayerIdentity> {
        training::TrainingModule* active = training_.coordinator.ActiveModule();
        if (active == nullptr) {
            return std::nullopt;
        }
        const training::TrainingPlayerStatus status = active->GetTrainingPlayerStatus();
        return status.engaged ? std::optional(status.player) : std::nullopt;
    };
    if (!training_.modules.Prepare(std::move(services))) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register native training modules.", error, max_length,
                        true);
    }
    return true;
}

bool VorelixPlugin::BindTrainingCoordinator() {
    training_.coordinator.Bind(&TrainingRegistry(), &training_.events, gameThreadId_);
    training_.coordinator.SetAvailabilityCheck(
        [this](std::string_view module) { return TrainingAvailabilityNow(module); });
    PrepareTrainingUsage();
    PreparePendingMapStart();
    training_.coordinator.SetMapChangeHandler([this](std::string_view map, std::string& error) {
        return RequestTrainingMapChange(engine_.service, map, error);
    });
    SetTrainingHostCallbacks();
    return true;
}

// The module host's wiring: the callbacks Load hands the host, in this order: start and stop
// (modules that start or stop training on their own run the desktop's way,
// plugin/training/training_module_control.h), the scene editor's authoring requests, the Nades
// data requests, any named message (each sent over the link, never droppable). The callbacks
// never throw to the host; a start or stop that threw reports kModuleControlFailedText.
// What the module host's start and stop callbacks reach of the plug-in.
class VorelixPlugin::ModuleControlSteps final : public TrainingModuleControlSteps {
  public:
    explicit ModuleControlSteps(VorelixPlugin& plugin) noexcept : plugin_(plugin) {}

    const training::TrainingCoordinatorStatus& CoordinatorStatus() const override {
        return plugin_.training_.coordinator.Status();
    }
    void EndScenePreviewForStart(const training::StartTrainingPayload& payload) override {
        plugin_.training_.modules.EndScenePreviewForStart(payload);
    }
    void EndScenePreview() override { plugin_.training_.modules.EndScenePreview(); }
    bool StartTraining(const training::StartTrainingPayload& payload, std::string& error) override {
        return plugin_.training_.coordinator.Start(payload, error);
    }
    bool StopTraining(std::string& error) override {
        // The desktop learns that the training ended, as after its own stop.
        return plugin_.training_.coordinator.StopFromApp(true, error);
    }
    void RefreshTrainingMenuInput(std::string_view reason) override {
        plugin_.trainingMenuHub_.RefreshInput(reason);
    }
    void HandleTrainingStartOutcome(const training::StartTrainingPayload& payload, bool success,
                                    const training::TrainingCoordinatorStatus& status) override {
        plugin_.trainingNotices_.HandleTrainingStartOutcome(payload, success, status, std::nullopt);
    }
    void ClearPendingNoMapDataNotice() override {
        plugin_.trainingNotices_.ClearPendingNoMapDataNotice();
    }
    void ResetTrainingMenus() override { plugin_.trainingMenuHub_.ResetMenus(); }

  private:
    VorelixPlugin& plugin_;
};

void VorelixPlugin::SetTrainingHostCallbacks() {
    training_.modules.SetModuleControlCallbacks(
        [this](const training::StartTrainingPayload& payload, std::string& error) {
            return StartTrainingFromModule(payload, error);
        },
        [this](std::string& error) { return StopTrainingFromModule(error); });
    training_.modules.SetSceneEditorAuthoringSender(
        [this](std::string_view payload, std::string& error) {
            return bridge_.Send(bridge::envelope_name::kSceneEditorAuthoringRequest, payload, false,
                                error);
        });
    training_.modules.SetNadesDataRequestSender(
        [this](std::string_view payload, std::string& error) {
            return bridge_.Send(bridge::envelope_name::kNadesDataRequest, payload, false, error);
        });
    training_.modules.SetNadesMessageSender(
        [this](std::string_view name, std::string_view payload, std::string& error) {
            return bridge_.Send(name, payload, false, error);
        });
}

// The menu hub's first steps: the scene editor closes a slot's equipment panel
// ("editor-menu") before it opens its own menu; the panel prepared with the plug-in's
// services, its map record, and the hub's open check, the module host's equipment as its view
// and the hub's equip step; its clicks subscribed in the plug-in's hook group. False when the
// subscription was refused (the hub then registers nothing).
bool VorelixPlugin::PrepareTrainingEquipmentPanel() {
    if (training::TrainingModuleSet* modules = training_.modules.Modules(); modules != nullptr) {
        modules->SetEditorMenuOpenedCallback(
            [this](int slot) { training_.equipmentHud.Close("editor-menu", slot); });
    }
    training_.equipmentHud.Prepare(
        &entities_.customHud, &players_, &ui_.hud, &engine_.localizer, &training_.coordinator,
        [this] {
            return training::ActiveMapState{scheduling_.mapLifecycle.active,
                                            scheduling_.mapLifecycle.generation};
        },
        &ui_.menus, &scheduling_.dispatcher,
        [this](std::string_view module, players::PlayerRef player, std::string& error) {
            return trainingMenuHub_.PrepareEquipmentPanel(module, player, error);
        },
        [this](std::string_view module, training::TrainingEquipmentView& view, std::string& error) {
            training::TrainingLoadoutWeapons selection;
            if (!training_.modules.ReadModuleEquipment(module, selection, view.primaries,
                                                       view.secondaries, view.knives, error)) {
                return false;
            }
            view.primary = std::move(selection.primary);
            view.secondary = std::move(selection.secondary);
            view.knife = std::move(selection.knife);
            return true;
        },
        [this](std::string_view module, players::PlayerRef player, training::EquipmentSlotKind kind,
               std::string_view weapon_class, std::string& error) {
            return trainingMenuHub_.ApplyEquipmentSelection(
                module, player, static_cast<std::uint8_t>(kind), weapon_class, error);
        });
    return entities_.customHud.SubscribeClicks(hooks_.group,
                                               [this](const ui::CustomHudClick& click) {
                                                   training_.equipmentHud.HandleClick(click);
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

// The coordinator's availability check: core.menu_hud refreshed first, then the capability
// list, the layouts, the environment and the UI read as they are now.
training::TrainingAvailability VorelixPlugin::TrainingAvailabilityNow(std::string_view module) {
    RefreshMenuHudCapability();
    const engine::ServerSideClientStatus clients = engine_.serverSideClients.GetStatus();
    TrainingEnvironmentFacts facts;
    facts.layoutVerified = engine_.entitySystem.IsEngineAudited() && clients.auditedStatus;
    facts.layoutMismatch = engine_.entitySystem.HasEngineMismatch() || clients.engineMismatch;
    facts.entitySystemReady = engine_.entitySystem.IsReady();
    facts.serverSideClientsReady = clients.ready;
    facts.playerServiceReady = players_.GetStatus().ready;
    facts.menuReady = ui_.menus.HtmlReady();
    facts.centerHtmlReady = ui_.centerHtml.IsReady();
    facts.textHudReady = ui_.hud.IsReady();
    facts.customHudReady = entities_.customHud.IsReady();
    return CheckTrainingAvailability(capabilities_, module, facts);
}

// The module that receives the core's calls: the coordinator's while its session is active,
// else null.
training::TrainingModule* VorelixPlugin::ActiveTrainingModule() const noexcept {
    return training_.coordinator.ActiveModule();
}

// The registry the coordinator binds to and the map notifications go through.
training::TrainingModuleRegistry& VorelixPlugin::TrainingRegistry() noexcept {
    return training_.modules.Registry();
}

// Level shutdown's training steps: a running session stopped with map-change, every
// registered module's map end in registration order, the coordinator's status made ready for
// the next map.
void VorelixPlugin::EndTrainingMap() noexcept {
    try {
        training_.coordinator.OnMapEnded();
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
    training_.coordinator.ClearMapStatus();
}

}  // namespace vorelix::plugin
