#pragma once
// What the simulator's small host programs (vorelix_replay, vorelix_scenario, vorelix_throw)
// share on their command line: a usage error names its reason and repeats the usage on the error
// stream, and the first argument names the command ("--help" or "-h" writes the usage).
//
// Header only; the programs' own exit statuses are 0 done, 1 refused and 2 wrong arguments.

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "runtime/console_safe_text.h"

namespace vorelix::sim {

inline constexpr int kHostProgramExitOk = 0;
inline constexpr int kHostProgramExitUsage = 2;

using HostProgramUsage = void (*)(std::ostream& stream);

// "usage error: REASON" (console-safe) and the usage on `err`; the usage status.
inline int HostProgramUsageError(std::ostream& err, std::string_view reason,
                                 HostProgramUsage usage) {
    err << "usage error: " << runtime::ConsoleSafeText(reason) << '\n';
    usage(err);
    return kHostProgramExitUsage;
}

struct HostProgramCommand {
    std::string_view name;
    std::function<int(std::span<const std::string_view> rest)> run;
};

// Runs the command that `arguments[0]` names with the arguments after it. "--help" and "-h"
// write the usage to `out`; no argument or a word no command has is a usage error.
inline int RunHostProgramCommand(std::span<const std::string_view> arguments,
                                 std::span<const HostProgramCommand> commands, std::ostream& out,
                                 std::ostream& err, HostProgramUsage usage) {
    if (arguments.empty()) {
        return HostProgramUsageError(err, "a command is needed.", usage);
    }
    const std::string_view command = arguments[0];
    if (command == "--help" || command == "-h") {
        usage(out);
        return kHostProgramExitOk;
    }
    for (const HostProgramCommand& entry : commands) {
        if (entry.name == command) {
            return entry.run(arguments.subspan(1));
        }
    }
    return HostProgramUsageError(err, "unknown command '" + std::string(command) + "'.", usage);
}

}  // namespace vorelix::sim
