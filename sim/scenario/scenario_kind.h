#pragma once
// One kind of scenario file as vorelix_scenario checks it: its name on the command line and its
// three commands,
//   NAME FILE-ARGUMENTS            read one file and list its records
//   maps NAME MAPS-ARGUMENTS       list the maps that have scenarios (official or --local)
//   load NAME LOAD-ARGUMENTS       load one map's scenarios through the kind's source
// Each kind fills its row in a file of its own (prefire_kind.cpp, spray_kind.cpp,
// sniper_kind.cpp); ScenarioKinds lists them in that order.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"

namespace vorelix::sim::scenario {

// What a command works with. The program checked the number of arguments against the kind's
// argument words before the call.
struct ScenarioRequest {
    // The pack vorelix_mm embeds, opened with its own pieces; when Open failed the store is
    // closed and its reads say why.
    const content::PackedContentStore& pack;
    // --local ROOT (absolute) for maps and load; none means the official content.
    std::optional<std::filesystem::path> localRoot;
    // The words after the kind's name, one per argument word of the command.
    std::span<const std::string_view> arguments;
};

// A command's answer. Success: `summary` (printed after "ok: ") and one line per record, each
// beginning with its kind and name ("map: NAME", "practice: ID", "scenario: ID"). Refusal:
// `error` holds the exact sentence; `usage` marks a refusal of the arguments themselves (an
// unknown dataset name), which exits as a usage error.
struct ScenarioReport {
    std::string summary;
    std::vector<std::string> lines;
    std::string error;
    bool usage = false;
};

// True on success; false with `report.error` set.
using ScenarioCommand = bool (*)(const ScenarioRequest& request, ScenarioReport& report);

struct ScenarioKind {
    std::string_view name;           // "prefire", "spray", "sniper"
    std::string_view fileArguments;  // e.g. "FILE" or "FILE MAP DATASET"
    std::string_view mapsArguments;  // e.g. "" or "DATASET"
    std::string_view loadArguments;  // e.g. "MAP" or "MAP DATASET"
    ScenarioCommand file = nullptr;
    ScenarioCommand maps = nullptr;
    ScenarioCommand load = nullptr;
};

ScenarioKind PrefireScenarioKind();
ScenarioKind SprayScenarioKind();
ScenarioKind SniperScenarioKind();

// The three rows, built once.
std::span<const ScenarioKind> ScenarioKinds();

// The number of words in an argument list such as "FILE MAP DATASET".
std::size_t CountArgumentWords(std::string_view words) noexcept;

}  // namespace vorelix::sim::scenario
