#include "sim/program/script_runner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>

namespace vorelix::sim {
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

}  // namespace

std::span<const ScriptRunner::Command> ScriptRunner::Commands() {
    static constexpr std::array kCommands = {
        Command{"load", "[late]",
                "Loads the plug-in (Load); with \"late\" as a late load after the server started.",
                0, 1, &ScriptRunner::Load},
        Command{"allplugins", "", "Tells the loaded plug-in that every plug-in is loaded.", 0, 0,
                &ScriptRunner::AllPlugins},
        Command{"frames", "N", "Runs N game frames (64 a second with --realtime).", 1, 1,
                &ScriptRunner::Frames},
        Command{"map", "NAME", "Starts the map NAME (level init).", 1, 1, &ScriptRunner::Map},
        Command{"endmap", "", "Ends the current map (level shutdown).", 0, 0,
                &ScriptRunner::EndMap},
        Command{"unload", "", "Unloads the plug-in (Unload).", 0, 0, &ScriptRunner::Unload},
        Command{"status", "",
                "Prints the plug-in's status block, word by word, and its capability records.", 0,
                0, &ScriptRunner::Status},
        Command{"quit", "", "Stops the script here.", 0, 0, &ScriptRunner::Quit},
    };
    return kCommands;
}

ScriptRunner::ScriptRunner(PluginHost& host, std::ostream& out, Pacing pacing)
    : host_(host), out_(out), pacing_(pacing) {
    // Flushed line by line so that a real-time run shows each line as it happens.
    host_.Api().SetConsoleObserver([this](std::string_view line) { out_ << line << std::endl; });
}

ScriptRunner::~ScriptRunner() {
    host_.Api().SetConsoleObserver(nullptr);
}

void ScriptRunner::PrintCommands(std::ostream& out) {
    for (const Command& command : Commands()) {
        std::string synopsis(command.name);
        if (!command.usage.empty()) {
            synopsis.append(" ").append(command.usage);
        }
        out << "  " << synopsis << std::string(synopsis.size() < 14 ? 14 - synopsis.size() : 1, ' ')
            << command.help << '\n';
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
        echo.append(" ").append(word);
    }
    out_ << echo << std::endl;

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
        out_ << "[sim] error: line " << line_number << ": " << error << std::endl;
    }
    return ok;
}

bool ScriptRunner::Load(const Arguments& arguments, std::string* error) {
    const bool late = !arguments.empty();
    if (late && arguments.front() != "late") {
        *error = "load takes nothing or \"late\", not \"" + std::string(arguments.front()) + "\".";
        return false;
    }
    if (host_.IsLoaded()) {
        *error = "the plug-in is already loaded.";
        return false;
    }
    std::string load_error;
    if (!host_.Load(late, &load_error)) {
        // The plug-in's refusal is an outcome to show, not a fault in the script.
        out_ << "[sim] load failed: " << load_error << std::endl;
    }
    return true;
}

bool ScriptRunner::AllPlugins(const Arguments&, std::string* error) {
    if (!host_.AllPluginsLoaded()) {
        *error = "allplugins needs a loaded plug-in.";
        return false;
    }
    return true;
}

bool ScriptRunner::Frames(const Arguments& arguments, std::string* error) {
    const std::string_view text = arguments.front();
    std::uint64_t frames = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), frames);
    if (result != std::errc() || end != text.data() + text.size()) {
        *error = "frames needs a whole number of frames, not \"" + std::string(text) + "\".";
        return false;
    }
    if (pacing_ == Pacing::kRealtime) {
        host_.Loop().RunRealtime(frames);
    } else {
        host_.Loop().Run(frames);
    }
    out_ << "[sim] tick " << host_.Loop().Tick() << std::endl;
    return true;
}

bool ScriptRunner::Map(const Arguments& arguments, std::string*) {
    host_.LevelInit(arguments.front());
    return true;
}

bool ScriptRunner::EndMap(const Arguments&, std::string*) {
    host_.LevelShutdown();
    return true;
}

bool ScriptRunner::Unload(const Arguments&, std::string* error) {
    if (!host_.IsLoaded()) {
        *error = "unload needs a loaded plug-in.";
        return false;
    }
    std::string unload_error;
    if (!host_.Unload(&unload_error)) {
        out_ << "[sim] unload failed: " << unload_error << std::endl;
    }
    return true;
}

bool ScriptRunner::Status(const Arguments&, std::string*) {
    StatusBlockSnapshot block;
    std::string read_error;
    if (!host_.ReadStatusBlock(&block, &read_error)) {
        out_ << "[sim] status block unavailable: " << read_error << std::endl;
    } else {
        if (!block.consistent) {
            out_ << "[sim] status block was being written (sequence counter odd)" << std::endl;
        }
        for (std::size_t i = 0; i < block.words.size(); ++i) {
            out_ << "[sim] status word " << i << " = " << Hex64(block.words[i]) << '\n';
        }
    }
    std::vector<CapabilityView> capabilities;
    if (!host_.ReadCapabilities(&capabilities, &read_error)) {
        out_ << "[sim] capabilities unavailable: " << read_error << std::endl;
        return true;
    }
    for (const CapabilityView& record : capabilities) {
        out_ << "[sim] capability name=" << record.name << " id=" << Hex64(record.id)
             << " criticality=" << CriticalityName(record.criticality)
             << " state=" << StateName(record.state) << " error=" << record.errorCode << '\n';
    }
    out_.flush();
    return true;
}

bool ScriptRunner::Quit(const Arguments&, std::string*) {
    quit_ = true;
    return true;
}

}  // namespace vorelix::sim
