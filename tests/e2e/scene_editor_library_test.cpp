// The scene editor's hotkeys and its scene library on the product plug-in, driven from the desk:
// the editor and its project tools enabled by the link's configuration with an absolute scene
// folder of the test's own; de_dust2, A (slot 0) on CT editing a Prefire draft. The desk sends the
// key assignment with `desk scene-editor-hotkeys` and presses keys with `desk
// training-hotkey-action`; the menu's library tab asks the desk for the official scenes, and
// `desk answer-authoring` answers the newest request. `hudview` shows what the plug-in left on
// each panel.
//
// The simulator's process clock moves only with frames (64 a second), so the library's 120-second
// timeout is 7,680 frames away. Every wait is on a condition over game frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"
#include "scene_editor_script.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kEditorLibraryAHears = "[sim] hud slot=0 dest=3: ";
constexpr int kEditorLibraryFrameLimit = 512;
constexpr char kEditorLibrarySettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";
constexpr std::string_view kEditorLibraryOpened = "[VORELIX] scene-editor HUD opened handle=";
constexpr std::string_view kEditorLibraryHotkeyLine =
    "[VORELIX] plugin-bridge training-hotkey-action ";

// The desktop's key assignment: the menu on F7, undo on Ctrl+Y, replays on the fifth mouse
// button, the rest single keys. Written without blanks, as one word of a script line.
constexpr std::string_view kEditorLibraryKeys =
    R"({"menuKey":"F7","undoKey":"CTRL+Y","playerKey":"P","sprayHideKey":"H",)"
    R"("sprayPeekKey":"J","prefireTargetKey":"[","sniperPointKey":"K","sniperEndKey":"L",)"
    R"("sniperRecordKey":"MOUSE5"})";
// The same with another menu key and without "sniperRecordKey": refused as a whole.
constexpr std::string_view kEditorLibraryKeysWithoutRecord =
    R"({"menuKey":"F8","undoKey":"CTRL+Y","playerKey":"P","sprayHideKey":"H",)"
    R"("sprayPeekKey":"J","prefireTargetKey":"[","sniperPointKey":"K","sniperEndKey":"L"})";

// What A reads, as the simulator prints it (\x01 default, \x06 lime, \x09 yellow).
constexpr char kEditorLibraryTargetAdded[] =
    R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)";
constexpr char kEditorLibraryCrouchSaved[] =
    R"( [Editor] \x06Crouch state saved.\x01 The static model preview still appears standing; )"
    R"(use \x09.try <name>\x01 to check the real target.)";

// U+00B7 between the parts of a menu text; U+2026 ends the working line.
constexpr std::string_view kEditorLibraryDot = " \xC2\xB7 ";
constexpr char kEditorLibraryWorking[] = "Processing the selected scene\xE2\x80\xA6";
constexpr char kEditorLibraryTimedOut[] =
    "The scene library request timed out. Check the App log and refresh before retrying.";

// One official scene, linked to the local draft "long_a".
constexpr char kEditorLibraryOneScene[] =
    R"(desk answer-authoring "success":true,"scenes":[{"id":"official-long-a","name":"Long A",)"
    R"("draftId":"long_a"}])";

// `text` with each \xNN the simulator printed turned back into its byte.
std::string EditorLibraryUnescaped(std::string_view text) {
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
struct EditorLibraryPanel {
    std::string text;
    std::vector<std::string> classes;

    bool Has(std::string_view name) const {
        return std::find(classes.begin(), classes.end(), name) != classes.end();
    }
};

// The plug-in linked to the desk, the editor and its project tools enabled with a scene folder of
// the test's own under the temporary directory (removed after), on de_dust2 with A on CT editing
// a Prefire draft.
class EditorLibraryTest : public TrainingLinkTest {
  protected:
    EditorLibraryTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-library-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        ASSERT_NO_FATAL_FAILURE(SetUpWorld(
            "desk\nconfig sceneEditorEnabled true\nconfig sceneEditorProjectToolsEnabled true\n"
            "config sceneDataDir " +
            scenes_.string() +
            "\nload\nallplugins\nmap de_dust2\nframes 128\nconnect A\nteam 0 ct\nspawn 0\n"
            "frames 2\n"));
        const SessionTextLines heard = ASays(".edit prefire");
        ASSERT_FALSE(heard.empty()) << out_.str();
        ASSERT_TRUE(heard.front().starts_with(" [Editor] Editing ")) << heard.front();
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] { return HasLine(kEditorLibrarySettings); }))
            << printed;
    }
    void TearDown() override {
        TrainingLinkTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // One frame at a time until `done` holds, the frames' output kept in `printed`; false after
    // kEditorLibraryFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kEditorLibraryFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    SessionTextLines ASays(std::string_view text) {
        out_.str("");
        Run("say 0 " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), kEditorLibraryAHears);
    }
    SessionWords Editor() {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("module DevSceneEditor"), "[sim] module DevSceneEditor ");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    // ".editmenu" from A opening the menu.
    void OpenMenu() {
        const std::size_t from = Lines().size();
        EXPECT_EQ(ASays(".editmenu"), SessionTextLines{}) << out_.str();
        EXPECT_EQ(LinesStartingWith(kEditorLibraryOpened, from).size(), 1u) << out_.str();
    }
    // What A's HUD shows of `panel`.
    EditorLibraryPanel Panel(std::string_view panel) {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("hudview 0 " + std::string(panel)), "[sim] hudview ");
        EXPECT_EQ(lines.size(), 1u) << panel;
        EditorLibraryPanel shown;
        if (lines.empty()) {
            return shown;
        }
        SessionWords words = PreAimStatusWords(lines.front());
        if (words["text"] != "-") {
            shown.text = EditorLibraryUnescaped(PreAimUnquoted(words["text"]));
        }
        const std::string& classes = words["classes"];
        if (!classes.empty() && classes != "-") {
            for (std::size_t at = 0; at <= classes.size();) {
                const std::size_t comma = std::min(classes.find(',', at), classes.size());
                shown.classes.push_back(EditorLibraryUnescaped(classes.substr(at, comma - at)));
                at = comma + 1;
            }
        }
        return shown;
    }
    // A clicks `button` on the newest layout, then frames until `done` holds.
    template <class Done>
    bool ClickUntil(std::string_view button, Done done) {
        Run("hudclick 0 latest " + std::string(button) + "\n");
        std::string printed;
        return FramesUntil(printed, done);
    }
    // The menu open on the library tab's official scenes, their list asked of the desk once.
    void AskForTheOfficialScenes() {
        OpenMenu();
        ASSERT_TRUE(ClickUntil("editor_tab_drafts",
                               [&] { return Panel("editor_tab_drafts").Has("Selected"); }));
        ASSERT_TRUE(
            ClickUntil("editor_library_official", [&] { return Editor()["request"] == "list"; }));
        ASSERT_TRUE(AwaitDesk("scene-editor-authoring-request", 1)) << out_.str();
    }
    // A's chat lines in what the simulator printed.
    SessionTextLines AHeard(const std::string& printed) {
        return PreAimLinesAfter(printed, kEditorLibraryAHears);
    }

    std::filesystem::path scenes_;
};

