#pragma once
// SniperPlayerRig: the real vorelix_mm.so on the simulated server on de_mirage with the desk
// stand-in connected and one human, who connects on the spectators; Sniper started from the desk
// on "connector_cross" and stopped, as a player's desktop does, for the benchmarks of what a
// bound and ready Sniper training player costs.
//
// The first start brings the human in as a person does: the desk hears that the module waits for
// his team ("[Sniper] Bound to player; waiting for team selection."), then he joins CT. Every
// start (later ones find him on CT already) runs frames until the module's line says
// playerReady=yes and preparing=no: respawned, counted in, on the scenario's spawn, frozen (move
// type 6) inside his spawn box, his input bound to the module. A start that does not get there
// within kReadyFrames frames fails with the module's line. A stop waits for "training-completed"
// and runs two seconds of frames; then, until the next start, the rig holds the pawn in move type 6
// itself, so that the game's own RunCommand behind the plug-in's detour (which walks a pawn of
// move type 2) does the same work with and without the session, and a bot of its own (slot 1, on
// T) stands in for the session's target bot, which the stop kicked.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/plugin/player_command_rig.h"
#include "bench/plugin/player_pawn_fields.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {

class SniperPlayerRig {
  public:
    // Two seconds of frames after each stop, untimed.
    static constexpr int kSettleFrames = 128;
    // The entry takes a respawn, a three-second countdown and the staged preparation; a few
    // seconds more than that.
    static constexpr int kReadyFrames = 2048;
    static constexpr std::uint8_t kFrozenMoveType = 6;
    static constexpr std::int32_t kPlayerSlot = 0;
    static constexpr std::string_view kStartLine =
        R"(desk start-training SniperTraining de_mirage "scenarioId":"connector_cross")";
    static constexpr std::string_view kTeamWait =
        "[Sniper] Bound to player; waiting for team selection.";

    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<SniperPlayerRig> Boot(std::string_view plugin, std::string& error) {
        return BootRig<SniperPlayerRig>(
            [plugin](SniperPlayerRig& rig, std::string& failure) {
                return rig.Setup(plugin, failure);
            },
            error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: Sniper started from the desk, both of its "training-started" answers received,
    // the human on CT (the first time, once the desk heard that the module waits for his team)
    // and the module's player ready. False with "Sniper did not start: ..." in `error`
    // otherwise.
    bool StartSession(std::string& error) {
        heldMoveType_.Release(sim_.Engine(), kPlayerSlot);
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(kStartLine, error)) {
            return Failed("start", error);
        }
        starts_ += 2;
        if (!sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); })) {
            return Failed("start", error);
        }
        if (!onCt_) {
            if (!sim_.FramesUntil([this] { return DeskHeardProgress(kTeamWait); },
                                  [this] { Frame(); })) {
                error = "the desk never heard \"" + std::string(kTeamWait) + "\"";
                return Failed("start", error);
            }
            if (!sim_.Run("team 0 ct", error)) {
                return Failed("start", error);
            }
            onCt_ = true;
        }
        std::string line;
        for (int frame = 0; frame < kReadyFrames; ++frame) {
            if (!sim_.Server().Host().ReadModule("SniperTraining", &line, error)) {
                return Failed("start", error);
            }
            // Ready, and the preparation through: the spawn box stands a stage after the
            // player is ready.
            if (ModuleStatusWord(line, "playerReady") == "yes" &&
                ModuleStatusWord(line, "preparing") == "no") {
                return true;
            }
            Frame();
        }
        error = "the player was not ready (playerReady=yes preparing=no) within " +
                std::to_string(kReadyFrames) + " frames; the module said: " + line;
        return Failed("start", error);
    }

    // Untimed: the session stopped from the desk, its "training-completed" received, two
    // seconds of frames, then the pawn held in move type 6 until the next start. False with
    // "Sniper did not stop: ..." in `error` otherwise.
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
        // The stop kicked the target bot; one of the rig's own stands in for it until the next
        // start kicks it, so that both blocks carry a second player.
        if (!sim_.RunAll({"connect Target bot", "team 1 t", "spawn 1"}, error)) {
            return Failed("stop", error);
        }
        return true;
    }

    // The player pawn of slot 0 and its movement services (whose slot 25 the plug-in's detour
    // holds); null when the slot has none or the Schema table lacks the field.
    void* Pawn() { return SlotPawn(sim_.Engine(), kPlayerSlot); }
    void* MovementServices() { return SlotMovementServices(sim_.Engine(), kPlayerSlot); }
    // The pawn's move type as the game holds it; none without a pawn or the field.
    std::optional<std::uint8_t> MoveType() { return SlotMoveType(sim_.Engine(), kPlayerSlot); }

    SimServerRig& Sim() noexcept { return sim_; }
    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    bool Failed(std::string_view what, std::string& error) const {
        error = "Sniper did not " + std::string(what) + ": " + error;
        return false;
    }

    bool Setup(std::string_view plugin, std::string& error) {
        return sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_mirage", "connect A",
                            "team 0 spec", "frames 128", "await plugin-connected"},
                           error);
    }

    bool DeskHeardProgress(std::string_view message) {
        const std::string wanted = "\"message\":\"" + std::string(message) + "\"";
        for (const sim::desk::DeskEvent& event : sim_.Desk().Events()) {
            if (event.kind == sim::desk::DeskEventKind::kText &&
                event.text.find("\"name\":\"training-progress\"") != std::string::npos &&
                event.text.find(wanted) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    bool onCt_ = false;
    HeldPawnMoveType heldMoveType_;
};

// A benchmark's wrapper `Rig` around a SniperPlayerRig of `plugin`, booted on the first call and
// kept in `rig` for the next; false, with the run skipped with the sentence, when the world could
// not be set up.
template <class Rig>
bool EnsureSniperRig(benchmark::State& state, std::unique_ptr<Rig>& rig, std::string_view plugin) {
    return EnsurePlayerRig<SniperPlayerRig>(state, rig, plugin);
}

}  // namespace vorelix::bench
