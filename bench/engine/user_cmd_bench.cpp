// Reading a whole user command (8 subtick moves, 2 input-history entries) by reflection, as the
// plug-in must, against the generated accessors reading the same fields into the same record:
// the price of never including the game's message classes. Target: under 5 µs per command.
// Beside it, what a module does to its bot's command every tick, by reflection through a bot
// writer and a sample reader (fields resolved once) against the generated accessors: a path's
// steering (the move read, its forward and left move written back) and the forced crouch (the
// three button words read and written).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_bot_writer.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "user_command.pb.h"

namespace {

using vorelix::movement::BotReplayUserCmd;
using vorelix::movement::UserCmd;
using vorelix::movement::UserCmdBotWriter;
using vorelix::movement::UserCmdMove;
using vorelix::movement::UserCmdSampleReader;
using vorelix::movement::UserCmdSnapshot;

CUserCmdMessage TypicalCommand() {
    CUserCmdMessage command;
    CUserCmdBase& base = *command.mutable_base();
    base.mutable_buttons_pb()->set_buttonstate1(0x80d);
    base.mutable_buttons_pb()->set_buttonstate2(0x4);
    base.mutable_viewangles()->set_x(10.0f);
    base.set_forwardmove(1.0f);
    base.set_random_seed(12345);
    for (int index = 0; index < 8; ++index) {
        CUserCmdSubtickMove& move = *base.add_subtick_moves();
        move.set_button(index % 2 == 0 ? 0x8 : 0x1);
        move.set_pressed(true);
        move.set_when(0.125f * static_cast<float>(index));
        move.set_pitch_delta(0.5f);
    }
    for (int index = 0; index < 2; ++index) {
        CUserCmdInputHistoryEntry& entry = *command.add_input_history();
        entry.mutable_view_angles()->set_y(static_cast<float>(index));
        entry.mutable_shoot_position()->set_z(64.0f);
        entry.set_render_tick_fraction(0.5f);
    }
    return command;
}

void BM_ReadCommandByReflection(benchmark::State& state) {
    const CUserCmdMessage command = TypicalCommand();
    BotReplayUserCmd read;
    std::string error;
    for (auto _ : state) {
        if (!UserCmd::ReadCommand(&command, read, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadCommandByReflection);

void ReadGenerated(const CUserCmdMessage& command, BotReplayUserCmd& out) {
    const CUserCmdBase& base = command.base();
    out.buttons = {base.buttons_pb().buttonstate1(), base.buttons_pb().buttonstate2(),
                   base.buttons_pb().buttonstate3()};
    out.viewAngles = {base.viewangles().x(), base.viewangles().y(), base.viewangles().z()};
    out.forwardMove = base.forwardmove();
    out.leftMove = base.leftmove();
    out.upMove = base.upmove();
    out.impulse = base.impulse();
    out.randomSeed = base.random_seed();
    out.mouseDx = base.mousedx();
    out.mouseDy = base.mousedy();
    out.consumedServerAngleChanges = base.consumed_server_angle_changes();
    out.commandFlags = base.cmd_flags();
    out.attack1StartHistoryIndex = command.attack1_start_history_index();
    out.attack2StartHistoryIndex = command.attack2_start_history_index();
    out.inputHistory.clear();
    for (const CUserCmdInputHistoryEntry& e : command.input_history()) {
        out.inputHistory.push_back(
            {{e.view_angles().x(), e.view_angles().y(), e.view_angles().z()},
             {e.shoot_position().x(), e.shoot_position().y(), e.shoot_position().z()},
             e.render_tick_fraction(),
             e.player_tick_fraction()});
    }
    out.subtickMoves.clear();
    for (const CUserCmdSubtickMove& m : base.subtick_moves()) {
        out.subtickMoves.push_back({m.button(), m.pressed(), m.when(), m.analog_forward_delta(),
                                    m.analog_left_delta(), m.pitch_delta(), m.yaw_delta()});
    }
}

void BM_ReadCommandGenerated(benchmark::State& state) {
    const CUserCmdMessage command = TypicalCommand();
    BotReplayUserCmd read;
    for (auto _ : state) {
        ReadGenerated(command, read);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadCommandGenerated);

// A bot's command as the game builds it: looking along a yaw, no move, no button, no subtick.
CUserCmdMessage BotCommand() {
    CUserCmdMessage command;
    CUserCmdBase& base = *command.mutable_base();
    base.mutable_buttons_pb()->set_buttonstate1(0);
    base.mutable_viewangles()->set_y(60.0f);
    base.set_forwardmove(0.0f);
    return command;
}

void BM_BotSteerAndCrouchByReflection(benchmark::State& state) {
    CUserCmdMessage command = BotCommand();
    UserCmdSampleReader reader;
    UserCmdBotWriter writer;
    UserCmdSnapshot snapshot;
    snapshot.message = &command;
    std::string error;
    for (auto _ : state) {
        UserCmdMove move;
        if (!reader.ReadMove(&command, move, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (!writer.WriteSteering(&command, move.viewAngles[1] > 0.0f ? 1.0f : -1.0f, 0.5f,
                                  error) ||
            !writer.OverrideButtons(snapshot, 0, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(snapshot.buttons);
    }
}
BENCHMARK(BM_BotSteerAndCrouchByReflection);

void BM_BotSteerAndCrouchGenerated(benchmark::State& state) {
    CUserCmdMessage command = BotCommand();
    for (auto _ : state) {
        CUserCmdBase& base = *command.mutable_base();
        base.set_forwardmove(base.viewangles().y() > 0.0f ? 1.0f : -1.0f);
        base.set_leftmove(0.5f);
        CUserCmdButtonState& buttons = *base.mutable_buttons_pb();
        buttons.set_buttonstate1(buttons.buttonstate1() | 0x4);
        buttons.set_buttonstate2(buttons.buttonstate2() | 0x4);
        buttons.set_buttonstate3(buttons.buttonstate3() & ~std::uint64_t{0x4});
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(BM_BotSteerAndCrouchGenerated);

}  // namespace