TEST_F(EditorLibraryTest, TheKeyAssignmentNamesTheKeysAndARefusedOneKeepsThem) {
    OpenMenu();
    Run("desk scene-editor-hotkeys " + std::string(kEditorLibraryKeys) + "\n");
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] {
        return Panel("CloseLabel").text == "Return to aim [F7]";
    })) << Panel("CloseLabel").text;
    EXPECT_EQ(Panel("UndoLabel").text, "Undo edit [Ctrl+Y]");
    EXPECT_EQ(Panel("Help").text,
              "Menu: F7 / .editmenu. Replay: Mouse5. Point capture uses your current position and "
              "view.");

    // Without "sniperRecordKey" the whole assignment is refused; F7 stays.
    const std::size_t from = Lines().size();
    Run("desk scene-editor-hotkeys " + std::string(kEditorLibraryKeysWithoutRecord) + "\n");
    EXPECT_EQ(HandledLines(from),
              std::vector<std::string>{
                  "[VORELIX] scene-editor-hotkeys rejected: Invalid scene editor hotkey binding."});
    Run("frames 2\n");
    EXPECT_EQ(Panel("CloseLabel").text, "Return to aim [F7]");
}

TEST_F(EditorLibraryTest, TheTargetKeyCapturesACrouchingTargetAndTheHideKeyIsNotPrefires) {
    // Crouched: duck held until the game has A fully ducked.
    Run("usercmd 0 normal\nbuttons 0 0x4\n");
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn slot=0 movement ");
        return !lines.empty() && PreAimStatusWords(lines.front())["ducked"] == "yes";
    })) << Printed("pawn 0");

    std::size_t from = Lines().size();
    out_.str("");
    Run("desk training-hotkey-action editor.prefireTarget\n");
    printed.clear();
    ASSERT_TRUE(FramesUntil(printed, [&] { return Editor()["targets"] == "1"; }));
    EXPECT_EQ(
        LinesStartingWith(
            std::string(kEditorLibraryHotkeyLine) + "handled: action=editor.prefireTarget ", from)
            .size(),
        1u);
    EXPECT_EQ(AHeard(out_.str() + printed),
              (SessionTextLines{kEditorLibraryTargetAdded, kEditorLibraryCrouchSaved}))
        << out_.str() << printed;

    // The hide key belongs to Spray drafts: not handled here, nothing captured.
    from = Lines().size();
    Run("desk training-hotkey-action editor.sprayHide\n");
    const std::vector<std::string> lines = HandledLines(from);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(std::string(kEditorLibraryHotkeyLine) +
                                "ignored: action=editor.sprayHide ");
    })) << ::testing::PrintToString(lines);
    EXPECT_EQ(Editor()["targets"], "1");
}

