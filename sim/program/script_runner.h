#pragma once
// ScriptRunner: the command language of vorelix_sim. One command a line; `#` starts a comment;
// blank lines are skipped. The commands are rows of one table, so a new command is a row and
// a handler. The runner prints the plug-in's console lines as they stand and its own lines
// with the prefix "[sim] ". A script error (unknown command, bad argument, a command the
// current state does not allow) prints "[sim] error: line N: ..." and the run goes on, but
// the run as a whole then reports failure. Game thread only.

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/plugin_host.h"

namespace vorelix::sim {

class ScriptRunner {
  public:
    enum class Pacing { kAsFastAsPossible, kRealtime };

    // Prints to `out` from construction on (the host's console lines included), until
    // destroyed.
    ScriptRunner(PluginHost& host, std::ostream& out, Pacing pacing);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs lines until the end of the script or `quit`. True when no line had an error.
    bool Run(std::istream& script);
    // Runs one line; false when it is a script error.
    bool RunLine(std::string_view line, std::size_t line_number);
    bool QuitRequested() const noexcept { return quit_; }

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

    bool Load(const Arguments& arguments, std::string* error);
    bool AllPlugins(const Arguments& arguments, std::string* error);
    bool Frames(const Arguments& arguments, std::string* error);
    bool Map(const Arguments& arguments, std::string* error);
    bool EndMap(const Arguments& arguments, std::string* error);
    bool Unload(const Arguments& arguments, std::string* error);
    bool Status(const Arguments& arguments, std::string* error);
    bool Quit(const Arguments& arguments, std::string* error);

    PluginHost& host_;
    std::ostream& out_;
    Pacing pacing_;
    bool quit_ = false;
};

}  // namespace vorelix::sim
