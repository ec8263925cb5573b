#pragma once
// TestModuleCommand: the console commands a running test module answers with the services it
// holds (TestModuleResources registers them; the lines they print are listed in
// test_training_module.h). A command name is registered once process-wide and one session runs
// at a time, so the running module registers the commands of what it holds:
//   vorelix_test_env      every module but DevSceneEditor (the host's environment service)
//     apply OWNER REASON int|text NAME VALUE [int|text NAME VALUE ...]
//                         the settings, in order, as one list
//     preset OWNER REASON [t|ct]
//                         the bot preset, in the team's order and with its value when given
//     quota N | fill N    the bot quota, or the quota in fill mode for the humans playing
//   vorelix_test_botai    every module but DevSceneEditor (the host's Bot AI profile service)
//     apply OWNER PATH REASON | clear OWNER REASON
//                         a clear that changes nothing fails with whose tree it is
//   vorelix_test_queue N [throw K]
//                         PreAim, SprayControl, SniperTraining (their queue): queues N
//                         operations (0 to 64), the K-th of which throws after its line
//   vorelix_test_hidepos MAP
//                         SprayControl (its hide-position store): the map's hide pose
//   vorelix_test_bot      PreAim, Nades, SprayControl, SniperTraining (their bot provisioning
//                         service; Nades's first)
//   vorelix_test_bot2     Nades (its second provisioning service)
//     prepare             the service prepared again as Start did
//     request t|ct REASON a bot on that team; REASON is a plain token of letters, digits, '_',
//                         '.' and '-' (anything else is refused with the usage)
//     kick SLOT | kickall | team SLOT t|ct | respawn SLOT
//     equip SLOT WEAPON [CLIP RESERVE]
//                         100 health, 100 armour and a helmet, then the weapon given with that
//                         ammunition (without it, the weapon catalogue's clip and reserve, or
//                         none for a weapon not in it) and selected; no money, weapons kept,
//                         move type untouched
//     place SLOT X Y Z [PITCH YAW ROLL]
//                         a teleport that sets the angles too (0 0 0 without them) and no
//                         velocity; move type and crouch untouched
//                         SLOT is a player slot 0 to 63: the identity is the slot's current
//                         session as the PlayerService holds it (an empty slot gives one the
//                         service refuses). Each sub-command but `prepare` prints what the
//                         service returned, whether it succeeded or not.
//   vorelix_test_glow     PreAim, SniperTraining (the host's bot glow service)
//     SLOT OWNER R G B A  the slot's bot glows in that colour under OWNER, a plain token as
//                         REASON (the other settings fixed: test_module_glow_command.h); the
//                         module's clean-up clears the glows of every owner it glowed under
//     clear OWNER         every glow of OWNER removed
//   vorelix_test_boundary Nades, SniperTraining, DevSceneEditor (the host's boundary service)
//     box OWNER X Y Z HALF [INSET LOOKAHEAD PUSHBACK HEIGHT]
//     polygon OWNER X,Y,Z... [INSET LOOKAHEAD PUSHBACK HEIGHT]
//     preview OWNER open|closed [highlight] X,Y,Z...
//     clear OWNER | releaseall
//                         a boundary drawn, cleared or all released
//                         (test_module_boundary_command.h); the last box or polygon fences the
//                         module's training player, and the module's clean-up clears the boundaries
//                         of every owner it drew under
//   vorelix_test_replay   Nades, SniperTraining, SprayControl (their replay playback)
//     prepare BOT SOURCE | start BOT authoritative|smooth REASON SOURCE [gate] [engage DIST] |
//     release | stop REASON | stopall REASON | count
//                         SOURCE being official MAP NAME or line FRAMES WEAPON [attack] [duck]
//                         (test_module_replay_command.h)
//   vorelix_test_path     Nades, SniperTraining, SprayControl (their path movement service)
//     BOT velocity SPEED PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST] |
//     BOT usercmd PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST] | stop REASON
//                         (test_module_path_command.h)
// Failures name what was wrong: the usage, an unbound service, or the service's sentence.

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
    // True: a run that returns true writes the whole outcome into `result` ("ok ..." or a
    // service's own "ok=yes|no ..."), printed as it is.
    bool writesOutcome = false;
};

// Every command, in registration order.
std::span<const TestModuleCommand> TestModuleCommands() noexcept;

}  // namespace vorelix::sim::modules
