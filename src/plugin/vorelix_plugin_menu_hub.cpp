// The training menu hub's preparation and Load step: what menu::TrainingMenuHub reaches of the
// plug-in, and its registrations.

#include <string>
#include <string_view>

#include "plugin/host/host_api.h"
#include "plugin/menu/hub_players.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "training/session/start_training_payload.h"
#include "ui/hud_service.h"

namespace vorelix::plugin {

// The training menu hub's ports. RegisterTrainingMenuSteps is Load's step with the hub's
// registrations, the chat handler (its failure, or the equipment panel's, ends Load with 1101)
// and the three player events (false: Load goes on without the automatic input refresh).
void VorelixPlugin::PrepareTrainingMenuHub() {
    trainingMenuHub_.Prepare({
        .menus = ui_.menus,
        .menuInput = ui_.menuInput,
        .scheduler = scheduling_.mainScheduler,
        .map = scheduling_.mapLifecycle,
        .localizer = engine_.localizer,
        .menuRegistry = training_.modules.MenuRegistry(),
        .equipmentPanel = training_.equipmentHud,
        .notices = trainingNotices_,
        .players = menu::HubPlayersOf(players_),
        .playerEvents =
            {
                .spawned =
                    [this](const players::PlayerIdentity& player) {
                        OnTrainingPlayerSpawned(player);
                    },
                .teamChanged =
                    [this](const events::PlayerTeamEvent& event) {
                        OnTrainingPlayerTeamChanged(event);
                    },
                .died =
                    [this](const players::PlayerIdentity& player) { OnTrainingPlayerDied(player); },
            },
        .printHud =
            [this](std::uint32_t slot, std::uint32_t channel, std::string_view text) {
                std::string ignored;
                return ui_.hud.Print(slot, channel, text, ignored);
            },
        .coordinatorStatus = [this]() -> const training::TrainingCoordinatorStatus& {
            return training_.coordinator.Status();
        },
        .activeModule = [this] { return ActiveTrainingModule(); },
        .moduleSet = [this] { return training_.modules.Modules(); },
        .endScenePreview = [this] { training_.modules.EndScenePreview(); },
        .stopTraining =
            [this](std::string& error) { return training_.coordinator.StopFromApp(false, error); },
        .startTraining =
            [this](const training::StartTrainingPayload& request, std::string& error) {
                training_.modules.EndScenePreviewForStart(request);
                return training_.coordinator.Start(request, error);
            },
        .print = &host::Print,
    });
}

bool VorelixPlugin::RegisterTrainingMenuSteps(char* error, std::size_t max_length) {
    PrepareTrainingMenuHub();
    if (!PrepareTrainingEquipmentPanel() ||
        !trainingMenuHub_.RegisterChatCommand(commands_, hooks_.group)) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register native training menu hub.", error, max_length,
                        true);
    }
    if (!trainingMenuHub_.RegisterPlayerEvents(events_.service, hooks_.group)) {
        host::Print(
            "[VORELIX] training menu input will rely on start/connect refresh events only.\n");
    }
    return true;
}

// Load's step after the menu hub: the position command and the billboard authoring lines,
// each optional (its failure prints its line and Load goes on).
bool VorelixPlugin::RegisterAuthoringChatCommands() {
    if (!RegisterGetPosChatCommand()) {
        host::Print("[VORELIX] getpos chat commands are unavailable.\n");
    }
    if (!logoBillboards_.RegisterAuthoringLines()) {
        host::Print("[VORELIX] branding debug commands are unavailable.\n");
    }
    return true;
}

}  // namespace vorelix::plugin
