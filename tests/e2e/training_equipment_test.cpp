// The training equipment panel end to end: vorelix_mm_test_modules started from the desk, the
// desktop's "B" toggle through `desk training-hotkey-action`, the clicks a client sends with
// `hudclick`, what the panel writes on the simulated custom HUD (`[sim] hud-layout` lines and
// what `hudview` shows of them), the weapons the test modules then give (`weapons`) and every way
// the panel closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "sim/server/sim_hud_layouts.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kToggle[] = "desk training-hotkey-action training.equipmentMenuToggle\n";
constexpr char kOpened[] = "[VORELIX] equipment-hud opened slot=0 handle=";
constexpr char kClosed[] = "[VORELIX] equipment-hud closed slot=0 handle=";

class TrainingEquipmentTest : public TrainingLinkTest {
  protected:
    // The desk's toggle, until the plug-in handled it; the plug-in's lines it gave.
    std::vector<std::string> Toggle() {
        const std::size_t from = Lines().size();
        Run(kToggle);
        return HandledLines(from);
    }
    // Toggles the panel open for slot 0; the `[sim]` lines of the opening.
    std::string Open() {
        out_.str("");
        const std::vector<std::string> lines = Toggle();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with(kOpened);
        })) << Joined(lines);
        return out_.str();
    }
    // `slot` clicks `button` on the newest layout, then `frames` frames run; the plug-in's
    // equipment lines printed meanwhile, and the `[sim]` lines in `sim` when given.
    std::vector<std::string> Click(const std::string& button, int frames = 1, int slot = 0,
                                   std::string* sim = nullptr) {
        const std::size_t from = Lines().size();
        out_.str("");
        Run("hudclick " + std::to_string(slot) + " latest " + button + "\nframes " +
            std::to_string(frames) + "\n");
        if (sim != nullptr) {
            *sim = out_.str();
        }
        return EquipmentLines(from);
    }
    // The panel's and the test modules' equipment lines printed from `from` on.
    std::vector<std::string> EquipmentLines(std::size_t from) const {
        std::vector<std::string> lines;
        const std::vector<std::string> all = Lines();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].starts_with("[VORELIX] equipment-hud ") ||
                all[i].find(": equip kind=") != std::string::npos) {
                lines.push_back(all[i]);
            }
        }
        return lines;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }
    // The `[sim] hud-layout` value written to `panel`'s text in `sim`, the last one.
    static std::string TextOf(const std::string& sim, std::string_view panel) {
        const std::string key = "panel=\"" + std::string(panel) + "\" name=\"text\" value=\"";
        const std::size_t at = sim.rfind(key);
        if (at == std::string::npos) {
            return "<none>";
        }
        const std::size_t begin = at + key.size();
        return sim.substr(begin, sim.find('"', begin) - begin);
    }
    // Whether `sim` switched `klass` of `panel` to `on` (its last switch).
    static bool ClassSwitched(const std::string& sim, std::string_view panel,
                              std::string_view klass, bool on) {
        const std::string key =
            "panel=\"" + std::string(panel) + "\" class=\"" + std::string(klass) + "\" on=";
        const std::size_t at = sim.rfind(key);
        return at != std::string::npos && sim[at + key.size()] == (on ? '1' : '0');
    }
    static bool EndsWithReason(const std::vector<std::string>& lines, std::string_view reason) {
        return !lines.empty() && lines.back().starts_with(kClosed) &&
               lines.back().ends_with(" reason=" + std::string(reason));
    }
};

// No panel without an active module that has one; a second valid human makes the player
// ambiguous; with the one human the panel opens, draws its texts and classes and takes the
// player's input.
TEST_F(TrainingEquipmentTest, TheToggleOpensThePanelOnlyForTheOneHumanOfAnEquipmentModule) {
    EXPECT_EQ(EquipmentLines(0), std::vector<std::string>{});
    Toggle();  // no training
    StartTraining("DevBotPool");
    Toggle();  // a module without the panel
    EXPECT_EQ(EquipmentLines(0), std::vector<std::string>{});

    StartTraining("PreAim");
    Run("connect Bea\nteam 1 t\nspawn 1\nframes 2\n");
    const std::vector<std::string> ambiguous = Toggle();
    EXPECT_NE(std::find(ambiguous.begin(), ambiguous.end(),
                        "[VORELIX] equipment-hud open rejected: ambiguous-player"),
              ambiguous.end())
        << Joined(ambiguous);
    Run("disconnect 1\nframes 2\n");

    const std::string sim = Open();
    EXPECT_EQ(TextOf(sim, "EquipmentTitle"), "Equipment");
    EXPECT_EQ(TextOf(sim, "EquipmentPrimaryValue"), "AK-47");
    EXPECT_EQ(TextOf(sim, "EquipmentPrimaryName1"), "M4A4");
    EXPECT_EQ(TextOf(sim, "EquipmentFeedback"), "");
    EXPECT_TRUE(ClassSwitched(sim, "equipment_primary_0", "Selected", true)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "equipment_tab_weapons", "Selected", true)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "EquipmentKnivesGrid", "Hidden", true)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "EquipmentRoot", "Hidden", false)) << sim;
    EXPECT_NE(sim.find("[sim] hud-layout input-capture entity="), std::string::npos) << sim;
    EXPECT_NE(sim.find(" slot=0 on=1"), std::string::npos) << sim;
}