TEST_F(EditorLibraryTest, TheOfficialListIsAskedOnceAndItsAnswerTakenOnce) {
    ASSERT_NO_FATAL_FAILURE(AskForTheOfficialScenes());
    const std::vector<std::string> requests = Received("scene-editor-authoring-request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        requests.front(),
        std::regex(
            R"(\{"requestId":"[0-9]+-[0-9]+","operation":"list","module":"prefire","map":"de_dust2"\})")))
        << requests.front();
    EXPECT_EQ(Panel("Feedback").text, kEditorLibraryWorking);

    out_.str("");
    Run(std::string(kEditorLibraryOneScene) + "\n");
    std::string printed;
    const std::string row = "Long A" + std::string(kEditorLibraryDot) + "Local draft available";
    ASSERT_TRUE(FramesUntil(printed, [&] { return Panel("RowLabel0").text == row; }))
        << Panel("RowLabel0").text;
    EXPECT_EQ(AHeard(out_.str() + printed), SessionTextLines{}) << printed;
    EXPECT_EQ(Editor()["request"], "none");

    // The same answer again finds no request: nothing changes, nothing is said.
    const EditorLibraryPanel feedback = Panel("Feedback");
    const std::size_t from = Lines().size();
    out_.str("");
    Run(std::string(kEditorLibraryOneScene) + "\n");
    EXPECT_EQ(HandledLines(from), std::vector<std::string>{});
    EXPECT_EQ(AHeard(out_.str()), SessionTextLines{}) << out_.str();
    EXPECT_EQ(Panel("RowLabel0").text, row);
    EXPECT_EQ(Panel("Feedback").text, feedback.text);
    EXPECT_EQ(Editor()["request"], "none");
}

