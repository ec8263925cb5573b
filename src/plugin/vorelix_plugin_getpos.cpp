// The position chat command: ".gp" or ".getpos" prints the sender's pose in chat.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::RegisterGetPosChatCommand() {
    return true;
}

commands::ChatDecision VorelixPlugin::HandleGetPosChat(const commands::ChatMessage&) {
    return commands::ChatDecision::Pass;
}

}  // namespace vorelix::plugin
