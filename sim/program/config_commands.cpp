// The plug-in's config folder: one key of vorelix-bridge.json set before allplugins reads it,
// and a file of the folder printed (what the plug-in wrote there); the scene folder that the
// file's sceneDataDir names, its files listed and one of them printed (what the scene editor
// wrote there).
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// Each line of `bytes` (a last one without its line feed too) after `prefix`, escaped.
void PrintLines(ScriptSession& session, const std::string& prefix, std::string_view bytes) {
    std::string text;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        text += prefix + EscapedText(bytes.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    session.Print(text);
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
    PrintLines(session, "[sim] file " + shown + ": ", bytes);
    return true;
}

// The absolute folder that the installed plug-in's vorelix-bridge.json names as sceneDataDir.
bool SceneFolder(ScriptSession& session, std::string_view command, std::filesystem::path& folder,
                 std::string& error) {
    const host::PluginInstall* install = session.World().install;
    if (install == nullptr) {
        error = std::string(command) + " needs an installed plug-in.";
        return false;
    }
    // No file, or one that is no JSON object, names no folder.
    std::string text;
    json::JsonValue document;
    std::string parse_error;
    if (os::ReadRegularFile(install->ConfigPath(), kConfigFileLimit, text) ==
            os::FileReadResult::kRead &&
        json::JsonValue::Parse(text, document, parse_error) &&
        document.type == json::JsonType::Object) {
        for (const json::JsonMember& member : document.members) {
            if (member.key == "sceneDataDir" && member.value.type == json::JsonType::String &&
                !member.value.text.empty()) {
                folder = std::filesystem::path(member.value.text);
                if (folder.is_absolute()) {
                    return true;
                }
            }
        }
    }
    error = std::string(command) +
            " needs sceneDataDir of vorelix-bridge.json set to an absolute folder (config).";
    return false;
}

// Every regular file below the scene folder (links neither listed nor followed), as a path
// relative to it with '/' between its parts, sorted, and its size.
bool ListScenes(ScriptSession& session, const ScriptArguments&, std::string& error) {
    std::filesystem::path folder;
    if (!SceneFolder(session, "scenes", folder, error)) {
        return false;
    }
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code code;
    // A folder the editor has not made yet holds no files.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, code))) {
        std::filesystem::recursive_directory_iterator entry(folder, code);
        for (; !code && entry != std::filesystem::recursive_directory_iterator();
             entry.increment(code)) {
            std::error_code file_code;
            if (entry->is_symlink(file_code) || !entry->is_regular_file(file_code)) {
                continue;
            }
            const std::uintmax_t size = entry->file_size(file_code);
            if (!file_code) {
                files.emplace_back(entry->path().lexically_relative(folder).generic_string(), size);
            }
        }
        if (code) {
            error = "scenes could not list " + folder.string() + ": " + code.message();
            return false;
        }
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& [path, size] : files) {
        text += "[sim] scene " + EscapedText(path) + " bytes=" + std::to_string(size) + "\n";
    }
    session.Print(text);
    return true;
}

bool ShowSceneFile(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::filesystem::path folder;
    if (!SceneFolder(session, "scenefile", folder, error)) {
        return false;
    }
    const std::string_view name = arguments[0];
    const std::filesystem::path relative{std::string(name)};
    // Below the folder only: a relative path without "..", through no linked folder.
    bool inside = !name.empty() && relative.is_relative() && !relative.has_root_name() &&
                  name.find('\0') == std::string_view::npos;
    const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
    std::filesystem::path walked = folder;
    for (std::size_t i = 0; inside && i < parts.size(); ++i) {
        inside = parts[i] != "..";
        if (inside && i + 1 < parts.size()) {
            walked /= parts[i];
            std::error_code code;
            inside = std::filesystem::is_directory(std::filesystem::symlink_status(walked, code));
        }
    }
    const std::string shown = EscapedText(name);
    if (!inside) {
        error = "scenefile takes a path below the scene folder, not " + std::string(name) + ".";
        return false;
    }
    std::string bytes;
    switch (os::ReadRegularFile(folder / relative, kShownFileLimit, bytes)) {
        case os::FileReadResult::kRead:
            PrintLines(session, "[sim] scenefile " + shown + ": ", bytes);
            return true;
        case os::FileReadResult::kSizeOutOfRange: {
            std::error_code code;
            if (std::filesystem::file_size(folder / relative, code) == 0 && !code) {
                return true;  // an empty file has no lines
            }
            error = "scenefile " + std::string(name) + " is larger than the " +
                    std::to_string(kShownFileLimit) + " bytes it prints.";
            return false;
        }
        default:
            error = "scenefile found no file " + std::string(name) + " below the scene folder.";
            return false;
    }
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
        ScriptCommand{"scenes", "",
                      "Lists the files below the scene folder (the sceneDataDir that config wrote "
                      "into vorelix-bridge.json), sorted, one \"[sim] scene PATH bytes=N\" line "
                      "each with PATH relative to the folder and '/' between its parts.",
                      0, 0, &ListScenes},
        ScriptCommand{"scenefile", "PATH",
                      "Prints the file PATH below the scene folder (as scenes lists it) as "
                      "\"[sim] scenefile PATH: \" lines; a PATH that leaves the folder, or a "
                      "missing file, is an error.",
                      1, 1, &ShowSceneFile},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
