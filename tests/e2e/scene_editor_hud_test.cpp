// The scene editor's menu on the product plug-in: the editor enabled by the link's configuration
// with an absolute scene folder of the test's own; de_dust2, A (slot 0) on CT at Long A editing a
// Prefire draft. ".editmenu" opens the menu on a fresh layout with the mouse captured and folds
// it again; `hudview` shows what the plug-in left on each panel, `hudclick` clicks as the client
// does. A click that changes nothing sends nothing; a capture button adds its target on the tick
// after the click, and neither another player's click nor one on an older layout does anything; a
// target row clicked twice without a frame between puts A on the target; the pager, the library
// tab's local drafts and the module tab; and a Spray recording keeps the menu shut.
//
// The simulator's process clock moves only with frames (64 a second), so two clicks with no frame
// between them are 0 ms apart. Every wait is on a condition over game frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "module_session_test.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kEditorHudAHears = "[sim] hud slot=0 dest=3: ";
constexpr int kEditorHudFrameLimit = 512;
constexpr char kEditorHudSettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";
constexpr std::string_view kEditorHudOpened = "[VORELIX] scene-editor HUD opened handle=";
constexpr std::string_view kEditorHudOpenedLayout = " layout=scene_editor";
constexpr std::string_view kEditorHudCaptureOn = "[sim] hud-layout input-capture entity=";
// U+00B7 between the parts of a menu text.
constexpr std::string_view kEditorHudDot = " \xC2\xB7 ";

// What A reads, as the simulator prints it (\x01 default, \x06 lime, \x07 red).
constexpr char kEditorHudTargetAdded[] =
    R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)";
constexpr char kEditorHudRecordStarted[] =
    R"( [Editor] \x06Replay recording started.\x01 Use the configured Replay key (default )"
    R"(\x09Mouse4\x01) or \x09.record end\x01 to end and save it automatically.)";
constexpr char kEditorHudFinishRecording[] =
    R"( [Editor] \x07End Replay recording with .record end before opening the menu.\x01)";

// `text` with each \xNN the simulator printed turned back into its byte.
std::string EditorHudUnescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// What `hudview` shows of one panel: its text ("" for none) and the classes on.
struct EditorHudPanel {
    std::string text;
    std::vector<std::string> classes;

    bool Has(std::string_view name) const {
        return std::find(classes.begin(), classes.end(), name) != classes.end();
    }
};

EditorHudPanel EditorHudPanelOf(const std::string& line) {
    SessionWords words = PreAimStatusWords(line);
    EditorHudPanel panel;
    if (words["text"] != "-") {
        panel.text = EditorHudUnescaped(PreAimUnquoted(words["text"]));
    }
    const std::string& classes = words["classes"];
    if (!classes.empty() && classes != "-") {
        for (std::size_t at = 0; at <= classes.size();) {
            const std::size_t comma = std::min(classes.find(',', at), classes.size());
            panel.classes.push_back(EditorHudUnescaped(classes.substr(at, comma - at)));
            at = comma + 1;
        }
    }
    return panel;
}

