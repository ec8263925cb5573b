#pragma once
// TestModuleCommand: the console commands a running test module answers with the services it
// holds (TestModuleResources registers them and prints each run's line). A command name is
// registered once process-wide; one session runs at a time, so the running module registers
// the commands of what it holds:
//   vorelix_test_env    every module but DevSceneEditor (the host's environment service):
//     apply OWNER REASON int|text NAME VALUE [int|text NAME VALUE ...]
//         the settings in order; ok owner=<o> reason=<r> changed=<n> skipped=<n> fallbacks=<n>
//         (this apply's outcomes)
//     preset OWNER REASON [t|ct]    the bot preset, with the team's order and value when given;
//         printed as apply
//     quota N                       the bot quota; ok bot_quota=<read back|unread>
//     fill N                        the quota in fill mode; ok applied=<n> bot_quota=<...>
//   vorelix_test_botai  every module but DevSceneEditor (the host's Bot AI profile service):
//     apply OWNER PATH REASON | clear OWNER REASON
//         ok owner=<owner|none> tree=<path|none>; a clear that changed nothing fails with
//         whose tree it is
//   vorelix_test_queue N [throw K]  PreAim, SprayControl, SniperTraining (their queue):
//         queues N operations (0 to 64), the K-th of which throws; each prints
//         "[VORELIX] test module <name>: queue ran <i>" when it runs.
//         ok queued=<N> pending=<n> run=<n> threw=<n> drains=<n> (the queue's counts)
//   vorelix_test_hidepos MAP        SprayControl (its hide-position store):
//         ok position=<x y z> angles=<pitch yaw roll> ("%.2f" each)
// Failures name what was wrong: a usage line, an unbound service, or the service's sentence.
// Texts from the command line are printed in their console-safe form ("none" when empty).

#include <span>
#include <string>
#include <string_view>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;
struct TestModuleTraits;

struct TestModuleCommand {
    std::string_view name;
    std::string_view help;
    // Whether a module of these traits registers the command.
    bool (*registeredBy)(const TestModuleTraits& traits) noexcept;
    // Runs the command line (Arg(1) on) with the module's resources: true with what it read in
    // `result`, or false with a sentence in `error`. Throws only std::bad_alloc.
    bool (*run)(TestModuleResources& resources, const sdk::CCommand& command, std::string& result,
                std::string& error);
};

// Every command, in registration order.
std::span<const TestModuleCommand> TestModuleCommands() noexcept;

}  // namespace vorelix::sim::modules
