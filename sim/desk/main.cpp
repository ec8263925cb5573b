// vorelix_desk: the desktop application's stand-in as a program. See desk_server.h for what it
// does and desk_script.h for its commands.

#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/desk/desk_script.h"
#include "sim/desk/desk_server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vorelix_desk --token HEX [--bind 127.0.0.1] [--port N] [--process plugin]\n"
    "                    [--cert chain.pem --key key.pem] [--refuse STATUS] [--stall]\n"
    "                    [--script FILE]\n"
    "Commands come from --script, then from standard input; after both end the desk serves\n"
    "until SIGINT or SIGTERM. One command a line:\n"
    "  send TEXT | binary TEXT | huge BYTES [FRAGMENT] | close [STATUS] [REASON]\n"
    "  stop-reading | refuse STATUS | stall on|off | wait-connected [N] | wait-messages N\n"
    "  autoack on|off (answer each training-usage with its training-usage-ack) | quit\n"
    "  nades-data FILE|fail yes|no TEXT|silent (answer each nades-data-request with the\n"
    "    lineup document FILE of sim/desk/nades/, with a refusal, or not at all)\n"
    "  nades-debug saved PATH|fail TEXT|silent (answer each nades-debug-export-request as\n"
    "    saved at PATH, as failed with TEXT, or not at all; each arrival printed)\n"
    "  nades-capture saved|fail TEXT|silent (answer each\n"
    "    nades-coordinate-capture-save-request as saved, as failed with TEXT, or not at all;\n"
    "    each arrival printed)\n"
    "  nades-bookmark ok|fail ERROR|silent (answer each nades-pro-bookmark-request as done,\n"
    "    as failed with ERROR, or not at all; each arrival printed)\n"
    "  nades-replays keep|fail TEXT|silent (keep each nades-replay-save-request's recording\n"
    "    by name and answer each nades-replay-load-request with it, fail each with TEXT, or\n"
    "    answer none; each arrival printed)\n"
    "  nades-replays add NAME FILE (keep the recording document FILE of\n"
    "    sim/desk/nades/replays/ under NAME, beside what is kept, and answer as keep)\n"
    "  answer-authoring [OPERATION] [MEMBER...] (answer the newest\n"
    "    scene-editor-authoring-request, of OPERATION when named, echoing its requestId,\n"
    "    operation, module, map and dataset, then the MEMBERs as written, e.g.\n"
    "    \"success\":true,\"scenes\":[])\n"
    "and one envelope each, with the uuid desk-N:\n"
    "  start-training MODULE MAP [MEMBER...]   (each MEMBER as written, e.g. \"round\":3)\n"
    "  stop-training\n"
    "  get-training-availability MODULE [REQUEST_ID]\n"
    "  training-usage-ack ID REVISION\n"
    "  training-usage-account-boundary on SCOPE|off\n"
    "  set-locale LOCALE | set-log-level LEVEL | training-hotkey-action ACTION\n"
    "  execute-client-command probe|COMMAND\n"
    "  scene-editor-hotkeys PAYLOAD   (PAYLOAD as written)\n";

bool ParsePort(std::string_view text, std::uint16_t& port) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    using vorelix::sim::desk::DeskScript;
    using vorelix::sim::desk::DeskServer;
    using vorelix::sim::desk::DeskSettings;

    DeskSettings settings;
    std::string script;
    unsigned refuse = 0;
    bool stall = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--stall") {
            stall = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (hasValue && arg == "--token") {
            settings.expectedToken = argv[++i];
        } else if (hasValue && arg == "--bind") {
            settings.bindAddress = argv[++i];
        } else if (hasValue && arg == "--port") {
            if (!ParsePort(argv[++i], settings.port)) {
                std::cerr << "desk: --port needs a number from 0 to 65535\n";
                return 2;
            }
        } else if (hasValue && arg == "--process") {
            settings.expectedProcess = argv[++i];
        } else if (hasValue && arg == "--cert") {
            settings.certificateChainFile = argv[++i];
        } else if (hasValue && arg == "--key") {
            settings.privateKeyFile = argv[++i];
        } else if (hasValue && arg == "--refuse") {
            refuse = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (hasValue && arg == "--script") {
            script = argv[++i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (settings.expectedToken.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (settings.certificateChainFile.empty() != settings.privateKeyFile.empty()) {
        std::cerr << "desk: --cert and --key go together\n";
        return 2;
    }

    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex outputMutex;
    settings.output = [&outputMutex](std::string_view line) {
        std::lock_guard lock(outputMutex);
        std::cout << line << std::endl;
    };
    DeskServer server(settings);
    server.RefuseUpgrades(refuse);
    server.StallUpgrades(stall);
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "desk: " << error << '\n';
        return 1;
    }
    std::cerr << "desk: listening on " << settings.bindAddress << ':' << server.Port() << '\n';

    DeskScript runner(server, std::cerr);
    auto runStream = [&runner](std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            if (runner.Run(line) == DeskScript::Outcome::kQuit) {
                return false;
            }
        }
        return true;
    };
    bool keepServing = true;
    if (!script.empty()) {
        std::ifstream file(script);
        if (!file) {
            std::cerr << "desk: cannot open script " << script << '\n';
            return 1;
        }
        keepServing = runStream(file);
    }
    if (keepServing) {
        keepServing = runStream(std::cin);
    }
    if (keepServing) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    server.Stop();
    return 0;
}
