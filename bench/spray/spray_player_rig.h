#pragma once
// SprayPlayerRig: the real vorelix_mm.so on the simulated server on de_dust2 with the desk
// stand-in connected and one human on CT; Spray started from the desk in mode normal and
// stopped, as a player's desktop does, for the benchmarks of what a bound and prepared Spray
// training player costs.
//
// Every start runs frames until the module's line says playerPrepared=yes, frozen=yes and
// attackLocked=yes: respawned, counted in, on the spawn of the first scenario of the shuffled
// order with his vitals and his rifle, held still (move type 0) and kept from firing, his input
// bound to the module. A start that does not get there within kPreparedFrames frames fails with
// the module's line. A stop waits for "training-completed" and runs two seconds of frames; then,
// until the next start, the rig holds the pawn in move type 0 itself, so that the game's own
// RunCommand behind the plug-in's detour (which walks a pawn of move type 2) does the same work
// with and without the session.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/plugin/player_command_rig.h"
#include "bench/plugin/player_pawn_fields.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {

class SprayPlayerRig {
  public:
    // Two seconds of frames after each stop, untimed.
    static constexpr int kSettleFrames = 128;
    // The entry takes a respawn, a three-second countdown and the staged preparation; a few
    // seconds more than that.
    static constexpr int kPreparedFrames = 2048;
    static constexpr std::uint8_t kFrozenMoveType = 0;
    static constexpr std::int32_t kPlayerSlot = 0;
    static constexpr std::string_view kStartLine =
        R"(desk start-training SprayControl de_dust2 "sprayMode":"normal")";
    // A start is answered twice with "training-started": the module's state, then the
    // coordinator's echo of the request.
    static constexpr std::size_t kStartAnswers = 2;

    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<SprayPlayerRig> Boot(std::string_view plugin, std::string& error) {
        return BootRig<SprayPlayerRig>(
            [plugin](SprayPlayerRig& rig, std::string& failure) {
                return rig.Setup(plugin, failure);
            },
            error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: Spray started from the desk, both of its "training-started" answers received and
    // the module's player prepared, frozen and attack-locked. False with "Spray did not start:
    // ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        heldMoveType_.Release(sim_.Engine(), kPlayerSlot);
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(kStartLine, error)) {
            return Failed("start", error);
        }
        starts_ += kStartAnswers;
        if (!sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); })) {
            return Failed("start", error);
        }
        std::string line;
        for (int frame = 0; frame < kPreparedFrames; ++frame) {
            if (!sim_.Server().Host().ReadModule("SprayControl", &line, error)) {
                return Failed("start", error);
            }
            if (ModuleStatusWord(line, "playerPrepared") == "yes" &&
                ModuleStatusWord(line, "frozen") == "yes" &&
                ModuleStatusWord(line, "attackLocked") == "yes") {
                return true;
            }
            Frame();
        }
        error =
            "the player was not prepared (playerPrepared=yes frozen=yes attackLocked=yes) "
            "within " +
            std::to_string(kPreparedFrames) + " frames; the module said: " + line;
        return Failed("start", error);
    }

    // Untimed: the session stopped from the desk, its "training-completed" received, two
    // seconds of frames, then the pawn held in move type 0 until the next start. False with
    // "Spray did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            return Failed("stop", error);
        }
        ++stops_;
        if (!sim_.AwaitDeskAnswer("training-completed", stops_, errors, error,
                                  [this] { Frame(); })) {
            return Failed("stop", error);
        }
        for (int i = 0; i < kSettleFrames; ++i) {
            Frame();
        }
        heldMoveType_.Hold(sim_.Engine(), kPlayerSlot, kFrozenMoveType);
        return true;
    }

    // The player's movement services (whose slot 25 the plug-in's detour holds) and his pawn's
    // move type; null or none without the pawn or the field.
    void* MovementServices() { return SlotMovementServices(sim_.Engine(), kPlayerSlot); }
    std::optional<std::uint8_t> MoveType() { return SlotMoveType(sim_.Engine(), kPlayerSlot); }

    SimServerRig& Sim() noexcept { return sim_; }
    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    bool Failed(std::string_view what, std::string& error) const {
        error = "Spray did not " + std::string(what) + ": " + error;
        return false;
    }

    bool Setup(std::string_view plugin, std::string& error) {
        return sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_dust2", "connect A", "team 0 ct",
                            "spawn 0", "frames 128", "await plugin-connected"},
                           error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    HeldPawnMoveType heldMoveType_;
};

}  // namespace vorelix::bench
