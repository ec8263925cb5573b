#pragma once
// vorelix_scenario: checks training poses and scenario files the way the plug-in reads them,
// against the content pack vorelix_mm embeds (the same bytes and key pieces) or a local scene
// folder.
//
//   pose TEXT                             ok: position X Y Z lowered X Y Z angles P Y R
//   KIND FILE-ARGUMENTS                   one file of the kind (prefire FILE, spray FILE MAP
//                                         DATASET, sniper FILE MAP)
//   maps KIND MAPS-ARGUMENTS [--local ROOT]
//   load KIND LOAD-ARGUMENTS [--local ROOT]
//
// Success prints "ok: ..." and one line per record, exit status 0. A refusal prints "error: "
// and the exact sentence, exit status 1. Wrong arguments print the usage, exit status 2. Numbers
// are printed as "%.9g" writes them; every line goes out in the console-safe form, since file
// content and arguments reach it.

#include <iosfwd>
#include <span>
#include <string_view>

#include "content/embedded/embedded_content_pack.h"

namespace vorelix::sim::scenario {

inline constexpr int kScenarioExitOk = 0;
inline constexpr int kScenarioExitRefused = 1;
inline constexpr int kScenarioExitUsage = 2;

// Runs one command (`arguments` without the program's name). Results go to `out`, the usage to
// `err`. The pack is opened only for the kinds' commands.
int RunScenarioProgram(std::span<const std::string_view> arguments,
                       const content::EmbeddedContentPack& pack, std::ostream& out,
                       std::ostream& err);

}  // namespace vorelix::sim::scenario
