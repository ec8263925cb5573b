#pragma once
// The training menus' input refresh: while a map is active, every registered player who is
// valid, not a bot and on a slot 0..63 has its movement keys bound for the hub. The spawn, team
// and death events, a human's entry into the server, and each training start or switch raise
// one, with a reason that only reaches the console line:
//
//   "[VORELIX] training menu input refresh reason=R bound=B failed=F mapGeneration=G"
//     (only when some player was tried)
//   "[VORELIX] training menu input refresh skipped reason=R error=E"
//     (the players could not be listed; E is "player enumeration failed" without a sentence)
//
// Without an active map nothing is bound and nothing printed. Game thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "plugin/console/console_printf.h"

namespace vorelix::plugin {

// The delays at which the player events refresh (the desktop's, the module callbacks' and the
// hub's reasons refresh at once).
inline constexpr std::uint32_t kSpawnRefreshDelayMs = 150;
inline constexpr std::uint32_t kTeamRefreshDelayMs = 100;
inline constexpr std::uint32_t kDeathRefreshDelayMs = 100;

// The players as the refresh sees them.
class MenuInputPlayers {
  public:
    virtual ~MenuInputPlayers() = default;
    virtual bool ListPlayers(std::vector<players::PlayerRef>& players, std::string& error) = 0;
    // The validity test succeeded and found the player valid.
    virtual bool IsValid(const players::PlayerRef& player) = 0;
    virtual bool IsBot(const players::PlayerRef& player) = 0;
    virtual bool Bind(const players::PlayerRef& player, std::string& error) = 0;
};

struct MenuInputRefreshCount {
    std::size_t bound = 0;
    std::size_t failed = 0;
};

// One refresh, as above, with the map's state as it is now.
MenuInputRefreshCount RefreshMenuInputBindings(std::string_view reason, bool map_active,
                                               std::uint64_t map_generation,
                                               MenuInputPlayers& players, ConsolePrintf print);

}  // namespace vorelix::plugin
