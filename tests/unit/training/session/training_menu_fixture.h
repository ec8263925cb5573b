#pragma once
// What the training menu tests share: the four entries as the module host registers them, and a
// small English bundle whose texts differ from the shipped ones, so a test tells a translated
// text from an English fallback. The bundle leaves the Sniper title out and maps the Spray title
// to its own key, both of which must show the English fallback.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "training/session/training_menu_registry.h"
#include "ui/menu_page.h"

namespace vorelix::training::test {

inline constexpr std::array<TrainingMenuEntry, 4> kHostMenuEntries = {{
    {"PreAim", "Prefire"},
    {"Nades", "Nades"},
    {"SprayControl", "Spray Control"},
    {"SniperTraining", "Sniper"},
}};

inline void RegisterHostMenuEntries(TrainingMenuRegistry& registry) {
    for (const TrainingMenuEntry& entry : kHostMenuEntries) {
        ASSERT_TRUE(registry.Register(entry)) << entry.moduleKey;
    }
}

inline constexpr std::string_view kSmallMenuBundle = R"({
  "training.menu.root.title": "Root",
  "training.menu.switch.title": "Switch",
  "training.menu.current.withMap": "Now {0} @ {1}",
  "training.menu.current.moduleOnly": "Now {0}",
  "training.menu.noActive": "Idle",
  "training.menu.stopCurrent": "Halt",
  "training.menu.switch.noneOther": "Nothing else",
  "training.module.nades": "Grenades",
  "training.module.prefire": "Peeks",
  "training.module.spray": "training.module.spray",
  "common.menu.backWithShortcut": "Return",
  "common.menu.currentSuffix": "> {0}",
  "common.playerLoadout.title": "Kit",
  "common.playerLoadout.primaryTitle": "Mains",
  "common.playerLoadout.secondaryTitle": "Sides",
  "common.playerLoadout.knifeTitle": "Blades",
  "common.playerLoadout.primary": "Main",
  "common.playerLoadout.secondary": "Side",
  "common.playerLoadout.knife": "Blade",
  "common.playerLoadout.knife.karambit": "Claw"
})";

inline void StoreSmallMenuBundle(i18n::Localizer& localizer) {
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle("en", kSmallMenuBundle, error)) << error;
}

struct ExpectedMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

// The page's rows, in order, and the footer every training menu page carries.
inline void ExpectMenuRows(const ui::MenuPage& page, const std::vector<ExpectedMenuItem>& rows) {
    EXPECT_EQ(page.footer, "Move: F/R | Use: E | Close: TAB");
    ASSERT_EQ(page.items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.items[i].id, rows[i].id);
        EXPECT_EQ(page.items[i].label, rows[i].label);
        EXPECT_EQ(page.items[i].enabled, rows[i].enabled);
    }
}

}  // namespace vorelix::training::test
