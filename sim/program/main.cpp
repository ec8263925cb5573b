// vorelix_sim: the simulated game server with the plug-in, driven by a script.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "sim/game/game_library_table.h"
#include "sim/host/host_api.h"
#include "sim/host/scratch_folders.h"
#include "sim/program/command_reference.h"
#include "sim/program/escaped_text.h"
#include "sim/program/installed_server.h"
#include "sim/program/script_command.h"
#include "sim/program/script_runner.h"
#include "sim/program/termination_cleanup.h"

namespace {

// Both paths come from macros that the build has to define as string literals, so the views stay
// valid for the whole run.
constexpr std::string_view kDefaultPlugin = VORELIX_SIM_DEFAULT_PLUGIN;
constexpr std::string_view kTestModulesPlugin = VORELIX_SIM_TEST_MODULES_PLUGIN;

// The help text before its commands; the defaults name the plug-in files (the build's paths, or
// words for a page that any build must print alike).
void PrintUsage(std::ostream& out, std::string_view default_plugin,
                std::string_view test_modules_plugin) {
    // The two plug-in texts are the only parts that vary. The command list is not included; the
    // callers add it after this text. Nothing ties the options here to the parsing loop in main,
    // so a change to one needs the same change in the other.
    out << "Usage: vorelix_sim [--plugin PATH | --test-modules] [--realtime] [--frame-thread]\n"
           "                   [--without-interface VERSION] [--without-field CLASS::FIELD]\n"
           "                   [--without-server-scope] [--null-factory engine|server]\n"
           "                   [--fail-allocations SIZE] [--without-pattern ID]\n"
           "                   [--duplicate-pattern ID] [--unaudited-build]\n"
           "                   [--unaudited-module NAME] [--shared-observer-runcommand]\n"
           "                   [--without-kv3-exports] [--raw-html] [--seed N] [SCRIPT]\n"
           "\n"
           "Runs the simulated game server with the plug-in and executes SCRIPT (standard input\n"
           "when no SCRIPT is given). The plug-in runs from a private install in a temporary\n"
           "folder (addons/vorelix/bin/linux64, with its config folder beside), removed at the\n"
           "end, also when SIGINT or SIGTERM stops the run; each start removes what runs that\n"
           "ended otherwise (killed, crashed) left there. Prints every console line of the\n"
           "plug-in as it stands, the desk's lines as the desk prints them (\"[desk] \", the\n"
           "session token masked), and its own lines prefixed \"[sim] \", with control\n"
           "characters of the script escaped (\\xNN). Exits with 1 when a script line had an\n"
           "error or SCRIPT is a directory, with 2 when the command line or the start fails,\n"
           "with CODE after \"quit CODE\". Any process of the user may debug it (as on Windows),\n"
           "for vorelix_crash_helper to watch it.\n"
           "\n"
           "Options:\n"
           "  --plugin PATH  the plug-in library, installed with the native runtime beside it\n"
           "                 (default: "
        << default_plugin
        << ")\n"
           "  --test-modules the same plug-in with recording test modules in place of the\n"
           "                 training modules, which accept every start and print each call\n"
           "                 they receive ("
        << test_modules_plugin
        << ")\n"
           "  --realtime     run game frames at 64 a second on the system clock (default: as\n"
           "                 fast as possible, each frame moving a simulated clock 1/64 s); with\n"
           "                 the script typed or piped in, frames also run while it waits for\n"
           "                 the next line\n"
           "  --frame-thread run game frames on a dedicated frame thread from the start\n"
           "                 (see the framethread command)\n"
           "  --without-interface VERSION\n"
           "                 start the engine without that interface (\"Source2GameClients001\")\n"
           "  --without-field CLASS::FIELD\n"
           "                 start the engine without that Schema field "
           "(\"CBaseEntity::m_iHealth\")\n"
           "  --without-server-scope\n"
           "                 start the engine with a Schema system that exposes no type scope\n"
           "                 for the server module (nor the global one read in its place)\n"
           "  --null-factory engine|server\n"
           "                 the host answers the plug-in's request for that interface factory\n"
           "                 with null\n"
           "  --fail-allocations SIZE\n"
           "                 the simulated tier0 refuses the plug-in every allocation of SIZE\n"
           "                 bytes or more made on the script's thread (where Load runs), as a\n"
           "                 server out of memory would (1280: Load fails at its capability\n"
           "                 list)\n"
           "  --without-pattern ID\n"
           "                 generate the game libraries with that audited byte pattern broken\n"
           "                 where it stands (\"core.game_event_manager.global\")\n"
           "  --duplicate-pattern ID\n"
           "                 generate the game libraries with that audited byte pattern found a\n"
           "                 second time in the code\n"
           "  --unaudited-build\n"
           "                 generate game libraries whose digests all differ from the audited\n"
           "                 ones, their code unchanged (a build the plug-in was not audited for)\n"
           "  --unaudited-module NAME\n"
           "                 generate the game library NAME (\"server.dll\") with a digest that\n"
           "                 differs from the audited one, its code and layout unchanged; the\n"
           "                 other libraries stay audited\n"
           "  --without-kv3-exports\n"
           "                 generate tier0.dll without the decorated exports of its two KV3\n"
           "                 loaders (their code stays)\n"
           "  --shared-observer-runcommand\n"
           "                 the observer movement services' RunCommand slot holds the player\n"
           "                 movement services' target (a build whose observers share it)\n"
           "  --raw-html     print each centre panel as its HTML (default: as text lines, its\n"
           "                 title, its rows with the cursor's marked and its footer)\n"
           "  --seed N       draw every random byte of the server and the plug-in from the\n"
           "                 stream of seed N (0 to 18446744073709551615), so that what they\n"
           "                 draw repeats between runs with the same N (see the seed command)\n"
           "  --help         show this text\n"
           "  --help-markdown\n"
           "                 show this text as the Markdown page docs/vorelix_sim.md\n"
           "\n"
           "Script: one command a line; '#' at a line's start or after a blank starts a\n"
           "comment; blank lines are skipped.\n"
           "\"desk\" must come before \"allplugins\": AllPluginsLoaded reads the configuration\n"
           "that desk writes.\n";
}

// The whole of `text` as a positive size, or false.
bool ParseSize(std::string_view text, std::size_t* value) {
    // from_chars takes no blanks and no sign, and it stops at the first character that is not a
    // digit, so "12x" fails the test on the end. A number too large for size_t fails through the
    // error code. "0" is stored in the target before it is refused, so a caller must not use the
    // value after false.
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result == std::errc() && end == text.data() + text.size() && *value > 0;
}

// A terminal, a pipe or a socket: input that arrives while the program runs.
bool IsLiveInput(int descriptor) {
    // A regular file or /dev/null as standard input is not live, and neither is a descriptor that
    // fstat fails on.
    struct stat info {};
    return ::isatty(descriptor) == 1 ||
           (::fstat(descriptor, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)));
}

