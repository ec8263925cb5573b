/*
 * Turns the id of a selected menu item back into the page or the number it carries. Both functions
 * compare bytes exactly and keep no state: one strips a prefix and hands the rest to
 * ParseIntegerInRange, the other scans a small constant table.
 */
#include "preaim/preaim_menu_choice.h"

#include <array>
#include <utility>

#include "preaim/preaim_chat.h"

namespace vorelix::preaim {
namespace {

constexpr std::array<std::pair<std::string_view, PreAimMenuPage>, 11> kPreAimMenuPageItems = {{
    {"page:routes", PreAimMenuPage::kRoutes},
    {"page:maps", PreAimMenuPage::kMaps},
    {"page:modules", PreAimMenuPage::kModules},
    {"page:loadout", PreAimMenuPage::kLoadout},
    {"page:primary", PreAimMenuPage::kPrimary},
    {"page:secondary", PreAimMenuPage::kSecondary},
    {"page:knife", PreAimMenuPage::kKnife},
    {"page:bot_ai", PreAimMenuPage::kBotAi},
    {"page:bot_weapon", PreAimMenuPage::kBotWeapon},
    {"page:player_rule", PreAimMenuPage::kPlayerRule},
    {"page:training_mode", PreAimMenuPage::kTrainingMode},
}};

}  // namespace

std::optional<std::int64_t> ParseMenuChoice(std::string_view item_id, std::string_view prefix,
                                            std::int64_t max) noexcept {
    if (!item_id.starts_with(prefix)) {
        return std::nullopt;
    }
    // The lower bound is fixed at 0, so "route:0" gives 0 although the route items are numbered
    // from 1.
    return ParseIntegerInRange(item_id.substr(prefix.size()), 0, max);
}

std::optional<PreAimMenuPage> PreAimMenuPageOfItem(std::string_view item_id) noexcept {
    for (const auto& [id, page] : kPreAimMenuPageItems) {
        if (id == item_id) {
            return page;
        }
    }
    return std::nullopt;
}

}  // namespace vorelix::preaim
