#pragma once
// ScriptRunner: the command language of vorelix_sim. One command a line; `#` at a line's start
// or after a blank starts a comment; blank lines are skipped. The commands are rows of one table
// (ScriptCommands), so a new command is a row and a handler in its topic's file. The runner prints
// the plug-in's console lines as they stand, the desk's lines as the desk prints them, and its own
// lines with the prefix "[sim]
// ", in which the script's words and the names it gave stand escaped (EscapedText). A script error
// (unknown command, bad argument, a command the current state does not allow) prints "[sim] error:
// line N: ..." and the run goes on, but the run as a whole then reports failure.
//
// What the clients were shown (chat the game's say ran, TextMsg, centre panels) is printed as
// ClientOutputLines prints it: after each command for what the command caused, and at the end of
// each server frame for what the frame sent (a panel not re-sent by a frame ends there). With
// Records::kBounded the engine forgets those records once printed and keeps its Steam user-data
// record bounded (ScriptRecords), so that a long run's memory stays flat; the engine's records
// then serve this runner alone. The clients' texts are printed in their raw forms unless `form`
// asks for those a person reads (ClientOutputLines::Form; vorelix_sim asks for them).
//
// The runner drives a host and an engine that an InstalledServer has joined (frames are the
// server's GameFrame, map starts and ends reach the host's listeners). Game thread only; the
// console and desk lines may arrive from other threads and are printed whole.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "sim/program/client_output_lines.h"
#include "sim/program/desk_stand_in.h"
#include "sim/program/script_session.h"

namespace vorelix::sim::program {

class ScriptRunner {
  public:
    using Pacing = ScriptPacing;
    using World = ScriptWorld;
    using Records = ScriptRecords;
    using ClientForm = ClientOutputLines::Form;

    static constexpr std::uint64_t kMaxFramesPerCommand = program::kMaxFramesPerCommand;

    // Prints to `out` from construction on (the host's console lines included), until
    // destroyed.
    ScriptRunner(World world, std::ostream& out, Pacing pacing, Records records = Records::kKeepAll,
                 ClientForm form = {});
    // Finish(), then nothing is printed any more.
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs lines until the end of the script or `quit`. True when no line had an error.
    bool Run(std::istream& script);
    // The same for the lines read from the descriptor `input` (a terminal or a pipe, read as
    // they come), with game frames run at the real-time cadence (64 a second) while no whole
    // line is there, so that what the server does while a person types shows at once; the
    // cadence starts again after each line. `input` must not be read through a stream as well.
    bool RunWhileWaiting(int input);
    // Runs one line; false when it is a script error.
    bool RunLine(std::string_view line, std::size_t line_number);
    bool QuitRequested() const noexcept { return session_.QuitRequested(); }
    // The exit code that `quit CODE` asked for, or none.
    std::optional<int> RequestedExitCode() const noexcept { return session_.RequestedExitCode(); }
    // Ends the run as a server that stops does: a plug-in still loaded is unloaded while its
    // lines are still shown, and then the desk stops, so that it outlives the plug-in's link.
    void Finish();

    // Installs the seeded random stream of `seed`, as the `seed` command does
    // (ScriptSession::Seed).
    void Seed(std::uint64_t seed) { session_.Seed(seed); }
    // The desk that `desk` started, or null.
    DeskStandIn* Desk() noexcept { return session_.Desk(); }
    // Where the desk's lines go from now on (see ScriptSession::SetDeskOutput): the runner's
    // output unless set. Before `desk` runs.
    void SetDeskOutput(DeskStandIn::Output output) { session_.SetDeskOutput(std::move(output)); }

    // Documents the command language (the rows of ScriptCommands()).
    static void PrintCommands(std::ostream& out);

  private:
    ScriptSession session_;
    Records records_;
    ClientOutputLines clientOutput_;
};

}  // namespace vorelix::sim::program