// The knives tab, then a weapon equipped on the frame after the click, with its lines, the
// feedback and the weapon in the player's hands.
TEST_F(TrainingEquipmentTest, AClickedWeaponIsEquippedOnTheNextFrame) {
    StartTraining("PreAim");
    Open();
    std::string sim;
    EXPECT_EQ(Click("equipment_tab_knives", 1, 0, &sim), std::vector<std::string>{});
    EXPECT_TRUE(ClassSwitched(sim, "equipment_tab_knives", "Selected", true)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "EquipmentKnivesGrid", "Hidden", false)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "EquipmentWeaponsGrid", "Hidden", true)) << sim;

    const std::vector<std::string> equipped = Click("equipment_primary_1", 1, 0, &sim);
    EXPECT_EQ(equipped, (std::vector<std::string>{
                            "[VORELIX] test module PreAim: equip kind=0 weapon=weapon_m4a1 -> ok",
                            "[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1"}));
    EXPECT_EQ(TextOf(sim, "EquipmentFeedback"), "Equipped M4A4.");
    EXPECT_TRUE(ClassSwitched(sim, "equipment_primary_1", "Selected", true)) << sim;
    EXPECT_TRUE(ClassSwitched(sim, "equipment_primary_0", "Selected", false)) << sim;
    EXPECT_NE(Printed("weapons 0").find(" class=weapon_m4a1 "), std::string::npos);
}

// A row the module does not admit is refused with the panel's sentence and the Error
// feedback, the module never asked; the panel stays open.
TEST_F(TrainingEquipmentTest, ARowTheModuleDoesNotAdmitGivesTheErrorFeedback) {
    StartTraining("SniperTraining");
    Open();
    std::string sim;
    EXPECT_EQ(
        Click("equipment_primary_0", 1, 0, &sim),
        std::vector<std::string>{"[VORELIX] equipment-hud equip-failed slot=0 weapon=weapon_ak47 "
                                 "error=Weapon is unavailable in the active training module."});
    EXPECT_EQ(TextOf(sim, "EquipmentFeedback"), "This weapon is not available in this training.");
    EXPECT_TRUE(ClassSwitched(sim, "EquipmentFeedback", "Error", true)) << sim;
    // Still open: the AWP is taken.
    EXPECT_EQ(Click("equipment_primary_7").back(),
              "[VORELIX] equipment-hud equipped slot=0 weapon=weapon_awp");
}

// Clicks the panel must not act on: unknown and zero-padded ids, one past the table, another
// player's, one on a layout already closed, and a second click while the first is in flight.
TEST_F(TrainingEquipmentTest, ClicksThatAreNotThePanelsOwnAreIgnored) {
    StartTraining("PreAim");
    Run("connect Bea\nteam 1 t\nspawn 1\nframes 2\n");
    Run("disconnect 1\nframes 2\n");
    Open();
    for (const char* button : {"equipment_primary_01", "equipment_primary_24", "equipment_x",
                               "equipment_primary_", "equipment_knife_-1"}) {
        EXPECT_EQ(Click(button), std::vector<std::string>{}) << button;
    }
    // In flight: the second click of the frame is dropped.
    const std::size_t from = Lines().size();
    Run("hudclick 0 latest equipment_primary_1\nhudclick 0 latest equipment_primary_2\n"
        "frames 2\n");
    const std::vector<std::string> lines = EquipmentLines(from);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("[VORELIX] equipment-hud equipped ");
                            }),
              1);
}

// Another human's click on the panel's layout does nothing.
TEST_F(TrainingEquipmentTest, AnotherPlayersClickIsIgnored) {
    StartTraining("PreAim");
    Open();
    Run("connect Bea\nteam 1 t\nframes 2\n");  // not spawned: the panel's player stays the one
    EXPECT_EQ(Click("equipment_primary_1", 1, 1), std::vector<std::string>{});
    EXPECT_EQ(Click("equipment_close").back().substr(0, sizeof(kClosed) - 1), kClosed);
}

