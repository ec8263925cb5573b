#include "spray/spray_menu_page.h"

#include "runtime/assign_error.h"

namespace vorelix::spray {

std::string AppendSprayCurrentSuffix(std::string_view label, bool, i18n::Localizer&,
                                     std::string_view) {
    return std::string(label);
}

bool BuildSprayMenuPage(SprayControlMenuPage, const SprayMenuContext&, i18n::Localizer&,
                        ui::MenuPage& out, std::string& error) noexcept {
    out = {};
    runtime::AssignErrorView(error, "SprayControl menu page has no items.");
    return false;
}

}  // namespace vorelix::spray
