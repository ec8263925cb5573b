#pragma once
// RunReplayCommand: the vorelix_test_replay command line run on the module's replay playback
// (TestModuleReplay; Nades, SniperTraining, SprayControl):
//   prepare BOT SOURCE      the bot given the recording's loadout, vitals, collision group and
//                           frame zero's pose ahead of a start (SprayControl: on a service of its
//                           group made for the call)
//   start BOT authoritative|smooth REASON SOURCE [gate] [engage DIST]
//                           a playback for the module's training player (the first human);
//                           gate: frame zero waits for an outside release; engage: the bot
//                           engages the player once within DIST units of him, the reason
//                           "distance=D" (two decimals)
//   release                 frame zero of the service's gated playback let go while its bot is
//                           the one staged (Nades, SniperTraining), as the throw replay does
//   stop REASON             the service's playback stopped (Nades, SniperTraining)
//   stopall REASON          every playback of the group stopped (SprayControl)
//   count                   how many play now
// BOT is a player slot 0 to 63 (an empty slot hands the service no bot); REASON a plain token.
// SOURCE is one of
//   official MAP NAME       the official replay through the module's store: SprayControl's loads
//                           it at once, SniperTraining's from its cache or, queued, on its worker
//                           (the use follows the load's arrival on the game thread); Nades has none
//   line FRAMES WEAPON [attack] [duck]
//                           FRAMES (0 to 19200) frames of a walk along +x with the view at yaw 0
//                           from the bot's position (the origin for an empty slot), each one server
//                           tick of the simulated walking rule (engine/walk/walk_move.h) holding
//                           forward, WEAPON in hand; attack and duck hold those buttons in every
//                           frame
// Every run but a refusal writes "active=N" (the playbacks running afterwards); a prepare writes
// nothing; a use that waits for a load writes "queued" and prints its own line when it ran:
//   [VORELIX] test module <name>: vorelix_test_replay <sub-command> -> ok [active=N]
//   [VORELIX] test module <name>: vorelix_test_replay <sub-command> -> failed: <sentence>
// Game thread only.

#include <string>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;

// True with what it did in `result`; false with a sentence in `error` for a line that does not
// read, a module without playback or store, or the service's refusal. Throws only
// std::bad_alloc.
bool RunReplayCommand(TestModuleResources& resources, const sdk::CCommand& command,
                      std::string& result, std::string& error);

}  // namespace vorelix::sim::modules
