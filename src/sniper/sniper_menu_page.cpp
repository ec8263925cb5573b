// The Sniper menu's pages built from a view of the module's state.

#include "sniper/sniper_menu_page.h"

#include "runtime/assign_error.h"

namespace vorelix::sniper {

bool BuildSniperMenuPage(SniperMenuPage, const SniperMenuView&, i18n::Localizer&, ui::MenuPage& out,
                         std::string& error) noexcept {
    out = {};
    runtime::AssignErrorView(error, "Sniper menu page has no items.");
    return false;
}

std::string BotAiBindingLabel(i18n::Localizer&, std::string_view, std::int64_t) {
    return {};
}

}  // namespace vorelix::sniper
