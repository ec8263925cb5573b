#pragma once
// TrainingModuleShell: the base slots of a training module whose own work has not filled it
// yet. Each of the six modules' classes stands on it until then, so the product never holds a
// fake module: the coordinator finds the module by its name, Start and Reconfigure refuse with
// kTrainingModuleNotBuiltText (so a start fails as any refused start does), Stop is accepted at
// any time and changes nothing, map notifications are heard and ignored. Slots 7 to 19 keep
// TrainingModule's base behaviour. Game thread, like every module call; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>

#include "training/session/training_module.h"

namespace vorelix::training {

inline constexpr std::string_view kTrainingModuleNotBuiltText =
    "This training module is not built yet.";

class TrainingModuleShell : public TrainingModule {
  public:
    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override {}
    // Refused: kTrainingModuleNotBuiltText in `error`.
    bool Start(const StartTrainingPayload& payload, bool switchedModule, std::uint64_t sessionId,
               std::string& error) override;
    // Refused: kTrainingModuleNotBuiltText in `error`.
    bool Reconfigure(const StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    // No session ever runs, so there is nothing to end.
    void Stop(TrainingStopReason reason) override;

  protected:
    // `name` is one of KnownTrainingModuleNames (a literal: it outlives the module).
    explicit TrainingModuleShell(std::string_view name) noexcept : name_(name) {}

  private:
    std::string_view name_;
};

}  // namespace vorelix::training
