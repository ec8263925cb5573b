// SprayControlModule: the training player: his binding, and his preparation for a round in four
// stages that always run in this order (vitals, loadout, placement with the bots hidden, ready).

#include <string>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::BindTrainingPlayer(players::PlayerRef& player,
                                            std::string& error) noexcept {
    error.clear();
    players::PlayerService* service = bindings_.players;
    // 1.
    if (service == nullptr) {
        runtime::AssignErrorView(error, "SprayControl player lookup has no PlayerService.");
        return false;
    }
    // 2. The bound player while his slot still holds him, a human.
    if (trainingPlayer_.has_value() && trainingPlayer_->IsComplete()) {
        const std::optional<players::PlayerRef> current =
            service->LookupPlayerBySlot(trainingPlayer_->slot, error);
        if (current.has_value() && current->sessionId == trainingPlayer_->sessionId &&
            service->IsHuman(*current)) {
            player = *current;
            return true;
        }
        trainingPlayer_.reset();
        status_.trainingPlayerBound = false;
        status_.playerPawnPrepared = false;
        error.clear();
    }
    // 3. Else the first connected human.
    const std::optional<players::PlayerRef> human = service->FindFirstHuman(error);
    if (!human.has_value()) {
        return false;
    }
    const players::PlayerIdentity identity = service->CurrentIdentity(*human);
    const std::optional<players::PlayerRef> resolved =
        service->ResolvePlayerObject(identity, error);
    if (!resolved.has_value()) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    if (!service->CheckPlayerValidity(identity, pawn, valid, error) || !valid ||
        service->IsBot(*resolved)) {
        return false;
    }
    // 4.
    std::string name;
    std::string ignored;
    if (!service->GetPlayerName(*resolved, name, ignored)) {
        name.clear();
    }
    runtime::AssignErrorView(status_.playerName, name);
    trainingPlayer_ = players::PlayerIdentity{resolved->slot, -1, resolved->sessionId};
    status_.trainingPlayerBound = true;
    status_.playerPawnPrepared = false;
    LogEvent("player-bound", {});
    player = *resolved;
    return true;
}

bool SprayControlModule::PrepareTrainingPlayer(const players::PlayerRef&,
                                               const content::SprayScenario&,
                                               std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::ApplyTrainingPlayerVitals(const players::PlayerRef&,
                                                   const content::SprayScenario&,
                                                   std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::ApplyTrainingPlayerLoadout(const players::PlayerRef&,
                                                    const content::SprayScenario&,
                                                    training::TrainingPlayerLoadout&, bool& reused,
                                                    std::string& error) noexcept {
    reused = false;
    error.clear();
    return false;
}

bool SprayControlModule::PlaceTrainingPlayer(const players::PlayerRef&,
                                             const content::SprayScenario&,
                                             std::string& error) noexcept {
    error.clear();
    return false;
}

void SprayControlModule::MarkTrainingPlayerReady(const players::PlayerRef&,
                                                 const training::TrainingPlayerLoadout&) noexcept {}

}  // namespace vorelix::spray
