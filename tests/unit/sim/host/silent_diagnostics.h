#pragma once
// SilentDiagnostics: a plug-in's diagnostics view that answers nothing; a host view's test
// derives from it and answers the slots that view reads.

#include <cstddef>

#include "plugin/status/diagnostics_interface.h"

namespace vorelix::sim::host {

class SilentDiagnostics : public plugin::IVorelixDiagnostics {
  public:
    VORELIX_GAME_CALL std::size_t CapabilityCount() override { return 0; }
    VORELIX_GAME_CALL bool GetCapability(std::size_t, plugin::CapabilitySnapshot*) override {
        return false;
    }
    VORELIX_GAME_CALL bool GetPlayers(plugin::PlayersSnapshot*) override { return false; }
    VORELIX_GAME_CALL bool GetPlayer(std::size_t, plugin::PlayerSnapshot*) override {
        return false;
    }
    VORELIX_GAME_CALL bool GetPlayerState(std::size_t, plugin::PlayerStateSnapshot*) override {
        return false;
    }
    VORELIX_GAME_CALL bool GetTraining(plugin::TrainingSnapshot*) override { return false; }
    VORELIX_GAME_CALL bool GetModuleStatus(const char*, char*, std::size_t) override {
        return false;
    }

  protected:
    ~SilentDiagnostics() = default;
};

}  // namespace vorelix::sim::host
