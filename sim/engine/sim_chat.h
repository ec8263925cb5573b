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
#include "sim/server/bounded_records.h"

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

    // The newest lines (bounded_records.h), oldest first.
    const std::vector<ChatLine>& Lines() const noexcept { return lines_.Newest(); }
    const server::BoundedRecords<ChatLine>& LineRecords() const noexcept { return lines_; }
    // Forgets the lines from `mark` on (`LineRecords().Mark()`): a reader that has printed them
    // keeps the record small.
    void ForgetLinesSince(std::uint64_t mark) { lines_.ForgetSince(mark); }
    // Runs for every recorded line; empty for none.
    std::function<void(const ChatLine&)> OnChat;

  private:
    void Say(const sdk::CommandContext& context, const sdk::CCommand& command, bool team_only);

    server::BoundedRecords<ChatLine> lines_;
};

}  // namespace vorelix::sim::engine
