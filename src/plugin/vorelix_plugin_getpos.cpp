// The position chat command: ".gp" or ".getpos" prints the sender's pose in chat.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/host/host_api.h"
#include "plugin/players/position_chat_command.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"
#include "ui/hud_service.h"

namespace vorelix::plugin {
namespace {

constexpr std::string_view kLiveHumanOnly = "[VORELIX] getpos requires a live human player.";
constexpr std::string_view kAnglesUnreadable = "[VORELIX] getpos failed to read player angles.";
constexpr std::string_view kPositionUnreadable = "[VORELIX] getpos failed to read player position.";
constexpr std::string_view kPoseUnformatted = "[VORELIX] getpos failed to format player pose.";

std::string_view OrText(const std::string& text, std::string_view fallback) noexcept {
    return text.empty() ? fallback : std::string_view(text);
}

}  // namespace

bool VorelixPlugin::RegisterGetPosChatCommand() {
    std::string error;
    const std::uint64_t chat = commands_.RegisterChatHandler(
        hookGroup_,
        [this](const commands::ChatMessage& message) { return HandleGetPosChat(message); }, error);
    if (chat == 0) {
        host::Print("[VORELIX] getpos chat command registration failed: %s\n",
                    runtime::ConsoleSafeText(error.empty() ? "unknown" : error).c_str());
        return false;
    }
    host::Print("[VORELIX] getpos chat commands registered: .gp/.getpos\n");
    return true;
}

commands::ChatDecision VorelixPlugin::HandleGetPosChat(const commands::ChatMessage& message) {
    if (!IsGetPosCommand(message.text)) {
        return commands::ChatDecision::Pass;
    }
    const std::int32_t slot = message.speaker.slot;
    // The look-ups' own sentences are not for the player: a reading command needs only a live
    // human, whoever holds the training.
    std::string error;
    const std::optional<players::PlayerRef> player =
        players_.ResolvePlayerObject(message.speaker, error);
    bool alive = false;
    if (!player || players_.IsBot(*player) || !players_.IsAlive(*player, alive, error) || !alive) {
        SendTrainingMenuText(slot, ui::HudService::kChatChannel, kLiveHumanOnly);
        return commands::ChatDecision::Consume;
    }
    players::PlayerVector angles{};
    if (!players_.GetEyeAngles(*player, angles, error) &&
        !players_.GetViewAngles(*player, angles, error)) {
        SendTrainingMenuText(slot, ui::HudService::kChatChannel, OrText(error, kAnglesUnreadable));
        return commands::ChatDecision::Consume;
    }
    players::PlayerVector position{};
    if (!players_.GetPosition(*player, position, error)) {
        SendTrainingMenuText(slot, ui::HudService::kChatChannel,
                             OrText(error, kPositionUnreadable));
        return commands::ChatDecision::Consume;
    }
    const std::optional<std::string> pose = FormatPlayerPose(position, angles);
    SendTrainingMenuText(slot, ui::HudService::kChatChannel,
                         pose ? std::string_view(*pose) : kPoseUnformatted);
    return commands::ChatDecision::Consume;
}

}  // namespace vorelix::plugin
