/*
 * Picks a command from the first word and runs it, with the table from ScenarioKinds deciding
 * which kinds exist, how many words they take and which function answers. pose is handled here
 * alone, while file, maps and load commands all pass through RunKindCommand. That function sorts
 * the words, opens the pack, calls the kind's function and prints the report it filled. Kinds
 * therefore do no printing themselves, and their text becomes console-safe in one place.
 */
#include "sim/scenario/scenario_program.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "content/packed_content_store.h"
#include "content/scenario/training_pose.h"
#include "runtime/console_safe_text.h"
#include "sim/cli/host_program.h"
#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

// The kind lines come from the table, so a new row shows up in all three groups without a change
// here.
void WriteUsage(std::ostream& stream) {
    stream << "usage: vorelix_scenario COMMAND\n"
              "  pose TEXT                 TEXT as 'setpos x y z;setang pitch yaw roll'\n";
    for (const ScenarioKind& kind : ScenarioKinds()) {
        stream << "  " << kind.name << ' ' << kind.fileArguments << '\n';
    }
    for (const ScenarioKind& kind : ScenarioKinds()) {
        // The space depends on the words: prefire has none for maps, and its line reads "maps
        // prefire [--local ROOT]" without a double space.
        stream << "  maps " << kind.name << (kind.mapsArguments.empty() ? "" : " ")
               << kind.mapsArguments << " [--local ROOT]\n";
    }
    for (const ScenarioKind& kind : ScenarioKinds()) {
        stream << "  load " << kind.name << ' ' << kind.loadArguments << " [--local ROOT]\n";
    }
    stream << "DATASET by name (novice_beginner, normal, advanced, expert, transfer); ROOT an\n"
              "absolute scene folder. Exit status: 0 ok, 1 refused (\"error: \" and the\n"
              "sentence), 2 wrong arguments.\n";
}

int UsageError(std::ostream& err, std::string_view reason) {
    return HostProgramUsageError(err, reason, &WriteUsage);
}

// A refusal is a result of the command, so it goes to `out`, where the "ok: " line would have
// been.
int Refused(std::ostream& out, std::string_view sentence) {
    out << "error: " << runtime::ConsoleSafeText(sentence) << '\n';
    return kScenarioExitRefused;
}

// "%.9g": enough digits to give every float back exactly.
std::string FormatNumber(float value) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string FormatTriple(const std::array<float, 3>& numbers) {
    return FormatNumber(numbers[0]) + ' ' + FormatNumber(numbers[1]) + ' ' +
           FormatNumber(numbers[2]);
}

// The pose text contains spaces, so an unquoted one arrives as several arguments and is turned
// away by the count.
int RunPose(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() != 1) {
        return UsageError(err, "pose takes one TEXT (quote it).");
    }
    training::TrainingPose pose;
    std::string error;
    if (!training::ParseTrainingPose(arguments[0], pose, error)) {
        return Refused(out, error);
    }
    // Prints both the position and its lowered form, so a caller can see the two side by side.
    out << "ok: position " << FormatTriple(pose.position) << " lowered "
        << FormatTriple(pose.loweredPosition) << " angles " << FormatTriple(pose.angles) << '\n';
    return kScenarioExitOk;
}

// The match is exact, including case. The pointer leads into the static table and stays valid
// after the return; null means no such kind.
const ScenarioKind* FindKind(std::string_view name) {
    for (const ScenarioKind& kind : ScenarioKinds()) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

// Selects both the word list and the function of a kind. The two choices in RunKindCommand must
// stay in step, or a function would run with a count checked for another.
enum class CommandForm : std::uint8_t { kFile, kMaps, kLoad };

int RunKindCommand(const ScenarioKind& kind, CommandForm form,
                   std::span<const std::string_view> arguments,
                   const content::EmbeddedContentPack& embedded, std::ostream& out,
                   std::ostream& err) {
    std::optional<std::filesystem::path> localRoot;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--local") {
            positional.push_back(arguments[i]);
            continue;
        }
        // Tested before the word after --local is looked at, so a file command gets this reason
        // even when ROOT is missing.
        if (form == CommandForm::kFile) {
            return UsageError(err, "--local belongs to the maps and load commands.");
        }
        if (localRoot.has_value() || i + 1 == arguments.size()) {
            return UsageError(err, "--local takes one ROOT.");
        }
        // Takes the next word as ROOT and steps over it, so it never counts as a positional
        // argument.
        localRoot.emplace(std::string(arguments[++i]));
        if (!localRoot->is_absolute()) {
            return UsageError(err, "--local ROOT must be an absolute path.");
        }
    }
    const std::string_view words = form == CommandForm::kFile   ? kind.fileArguments
                                   : form == CommandForm::kMaps ? kind.mapsArguments
                                                                : kind.loadArguments;
    // The kinds index their arguments without testing, so this count must hold before the call.
    // "FILE MAP DATASET" needs exactly 3 words, and an empty list refuses any word at all.
    if (positional.size() != CountArgumentWords(words)) {
        return UsageError(err, "wrong number of arguments.");
    }

    content::PackedContentStore store;
    // A closed store answers every read with its open status, which the sources report.
    store.Open(embedded.bytes, embedded.digest, embedded.key_mask, embedded.key_material,
               embedded.context);
    // The request refers to `store` and `positional` rather than owning them; both are locals that
    // last until the command has returned.
    const ScenarioRequest request{store, localRoot, positional};
    ScenarioReport report;
    const ScenarioCommand command = form == CommandForm::kFile   ? kind.file
                                    : form == CommandForm::kMaps ? kind.maps
                                                                 : kind.load;
    if (!command(request, report)) {
        // A kind can find fault with a word only it understands, such as a dataset name. That goes
        // to `err` with the usage, like the checks above.
        if (report.usage) {
            return UsageError(err, report.error);
        }
        return Refused(out, report.error);
    }
    // Reached only on success, so lines gathered before a failure are never printed.
    out << "ok: " << runtime::ConsoleSafeText(report.summary) << '\n';
    for (const std::string& line : report.lines) {
        out << runtime::ConsoleSafeText(line) << '\n';
    }
    return kScenarioExitOk;
}

}  // namespace

int RunScenarioProgram(std::span<const std::string_view> arguments,
                       const content::EmbeddedContentPack& pack, std::ostream& out,
                       std::ostream& err) {
    if (arguments.empty()) {
        return UsageError(err, "a command is needed.");
    }
    const std::string_view command = arguments[0];
    // The empty case has returned above, so dropping the first word is within range.
    const auto rest = arguments.subspan(1);
    if (command == "--help" || command == "-h") {
        WriteUsage(out);
        return kScenarioExitOk;
    }
    if (command == "pose") {
        return RunPose(rest, out, err);
    }
    if (command == "maps" || command == "load") {
        // A missing kind and an unknown one both end as null and get the same sentence.
        const ScenarioKind* kind = rest.empty() ? nullptr : FindKind(rest[0]);
        if (kind == nullptr) {
            return UsageError(err, "maps and load take prefire, spray or sniper.");
        }
        return RunKindCommand(*kind, command == "maps" ? CommandForm::kMaps : CommandForm::kLoad,
                              rest.subspan(1), pack, out, err);
    }
    // A kind's name is itself the command for reading a file. It is tried last, so a kind named
    // "pose", "maps" or "load" could not be reached this way.
    if (const ScenarioKind* kind = FindKind(command)) {
        return RunKindCommand(*kind, CommandForm::kFile, rest, pack, out, err);
    }
    return UsageError(err, std::string("unknown command '") + std::string(command) + "'.");
}

}  // namespace vorelix::sim::scenario
