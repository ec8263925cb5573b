// What the Sniper target's crouch adds to each of the bot's user commands: the real vorelix_mm.so
// on the simulated server on de_mirage (SniperPlayerRig: the human brought in to CT on
// "connector_cross"), the target bot walking jungle_cross, a two-point path that ends crouching,
// near its last point with the crouch input started; its command run through virtual slot 25 of
// its pawn's movement services, where the plug-in's detour asks the coordinator's bot filter
// whether the active module overrides it (slot 15, WantsBotUserCmdOverride) and hands it to slot 16
// (OverrideBotUserCmd: the mover's steering written into the message's moves and the button words,
// then the crouch's buttons into the message's button state and its sub-tick moves) and writes the
// buttons back before the game's own RunCommand.
//
// Each benchmark iteration, untimed, takes the round from ready to the walk (the player's forward
// press starts the countdown, the target starts walking some 1 to 2.5 s later with the round
// active) and runs frames until the walking bot ducks: the module's crouch input is active.
// There it times a block of 1024 commands through the bot's movement services. Then, untimed, it
// stops the session, starts it again and runs frames until the new round is ready (the bot frozen
// on its first point: neither the mover nor the crouch wants its commands), and times a block of
// 1024 of the same commands through the new bot's movement services, where the filter says no.
// Before each block the rig checks what a command comes back with: crouched (duck in the held
// word) with the override, untouched without. Every command is timed by the real steady clock.
// The commands hold no button and look along jungle_cross's yaw, each with the next command
// number, laid out as the game lays them out; during both blocks the rig holds the bot in move
// type 6, so that no command moves it (the round's state stays where the block found it) and the
// game's RunCommand behind the detour does the same work in both. Target: under 150 ns added per
// command. The figures are those of SetComparedCounters: the commands with the override
// ("override_*"), those without ("direct_*") and what the override adds ("added_*").
//
// Read added_paired (the median, over the iterations, of the override block's median command less
// that of the direct block after it). Most of it is the reflection the steering and the crouch
// read and write the message with: BM_BotSteerAndCrouchByReflection (vorelix_user_cmd_bench)
// times that part alone, beside the generated accessors doing the same.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench/game_user_command.h"
#include "bench/plugin/frame_bench_support.h"
#include "bench/sniper/sniper_player_rig.h"
#include "sdk/game_abi.h"
#include "sim/engine/schema_table.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kCommandBlock = 1024;
constexpr std::int64_t kCommandBlocks = 32;
constexpr std::size_t kRunCommandSlot = 25;
// A bot request, its join, the probes, the freeze and the countdown take a few seconds of
// frames; the walk a few more.
constexpr int kRoundStateFrames = 2048;
// The duck button in a command's button words.
constexpr std::uint64_t kDuckButton = 0x4;
// The held word of a command object's button-state block.
constexpr std::size_t kHeldWordOffset = 96;
constexpr std::size_t kButtonWordsSize = 3 * sizeof(std::uint64_t);

// The rig's round taken to the walk with the crouch on (the override's block) and, through a new
// session, to the next round's ready target (the direct block); one command through the bot's
// movement services as the timed step.
class BotCommandRig {
  public:
    explicit BotCommandRig(std::unique_ptr<SniperPlayerRig> rig)
        : rig_(std::move(rig)),
          command_(reinterpret_cast<std::uintptr_t>(
              rig_->Sim().Engine().EntityTable("CInButtonState"))) {}

    // The command as a client sends it again: no button held, whatever the last one was given.
    void Frame() {
        auto* command = static_cast<std::byte*>(command_.Next());
        std::memset(command + kHeldWordOffset, 0, kButtonWordsSize);
        sdk::CallVirtual<void>(services_, kRunCommandSlot, command);
    }

    // From the ready round (the first time after a start): the forward press, the countdown,
    // then the walk's frames until the bot ducks; then the bot held and one command checked to
    // come back crouched.
    bool StartSession(std::string& error) {
        ReleaseBot();
        if (!ready_ && !StartReadyRound(error)) {
            return false;
        }
        ready_ = false;
        if (!rig_->Sim().Run("buttons 0 0x8", error) || !FramesUntilRound("countdown", error) ||
            !rig_->Sim().Run("buttons 0 0x0", error) || !FramesUntilRound("active", error)) {
            return false;
        }
        std::string line;
        for (int frame = 0; frame < kRoundStateFrames; ++frame) {
            if (!ReadModule(line, error)) {
                return false;
            }
            if (ModuleStatusWord(line, "round") != "active") {
                error =
                    "the round left the walk before the target crouched; the module said: " + line;
                return false;
            }
            if (BotDucking()) {
                return HoldBot(error) && CheckCommand(true, error);
            }
            rig_->Frame();
        }
        error = "the walking target did not crouch within " + std::to_string(kRoundStateFrames) +
                " frames; the module said: " + line;
        return false;
    }
    // A new session's ready round, the bot held and one command checked to come back as sent.
    bool StopSession(std::string& error) {
        ReleaseBot();
        if (!StartReadyRound(error)) {
            return false;
        }
        ready_ = true;
        return HoldBot(error) && CheckCommand(false, error);
    }

  private:
    bool ReadModule(std::string& line, std::string& error) {
        return rig_->Sim().Server().Host().ReadModule("SniperTraining", &line, error);
    }

    // The last session stopped, a new one started and run until its round is ready.
    bool StartReadyRound(std::string& error) {
        if (started_ && !rig_->StopSession(error)) {
            return false;
        }
        started_ = rig_->StartSession(error);
        return started_ && FramesUntilRound("ready", error);
    }

