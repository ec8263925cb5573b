#pragma once
// ScriptRunner: the command language of vorelix_sim. One command a line; `#` starts a comment;
// blank lines are skipped. The commands are rows of one table, so a new command is a row and
// a handler. The runner prints the plug-in's console lines as they stand, the desk's lines as
// the desk prints them, and its own lines with the prefix "[sim] ", in which the script's words
// and the names it gave stand escaped (EscapedText). A script error (unknown command, bad
// argument, a command the current state does not allow) prints "[sim] error: line N: ..." and
// the run goes on, but the run as a whole then reports failure.
//
// The runner drives a host and an engine that an InstalledServer has joined (frames are the
// server's GameFrame, map starts and ends reach the host's listeners). Game thread only; the
// console and desk lines may arrive from other threads and are printed whole.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"
#include "sim/program/desk_stand_in.h"

namespace vorelix::sim::program {

class ScriptRunner {
  public:
    enum class Pacing { kAsFastAsPossible, kRealtime };

    // The most frames one `frames` command runs: one hour of game time at 64 frames a second.
    static constexpr std::uint64_t kMaxFramesPerCommand = 64 * 60 * 60;

    // What a script drives: the host and the engine joined (InstalledServer). Without an
    // install, `desk` is refused (it writes the install's configuration). Everything must
    // outlive the runner.
    struct World {
        host::PluginHost& host;
        sim::engine::SimEngine& engine;
        const host::PluginInstall* install = nullptr;
    };

    // Prints to `out` from construction on (the host's console lines included), until
    // destroyed.
    ScriptRunner(World world, std::ostream& out, Pacing pacing);
    // Finish(), then nothing is printed any more.
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs lines until the end of the script or `quit`. True when no line had an error.
    bool Run(std::istream& script);
    // Runs one line; false when it is a script error.
    bool RunLine(std::string_view line, std::size_t line_number);
    bool QuitRequested() const noexcept { return quit_; }
    // Ends the run as a server that stops does: a plug-in still loaded is unloaded while its
    // lines are still shown, and then the desk stops, so that it outlives the plug-in's link.
    void Finish();

    // The desk that `desk` started, or null.
    DeskStandIn* Desk() noexcept { return desk_.get(); }

    // Documents the command language.
    static void PrintCommands(std::ostream& out);

  private:
    using Arguments = std::vector<std::string_view>;
    using Handler = bool (ScriptRunner::*)(const Arguments& arguments, std::string* error);

    struct Command {
        std::string_view name;
        std::string_view usage;  // the arguments, as the help shows them
        std::string_view help;
        std::size_t minArguments;
        std::size_t maxArguments;
        Handler run;
    };
    static std::span<const Command> Commands();

    bool StartDesk(const Arguments& arguments, std::string* error);
    bool Load(const Arguments& arguments, std::string* error);
    bool AllPlugins(const Arguments& arguments, std::string* error);
    bool Map(const Arguments& arguments, std::string* error);
    bool Startup(const Arguments& arguments, std::string* error);
    bool EndMap(const Arguments& arguments, std::string* error);
    bool Frames(const Arguments& arguments, std::string* error);
    bool SetFrameThread(const Arguments& arguments, std::string* error);
    bool Connect(const Arguments& arguments, std::string* error);
    bool Disconnect(const Arguments& arguments, std::string* error);
    bool Unload(const Arguments& arguments, std::string* error);
    bool Status(const Arguments& arguments, std::string* error);
    bool Quit(const Arguments& arguments, std::string* error);

    // Writes `text` (whole lines) to the output at once and flushes it.
    void Print(std::string_view text);
    // StartupServer on `map`, with its "[sim]" line.
    void StartMap(std::string_view map);

    World world_;
    std::ostream& out_;
    std::mutex outMutex_;
    Pacing pacing_;
    bool quit_ = false;
    std::unique_ptr<DeskStandIn> desk_;
};

}  // namespace vorelix::sim::program