// Every way the panel closes: its close button, a second toggle, the map's end, the player's
// disconnect and his spawn.
TEST_F(TrainingEquipmentTest, ThePanelClosesWithItsReason) {
    StartTraining("PreAim");
    Open();
    EXPECT_TRUE(EndsWithReason(Click("equipment_close"), "close-button"));
    Open();
    std::size_t from = Lines().size();
    Toggle();
    EXPECT_TRUE(EndsWithReason(EquipmentLines(from), "B-toggle"));
    Open();
    from = Lines().size();
    Run("spawn 0\nframes 2\n");
    EXPECT_TRUE(EndsWithReason(EquipmentLines(from), "player-spawn"));
    Open();
    from = Lines().size();
    Run("endmap\nframes 2\n");
    const std::vector<std::string> ended = EquipmentLines(from);
    ASSERT_FALSE(ended.empty());
    EXPECT_TRUE(ended.front().ends_with(" reason=map-shutdown")) << Joined(ended);
}

// `hudview` shows each panel as the panel's calls left it: the last text and the classes on (a
// class switched off is gone); with PANEL that panel's line alone. Another client's slot holds
// none of them, a slot without a client is an error, and a closed panel's layout shows nothing.
TEST_F(TrainingEquipmentTest, HudViewShowsEachPanelAsTheCallsLeftIt) {
    StartTraining("PreAim");
    Open();
    const std::uint32_t layout =
        Engine().EntityLifecycle().Newest(server::SimHudLayouts::kDesignerName);
    const std::string head = "[sim] hudview entity=" + std::to_string(layout) + " slot=0 panel=";
    const auto view = [&](const std::string& panel) { return Printed("hudview 0 " + panel); };
    const std::string title = head + "\"EquipmentTitle\" text=\"Equipment\" classes=-\n";
    const std::string weaponsTab = head + "\"equipment_tab_weapons\" text=- classes=Selected\n";
    EXPECT_EQ(view("EquipmentTitle"), title);
    EXPECT_EQ(view("equipment_tab_weapons"), weaponsTab);
    EXPECT_EQ(view("EquipmentFeedback"), head + "\"EquipmentFeedback\" text=- classes=-\n");
    // The whole view: every panel once, in the order the panel first named it.
    const std::vector<std::string> all = TextLinesStartingWith(Printed("hudview 0"), "[sim]");
    const auto at = [&all](const std::string& line) {
        return std::find(all.begin(), all.end(), line.substr(0, line.size() - 1)) - all.begin();
    };
    EXPECT_LT(at(title), at(weaponsTab));
    EXPECT_LT(at(weaponsTab), static_cast<std::ptrdiff_t>(all.size()));
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [&head](const std::string& line) {
        return line.starts_with(head);
    })) << Joined(all);
    std::vector<std::string> panels;
    for (const std::string& line : all) {
        panels.push_back(line.substr(0, line.find(" text=")));
    }
    std::sort(panels.begin(), panels.end());
    EXPECT_EQ(std::adjacent_find(panels.begin(), panels.end()), panels.end()) << Joined(all);

    Click("equipment_tab_knives");
    EXPECT_EQ(view("equipment_tab_weapons"), head + "\"equipment_tab_weapons\" text=- classes=-\n");
    EXPECT_EQ(view("equipment_tab_knives"),
              head + "\"equipment_tab_knives\" text=- classes=Selected\n");
    Click("equipment_tab_weapons");
    Click("equipment_primary_1");
    EXPECT_EQ(view("EquipmentFeedback"),
              head + "\"EquipmentFeedback\" text=\"Equipped M4A4.\" classes=-\n");

    Run("connect Bea\nframes 2\n");
    EXPECT_EQ(Printed("hudview 1"), "[sim] hudview slot=1: none\n");
    for (const char* line : {"hudview 2", "hudview 64 EquipmentTitle", "hudview x"}) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine(line, 1)) << line;
        EXPECT_NE(out_.str().find("[sim] error: line 1: "), std::string::npos) << out_.str();
        EXPECT_EQ(out_.str().find("[sim] hudview"), std::string::npos) << out_.str();
    }

    Click("equipment_close");
    EXPECT_EQ(Printed("hudview 0"), "[sim] hudview slot=0: none\n");
}

TEST_F(TrainingEquipmentTest, ADisconnectClosesThePanel) {
    StartTraining("PreAim");
    Open();
    const std::size_t from = Lines().size();
    Run("disconnect 0\nframes 2\n");
    const std::vector<std::string> lines = EquipmentLines(from);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().ends_with(" reason=player-disconnected")) << Joined(lines);
}

}  // namespace
}  // namespace vorelix::sim::testing
