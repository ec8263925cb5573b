#pragma once
// What a Prefire menu item id asks for: the page a "page:" item opens, and the number a choice
// item ("route:3", "bot_weapon:4", "route_page:1" ...) carries. The ids are those of
// preaim_menu_page.h. Pure functions of their arguments; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "preaim/preaim_menu_page.h"

namespace vorelix::preaim {

// `item_id` begins with `prefix` byte for byte and the whole rest is a decimal signed 64-bit
// number (an optional leading '-', digits only, no '+', no spaces, not empty, no overflow) in
// 0..max; none otherwise.
std::optional<std::int64_t> ParseMenuChoice(std::string_view item_id, std::string_view prefix,
                                            std::int64_t max) noexcept;

// The page of one of the eleven page items ("page:routes" 1 .. "page:training_mode" 11); none
// for any other id, "page:main" included.
std::optional<PreAimMenuPage> PreAimMenuPageOfItem(std::string_view item_id) noexcept;

}  // namespace vorelix::preaim
