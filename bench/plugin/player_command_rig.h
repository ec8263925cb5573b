#pragma once
// What the drill modules' player benchmarks share over their player rigs (SniperPlayerRig,
// SprayPlayerRig: the real plug-in on the simulated server with a human the module binds):
// booting a rig on a benchmark's first call, and the timed step of a user-command benchmark, one
// command of the bound player through virtual slot 25 of his pawn's movement services, where the
// plug-in's detour hands it to the active module's user-command slots.
//
// A `PlayerRig` offers Boot, StartSession, StopSession, Sim, MovementServices, MoveType and
// kFrozenMoveType (the move type its module's freeze holds, which the rig also holds between
// sessions so that the game's RunCommand does the same work in both blocks).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bench/game_user_command.h"
#include "sdk/game_abi.h"

namespace vorelix::bench {

// A benchmark's wrapper `Rig` around a `PlayerRig` of `plugin` (made with `args` after it),
// booted on the first call and kept in `rig` for the next; false, with the run skipped with the
// sentence, when the world could not be set up.
template <class PlayerRig, class Rig, class... Args>
bool EnsurePlayerRig(benchmark::State& state, std::unique_ptr<Rig>& rig, std::string_view plugin,
                     Args&&... args) {
    if (rig != nullptr) {
        return true;
    }
    std::string error;
    std::unique_ptr<PlayerRig> booted = PlayerRig::Boot(plugin, error);
    if (booted == nullptr) {
        state.SkipWithError(error.c_str());
        return false;
    }
    rig = std::make_unique<Rig>(std::move(booted), std::forward<Args>(args)...);
    return true;
}

// The rig's sessions with one command through the bound player's movement services as the timed
// step. The services are looked up again after every start (the entry respawns him) and every
// stop; both check that the pawn stands in the rig's frozen move type. The commands hold no
// button, each with the next command number; `yaw` is where the player looks.
template <class PlayerRig>
class PlayerCommandRig {
  public:
    PlayerCommandRig(std::unique_ptr<PlayerRig> rig, std::string_view module, float yaw = 0.0F)
        : rig_(std::move(rig)),
          module_(module),
          command_(reinterpret_cast<std::uintptr_t>(
              rig_->Sim().Engine().EntityTable("CInButtonState"))) {
        command_.Message().mutable_base()->mutable_viewangles()->set_y(yaw);
    }

    void Frame() { sdk::CallVirtual<void>(services_, kRunCommandSlot, command_.Next()); }

    bool StartSession(std::string& error) {
        return rig_->StartSession(error) && BindServices("start", error);
    }
    bool StopSession(std::string& error) {
        return rig_->StopSession(error) && BindServices("stop", error);
    }

  private:
    static constexpr std::size_t kRunCommandSlot = 25;

    bool BindServices(std::string_view step, std::string& error) {
        services_ = rig_->MovementServices();
        if (services_ == nullptr) {
            error =
                module_ + " did not " + std::string(step) + ": the player has no movement services";
            return false;
        }
        if (rig_->MoveType() != PlayerRig::kFrozenMoveType) {
            error = module_ + " did not " + std::string(step) + ": the pawn is not in move type " +
                    std::to_string(PlayerRig::kFrozenMoveType);
            return false;
        }
        return true;
    }

    std::unique_ptr<PlayerRig> rig_;
    std::string module_;
    GameUserCommand command_;
    void* services_ = nullptr;
};

}  // namespace vorelix::bench
