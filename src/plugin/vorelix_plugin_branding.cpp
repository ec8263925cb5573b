// Logo billboards and their authoring lines: the plug-in's forwards to LogoBillboards, which
// acts through the services bound here.

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// Hands over pointers to members and callbacks that capture this. The header declares
// logoBillboards_ after the members it borrows, so it is destroyed before them; keep that order
// when moving members.
bool VorelixPlugin::PrepareLogoBillboards() {
    logoBillboards_.Prepare(branding::LogoBillboardServices{
        .mapTasks = &scheduling_.mapTaskGroup,
        .content = &engine_.kv3Memory.Store(),
        .entitySystem = &engine_.entitySystem,
        .lifecycle = &entities_.lifecycle,
        .teleport = &entities_.teleport,
        .manifest = &engine_.resourceManifest,
        .commands = &commands_,
        .hookGroup = &hooks_.group,
        .players = &players_,
        .hud = &ui_.hud,
        .map =
            [this] {
                // Built anew at each call, so the billboards see the current map state and not the
                // one from Load.
                return branding::LogoBillboardMap{scheduling_.mapLifecycle.active,
                                                  scheduling_.mapLifecycle.generation,
                                                  scheduling_.mapLifecycle.mapName};
            },
        .developerDiagnostics = [this] { return training_.modules.DeveloperDiagnostics().enabled; },
        .print = &host::Print,
    });
    // Nothing here can refuse, so this step never ends Load.
    return true;
}

}  // namespace vorelix::plugin