// The network handle a client clicks with: the entity index's 14 bits, the serial above.
std::uint32_t EditorHudPacked(std::uint32_t handle) {
    return (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
}

// The plug-in linked to the desk, the editor enabled with a scene folder of the test's own under
// the temporary directory (removed after), on de_dust2 with A on CT at Long A.
class EditorHudTest : public TrainingLinkTest {
  protected:
    EditorHudTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-hud-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        ASSERT_NO_FATAL_FAILURE(SetUpWorld(
            "desk\nconfig sceneEditorEnabled true\nconfig sceneDataDir " + scenes_.string() +
            "\nload\nallplugins\nmap de_dust2\nframes 128\nconnect A\nteam 0 ct\nspawn 0\n"
            "frames 2\nplace 0 LongA\n"));
    }
    void TearDown() override {
        TrainingLinkTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // A's ".edit <type>", then frames until the settings line.
    void Edit(std::string_view type) {
        const SessionTextLines heard = ASays(".edit " + std::string(type));
        ASSERT_FALSE(heard.empty()) << out_.str();
        ASSERT_TRUE(heard.front().starts_with(" [Editor] Editing ")) << heard.front();
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] { return HasLine(kEditorHudSettings); })) << printed;
    }
    // One frame at a time until `done` holds, the frames' output kept in `printed`; false after
    // kEditorHudFrameLimit frames. `frames` counts the frames run.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done, int* frames = nullptr) {
        for (int frame = 0; frame < kEditorHudFrameLimit; ++frame) {
            if (done()) {
                if (frames != nullptr) {
                    *frames = frame;
                }
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    SessionTextLines ASays(std::string_view text) {
        out_.str("");
        Run("say 0 " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), kEditorHudAHears);
    }
    // A stands at X Y Z looking along `yaw`, then says `text`.
    SessionTextLines AStandsAndSays(int x, int y, int z, int yaw, std::string_view text) {
        Run("setpos 0 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
            " 0 " + std::to_string(yaw) + " 0\n");
        return ASays(text);
    }
    SessionWords Editor() {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("module DevSceneEditor"), "[sim] module DevSceneEditor ");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    // Where A stands on the ground plane and where he looks: "X,Y view=PITCH,YAW,ROLL". A pose
    // keeps its height as the eyes' (the console's setpos form), so the height is left out.
    std::string Spot() {
        const SessionTextLines lines = PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn ");
        if (lines.empty()) {
            return {};
        }
        SessionWords words = PreAimStatusWords(lines.front());
        const std::string& origin = words["origin"];
        return origin.substr(0, origin.rfind(',')) + " view=" + words["view"];
    }

    // ".editmenu" from A opening the menu: its layout's handle, A's input captured.
    std::uint32_t OpenMenu() {
        const std::size_t from = Lines().size();
        EXPECT_EQ(ASays(".editmenu"), SessionTextLines{}) << out_.str();
        const std::vector<std::string> opened = LinesStartingWith(kEditorHudOpened, from);
        EXPECT_EQ(opened.size(), 1u) << out_.str();
        if (opened.size() != 1 || !opened.front().ends_with(kEditorHudOpenedLayout)) {
            ADD_FAILURE() << ::testing::PrintToString(opened);
            return 0;
        }
        const std::uint32_t handle =
            static_cast<std::uint32_t>(std::stoul(opened.front().substr(kEditorHudOpened.size())));
        EXPECT_NE(out_.str().find(std::string(kEditorHudCaptureOn) + std::to_string(handle) +
                                  " slot=0 on=1"),
                  std::string::npos)
            << out_.str();
        return handle;
    }
    // What A's HUD shows of `panel`.
    EditorHudPanel Panel(std::string_view panel) {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("hudview 0 " + std::string(panel)), "[sim] hudview ");
        EXPECT_EQ(lines.size(), 1u) << panel;
        return lines.empty() ? EditorHudPanel{} : EditorHudPanelOf(lines.front());
    }
    // Every panel of A's HUD, by name.
    std::map<std::string, EditorHudPanel> Panels() {
        std::map<std::string, EditorHudPanel> panels;
        for (const std::string& line :
             PreAimLinesAfter(Printed("hudview 0"), "[sim] hudview entity=")) {
            panels[EditorHudUnescaped(PreAimUnquoted(PreAimStatusWords(line)["panel"]))] =
                EditorHudPanelOf(line);
        }
        return panels;
    }
    // The slot clicks `button` on the newest layout (no frame runs).
    void Click(int slot, std::string_view button) {
        Run("hudclick " + std::to_string(slot) + " latest " + std::string(button) + "\n");
    }
    // A clicks `button`, then frames until `panel`'s text reads `text`.
    bool ClickUntilText(std::string_view button, std::string_view panel, std::string_view text) {
        Click(0, button);
        std::string printed;
        return FramesUntil(printed, [&] { return Panel(panel).text == text; });
    }
    // A clicks `button`, then frames until `panel` has `name` on (or off).
    bool ClickUntilClass(std::string_view button, std::string_view panel, std::string_view name,
                         bool on) {
        Click(0, button);
        std::string printed;
        return FramesUntil(printed, [&] { return Panel(panel).Has(name) == on; });
    }

    std::filesystem::path scenes_;
};

