#include "sim/engine/sim_chat.h"

#include <string_view>

namespace vorelix::sim::engine {

SimChat::SimChat(SimConsole& console) {
    console.AddConCommand("say", 0,
                          [this](const sdk::CommandContext& context, const sdk::CCommand& command) {
                              Say(context, command, false);
                          });
    console.AddConCommand("say_team", 0,
                          [this](const sdk::CommandContext& context, const sdk::CCommand& command) {
                              Say(context, command, true);
                          });
}

void SimChat::Say(const sdk::CommandContext& context, const sdk::CCommand& command,
                  bool team_only) {
    if (command.ArgC() < 2) {
        return;
    }
    std::string_view text = command.ArgS();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) {
        return;
    }
    const ChatLine& line =
        lines_.Emplace(ChatLine{context.playerSlot, team_only, std::string(text)});
    if (OnChat) {
        OnChat(line);
    }
}

}  // namespace vorelix::sim::engine
