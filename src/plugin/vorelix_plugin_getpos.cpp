// The position chat command's preparation and registration: what PositionChatCommand reaches of
// the plug-in.

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/host/host_api.h"
#include "plugin/players/position_reader.h"
#include "plugin/vorelix_plugin.h"
#include "ui/hud_service.h"

namespace vorelix::plugin {

// `positionCommand_` prepared with its ports and its handler registered in the plug-in's group.
bool VorelixPlugin::RegisterGetPosChatCommand() {
    positionCommand_.Prepare({
        .reader = PositionReaderOf(players_),
        .printChat =
            [this](std::uint32_t slot, std::string_view text) {
                std::string ignored;
                ui_.hud.Print(slot, ui::HudService::kChatChannel, text, ignored);
            },
        .print = &host::Print,
    });
    return positionCommand_.Register(commands_, hooks_.group);
}

}  // namespace vorelix::plugin
