#include "sim/program/script_runner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

std::string_view CriticalityName(std::uint8_t criticality) {
    switch (criticality) {
        case 0:
            return "required";
        case 1:
            return "business";
        case 2:
            return "optional";
        default:
            return "invalid";
    }
}

std::string_view StateName(std::uint8_t state) {
    switch (state) {
        case 0:
            return "unknown";
        case 1:
            return "available";
        case 2:
            return "unavailable";
        default:
            return "invalid";
    }
}

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    constexpr std::string_view kSpace = " \t\r\v\f";
    for (;;) {
        const std::size_t begin = line.find_first_not_of(kSpace);
        if (begin == std::string_view::npos) {
            return words;
        }
        line.remove_prefix(begin);
        const std::size_t end = std::min(line.find_first_of(kSpace), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

std::string Hex64(std::uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// The whole of `text` as a number of type T, or false.
template <class T>
bool ParseWhole(std::string_view text, T* value) {
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result == std::errc() && end == text.data() + text.size();
}

static_assert(ScriptRunner::kMaxFramesPerCommand == 230400, "the frames help names the bound");

}  // namespace

std::span<const ScriptRunner::Command> ScriptRunner::Commands() {
    static constexpr std::array kCommands = {
        Command{"desk", "",
                "Starts the desktop stand-in on a loopback port and writes a matching "
                "vorelix-bridge.json into the plug-in's install; must come before allplugins, "
                "which reads the file.",
                0, 0, &ScriptRunner::StartDesk},
        Command{"load", "[late]",
                "Loads the plug-in (Load); with \"late\" as a late load after the server started.",
                0, 1, &ScriptRunner::Load},
        Command{"allplugins", "", "Tells the loaded plug-in that every plug-in is loaded.", 0, 0,
                &ScriptRunner::AllPlugins},
        Command{"map", "NAME",
                "Starts the map NAME as the engine does: StartupServer, with level init inside "
                "it, then on the server's first start the Steam activation notice; a map that "
                "is still running ends first (level shutdown).",
                1, 1, &ScriptRunner::Map},
        Command{"startup", "",
                "Starts the server on its current map (StartupServer), as the engine does when "
                "it boots: the same as map with the map the server already has.",
                0, 0, &ScriptRunner::Startup},
        Command{"endmap", "", "Ends the current map (level shutdown).", 0, 0,
                &ScriptRunner::EndMap},
        Command{"frames", "N",
                "Runs N game frames (64 a second with --realtime); N is at most 230400, one hour "
                "of game time, so that a slip of the keyboard cannot run the script for days.",
                1, 1, &ScriptRunner::Frames},
        Command{"framethread", "on|off",
                "Runs later game frames on a dedicated frame thread (on) or on the script's "
                "thread (off).",
                1, 1, &ScriptRunner::SetFrameThread},
        Command{"connect", "NAME [bot]",
                "Connects a human client (or with \"bot\" a bot) named NAME into the lowest free "
                "slot.",
                1, 2, &ScriptRunner::Connect},
        Command{"disconnect", "SLOT", "Disconnects the client in SLOT.", 1, 1,
                &ScriptRunner::Disconnect},
        Command{"unload", "", "Unloads the plug-in (Unload).", 0, 0, &ScriptRunner::Unload},
        Command{"status", "",
                "Prints the plug-in's status block, word by word, and its capability records.", 0,
                0, &ScriptRunner::Status},
        Command{"quit", "", "Stops the script here.", 0, 0, &ScriptRunner::Quit},
    };
    return kCommands;
}

ScriptRunner::ScriptRunner(World world, std::ostream& out, Pacing pacing)
    : world_(world), out_(out), pacing_(pacing) {
    world_.host.Api().SetConsoleObserver(
        [this](std::string_view line) { Print(std::string(line) + '\n'); });
}

ScriptRunner::~ScriptRunner() {
    Finish();
    world_.host.Api().SetConsoleObserver(nullptr);
}

void ScriptRunner::Finish() {
    if (world_.host.IsLoaded()) {
        Print("[sim] end of script: unloading the plug-in\n");
        std::string error;
        if (!world_.host.Unload(&error)) {
            Print("[sim] unload failed: " + EscapedText(error) + "\n");
        }
    }
    desk_.reset();
}

void ScriptRunner::Print(std::string_view text) {
    // Console lines come from the plug-in's threads and desk lines from the desk's thread.
    std::lock_guard lock(outMutex_);
    out_ << text;
    out_.flush();
}

void ScriptRunner::PrintCommands(std::ostream& out) {
    constexpr std::size_t kSynopsisWidth = 20;
    constexpr std::size_t kLineWidth = 96;
    const std::string indent(2 + kSynopsisWidth, ' ');
    for (const Command& command : Commands()) {
        std::string synopsis(command.name);
        if (!command.usage.empty()) {
            synopsis.append(" ").append(command.usage);
        }
        std::string line = "  " + synopsis;
        line.resize(std::max(indent.size(), line.size() + 1), ' ');
        // The help text wrapped at word boundaries, continued under its first line.
        bool first_word = true;
        for (const std::string_view word : SplitWords(command.help)) {
            if (!first_word && line.size() + 1 + word.size() > kLineWidth) {
                out << line << '\n';
                line = indent;
                first_word = true;
            }
            line.append(first_word ? "" : " ").append(word);
            first_word = false;
        }
        out << line << '\n';
    }
}

bool ScriptRunner::Run(std::istream& script) {
    bool ok = true;
    std::string line;
    std::size_t number = 0;
    while (!quit_ && std::getline(script, line)) {
        ok = RunLine(line, ++number) && ok;
    }
    return ok;
}

bool ScriptRunner::RunLine(std::string_view line, std::size_t line_number) {
    line = line.substr(0, line.find('#'));
    const Arguments words = SplitWords(line);
    if (words.empty()) {
        return true;
    }
    std::string echo("[sim] >");
    for (const std::string_view word : words) {
        echo.append(" ").append(EscapedText(word));
    }
    Print(echo + "\n");

    std::string error;
    const Arguments arguments(words.begin() + 1, words.end());
    bool ok = false;
    const Command* found = nullptr;
    for (const Command& command : Commands()) {
        if (command.name == words.front()) {
            found = &command;
            break;
        }
    }
    if (found == nullptr) {
        error = "unknown command \"" + std::string(words.front()) + "\" (see --help).";
    } else if (arguments.size() < found->minArguments || arguments.size() > found->maxArguments) {
        error = "usage: " + std::string(found->name) +
                (found->usage.empty() ? std::string() : " " + std::string(found->usage)) + ".";
    } else {
        ok = (this->*(found->run))(arguments, &error);
    }
    if (!ok) {
        // The error quotes the script's words: escaped like the echo.
        Print("[sim] error: line " + std::to_string(line_number) + ": " + EscapedText(error) +
              "\n");
    }
    return ok;
}

bool ScriptRunner::StartDesk(const Arguments&, std::string* error) {
    if (desk_ != nullptr) {
        *error = "the desk is already running.";
        return false;
    }
    if (world_.install == nullptr) {
        *error = "desk needs an installed plug-in to write its configuration into.";
        return false;
    }
    std::string start_error;
    desk_ = DeskStandIn::Start(
        *world_.install, [this](std::string_view line) { Print(std::string(line) + '\n'); },
        &start_error);
    if (desk_ == nullptr) {
        *error = "the desk did not start: " + start_error;
        return false;
    }
    Print("[sim] desk listening on " + desk_->Endpoint() + "; configuration written to " +
          world_.install->ConfigPath().string() + "\n");
    return true;
}

bool ScriptRunner::Load(const Arguments& arguments, std::string* error) {
    const bool late = !arguments.empty();
    if (late && arguments.front() != "late") {
        *error = "load takes nothing or \"late\", not \"" + std::string(arguments.front()) + "\".";
        return false;
    }
    if (world_.host.IsLoaded()) {
        *error = "the plug-in is already loaded.";
        return false;
    }
    std::string load_error;
    if (!world_.host.Load(late, &load_error)) {
        // The plug-in's refusal is an outcome to show, not a fault in the script.
        Print("[sim] load failed: " + EscapedText(load_error) + "\n");
    }
    return true;
}

bool ScriptRunner::AllPlugins(const Arguments&, std::string* error) {
    if (!world_.host.AllPluginsLoaded()) {
        *error = "allplugins needs a loaded plug-in.";
        return false;
    }
    return true;
}

bool ScriptRunner::Map(const Arguments& arguments, std::string*) {
    StartMap(arguments.front());
    return true;
}

bool ScriptRunner::Startup(const Arguments&, std::string*) {
    // A copy: the map start rewrites the server's map name.
    const std::string map = world_.engine.GameServer().mapName;
    StartMap(map);
    return true;
}

void ScriptRunner::StartMap(std::string_view map) {
    world_.engine.Server().StartMap(map);
    Print("[sim] server started on " + EscapedText(world_.engine.GameServer().mapName) + "\n");
}

bool ScriptRunner::EndMap(const Arguments&, std::string*) {
    world_.engine.Server().EndMap();
    return true;
}

bool ScriptRunner::Frames(const Arguments& arguments, std::string* error) {
    const std::string_view text = arguments.front();
    std::uint64_t frames = 0;
    if (!ParseWhole(text, &frames)) {
        *error = "frames needs a whole number of frames, not \"" + std::string(text) + "\".";
        return false;
    }
    if (frames > kMaxFramesPerCommand) {
        *error = "frames runs at most " + std::to_string(kMaxFramesPerCommand) +
                 " frames (one hour of game time) at a time, not " + std::string(text) + ".";
        return false;
    }
    if (pacing_ == Pacing::kRealtime) {
        world_.host.Loop().RunRealtime(frames);
    } else {
        world_.host.Loop().Run(frames);
    }
    Print("[sim] tick " + std::to_string(world_.host.Loop().Tick()) + "\n");
    return true;
}

bool ScriptRunner::SetFrameThread(const Arguments& arguments, std::string* error) {
    const std::string_view mode = arguments.front();
    if (mode != "on" && mode != "off") {
        *error = "framethread takes \"on\" or \"off\", not \"" + std::string(mode) + "\".";
        return false;
    }
    world_.host.Loop().SetFrameThread(mode == "on");
    Print(mode == "on" ? "[sim] game frames run on a dedicated frame thread\n"
                       : "[sim] game frames run on the script's thread\n");
    return true;
}

bool ScriptRunner::Connect(const Arguments& arguments, std::string* error) {
    const bool bot = arguments.size() == 2;
    if (bot && arguments[1] != "bot") {
        *error = "connect takes a name and nothing or \"bot\", not \"" + std::string(arguments[1]) +
                 "\".";
        return false;
    }
    std::int32_t slot = -1;
    std::string connect_error;
    sim::server::SimServer& server = world_.engine.Server();
    if (!server.Connect(arguments.front(), bot, &slot, &connect_error)) {
        // Like a refused Load: the server's answer, not a fault in the script.
        Print("[sim] connect failed: " + EscapedText(connect_error) + "\n");
        return true;
    }
    const sim::server::SimClient& client = *server.Client(slot);
    std::ostringstream line;
    line << "[sim] " << (bot ? "bot " : "client ") << EscapedText(client.name)
         << " connected: slot=" << slot << " userid=" << client.userId
         << " steamid=" << client.steamId << '\n';
    Print(line.str());
    return true;
}

bool ScriptRunner::Disconnect(const Arguments& arguments, std::string* error) {
    const std::string_view text = arguments.front();
    std::int32_t slot = -1;
    if (!ParseWhole(text, &slot)) {
        *error = "disconnect needs a slot number, not \"" + std::string(text) + "\".";
        return false;
    }
    sim::server::SimServer& server = world_.engine.Server();
    const sim::server::SimClient* client = server.Client(slot);
    if (client == nullptr) {
        *error = "no client is in slot " + std::to_string(slot) + ".";
        return false;
    }
    const std::string name = client->name;
    server.Disconnect(slot, sim::server::SimServer::kDisconnectByUser, nullptr);
    Print("[sim] " + EscapedText(name) + " disconnected: slot=" + std::to_string(slot) +
          " reason=" + std::to_string(sim::server::SimServer::kDisconnectByUser) + "\n");
    return true;
}

bool ScriptRunner::Unload(const Arguments&, std::string* error) {
    if (!world_.host.IsLoaded()) {
        *error = "unload needs a loaded plug-in.";
        return false;
    }
    std::string unload_error;
    if (!world_.host.Unload(&unload_error)) {
        Print("[sim] unload failed: " + EscapedText(unload_error) + "\n");
    }
    return true;
}

bool ScriptRunner::Status(const Arguments&, std::string*) {
    std::string text;
    host::StatusBlockSnapshot block;
    std::string read_error;
    if (!world_.host.ReadStatusBlock(&block, &read_error)) {
        text += "[sim] status block unavailable: " + read_error + "\n";
    } else {
        if (!block.consistent) {
            text += "[sim] status block was being written (sequence counter odd)\n";
        }
        for (std::size_t i = 0; i < block.words.size(); ++i) {
            text += "[sim] status word " + std::to_string(i) + " = " + Hex64(block.words[i]) + "\n";
        }
    }
    std::vector<host::CapabilityView> capabilities;
    if (!world_.host.ReadCapabilities(&capabilities, &read_error)) {
        text += "[sim] capabilities unavailable: " + read_error + "\n";
        Print(text);
        return true;
    }
    for (const host::CapabilityView& record : capabilities) {
        text += "[sim] capability name=" + record.name + " id=" + Hex64(record.id) +
                " criticality=" + std::string(CriticalityName(record.criticality)) +
                " state=" + std::string(StateName(record.state)) +
                " error=" + std::to_string(record.errorCode) + "\n";
    }
    Print(text);
    return true;
}

bool ScriptRunner::Quit(const Arguments&, std::string*) {
    quit_ = true;
    return true;
}

}  // namespace vorelix::sim::program
