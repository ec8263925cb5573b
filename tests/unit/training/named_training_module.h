#pragma once
// NamedTrainingModule: a training module with a name and nothing else, for tests that need a
// module to be present (the coordinator's active module, the menu registry's rows) but none of
// its behaviour. Every operation with a base keeps it; a start or reconfigure succeeds.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "training/session/training_module.h"

namespace vorelix::training::fixtures {

class NamedTrainingModule final : public TrainingModule {
  public:
    explicit NamedTrainingModule(std::string name) : name_(std::move(name)) {}
    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view, std::uint64_t) override {}
    void OnMapEnd() override {}
    bool Start(const StartTrainingPayload&, bool, std::uint64_t, std::string&) override {
        return true;
    }
    bool Reconfigure(const StartTrainingPayload&, std::uint64_t, std::string&) override {
        return true;
    }
    void Stop(TrainingStopReason) override {}

  private:
    std::string name_;
};

}  // namespace vorelix::training::fixtures
