#include "sim/modules/test_training_module.h"

#include <optional>

#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/session/start_training_payload.h"

namespace vorelix::sim::modules {

namespace {

int Length(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

void TestTrainingModule::Reset() noexcept {
    players_ = nullptr;
    loadout_ = nullptr;
    equipment_.reset();
    running_ = false;
}

void TestTrainingModule::EquipTrainingPlayer(bool apply) noexcept {
    if (!givesLoadout_ || players_ == nullptr || loadout_ == nullptr) {
        return;
    }
    try {
        std::string error;
        training::TrainingPlayerLoadout given;
        bool reused = false;
        // Without a human the identity stays empty, and the service refuses it with its own
        // sentence.
        players::PlayerIdentity player;
        if (const std::optional<players::PlayerRef> human = players_->FindFirstHuman(error)) {
            player = players_->CurrentIdentity(*human);
        }
        const bool done =
            apply ? loadout_->ApplyLoadout(*players_, player, name_, training::WeaponSlot::kPrimary,
                                           {}, equipment_ ? &*equipment_ : nullptr, given, reused,
                                           error)
                  : loadout_->GiveLoadout(*players_, player, name_, training::WeaponSlot::kPrimary,
                                          {}, given, error);
        if (!done) {
            equipment_.reset();
            const std::string safeError = runtime::ConsoleSafeText(error);
            runtime::Log::Printf("[VORELIX] test module %.*s: loadout failed: %s\n", Length(name_),
                                 name_.data(), safeError.c_str());
            return;
        }
        // The record names the PlayerPawn that holds the weapons now.
        players::PlayerEntities entities;
        std::string ignored;
        players_->ResolvePlayerEntities(player, players::PlayerEntityMode::kPlayerPawn, entities,
                                        ignored);
        equipment_.emplace().Assign(player, entities.playerPawnHandle, given);
        const std::string& secondary = given.weapons.secondary.value_or(std::string("none"));
        runtime::Log::Printf(
            "[VORELIX] test module %.*s: loadout primary=%s secondary=%s knife=%s reused=%s\n",
            Length(name_), name_.data(), given.weapons.primary.c_str(), secondary.c_str(),
            given.weapons.knife.c_str(), reused ? "yes" : "no");
    } catch (...) {
        // Out of memory for the record or the line: the next apply gives anew.
        equipment_.reset();
    }
}

void TestTrainingModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    const std::string safeMap = runtime::ConsoleSafeText(map);
    runtime::Log::Printf("[VORELIX] test module %.*s: map-begin map=%s generation=%llu\n",
                         Length(name_), name_.data(), safeMap.c_str(),
                         static_cast<unsigned long long>(mapGeneration));
}

void TestTrainingModule::OnMapEnd() {
    runtime::Log::Printf("[VORELIX] test module %.*s: map-end\n", Length(name_), name_.data());
}

bool TestTrainingModule::Start(const training::StartTrainingPayload& payload, bool,
                               std::uint64_t sessionId, std::string&) {
    const std::string safeMap = runtime::ConsoleSafeText(payload.map);
    runtime::Log::Printf("[VORELIX] test module %.*s: start session=%llu map=%s\n", Length(name_),
                         name_.data(), static_cast<unsigned long long>(sessionId), safeMap.c_str());
    EquipTrainingPlayer(false);
    running_ = true;
    return true;
}

bool TestTrainingModule::Reconfigure(const training::StartTrainingPayload& payload,
                                     std::uint64_t sessionId, std::string&) {
    const std::string safeMap = runtime::ConsoleSafeText(payload.map);
    runtime::Log::Printf("[VORELIX] test module %.*s: reconfigure session=%llu map=%s\n",
                         Length(name_), name_.data(), static_cast<unsigned long long>(sessionId),
                         safeMap.c_str());
    EquipTrainingPlayer(true);
    running_ = true;
    return true;
}

void TestTrainingModule::Stop(training::TrainingStopReason reason) {
    const std::string_view reasonName = training::TrainingStopReasonName(reason);
    runtime::Log::Printf("[VORELIX] test module %.*s: stop reason=%.*s\n", Length(name_),
                         name_.data(), Length(reasonName), reasonName.data());
    running_ = false;
}

training::TrainingPlayerStatus TestTrainingModule::GetTrainingPlayerStatus() {
    if (!running_ || players_ == nullptr) {
        return {};
    }
    std::string error;
    const std::optional<players::PlayerRef> human = players_->FindFirstHuman(error);
    if (!human) {
        return {};
    }
    return {.player = players_->CurrentIdentity(*human), .engaged = true, .restartPending = false};
}

}  // namespace vorelix::sim::modules
