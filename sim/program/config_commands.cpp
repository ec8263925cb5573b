// The plug-in's config folder: one key of vorelix-bridge.json set before allplugins reads it,
// and a file of the folder printed (what the plug-in wrote there).
#include <array>
#include <cstdio>
#include <string>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "os/file_write.h"
#include "os/random_source.h"
#include "sim/program/desk_stand_in.h"
#include "sim/program/escaped_text.h"
#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

constexpr std::uint64_t kConfigFileLimit = 64 * 1024;
constexpr std::uint64_t kShownFileLimit = 1024 * 1024;
// Nothing listens there: without the desk the link only keeps trying.
constexpr std::string_view kIdleEndpoint = "ws://127.0.0.1:9/bridge";

// A vorelix-bridge.json with every member at its default and a fresh token, for a script
// without the desk.
bool MinimalConfig(std::string& text, std::string& error) {
    std::array<std::uint8_t, 32> bytes{};
    if (!os::FillRandomBytes(bytes)) {
        error = "config could not draw a session token from the random source.";
        return false;
    }
    std::string token;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        token += pair;
    }
    text = DeskStandIn::ConfigText(kIdleEndpoint, token);
    return true;
}

void AppendValue(const json::JsonValue& value, std::string& out) {
    switch (value.type) {
        case json::JsonType::Null:
            out += "null";
            return;
        case json::JsonType::Boolean:
            out += value.boolean ? "true" : "false";
            return;
        case json::JsonType::Number: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", value.number);
            out += text;
            return;
        }
        case json::JsonType::String:
            json::AppendQuotedJsonString(value.text, out);
            return;
        case json::JsonType::Array: {
            out += '[';
            bool first = true;
            for (const json::JsonValue& item : value.items) {
                out += first ? "" : ",";
                first = false;
                AppendValue(item, out);
            }
            out += ']';
            return;
        }
        case json::JsonType::Object: {
            out += '{';
            bool first = true;
            for (const json::JsonMember& member : value.members) {
                out += first ? "" : ",";
                first = false;
                json::AppendQuotedJsonString(member.key, out);
                out += ':';
                AppendValue(member.value, out);
            }
            out += '}';
            return;
        }
    }
}

// VALUE as JSON: true, false, a number as typed, anything else a text.
std::string ValueText(std::string_view word) {
    if (word == "true" || word == "false") {
        return std::string(word);
    }
    json::JsonValue number;
    std::string ignored;
    if (json::JsonValue::Parse(word, number, ignored) && number.type == json::JsonType::Number) {
        return std::string(word);
    }
    std::string text;
    json::AppendQuotedJsonString(word, text);
    return text;
}

bool SetConfigKey(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const host::PluginInstall* install = session.World().install;
    if (install == nullptr) {
        error = "config needs an installed plug-in to write its configuration into.";
        return false;
    }
    const std::string_view key = arguments[0];
    const std::string_view value = arguments[1];
    std::string current;
    switch (os::ReadRegularFile(install->ConfigPath(), kConfigFileLimit, current)) {
        case os::FileReadResult::kRead:
            break;
        case os::FileReadResult::kNotRegularFile:
            if (!MinimalConfig(current, error)) {
                return false;
            }
            break;
        default:
            error = "config could not read " + EscapedText(install->ConfigPath().string()) + ".";
            return false;
    }
    json::JsonValue document;
    std::string parse_error;
    if (!json::JsonValue::Parse(current, document, parse_error) ||
        document.type != json::JsonType::Object) {
        error = "config found no JSON object in vorelix-bridge.json: " + EscapedText(parse_error);
        return false;
    }
    // The key keeps its place when present and comes last otherwise.
    std::string text = "{";
    bool replaced = false;
    for (const json::JsonMember& member : document.members) {
        text += text.size() > 1 ? "," : "";
        json::AppendQuotedJsonString(member.key, text);
        text += ':';
        if (member.key == key && !replaced) {
            text += ValueText(value);
            replaced = true;
        } else {
            AppendValue(member.value, text);
        }
    }
    if (!replaced) {
        text += text.size() > 1 ? "," : "";
        json::AppendQuotedJsonString(key, text);
        text += ':';
        text += ValueText(value);
    }
    text += "}\n";
    if (!install->WriteConfig(text, error)) {
        return false;
    }
    session.Print("[sim] config " + EscapedText(key) + "=" + EscapedText(ValueText(value)) + "\n");
    return true;
}

// A plain file name: no folder separator, not "." or "..".
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool ShowFile(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const host::PluginInstall* install = session.World().install;
    if (install == nullptr) {
        error = "showfile needs an installed plug-in.";
        return false;
    }
    const std::string_view name = arguments[0];
    if (!IsPlainFileName(name)) {
        error = "showfile takes a plain file name of the config folder.";
        return false;
    }
    const std::string shown = EscapedText(name);
    std::string bytes;
    // Never through a link: the folder's own regular files only.
    const os::FileReadResult read = os::ReadRegularFile(
        install->ConfigPath().parent_path() / std::string(name), kShownFileLimit, bytes);
    if (read != os::FileReadResult::kRead) {
        session.Print("[sim] file " + shown + " is missing\n");
        return true;
    }
    std::string text;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        text += "[sim] file " + shown + ": " +
                EscapedText(std::string_view(bytes).substr(start, end - start)) + "\n";
        start = end + 1;
    }
    session.Print(text);
    return true;
}

}  // namespace

std::span<const ScriptCommand> ConfigCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "config", "KEY VALUE",
            "Sets KEY of the plug-in's vorelix-bridge.json (the desk's file, or a minimal one "
            "with an idle endpoint) to VALUE: true, false, a number, or else a text; must come "
            "before allplugins, which reads the file.",
            2, 2, &SetConfigKey},
        ScriptCommand{"showfile", "NAME",
                      "Prints the file NAME of the plug-in's config folder (a plain file name) "
                      "as \"[sim] file NAME: \" lines, or says it is missing.",
                      1, 1, &ShowFile},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
