#pragma once
// Which players' movement keys drive the training menus. The hub binds a human player's slot of
// the menu input table to the pawn's movement-services object for the current map and marks the
// slot as its own (the map generation it bound at, 0 = not the hub's): a marked slot stays bound
// while no menu is open, so the scoreboard key opens the hub at any time during the map, and its
// back key goes to the hub. A mark and a binding of an earlier map no longer count: the table's
// generation moved on at the level change.
//
// Game thread only. Allocates nothing but error texts; never throws beyond std::bad_alloc from
// them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/menu_input_router.h"

namespace vorelix::plugin {

// Per slot: the map generation at which the hub bound the slot; 0 = not bound by the hub.
using MenuInputMarks = std::array<std::uint64_t, ui::MenuInputRouter::kSlotCount>;

inline constexpr const char* kMenuInputPlayerRequiredText =
    "Training menu input requires a current real player.";
inline constexpr const char* kMenuInputBindingFailedText = "Training menu input binding failed.";

// What binding one player needs to know.
struct HubBindingRequest {
    std::int32_t slot = -1;
    bool mapActive = false;
    std::uint64_t mapGeneration = 0;
    bool bot = false;
    // The pawn's movement-services object: true with the pointer, or false with the look-up's
    // sentence (or none) in the error.
    std::function<bool(void*& services, std::string& error)> lookupServices;
};

// The hub's binding of one player: a current real player on a slot 0..63 while a map is active
// ("Training menu input requires a current real player." otherwise), whose movement services
// resolve to a non-null object while the map's generation is the table's; the look-up's
// sentence, or "Training menu input binding failed.", otherwise. On success the slot is bound
// and marked with the map generation. `error` is cleared first.
bool BindHubMenuInput(ui::MenuInputRouter& router, MenuInputMarks& marks,
                      const HubBindingRequest& request, std::string& error);

}  // namespace vorelix::plugin