TEST_F(EditorLibraryTest, ANegativeAnswerIsSaidLoggedEscapedAndShownAsAnError) {
    ASSERT_NO_FATAL_FAILURE(AskForTheOfficialScenes());
    const std::size_t from = Lines().size();
    out_.str("");
    Run(R"(desk answer-authoring "success":false,"errorCode":"busy","message":"Library\nlocked")"
        "\n");
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] { return Panel("Feedback").Has("Error"); }))
        << Panel("Feedback").text;
    const std::string said =
        "[Editor] The scene library operation could not be completed: "
        "Library\nlocked";
    const SessionTextLines heard = AHeard(out_.str() + printed);
    ASSERT_EQ(heard.size(), 1u) << out_.str() << printed;
    EXPECT_EQ(EditorLibraryUnescaped(heard.front()), " " + said);
    EXPECT_EQ(LinesStartingWith("[VORELIX] scene-authoring ", from),
              std::vector<std::string>{"[VORELIX] scene-authoring failed operation=list code=busy "
                                       R"(detail=Library\x0Alocked)"});
    // The panel shows the line with its "[Editor]" stripped like a colour tag.
    EXPECT_TRUE(Panel("Feedback").text.ends_with(said.substr(said.find(" The scene library"))))
        << Panel("Feedback").text;
    EXPECT_EQ(Editor()["request"], "none");
}

TEST_F(EditorLibraryTest, AnUnansweredRequestTimesOutAfterTwoMinutesAndItsLateAnswerIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(AskForTheOfficialScenes());
    // Just short of 120 s the request still waits.
    Run("frames 7600\n");
    ASSERT_EQ(Editor()["request"], "list");
    EXPECT_EQ(Panel("Feedback").text, kEditorLibraryWorking);
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] { return Editor()["request"] == "none"; }));
    const EditorLibraryPanel feedback = Panel("Feedback");
    EXPECT_EQ(feedback.text, kEditorLibraryTimedOut);
    EXPECT_TRUE(feedback.Has("Error"));
    EXPECT_EQ(AHeard(printed), SessionTextLines{}) << printed;

    // The late answer matches no request.
    const std::size_t from = Lines().size();
    out_.str("");
    Run(std::string(kEditorLibraryOneScene) + "\n");
    EXPECT_EQ(HandledLines(from), std::vector<std::string>{});
    EXPECT_EQ(AHeard(out_.str()), SessionTextLines{}) << out_.str();
    EXPECT_EQ(Panel("Feedback").text, kEditorLibraryTimedOut);
    EXPECT_TRUE(Panel("RowContainer0").Has("Hidden"));
}

// The by-hand session of sim/scripts/scene_editor_library.vsim, on a scene folder of the test's own
// in place of the script's fixed one: the official list asked of the desk and answered empty.
TEST(SceneEditorLibraryScriptTest, TheByHandSessionAsksForTheOfficialScenesAndTakesTheAnswer) {
    constexpr std::string_view kFixedFolder = "/tmp/vorelix-scene-editor-library-demo";
    const std::filesystem::path scenes =
        std::filesystem::temp_directory_path() /
        ("vorelix-scene-editor-library-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scenes);
    std::string script;
    ASSERT_TRUE(e2e::LoadSceneEditorScript(VORELIX_SCENE_EDITOR_LIBRARY_SCRIPT, kFixedFolder,
                                           scenes, script))
        << VORELIX_SCENE_EDITOR_LIBRARY_SCRIPT;

    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunScriptLines(plugin, "", script);
    std::filesystem::remove_all(scenes);
    ExpectLinesInOrder(text,
                       {
                           R"([desk] {"name":"scene-editor-authoring-request","payload":{)"
                           R"("requestId":")",
                           R"([sim] > desk answer-authoring "success":true,"scenes":[])",
                           "[sim] > hudview 0 Feedback",
                       },
                       false);
    const std::vector<std::string> feedback = TextLinesStartingWith(text, "[sim] hudview ");
    ASSERT_EQ(feedback.size(), 1u) << text;
    EXPECT_TRUE(feedback.front().ends_with(R"( panel="Feedback" text=- classes=-)"))
        << feedback.front();
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
