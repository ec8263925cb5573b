// help: the command table, inside a script.
#include <array>
#include <sstream>
#include <string>

#include "sim/program/command_reference.h"
#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

bool Help(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::span<const ScriptCommand> commands = ScriptCommands();
    if (!arguments.empty()) {
        const ScriptCommand* command = FindScriptCommand(arguments.front());
        if (command == nullptr) {
            error = "unknown command \"" + std::string(arguments.front()) + "\" (see help).";
            return false;
        }
        commands = {command, 1};
    }
    std::ostringstream columns;
    WriteCommandColumns(columns, commands);
    std::istringstream lines(columns.str());
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        text += "[sim] " + line + "\n";
    }
    session.Print(text);
    return true;
}

}  // namespace

std::span<const ScriptCommand> HelpCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{"help", "[COMMAND]",
                      "Lists every command with its arguments and help, as --help does; with "
                      "COMMAND, that command alone.",
                      0, 1, &Help},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