TEST_F(EditorHudTest, EditMenuOpensTheMenuWithTheMouseCapturedAndFoldsItAgain) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    const std::uint32_t handle = OpenMenu();
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(Panel("EditorRoot").Has("Expanded"));
    EXPECT_EQ(Panel("TabCapture").text, "Edit scene");
    EXPECT_EQ(Panel("PageLabel").text, "1 / 1");
    EXPECT_TRUE(Panel("CompactStatus")
                    .text.starts_with("Prefire training" + std::string(kEditorHudDot) + "de_dust2"))
        << Panel("CompactStatus").text;
    SessionWords words = Editor();
    EXPECT_EQ(words["hud"], "open");
    EXPECT_EQ(words["tab"], "0");
    EXPECT_EQ(words["page"], "0");

    // The same command folds it: the mouse released, the compact status alone.
    EXPECT_EQ(ASays(".editmenu"), SessionTextLines{}) << out_.str();
    EXPECT_NE(
        out_.str().find(std::string(kEditorHudCaptureOn) + std::to_string(handle) + " slot=0 on=0"),
        std::string::npos)
        << out_.str();
    EXPECT_FALSE(Panel("EditorRoot").Has("Expanded"));
    EXPECT_EQ(Editor()["hud"], "folded");
}

TEST_F(EditorHudTest, AClickThatChangesNothingSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NE(OpenMenu(), 0u);
    out_.str("");
    // The click's render runs on the next tick; two frames cover it.
    Run("hudclick 0 latest editor_prev\nframes 2\n");
    EXPECT_EQ(out_.str().find("[sim] hud-layout dialog-variable "), std::string::npos)
        << out_.str();
    EXPECT_EQ(out_.str().find("[sim] hud-layout has-class "), std::string::npos) << out_.str();
    SessionWords words = Editor();
    EXPECT_EQ(words["hud"], "open");
    EXPECT_EQ(words["page"], "0");
}

TEST_F(EditorHudTest, ACaptureButtonAddsItsTargetOnTheNextTickForTheOwnerAlone) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    Run("connect B\nteam 1 t\nspawn 1\nframes 2\n");
    const std::uint32_t first = OpenMenu();
    ASSERT_NE(first, 0u);
    // The capture buttons show with the mouse tools.
    ASSERT_TRUE(Panel("ExtraActions").Has("Hidden"));
    ASSERT_TRUE(ClickUntilClass("editor_mouse_tools", "ExtraActions", "Hidden", false));
    std::string button;
    for (const auto& [name, panel] : Panels()) {
        if (name.starts_with("ActionLabel") && panel.text == "Add standing target") {
            button = "editor_action_" + name.substr(std::string_view("ActionLabel").size());
        }
    }
    ASSERT_FALSE(button.empty()) << Printed("hudview 0");

    // Another player's click on the same layout does nothing.
    out_.str("");
    Run("hudclick 1 latest " + button + "\nframes 2\n");
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kEditorHudAHears).empty()) << out_.str();
    EXPECT_EQ(Editor()["targets"], "0");

    // A's click: nothing yet, then on the next tick the target and its reply.
    out_.str("");
    Click(0, button);
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kEditorHudAHears).empty()) << out_.str();
    EXPECT_EQ(Editor()["targets"], "0");
    std::string printed;
    int frames = 0;
    ASSERT_TRUE(FramesUntil(
        printed, [&] { return Editor()["targets"] == "1"; }, &frames));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(PreAimLinesAfter(printed, kEditorHudAHears), SessionTextLines{kEditorHudTargetAdded})
        << printed;

    // Folded and opened again on a fresh layout: a click on the first layout does nothing.
    ASSERT_EQ(ASays(".editmenu"), SessionTextLines{}) << out_.str();
    const std::uint32_t second = OpenMenu();
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    out_.str("");
    Run("hudclick 0 " + std::to_string(EditorHudPacked(first)) + " " + button + "\nframes 2\n");
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kEditorHudAHears).empty()) << out_.str();
    EXPECT_EQ(Editor()["targets"], "1");
}

