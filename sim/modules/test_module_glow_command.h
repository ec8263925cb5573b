#pragma once
// RunBotGlowCommand: the vorelix_test_glow command line (its syntax is in test_module_command.h)
// run on the host's TrainingBotGlowService, under an owner the line names. The line is read
// whole before the service is asked, so a usage error touches nothing.
//
// `SLOT OWNER R G B A` applies the glow to the slot's current session (an empty slot gives an
// identity the service refuses) with the colour and these fixed settings, those the Prefire
// module's bot glows use: range 5000, minimum range 100, team -1 (every team), type 3, not
// flashing, eligible for the screen highlight. It notes the owner with the module, whose
// clean-up clears that owner's glows, and writes what the service holds afterwards:
//   ok owner=<owner> glows=<owner's glows> pawn=<handle|none> relay=<handle|none>
//       glow=<handle|none>
// (the handles those of the owner's entry for the bot: none when the bot has none, as after
// a human, dead or pawnless bot). A failed apply gives the service's sentence.
// `clear OWNER` removes the owner's glows and writes "ok owner=<owner> removed=<n> glows=0".
// OWNER is a plain token of letters, digits, '_', '.' and '-'. Game thread only, as the service.

#include <string>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;

// True with what the service holds in `result`; false with a sentence in `error` for a line
// that does not read, an unbound service or a failed apply. Throws only std::bad_alloc.
bool RunBotGlowCommand(TestModuleResources& resources, const sdk::CCommand& command,
                       std::string& result, std::string& error);

}  // namespace vorelix::sim::modules
