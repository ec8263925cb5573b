#pragma once
// RunPathCommand: the vorelix_test_path command line run on the module's BotPathMovementService
// (Nades, SniperTraining, SprayControl; the service is named as the real module names its own,
// "nades", "sniper", "spray"), for the module's training player (the first human) as owner:
//   BOT velocity SPEED PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST]
//   BOT usercmd PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST]
//                  the bot walked along the two or three points, its velocity written every tick
//                  at SPEED units per second, or steered through its own commands (the module
//                  hands each of them to the service); stopnear: the bot stops early once within
//                  DIST units of the player, the note "distance=D" (two decimals)
//   stop REASON    the running movement stopped
// BOT is a player slot 0 to 63, PATH and REASON plain tokens; the numbers are the service's to
// refuse, in its own words. Every run but a refusal writes "active=yes|no" (whether a movement
// runs afterwards). A completed movement prints, after the service's own lines:
//   [VORELIX] test module <name>: path completed outcome=<outcome name> path=<PATH>
// Game thread only.

#include <string>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;

// True with what it did in `result`; false with a sentence in `error` for a line that does not
// read, a module without a path service or the service's refusal. Throws only std::bad_alloc.
bool RunPathCommand(TestModuleResources& resources, const sdk::CCommand& command,
                    std::string& result, std::string& error);

}  // namespace vorelix::sim::modules
