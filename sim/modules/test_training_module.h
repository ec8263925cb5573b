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
// Map names are printed in their console-safe form. Game thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "training/session/training_module.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::sim::modules {

class TestTrainingModule final : public training::TrainingModule {
  public:
    // `name` is one of KnownTrainingModuleNames (a literal: it outlives the module).
    explicit TestTrainingModule(std::string_view name) noexcept : name_(name) {}

    // The player service slot 7 asks; null (and Reset) make it report the empty status.
    void Bind(players::PlayerService* players) noexcept { players_ = players; }
    // No session, no binding.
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
    std::string_view name_;
    players::PlayerService* players_ = nullptr;
    bool running_ = false;
};

}  // namespace vorelix::sim::modules
