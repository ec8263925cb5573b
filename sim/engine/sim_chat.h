#pragma once
// SimChat: the game's "say" and "say_team" commands. Each line a client (or the console) says
// is recorded with who said it; the text is the command's raw argument text with one pair of
// outer double quotes removed, as the game shows it. A say whose text is empty (no argument
// text, or only two quotes) says nothing.
//
// OnChat is the point where the game announces a chat line to the rest of the game (the
// "player_chat" event): whatever is set there runs after the line is recorded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/sim_console.h"

namespace vorelix::sim::engine {

struct ChatLine {
    std::int32_t slot = 0;  // sdk::kConsoleCommandSlot for the console
    bool teamOnly = false;  // say_team
    std::string text;
};

class SimChat {
  public:
    // Declares "say" and "say_team" in `console`, which must outlive the chat's use.
    explicit SimChat(SimConsole& console);
    SimChat(const SimChat&) = delete;
    SimChat& operator=(const SimChat&) = delete;

    const std::vector<ChatLine>& Lines() const noexcept { return lines_; }
    // Forgets the lines from index `first` on (none when there are no more): a reader that has
    // printed them keeps the record from growing for as long as the server runs.
    void ForgetLinesFrom(std::size_t first);
    // Runs for every recorded line; empty for none.
    std::function<void(const ChatLine&)> OnChat;

  private:
    void Say(const sdk::CommandContext& context, const sdk::CCommand& command, bool team_only);

    std::vector<ChatLine> lines_;
};

}  // namespace vorelix::sim::engine