// The id has to match a row exactly, case included. Checking it while the command line is read
// makes a mistyped id stop the run, where it would otherwise leave the libraries unchanged without
// a word.
bool IsAuditedPattern(std::string_view id) {
    const auto patterns = vorelix::sim::game::AuditedPatterns();
    return std::any_of(
        patterns.begin(), patterns.end(),
        [id](const vorelix::sim::game::AuditedPattern& row) { return row.id == id; });
}

}  // namespace

// The order of the locals matters, since they are destroyed in reverse: the runner goes first,
// then the server, the engine, the clock override, the clock, and near the end the termination
// cleanup. Each may therefore rely on those declared before it for its whole life. Everything that
// can fail on the command line alone is checked before any thread, folder or engine is made.
int main(int argc, char** argv) {
    using vorelix::sim::program::EscapedText;
    // Any process of the user may trace this one, as Windows lets one process of a user debug
    // another. Without the Yama module this fails, and ordinary tracing rules already allow it.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // --plugin and --test-modules both write this, so the one given last decides.
    std::string plugin_path(kDefaultPlugin);
    std::string script_path;
    // Also decides further down whether the run gets a simulated clock and whether its input can
    // count as live.
    auto pacing = vorelix::sim::program::ScriptRunner::Pacing::kAsFastAsPossible;
    bool frame_thread = false;
    vorelix::sim::engine::SimEngineOptions engine_options;
    bool withhold_engine_factory = false;
    bool withhold_server_factory = false;
    // Zero means that no allocation is refused. ParseSize rejects zero, so the option cannot set
    // this value by accident.
    std::size_t fail_allocations_from = 0;
    // Optional because 0 is a valid seed and has to differ from no seed at all.
    std::optional<std::uint64_t> seed;
    vorelix::sim::program::ScriptRunner::ClientForm client_form{.panelsAsText = true,
                                                                .colourNames = true};
    // An option that takes a value matches only when another argument follows, and then consumes
    // it with ++i. Given last, as in a command line ending with "--seed", it fails its own test
    // and falls through to the final branch, which reports it as a bad argument.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Acts as soon as it is met: a bad argument before it has already ended the run with 2,
        // and the arguments after it are not looked at.
        if (argument == "--help") {
            PrintUsage(std::cout, kDefaultPlugin, kTestModulesPlugin);
            std::cout << "Commands:\n";
            vorelix::sim::program::ScriptRunner::PrintCommands(std::cout);
            return 0;
        }
        if (argument == "--help-markdown") {
            // The usage is collected in a string first, because the Markdown writer takes it as
            // finished text and not as a stream.
            std::ostringstream usage;
            PrintUsage(usage, "the build's vorelix_mm.so",
                       "the build's vorelix_mm_test_modules.so");
            vorelix::sim::program::WriteReferenceMarkdown(std::cout, usage.str());
            return 0;
        }
        if (argument == "--realtime") {
            pacing = vorelix::sim::program::ScriptRunner::Pacing::kRealtime;
        } else if (argument == "--raw-html") {
            client_form.panelsAsText = false;
        } else if (argument == "--frame-thread") {
            frame_thread = true;
        } else if (argument == "--without-interface" && i + 1 < argc) {
            const std::string_view version = argv[++i];
            // An empty factory name means that no factory offers this version, so a mistyped name
            // is an error and not a run with nothing removed.
            if (vorelix::sim::engine::SimEngine::FactoryOf(version).empty()) {
                std::cerr << "[sim] error: unknown interface \"" << EscapedText(version) << "\"\n";
                return 2;
            }
            // The versions add up, so the option can be repeated to start without several
            // interfaces.
            engine_options.removedInterfaces.emplace(version);
        } else if (argument == "--without-field" && i + 1 < argc) {
            const std::string_view field = argv[++i];
            // "CBaseEntity::m_iHealth" splits at 11 into "CBaseEntity" and, from 13 on,
            // "m_iHealth". The test for npos has to come first, since npos + 2 wraps round to 1
            // and would cut the text at a wrong place.
            const auto separator = field.find("::");
            if (separator == std::string_view::npos ||
                !engine_options.schema.RemoveField(field.substr(0, separator),
                                                   field.substr(separator + 2))) {
                std::cerr << "[sim] error: unknown Schema field \"" << EscapedText(field) << "\"\n";
                return 2;
            }
        } else if ((argument == "--without-pattern" || argument == "--duplicate-pattern") &&
                   i + 1 < argc) {
            // The two options share this check and differ only in the field that receives the id.
            // One run can therefore break one pattern and double another, while repeating the same
            // option keeps only its last id.
            const std::string_view id = argv[++i];
            if (!IsAuditedPattern(id)) {
                std::cerr << "[sim] error: unknown audited pattern \"" << EscapedText(id) << "\"\n";
                return 2;
            }
            (argument == "--without-pattern" ? engine_options.images.missingPattern
                                             : engine_options.images.duplicatedPattern) = id;
        } else if (argument == "--unaudited-build") {
            // Any salt but the audited build's changes every digest and no code.
            engine_options.images.buildSalt = 1;
        } else if (argument == "--unaudited-module" && i + 1 < argc) {
            // The options hold a single name, so a repeated --unaudited-module replaces the
            // earlier one.
            const std::string_view name = argv[++i];
            if (vorelix::sim::game::FindGameModule(name) == nullptr) {
                std::cerr << "[sim] error: unknown game library \"" << EscapedText(name) << "\"\n";
                return 2;
            }
            engine_options.unauditedModule = name;
        } else if (argument == "--without-kv3-exports") {
            engine_options.images.withoutKv3Exports = true;
        } else if (argument == "--shared-observer-runcommand") {
            engine_options.sharedObserverRunCommand = true;
        } else if (argument == "--without-server-scope") {
            engine_options.serverTypeScope = false;
        } else if (argument == "--null-factory" && i + 1 < argc) {
            // Each factory has its own flag, so giving the option twice can withhold both. The
            // flags are only remembered here, as there is no host to apply them to yet.
            const std::string_view factory = argv[++i];
            if (factory != "engine" && factory != "server") {
                std::cerr << "[sim] error: --null-factory takes \"engine\" or \"server\", not \""
                          << EscapedText(factory) << "\"\n";
                return 2;
            }
            (factory == "engine" ? withhold_engine_factory : withhold_server_factory) = true;
        } else if (argument == "--fail-allocations" && i + 1 < argc) {
            const std::string_view size = argv[++i];
            if (!ParseSize(size, &fail_allocations_from)) {
                std::cerr << "[sim] error: --fail-allocations needs a size in bytes of at least "
                             "1, not \""
                          << EscapedText(size) << "\"\n";
                return 2;
            }
        } else if (argument == "--seed" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            // emplace() fills the optional with 0 before the text is parsed. That placeholder is
            // never taken for a seed, because a failed parse returns at once.
            if (!vorelix::sim::program::ParseWholeNumber(text, &seed.emplace())) {
                std::cerr << "[sim] error: --seed needs a whole decimal number from 0 to "
                             "18446744073709551615, not \""
                          << EscapedText(text) << "\"\n";
                return 2;
            }
        } else if (argument == "--plugin" && i + 1 < argc) {
            // The path is not checked here; it is only passed on to InstalledServer::Create.
            plugin_path = argv[++i];
        } else if (argument == "--test-modules") {
            plugin_path = kTestModulesPlugin;
        } else if (!argument.starts_with("-") && script_path.empty()) {
            // Only the first bare argument is the script; a second one ends in the branch below.
            // An empty argument is accepted but leaves the path empty, so standard input is read.
            // A script whose name begins with "-" has to be given with a folder, as in "./-name".
            script_path = argument;
        } else {
            std::cerr << "[sim] error: bad command line argument \"" << EscapedText(argument)
                      << "\" (see --help)\n";
            return 2;
        }
    }

    // Before any other thread starts: every later thread inherits the blocked signals.
    std::string error;
    const auto cleanup = vorelix::sim::program::TerminationCleanup::Start(error);
    // A null result is the failure, with its reason in `error`. The same string serves the
    // server's creation further down.
    if (cleanup == nullptr) {
        std::cerr << "[sim] error: " << error << "\n";
        return 2;
    }
    std::error_code ec;
    // Without a temporary folder only the removal of leftovers is skipped; the run itself goes on.
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) {
        // ProcessIsGone is the test that picks the folders of ended runs, so another simulator
        // still running keeps its own. This comes before the present run installs its server.
        const std::size_t removed =
            vorelix::sim::host::RemoveScratchFolders(temporary, vorelix::sim::host::ProcessIsGone);
        // Silent when nothing was removed, so the usual run's output does not begin with this
        // line.
        if (removed != 0) {
            std::cout << "[sim] removed " << removed
                      << " temporary folder(s) that ended runs left in " << temporary.string()
                      << "\n";
        }
    }

    // Declared outside the branch because `script` refers to it until the runner has finished.
    std::ifstream script_file;
    if (!script_path.empty()) {
        // A directory opens as a stream that reads nothing: the run would end clean, unrun.
        if (std::filesystem::is_directory(script_path, ec)) {
            std::cerr << "[sim] error: the script " << EscapedText(script_path)
                      << " is a directory, not a file\n";
            // 1 and not 2, as the help text states for a directory.
            return 1;
        }
        // is_directory answers false for a path that does not exist, so such a path gets this far
        // and is reported by the failed open.
        script_file.open(script_path);
        if (!script_file) {
            std::cerr << "[sim] error: cannot open the script " << EscapedText(script_path) << "\n";
            return 2;
        }
    }
    std::istream& script = script_path.empty() ? std::cin : script_file;
    // A named script is never live, even if it is a pipe, and neither is standard input redirected
    // from a regular file, whose lines need no waiting for. In a fast run frames do not follow
    // real time, so there is nothing to keep going between lines.
    const bool live_input = script_path.empty() &&
                            pacing == vorelix::sim::program::ScriptRunner::Pacing::kRealtime &&
                            IsLiveInput(STDIN_FILENO);

    // A fast run owns the process clock, installed before anything reads time: frames move it,
    // so the plug-in sees 64 frames span one second however fast they run. It starts at the
    // system's readings so that stamps look like today's.
    std::optional<vorelix::os::ManualClock> clock;
    // Declared after the clock so that it is destroyed first: the process must stop using the
    // manual clock before that clock goes away.
    std::optional<vorelix::os::ScopedClockOverride> clock_override;
    // In a real-time run both optionals stay empty, and the server is later given a null clock.
    if (pacing == vorelix::sim::program::ScriptRunner::Pacing::kAsFastAsPossible) {
        const vorelix::os::SystemClock system;
        clock.emplace(system.SteadyNanoseconds(), system.WallUnixMilliseconds());
        clock_override.emplace(*clock);
    }

    // Declared before the try block so that it outlives it. An exception from the constructor
    // becomes an error line and exit code 2.
    std::unique_ptr<vorelix::sim::engine::SimEngine> engine;
    try {
        // The options are moved from here, so nothing below may read them; what later steps need
        // is held in separate locals.
        engine = std::make_unique<vorelix::sim::engine::SimEngine>(std::move(engine_options));
    } catch (const std::exception& failure) {
        std::cerr << "[sim] error: cannot start the simulated engine: " << failure.what() << "\n";
        return 2;
    }
    // The server gets the very clock that the override installed, so whatever moves it moves the
    // time the whole process reads.
    const auto server = vorelix::sim::program::InstalledServer::Create(
        *engine, plugin_path, clock ? &*clock : nullptr, error);
    if (!server) {
        std::cerr << "[sim] error: " << EscapedText(error) << "\n";
        return 2;
    }
    // Set before the runner exists, so that the choice holds from the first script line on.
    server->Loop().SetFrameThread(frame_thread);
    using Factory = vorelix::sim::host::HostApi::Factory;
    // The factories are withheld before any script line runs, so the host's answer does not change
    // in the middle of a script.
    if (withhold_engine_factory) {
        server->Host().Api().WithholdFactory(Factory::kEngine);
    }
    if (withhold_server_factory) {
        server->Host().Api().WithholdFactory(Factory::kServer);
    }
    // The limit applies to this thread, which is also the one that runs the script. It is set only
    // after the engine and the server exist, so that their own creation is not refused memory.
    // With 1280, a request for 1279 bytes still succeeds.
    if (fail_allocations_from != 0) {
        engine->Memory().FailAllocations(vorelix::os::CurrentThreadId(), fail_allocations_from);
    }
    bool ok = false;
    std::optional<int> exit_code;
    {
        // Nothing reads the engine's records after the runner has printed them: a run may last
        // for days with its memory flat.
        vorelix::sim::program::ScriptRunner runner(
            {server->Host(), *engine, &server->Install()}, std::cout, pacing,
            vorelix::sim::program::ScriptRecords::kBounded, client_form);
        // Seeded before the first line is executed, so that draws made by the script's commands
        // come from the chosen stream.
        if (seed) {
            runner.Seed(*seed);
        }
        // Typed or piped lines in real time: the server runs on while it waits for the next.
        ok = live_input ? runner.RunWhileWaiting(STDIN_FILENO) : runner.Run(script);
        // The server stops: the plug-in unloads while its lines are still shown, then the desk.
        runner.Finish();
        // Copied out inside the block because the runner ends with it, while the code is needed
        // for the return below.
        exit_code = runner.RequestedExitCode();
    }
    // An explicit quit outranks the outcome of the lines: a script with a failed line returns 0
    // after "quit 0", but 1 when it simply ends.
    return exit_code.value_or(ok ? 0 : 1);
}
