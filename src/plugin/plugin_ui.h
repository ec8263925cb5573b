#pragma once
// PluginUi: the plug-in's user-interface services, in their construction order: the centre
// HTML panels, the HUD text lines, the centre menus drawn through the panels, and the menu
// input table.

#include "ui/center_html_service.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::plugin {

struct PluginUi {
    ui::CenterHtmlService centerHtml;
    ui::HudService hud;
    ui::MenuService menus;
    ui::MenuInputRouter menuInput;
};

}  // namespace vorelix::plugin
