/*
 * Offers each eligible listed player to Bind while a map is active, counts the results and prints
 * one summary line if somebody was tried. The counts are also the return value, all zero when
 * there is no map or the list fails.
 */
#include "plugin/menu/menu_input_refresh.h"

#include "ui/menu_input_router.h"

namespace vorelix::plugin {

MenuInputRefreshCount RefreshMenuInputBindings(std::string_view reason, bool map_active,
                                               std::uint64_t map_generation,
                                               MenuInputPlayers& players, ConsolePrintf print) {
    MenuInputRefreshCount count;
    if (!map_active) {
        return count;
    }
    std::vector<players::PlayerRef> listed;
    std::string error;
    if (!players.ListPlayers(listed, error)) {
        print("[VORELIX] training menu input refresh skipped reason=%.*s error=%s\n",
              static_cast<int>(reason.size()), reason.data(),
              error.empty() ? "player enumeration failed" : error.c_str());
        return count;
    }
    for (const players::PlayerRef& player : listed) {
        // The range test comes first, so validity and bot questions are only asked for slots the
        // router has. Skipped players enter neither count: ten listed with two bots and one failed
        // binding give bound=7 failed=1.
        if (player.slot < 0 || player.slot >= ui::MenuInputRouter::kSlotCount ||
            !players.IsValid(player) || players.IsBot(player)) {
            continue;
        }
        // A failed binding is counted and the loop goes on to the next player.
        if (players.Bind(player, error)) {
            ++count.bound;
        } else {
            ++count.failed;
        }
    }
    if (count.bound + count.failed > 0) {
        print(
            "[VORELIX] training menu input refresh reason=%.*s bound=%zu failed=%zu "
            "mapGeneration=%llu\n",
            static_cast<int>(reason.size()), reason.data(), count.bound, count.failed,
            static_cast<unsigned long long>(map_generation));
    }
    return count;
}

}  // namespace vorelix::plugin
