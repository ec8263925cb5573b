// vorelix_sim: the simulated game server with the plug-in, driven by a script.

#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/installed_server.h"
#include "sim/program/script_runner.h"

namespace {

constexpr std::string_view kDefaultPlugin = VORELIX_SIM_DEFAULT_PLUGIN;

void PrintUsage(std::ostream& out) {
    out << "Usage: vorelix_sim [--plugin PATH] [--realtime] [--frame-thread]\n"
           "                   [--without-interface VERSION] [--without-field CLASS::FIELD]\n"
           "                   [SCRIPT]\n"
           "\n"
           "Runs the simulated game server with the plug-in and executes SCRIPT (standard input\n"
           "when no SCRIPT is given). The plug-in runs from a private install in a temporary\n"
           "folder (addons/vorelix/bin/linux64, with its config folder beside), removed at the\n"
           "end. Prints every console line of the plug-in as it stands, the desk's lines as the\n"
           "desk prints them (\"[desk] \", the session token masked), and its own lines\n"
           "prefixed \"[sim] \". Exits with 1 when a script line had an error.\n"
           "\n"
           "Options:\n"
           "  --plugin PATH  the plug-in library, installed with the native runtime beside it\n"
           "                 (default: "
        << kDefaultPlugin
        << ")\n"
           "  --realtime     run game frames at 64 a second on the system clock (default: as\n"
           "                 fast as possible, each frame moving a simulated clock 1/64 s)\n"
           "  --frame-thread run game frames on a dedicated frame thread from the start\n"
           "                 (see the framethread command)\n"
           "  --without-interface VERSION\n"
           "                 start the engine without that interface (\"Source2GameClients001\")\n"
           "  --without-field CLASS::FIELD\n"
           "                 start the engine without that Schema field "
           "(\"CBaseEntity::m_iHealth\")\n"
           "  --help         show this text\n"
           "\n"
           "Script: one command a line; '#' starts a comment; blank lines are skipped.\n"
           "\"desk\" must come before \"allplugins\": AllPluginsLoaded reads the configuration\n"
           "that desk writes.\n"
           "Commands:\n";
    vorelix::sim::ScriptRunner::PrintCommands(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin_path(kDefaultPlugin);
    std::string script_path;
    auto pacing = vorelix::sim::ScriptRunner::Pacing::kAsFastAsPossible;
    bool frame_thread = false;
    vorelix::sim_engine::SimEngineOptions engine_options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            PrintUsage(std::cout);
            return 0;
        }
        if (argument == "--realtime") {
            pacing = vorelix::sim::ScriptRunner::Pacing::kRealtime;
        } else if (argument == "--frame-thread") {
            frame_thread = true;
        } else if (argument == "--without-interface" && i + 1 < argc) {
            const std::string_view version = argv[++i];
            if (vorelix::sim_engine::SimEngine::FactoryOf(version).empty()) {
                std::cerr << "[sim] error: unknown interface \"" << version << "\"\n";
                return 2;
            }
            engine_options.removedInterfaces.emplace(version);
        } else if (argument == "--without-field" && i + 1 < argc) {
            const std::string_view field = argv[++i];
            const auto separator = field.find("::");
            if (separator == std::string_view::npos ||
                !engine_options.schema.RemoveField(field.substr(0, separator),
                                                   field.substr(separator + 2))) {
                std::cerr << "[sim] error: unknown Schema field \"" << field << "\"\n";
                return 2;
            }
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

    // A fast run owns the process clock, installed before anything reads time: frames move it,
    // so the plug-in sees 64 frames span one second however fast they run. It starts at the
    // system's readings so that stamps look like today's.
    std::optional<vorelix::os::ManualClock> clock;
    std::optional<vorelix::os::ScopedClockOverride> clock_override;
    if (pacing == vorelix::sim::ScriptRunner::Pacing::kAsFastAsPossible) {
        const vorelix::os::SystemClock system;
        clock.emplace(system.SteadyNanoseconds(), system.WallUnixMilliseconds());
        clock_override.emplace(*clock);
    }

    std::unique_ptr<vorelix::sim_engine::SimEngine> engine;
    try {
        engine = std::make_unique<vorelix::sim_engine::SimEngine>(std::move(engine_options));
    } catch (const std::exception& failure) {
        std::cerr << "[sim] error: cannot start the simulated engine: " << failure.what() << "\n";
        return 2;
    }
    std::string error;
    const auto server = vorelix::sim::InstalledServer::Create(*engine, plugin_path,
                                                              clock ? &*clock : nullptr, &error);
    if (!server) {
        std::cerr << "[sim] error: " << error << "\n";
        return 2;
    }
    server->Loop().SetFrameThread(frame_thread);
    bool ok = false;
    {
        vorelix::sim::ScriptRunner runner({server->Host(), *engine, &server->Install()}, std::cout,
                                          pacing);
        ok = runner.Run(script);
        // The server stops: the plug-in unloads while its lines are still shown, then the desk.
        runner.Finish();
    }
    return ok ? 0 : 1;
}