TEST_F(EditorHudTest, ATargetRowClickedTwiceTeleportsAndThePagerShowsTheLastPage) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_EQ(AStandsAndSays(400, 250, 30, 180, ".mark target"),
              SessionTextLines{kEditorHudTargetAdded})
        << out_.str();
    const std::string target = Spot();
    for (int i = 1; i < 11; ++i) {
        ASSERT_EQ(AStandsAndSays(400 + 40 * i, 300, 30, 180, ".mark target").size(), 1u)
            << out_.str();
    }
    ASSERT_EQ(Editor()["targets"], "11");
    Run("setpos 0 100 200 30 0 90 0\n");
    ASSERT_NE(Spot(), target);
    ASSERT_NE(OpenMenu(), 0u);

    // Two clicks on the first row in one frame: A stands on target 1, looking its way.
    Run("hudclick 0 latest editor_row_0\nhudclick 0 latest editor_row_0\n");
    std::string printed;
    EXPECT_TRUE(FramesUntil(printed, [&] { return Spot() == target; })) << Spot();

    // Eleven rows are three pages: the last holds one row.
    ASSERT_TRUE(ClickUntilText("editor_next", "PageLabel", "2 / 3"));
    ASSERT_TRUE(ClickUntilText("editor_next", "PageLabel", "3 / 3"));
    EXPECT_FALSE(Panel("RowContainer0").Has("Hidden"));
    for (const char* row : {"RowContainer1", "RowContainer2", "RowContainer3", "RowContainer4"}) {
        EXPECT_TRUE(Panel(row).Has("Hidden")) << row;
    }
    EXPECT_EQ(Editor()["page"], "2");
}

TEST_F(EditorHudTest, TheLibraryTabListsTheLocalDraftsAndTheModuleTabItsModules) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player").size(), 1u) << out_.str();
    ASSERT_EQ(AStandsAndSays(400, 250, 30, 180, ".mark target").size(), 1u) << out_.str();
    ASSERT_EQ(ASays(".save").size(), 1u) << out_.str();
    ASSERT_NE(OpenMenu(), 0u);

    ASSERT_TRUE(ClickUntilClass("editor_tab_drafts", "editor_tab_drafts", "Selected", true));
    EXPECT_TRUE(Panel("RowLabel0").text.ends_with("long_a" + std::string(kEditorHudDot) + "long_a"))
        << Panel("RowLabel0").text;
    EXPECT_FALSE(Panel("RowContainer0").Has("Hidden"));
    EXPECT_TRUE(Panel("RowContainer1").Has("Hidden"));
    EXPECT_EQ(Editor()["tab"], "1");

    ASSERT_TRUE(ClickUntilClass("editor_tab_settings", "editor_tab_settings", "Selected", true));
    EXPECT_EQ(Panel("Details").text, "Choose a training module to edit.");
    EXPECT_TRUE(Panel("ListArea").Has("Hidden"));
    std::vector<std::string> labels;
    const std::map<std::string, EditorHudPanel> panels = Panels();
    for (const char* name : {"ActionLabel8", "ActionLabel9", "ActionLabel10", "ActionLabel11"}) {
        const auto found = panels.find(name);
        labels.push_back(found != panels.end() ? found->second.text : "<none>");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Continue editing", "Prefire training",
                                                "Recoil training", "Sniper training"}));
    EXPECT_EQ(Editor()["tab"], "2");
}

TEST_F(EditorHudTest, TheMenuStaysShutWhileAReplayIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(Edit("spray transfer"));
    Run("usercmd 0 normal\ngive 0 weapon_ak47\n");
    ASSERT_EQ(ASays(".record start"), SessionTextLines{kEditorHudRecordStarted}) << out_.str();
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] { return Editor()["recording"] != "none"; }));

    // The command's render left at most the compact status; the menu stays as it was.
    const std::string before = Editor()["hud"];
    ASSERT_NE(before, "open");
    const std::size_t from = Lines().size();
    EXPECT_EQ(ASays(".editmenu"), SessionTextLines{kEditorHudFinishRecording}) << out_.str();
    EXPECT_TRUE(LinesStartingWith(kEditorHudOpened, from).empty());
    EXPECT_EQ(out_.str().find(kEditorHudCaptureOn), std::string::npos) << out_.str();
    EXPECT_EQ(Editor()["hud"], before);
}

}  // namespace
}  // namespace vorelix::sim::testing
