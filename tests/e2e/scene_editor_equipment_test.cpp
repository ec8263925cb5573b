// The author's equipment panel while the scene editor runs on the product plug-in: the editor
// enabled by the link's configuration with an absolute scene folder of the test's own; de_dust2,
// A (slot 0) on CT editing a Prefire draft. The desktop's "B" toggle (`desk
// training-hotkey-action`) is refused with the editor's sentence while a guide line is being
// captured; once the capture is cleared the panel opens and a clicked weapon is in A's hands.
//
// Every wait is on a condition over game frames, or on the desk without frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr int kEditorEquipmentFrameLimit = 512;
constexpr char kEditorEquipmentSettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";
constexpr char kEditorEquipmentToggle[] =
    "desk training-hotkey-action training.equipmentMenuToggle\n";
constexpr std::string_view kEditorEquipmentOpened = "[VORELIX] equipment-hud opened slot=0 handle=";

class SceneEditorEquipmentTest : public TrainingLinkTest {
  protected:
    SceneEditorEquipmentTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-equipment-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        ASSERT_NO_FATAL_FAILURE(SetUpWorld(
            "desk\nconfig sceneEditorEnabled true\nconfig sceneDataDir " + scenes_.string() +
            "\nload\nallplugins\nmap de_dust2\nframes 128\nconnect A\nteam 0 ct\nspawn 0\n"
            "frames 2\n"));
    }
    void TearDown() override {
        TrainingLinkTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // A says `text` in chat.
    void ASays(std::string_view text) { Run("say 0 " + std::string(text) + "\n"); }
    // The desk's toggle, until the plug-in handled it; the panel's lines it gave.
    std::vector<std::string> Toggle() {
        const std::size_t from = Lines().size();
        Run(kEditorEquipmentToggle);
        return PanelLines(HandledLines(from));
    }
    // A clicks `button` on the newest layout, then frames until the panel answered it.
    std::vector<std::string> Click(const std::string& button) {
        const std::size_t from = Lines().size();
        Run("hudclick 0 latest " + button + "\n");
        std::vector<std::string> lines;
        for (int frame = 0; frame < kEditorEquipmentFrameLimit && lines.empty(); ++frame) {
            Run("frames 1\n");
            const std::vector<std::string> all = Lines();
            lines = PanelLines(std::vector<std::string>(all.begin() + from, all.end()));
        }
        return lines;
    }
    static std::vector<std::string> PanelLines(const std::vector<std::string>& lines) {
        std::vector<std::string> panel;
        std::copy_if(
            lines.begin(), lines.end(), std::back_inserter(panel),
            [](const std::string& line) { return line.starts_with("[VORELIX] equipment-hud "); });
        return panel;
    }

    std::filesystem::path scenes_;
};

TEST_F(SceneEditorEquipmentTest, ThePanelWaitsForTheEditorsCaptureThenEquipsTheAuthor) {
    ASays(".edit prefire");
    for (int frame = 0; frame < kEditorEquipmentFrameLimit && !HasLine(kEditorEquipmentSettings);
         ++frame) {
        Run("frames 1\n");
    }
    ASSERT_TRUE(HasLine(kEditorEquipmentSettings)) << out_.str();

    ASays(".linestart");
    EXPECT_EQ(Toggle(), std::vector<std::string>{
                            "[VORELIX] equipment-hud open failed slot=0 error=Finish capture, "
                            "save any pending Replay and wait for scene library operations "
                            "before changing equipment."});

    ASays(".lineclear");
    const std::vector<std::string> opened = Toggle();
    ASSERT_FALSE(opened.empty());
    EXPECT_TRUE(opened.back().starts_with(kEditorEquipmentOpened)) << opened.back();
    EXPECT_TRUE(opened.back().ends_with(" module=DevSceneEditor layout=training_equipment"))
        << opened.back();

    EXPECT_EQ(
        Click("equipment_primary_1"),
        std::vector<std::string>{"[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1"});
    EXPECT_NE(Printed("weapons 0").find(" class=weapon_m4a1 "), std::string::npos);
}

}  // namespace
}  // namespace vorelix::sim::testing
