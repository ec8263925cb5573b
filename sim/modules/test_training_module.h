#pragma once
// TestTrainingModule: a training module that keeps the module contract and does nothing but
// tell what reached it, for end-to-end runs of the training flow (vorelix_mm_test_modules,
// `vorelix_sim --test-modules`). It is never part of vorelix_mm.
//
// Start and Reconfigure accept; Stop is accepted at any time; while its session runs, slot 7
// reports the first registered human (PlayerService::FindFirstHuman) as its engaged training
// player. Each call of slots 2 to 6 prints one console line:
//   [VORELIX] test module <name>: start session=<id> map=<map>
//   [VORELIX] test module <name>: reconfigure session=<id> map=<map>
//   [VORELIX] test module <name>: stop reason=<reason name>
//   [VORELIX] test module <name>: map-begin map=<map> generation=<generation>
//   [VORELIX] test module <name>: map-end
// Map names are printed in their console-safe form.
//
// A module made to give the loadout (the four training modules) gives it as the real modules do
// at entry, once bound to the player and loadout services: Start gives the whole loadout to its
// training player (the first human) with the primary selected and keeps what was given;
// Reconfigure applies it again with that record, reusing the weapons still held. After its
// start or reconfigure line it prints one more:
//   [VORELIX] test module <name>: loadout primary=<class> secondary=<class|none>
//       knife=<class> reused=yes|no
//   [VORELIX] test module <name>: loadout failed: <sentence>
// A failed give never refuses the start. Game thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "training/loadout/training_player_loadout_service.h"
#include "training/session/training_module.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::sim::modules {

class TestTrainingModule final : public training::TrainingModule {
  public:
    // `name` is one of KnownTrainingModuleNames (a literal: it outlives the module).
    explicit TestTrainingModule(std::string_view name, bool gives_loadout = false) noexcept
        : name_(name), givesLoadout_(gives_loadout) {}

    // The player service slot 7 asks; null (and Reset) make it report the empty status. The
    // loadout is given only with both services bound.
    void Bind(players::PlayerService* players,
              training::TrainingPlayerLoadoutService* loadout = nullptr) noexcept {
        players_ = players;
        loadout_ = loadout;
    }
    // No session, no binding, no record of what was given.
    void Reset() noexcept;
    bool Running() const noexcept { return running_; }

    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;

  private:
    // Gives (no record yet, or a start) or applies the loadout and prints its line.
    void EquipTrainingPlayer(bool apply) noexcept;

    std::string_view name_;
    bool givesLoadout_ = false;
    players::PlayerService* players_ = nullptr;
    training::TrainingPlayerLoadoutService* loadout_ = nullptr;
    // What the last successful give or apply left with the player.
    std::optional<training::TrainingEquipmentSnapshot> equipment_;
    bool running_ = false;
};

}  // namespace vorelix::sim::modules