    bool FramesUntilRound(std::string_view round, std::string& error) {
        std::string line;
        for (int frame = 0; frame < kRoundStateFrames; ++frame) {
            if (!ReadModule(line, error)) {
                return false;
            }
            if (ModuleStatusWord(line, "round") == round) {
                return true;
            }
            rig_->Frame();
        }
        error = "the round was not " + std::string(round) + " within " +
                std::to_string(kRoundStateFrames) + " frames; the module said: " + line;
        return false;
    }

    std::optional<std::int32_t> FieldOffset(std::string_view class_name,
                                            std::string_view field_name) {
        for (const sim::engine::SchemaFieldRow& row : rig_->Sim().Engine().SchemaRows().fields) {
            if (row.className == class_name && row.fieldName == field_name) {
                return row.offset;
            }
        }
        return std::nullopt;
    }

    // The module's bot's pawn; null without a bot or its pawn.
    std::byte* BotPawn() {
        std::string line;
        std::string error;
        if (!ReadModule(line, error)) {
            return nullptr;
        }
        const std::string slot = ModuleStatusWord(line, "bot");
        if (slot.empty() || slot.find_first_not_of("0123456789") != std::string::npos) {
            return nullptr;
        }
        sim::engine::SimEngine& engine = rig_->Sim().Engine();
        return static_cast<std::byte*>(
            engine.Entities().Find(engine.Server().Players().Entities(std::stoi(slot)).pawn));
    }
    void* ServicesOf(std::byte* pawn) {
        const std::optional<std::int32_t> offset =
            FieldOffset("CBasePlayerPawn", "m_pMovementServices");
        if (pawn == nullptr || !offset) {
            return nullptr;
        }
        void* services = nullptr;
        std::memcpy(&services, pawn + *offset, sizeof(services));
        return services;
    }
    // The game's duck amount on the bot's movement services: above 0 once its commands hold
    // duck.
    bool BotDucking() {
        void* services = ServicesOf(BotPawn());
        const std::optional<std::int32_t> offset =
            FieldOffset("CCSPlayer_MovementServices", "m_flDuckAmount");
        if (services == nullptr || !offset) {
            return false;
        }
        float amount = 0;
        std::memcpy(&amount, static_cast<std::byte*>(services) + *offset, sizeof(amount));
        return amount > 0;
    }

    // The bot's movement services looked up and its pawn held in move type 6.
    bool HoldBot(std::string& error) {
        std::byte* pawn = BotPawn();
        services_ = ServicesOf(pawn);
        const std::optional<std::int32_t> offset = FieldOffset("CBaseEntity", "m_MoveType");
        if (services_ == nullptr || !offset) {
            error = "the module's bot has no pawn or movement services";
            return false;
        }
        heldMoveType_ = pawn + *offset;
        previousMoveType_ = *heldMoveType_;
        *heldMoveType_ = static_cast<std::byte>(SniperPlayerRig::kFrozenMoveType);
        return true;
    }
    // Before anything can remove the pawn: its own move type back.
    void ReleaseBot() {
        if (heldMoveType_ != nullptr) {
            *heldMoveType_ = previousMoveType_;
        }
        heldMoveType_ = nullptr;
    }

    // One command through the bot's movement services, its held word read back: crouched when
    // `overridden`, as sent otherwise.
    bool CheckCommand(bool overridden, std::string& error) {
        ResetMessage();
        auto* command = static_cast<std::byte*>(command_.Next());
        std::memset(command + kHeldWordOffset, 0, kButtonWordsSize);
        sdk::CallVirtual<void>(services_, kRunCommandSlot, command);
        std::uint64_t held = 0;
        std::memcpy(&held, command + kHeldWordOffset, sizeof(held));
        if (overridden && (held & kDuckButton) == 0) {
            error = "the walking target's command came back without the crouch";
            return false;
        }
        if (!overridden && held != 0) {
            error =
                "the ready target's command came back changed: held word " + std::to_string(held);
            return false;
        }
        return true;
    }

    // No button, no move, looking along jungle_cross's yaw: what the last override wrote into
    // the message undone before a block.
    void ResetMessage() {
        CUserCmdBase& base = *command_.Message().mutable_base();
        CUserCmdButtonState& buttons = *base.mutable_buttons_pb();
        buttons.set_buttonstate1(0);
        buttons.set_buttonstate2(0);
        buttons.set_buttonstate3(0);
        base.clear_subtick_moves();
        base.set_forwardmove(0.0F);
        base.set_leftmove(0.0F);
        base.mutable_viewangles()->set_y(60.0F);
    }

    std::unique_ptr<SniperPlayerRig> rig_;
    GameUserCommand command_;
    void* services_ = nullptr;
    std::byte* heldMoveType_ = nullptr;
    std::byte previousMoveType_{};
    bool started_ = false;
    // A ready round waits for the next override block.
    bool ready_ = false;
};

std::unique_ptr<BotCommandRig>& Rig() {
    static std::unique_ptr<BotCommandRig> rig;
    return rig;
}

void SniperTargetCrouchCommand(benchmark::State& state) {
    if (!EnsureSniperRig(state, Rig(), VORELIX_MM_PATH)) {
        return;
    }
    TimeSessionBlocks(state, *Rig(), kCommandBlock, kCommandBlocks, "override");
}

BENCHMARK(SniperTargetCrouchCommand)
    ->Name("SniperTargetCrouchCommand/de_mirage")
    ->UseManualTime()
    ->Iterations(kCommandBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
