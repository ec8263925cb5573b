// Game frames: how many run, and on which thread.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>

namespace vorelix::sim::program {
namespace {

static_assert(kMaxFramesPerCommand == 230400, "the frames help names the bound");

bool Frames(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view text = arguments.front();
    std::uint64_t frames = 0;
    if (!ParseWholeNumber(text, &frames)) {
        error = "frames needs a whole number of frames, not \"" + std::string(text) + "\".";
        return false;
    }
    if (frames > kMaxFramesPerCommand) {
        error = "frames runs at most " + std::to_string(kMaxFramesPerCommand) +
                " frames (one hour of game time) at a time, not " + std::string(text) + ".";
        return false;
    }
    if (session.Pacing() == ScriptPacing::kRealtime) {
        session.World().host.Loop().RunRealtime(frames);
    } else {
        session.World().host.Loop().Run(frames);
    }
    session.Print("[sim] tick " + std::to_string(session.World().host.Loop().Tick()) + "\n");
    return true;
}

bool SetFrameThread(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view mode = arguments.front();
    if (mode != "on" && mode != "off") {
        error = "framethread takes \"on\" or \"off\", not \"" + std::string(mode) + "\".";
        return false;
    }
    session.World().host.Loop().SetFrameThread(mode == "on");
    session.Print(mode == "on" ? "[sim] game frames run on a dedicated frame thread\n"
                               : "[sim] game frames run on the script's thread\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> FrameCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "frames", "N",
            "Runs N game frames (64 a second with --realtime); N is at most 230400, one hour "
            "of game time, so that a slip of the keyboard cannot run the script for days.",
            1, 1, &Frames},
        ScriptCommand{"framethread", "on|off",
                      "Runs later game frames on a dedicated frame thread (on) or on the script's "
                      "thread (off).",
                      1, 1, &SetFrameThread},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
