#pragma once
// The centre panel the menu pages open on in a module's test on the simulated server: the panel
// prepared over the simulated engine with the menu service drawing on it, the map generation the
// panel, the menu service and the menu input router are on, and the row a player's cursor is on as
// the panel shows it. A module's fixture holds the panel, prepares it after its base's SetUp and
// resets it (after the menu service) before its base's TearDown.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "ui/center_html_service.h"
#include "ui/menu_service.h"
#include "unit/training_module_fixture.h"

namespace vorelix::testing {

// The panel, the menu service and the menu input router of `services` on map generation
// `generation`, as the level's start sets them.
inline void SetSimMenuGeneration(ui::CenterHtmlService& center,
                                 TrainingModuleServiceObjects& services, std::uint64_t generation) {
    center.SetMapGeneration(generation);
    services.menus.SetMapGeneration(generation);
    services.menuInput.Reset(generation);
}

// `center` prepared over `engine` (its server code and game events), the menu service of
// `services` drawing on it, and both with the menu input router on map generation 1.
inline void PrepareSimMenuPanel(ui::CenterHtmlService& center,
                                TrainingModuleServiceObjects& services,
                                const engine::EngineInterfaces& interfaces,
                                sim::engine::SimEngine& engine) {
    std::string error;
    ASSERT_TRUE(center.Prepare(interfaces.ServerCodeAnchor(), engine.GameEvents().Manager(),
                               os::CurrentThreadId(), error))
        << error;
    services.menus.Prepare(&center, os::CurrentThreadId());
    SetSimMenuGeneration(center, services, 1);
}

// The label of the row the cursor is on in the page `html` draws, as far as the panel shows it;
// "none" without a cursor.
inline std::string SimMenuCursorLabel(std::string_view html) {
    constexpr std::string_view kMark = "\xE2\x9E\xA4 </font><font class='fontSize-m'>";
    const std::size_t at = html.find(kMark);
    if (at == std::string_view::npos) {
        return "none";
    }
    const std::size_t from = at + kMark.size();
    return std::string(html.substr(from, html.find('<', from) - from));
}

// The panel shows this many bytes of a row's label before it scrolls.
inline constexpr std::size_t kSimMenuLabelWidth = 22;

// The movement keys of `slot` move its cursor to the row labelled `label` (as far as the panel
// shows it) and select it.
inline void ChooseSimMenuRow(ui::MenuService& menus, const ui::CenterHtmlService& center,
                             std::int32_t slot, std::string_view label) {
    SCOPED_TRACE(label);
    const std::string shown(label.substr(0, kSimMenuLabelWidth));
    std::string error;
    for (int step = 0; step < 32 && SimMenuCursorLabel(center.Slot(slot).html) != shown; ++step) {
        ASSERT_TRUE(menus.Navigate(slot, 1, error)) << error;
    }
    ASSERT_EQ(SimMenuCursorLabel(center.Slot(slot).html), shown) << center.Slot(slot).html;
    ASSERT_TRUE(menus.Select(slot, error)) << error;
}

}  // namespace vorelix::testing
