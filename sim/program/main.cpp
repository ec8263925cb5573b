// vorelix_sim: the simulated game server with the plug-in, driven by a script.

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "sim/host/plugin_host.h"
#include "sim/program/script_runner.h"

namespace {

constexpr std::string_view kDefaultPlugin = VORELIX_SIM_DEFAULT_PLUGIN;

void PrintUsage(std::ostream& out) {
    out << "Usage: vorelix_sim [--plugin PATH] [--realtime] [SCRIPT]\n"
           "\n"
           "Runs the simulated game server with the plug-in and executes SCRIPT (standard input\n"
           "when no SCRIPT is given). Prints every console line of the plug-in as it stands and\n"
           "its own lines prefixed \"[sim] \". Exits with 1 when a script line had an error.\n"
           "\n"
           "Options:\n"
           "  --plugin PATH  the plug-in library (default: "
        << kDefaultPlugin
        << ")\n"
           "  --realtime     run game frames at 64 a second (default: as fast as possible)\n"
           "  --help         show this text\n"
           "\n"
           "Script: one command a line; '#' starts a comment; blank lines are skipped.\n"
           "Commands:\n";
    vorelix::sim::ScriptRunner::PrintCommands(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin_path(kDefaultPlugin);
    std::string script_path;
    auto pacing = vorelix::sim::ScriptRunner::Pacing::kAsFastAsPossible;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            PrintUsage(std::cout);
            return 0;
        }
        if (argument == "--realtime") {
            pacing = vorelix::sim::ScriptRunner::Pacing::kRealtime;
        } else if (argument == "--plugin" && i + 1 < argc) {
            plugin_path = argv[++i];
        } else if (!argument.starts_with("-") && script_path.empty()) {
            script_path = argument;
        } else {
            std::cerr << "[sim] error: bad command line argument \"" << argument
                      << "\" (see --help)\n";
            return 2;
        }
    }

    std::ifstream script_file;
    if (!script_path.empty()) {
        script_file.open(script_path);
        if (!script_file) {
            std::cerr << "[sim] error: cannot open the script " << script_path << "\n";
            return 2;
        }
    }
    std::istream& script = script_path.empty() ? std::cin : script_file;

    std::string error;
    auto host = vorelix::sim::PluginHost::Open(plugin_path, &error);
    if (!host) {
        std::cerr << "[sim] error: " << error << "\n";
        return 2;
    }
    bool ok = false;
    {
        vorelix::sim::ScriptRunner runner(*host, std::cout, pacing);
        ok = runner.Run(script);
        // A plug-in still loaded at the end is unloaded as the server does when it stops,
        // while its lines are still shown.
        if (host->IsLoaded()) {
            std::cout << "[sim] end of script: unloading the plug-in" << std::endl;
            host->Unload(&error);
        }
    }
    return ok ? 0 : 1;
}
