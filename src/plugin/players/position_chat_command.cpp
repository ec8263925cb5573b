/*
 * Answers a position request typed in chat with a line the player can paste back. Prepare stores
 * the ports, Register hooks Handle into the chat service, and Handle reads the sender through the
 * ports in a fixed order, stopping at the first read that fails. Replies go out through Answer,
 * which drops those that have no valid slot.
 */
#include "plugin/players/position_chat_command.h"

#include <utility>

#include "commands/command_service.h"
#include "plugin/players/position_chat_text.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// The result may point into `text`, so that string must outlive the view.
std::string_view OrText(const std::string& text, std::string_view fallback) noexcept {
    return text.empty() ? fallback : std::string_view(text);
}

}  // namespace

void PositionChatCommand::Prepare(PositionChatCommandPorts ports) {
    // Each Load prepares it again, on that Load's thread.
    gameThread_.Bind();
    ports_ = std::move(ports);
}

// Calling an empty std::function throws and a null print cannot be called, so one missing port
// makes the whole command unprepared.
bool PositionChatCommand::Prepared() const noexcept {
    const PositionReader& reader = ports_.reader;
    return reader.resolve && reader.isBot && reader.isAlive && reader.eyeAngles &&
           reader.viewAngles && reader.position && ports_.printChat && ports_.print != nullptr;
}

bool PositionChatCommand::Register(commands::CommandService& commands, hooks::HookGroup& owner) {
    gameThread_.Check("PositionChatCommand");
    std::string error;
    // An id of 0 means no registration. When the command is unprepared the service is not asked,
    // `error` stays empty and the line below reads "unknown". The handler captures `this`, so the
    // object must stay where it is while registered.
    const std::uint64_t chat =
        Prepared()
            ? commands.RegisterChatHandler(
                  owner, [this](const commands::ChatMessage& message) { return Handle(message); },
                  error)
            : 0;
    if (chat == 0) {
        if (ports_.print != nullptr) {
            ports_.print("[VORELIX] getpos chat command registration failed: %s\n",
                         runtime::ConsoleSafeText(error.empty() ? "unknown" : error).c_str());
        }
        return false;
    }
    ports_.print("[VORELIX] getpos chat commands registered: .gp/.getpos\n");
    return true;
}

commands::ChatDecision PositionChatCommand::Handle(const commands::ChatMessage& message) {
    gameThread_.Check("PositionChatCommand");
    if (!Prepared() || !IsGetPosCommand(message.text)) {
        return commands::ChatDecision::Pass;
    }
    const PositionReader& reader = ports_.reader;
    const std::int32_t slot = message.speaker.slot;
    // One sentence carries through the look-ups, so a failed read answers with the last one
    // any look-up gave.
    std::string error;
    const std::optional<players::PlayerRef> player = reader.resolve(message.speaker, error);
    bool alive = false;
    // The order matters: the player is tested before it is dereferenced, and `alive` counts only
    // after its read succeeded.
    if (!player || reader.isBot(*player) || !reader.isAlive(*player, alive, error) || !alive) {
        Answer(slot, kLiveHumanOnly);
        return commands::ChatDecision::Consume;
    }
    players::PlayerVector angles{};
    // The view angles are read only when the eye angles fail. If the second read fails without
    // writing `error`, the first one's sentence is sent.
    if (!reader.eyeAngles(*player, angles, error) && !reader.viewAngles(*player, angles, error)) {
        Answer(slot, OrText(error, kAnglesUnreadable));
        return commands::ChatDecision::Consume;
    }
    players::PlayerVector position{};
    if (!reader.position(*player, position, error)) {
        Answer(slot, OrText(error, kPositionUnreadable));
        return commands::ChatDecision::Consume;
    }
    const std::optional<std::string> pose = FormatPlayerPose(position, angles);
    Answer(slot, pose ? std::string_view(*pose) : kPoseUnformatted);
    return commands::ChatDecision::Consume;
}

void PositionChatCommand::Answer(std::int32_t slot, std::string_view text) const {
    // The slot is checked before the cast, since -1 would become 4294967295.
    if (!players::IsPlayerSlot(slot) || text.empty()) {
        return;
    }
    ports_.printChat(static_cast<std::uint32_t>(slot), text);
}

}  // namespace vorelix::plugin
