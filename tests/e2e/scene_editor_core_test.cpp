// The developers' scene editor on the product plug-in, enabled by the link's configuration with
// an absolute scene folder of the test's own (which need not exist): de_dust2, A (slot 0) on CT.
// ".edit prefire" from chat starts the editor: the server runs its 32 lines in order, A has
// 99999 money, two ticks after the start the console logs the settings, and A's chat reads the
// editing line and the nine Prefire help lines (the guide line's, no boundary's). At a place
// name A marks the spawn, a target, a crouched target and inserts one; the status and
// `module DevSceneEditor` count them and suggest the place's name. Another human's editor
// command is refused and changes nothing, his plain word stays chat; a bad count, an unsafe path
// id and editing without sv_cheats answer their texts, an accepted path is undone. With no
// usable scene folder ".edit" is ordinary chat and the desk's start is refused before any
// server command. Then the by-hand session of sim/scripts/scene_editor.vsim.
//
// Every wait is on a condition over game frames, or on the desk without frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_command.h"
#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"
#include "scene_editor_script.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kSceneEditorAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kSceneEditorBHears = "[sim] hud slot=1 dest=3: ";
constexpr int kSceneEditorFrameLimit = 512;

constexpr char kSceneEditorSettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";

// What the author reads in chat, as the simulator prints it: a leading space before a text that
// begins with '[', the colour bytes escaped (\x01 default, \x06 lime, \x07 red, \x09 yellow).
constexpr char kSceneEditorEditingPrefire[] =
    R"( [Editor] Editing \x06prefire\x01 on \x09de_dust2\x01.)";
constexpr char kSceneEditorEditingSniper[] =
    R"( [Editor] Editing \x06sniper\x01 on \x09de_dust2\x01.)";
const std::vector<std::string> kSceneEditorPrefireHelp = {
    R"( [Editor/Prefire] \x09.mark player\x01 sets player spawn; \x09[\x01 adds a target, )"
    R"(\x09Ctrl+[\x01 records it crouching.)",
    R"( [Editor/Prefire] Target numbers above models show the aim order. \x09.del <index>\x01 )"
    R"(removes one; \x09.insert <index>\x01 captures your current pose before that number.)",
    R"( [Editor/Prefire] Defaults: \x065 Bots\x01, \x060.6 spawn ratio\x01. Change them with )"
    R"(\x09.prefire bots <0-64>\x01 and \x09.prefire ratio <0-1>\x01. At least one target is )"
    R"(required.)",
    R"( [Editor] \x09.t\x01/\x09.ct\x01 sets one Bot model for the scene; \x09.botmodel auto\x01 )"
    R"(clears it. Edit hotkeys or \x09.place\x01 capture the next point; no real Bot is created.)",
    R"( [Editor] \x09.edit new\x01 discards the current edits and starts a blank scene in this )"
    R"(module. Capture the player spawn, then use Save or \x09.save\x01.)",
    R"( [Editor] Guide line: \x09.linestart\x01 begins; shoot points, \x09.lineback\x01 undoes, )"
    R"(\x09.lineend\x01 finishes, \x09.lineclear\x01 clears.)",
    R"( [Editor] Save or \x09.save\x01 names new scenes from the captured spawn area and updates )"
    R"(saved scenes. \x09.save <name>\x01 saves a new numbered scene with your chosen name. )"
    R"(\x09.load <name>\x01 opens a scene; \x09.try\x01 tries the current saved scene, )"
    R"(\x09.try <name>\x01 another; \x09.edit resume\x01 returns.)",
    R"( [Editor] \x09.list\x01 shows saved local scene names for this module on the current )"
    R"(map.)",
    R"( [Editor] \x09.undo\x01 or the Edit undo hotkey restores the last draft edit; saved files )"
    R"(stay unchanged.)",
};
constexpr char kSceneEditorBoundaryHelp[] = R"( [Editor] Boundary: \x09.boundstart\x01 begins;)";
constexpr char kSceneEditorSpawnMarked[] =
    R"( [Editor] \x06Player spawn updated.\x01 The model marked P shows its position and view )"
    R"(angle.)";
constexpr char kSceneEditorCrouchSaved[] =
    R"( [Editor] \x06Crouch state saved.\x01 The static model preview still appears standing; )"
    R"(use \x09.try <name>\x01 to check the real target.)";
constexpr char kSceneEditorUndone[] =
    R"( [Editor] \x06Last draft edit undone.\x01 Saved files are unchanged.)";
constexpr char kSceneEditorOwned[] = R"( [Editor] \x07Another player owns this draft.\x01)";
constexpr char kSceneEditorBotsUsage[] = R"( [Editor] \x07Usage: .prefire bots <0-64>\x01)";
constexpr char kSceneEditorPathUsage[] =
    R"( [Editor] \x07Usage: .path <id> <cross|duel> <point|replay> [--trace] [--reset] )"
    R"((stop recording first).\x01)";
constexpr char kSceneEditorPathActive[] =
    R"( [Editor/Sniper] Path \x06p1\x01 active. Point: \x09[\x01 start/optional middle, \x09]\x01 )"
    R"(end. Replay: the configured key (default Mouse4) toggles recording.)";
constexpr char kSceneEditorNeedsCheats[] = R"( [Editor] \x07Editing requires sv_cheats 1.\x01)";
constexpr char kSceneEditorUnavailable[] =
    "Scene editor is unavailable. Start it from the desktop app.";

// The prefixed editor lines the chat's echo is checked against: the game's say ran for the
// line (ordinary chat) or not (the editor took it).
std::string SceneEditorChatEcho(int slot, std::string_view text) {
    return "[sim] chat slot=" + std::to_string(slot) + ": " + std::string(text);
}

// The tick a `frames` command printed last ("[sim] tick N"); -1 without one.
long SceneEditorTick(const std::string& printed) {
    const std::vector<std::string> ticks = PreAimLinesAfter(printed, "[sim] tick ");
    return ticks.empty() ? -1 : std::stol(ticks.back());
}

// The plug-in linked to the desk, the editor enabled with `config_lines` (before allplugins
// reads them), on de_dust2 with A on CT.
class SceneEditorWorldTest : public TrainingLinkTest {
  protected:
    SceneEditorWorldTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUpEditorWorld(const std::string& config_lines) {
        ASSERT_NO_FATAL_FAILURE(SetUpWorld("desk\n" + config_lines +
                                           "load\nallplugins\nmap de_dust2\nframes 128\n"
                                           "connect A\nteam 0 ct\nspawn 0\nframes 2\n"));
    }

    // One frame at a time until `done` holds, the frames' output kept in `printed`; false after
    // kSceneEditorFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSceneEditorFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    // What the player in `slot` hears in chat (the lines after `hears`) when he says `text`.
    SessionTextLines Says(int slot, std::string_view text, std::string_view hears) {
        out_.str("");
        Run("say " + std::to_string(slot) + " " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), hears);
    }
    SessionTextLines ASays(std::string_view text) { return Says(0, text, kSceneEditorAHears); }
    // `module DevSceneEditor`'s words.
    SessionWords Editor() {
        const std::string printed = Printed("module DevSceneEditor");
        const SessionTextLines lines = PreAimLinesAfter(printed, "[sim] module DevSceneEditor ");
        EXPECT_EQ(lines.size(), 1u) << printed;
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    // The first line of `pawn SLOT` (money, origin, ...) and its movement line (ducked, ...).
    SessionWords Pawn(int slot) {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("pawn " + std::to_string(slot)), "[sim] pawn ");
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    SessionWords PawnMovement(int slot) {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("pawn " + std::to_string(slot)),
                             "[sim] pawn slot=" + std::to_string(slot) + " movement ");
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
};

// The editor enabled with a scene folder of the test's own under the temporary directory,
// removed after.
class SceneEditorCoreTest : public SceneEditorWorldTest {
  protected:
    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        ASSERT_NO_FATAL_FAILURE(
            SetUpEditorWorld("config sceneEditorEnabled true\n"
                             "config sceneDataDir " +
                             scenes_.string() + "\n"));
    }
    void TearDown() override {
        SceneEditorWorldTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // A's ".edit prefire", then frames until the settings line; what the frames printed (the
    // server's commands among it) in `printed`.
    void EditPrefire(std::string& printed) {
        ASSERT_EQ(ASays(".edit prefire").front(), kSceneEditorEditingPrefire) << out_.str();
        ASSERT_TRUE(FramesUntil(printed, [&] { return HasLine(kSceneEditorSettings); })) << printed;
    }

    std::filesystem::path scenes_;
};

TEST_F(SceneEditorCoreTest, EditPrefireSetsTheServerUpAndGreetsTheAuthor) {
    const long before = SceneEditorTick(Printed("frames 1"));
    SessionTextLines expected = {kSceneEditorEditingPrefire};
    expected.insert(expected.end(), kSceneEditorPrefireHelp.begin(), kSceneEditorPrefireHelp.end());
    EXPECT_EQ(ASays(".edit prefire"), expected) << out_.str();
    EXPECT_EQ(out_.str().find(SceneEditorChatEcho(0, ".edit prefire")), std::string::npos)
        << out_.str();

    // The server runs the 32 lines in order, nothing else; the settings are logged two ticks
    // after the start, with the values the lines set.
    std::string printed;
    long logged = -1;
    ASSERT_TRUE(FramesUntil(printed, [&] {
        logged = SceneEditorTick(printed);
        return HasLine(kSceneEditorSettings);
    })) << printed;
    EXPECT_EQ(logged - before, 2) << printed;
    std::vector<std::string> commands;
    for (const std::string& line : TextLinesStartingWith(printed, kSessionServerCommand)) {
        commands.push_back(line.substr(kSessionServerCommand.size()));
    }
    EXPECT_EQ(commands, std::vector<std::string>(dev::kSceneEditorStartLines.begin(),
                                                 dev::kSceneEditorStartLines.end()))
        << printed;

    EXPECT_EQ(Pawn(0)["money"], "99999");
    SessionWords words = Editor();
    EXPECT_EQ(words["enabled"], "yes");
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["owner"], "0");
    EXPECT_EQ(words["type"], "prefire");
    EXPECT_EQ(words["map"], "de_dust2");
    EXPECT_EQ(words["spawn"], "no");
    EXPECT_EQ(words["undo"], "0");
    // The desk hears the start at the link's own pace.
    std::vector<std::string> started;
    EXPECT_TRUE(WaitWithoutFrames([&] {
        started = Received("training-started");
        return std::any_of(started.begin(), started.end(), [](const std::string& payload) {
            return payload.find(R"("module":"DevSceneEditor")") != std::string::npos;
        });
    })) << ::testing::PrintToString(started);
}

TEST_F(SceneEditorCoreTest, CapturesAtAPlaceAreCountedSuggestedAndUndone) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(EditPrefire(printed));
    Run("place 0 LongA\n");

    EXPECT_EQ(ASays(".mark player"), SessionTextLines{kSceneEditorSpawnMarked}) << out_.str();
    EXPECT_EQ(
        ASays(".mark target"),
        SessionTextLines{R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)"})
        << out_.str();
    // Crouched: duck held until the game has him fully ducked.
    Run("buttons 0 0x4\n");
    ASSERT_TRUE(FramesUntil(printed, [&] { return PawnMovement(0)["ducked"] == "yes"; }))
        << Printed("pawn 0");
    EXPECT_EQ(
        ASays(".mark targetcrouch"),
        (SessionTextLines{R"( [Editor/Prefire] \x06Target 2 added\x01 from your current pose.)",
                          kSceneEditorCrouchSaved}))
        << out_.str();
    Run("buttons 0 0\n");
    EXPECT_EQ(ASays(".insert 1"),
              SessionTextLines{R"( [Editor/Prefire] \x06Inserted target 1.\x01 3 targets are )"
                               R"(now numbered from 1.)"})
        << out_.str();
    EXPECT_EQ(ASays(".editstatus"),
              (SessionTextLines{R"( [Editor] player=\x061\x01 targets=\x063\x01 bots=\x060\x01 )"
                                R"(paths=\x060\x01 boundary=\x060\x01 line=\x060\x01)",
                                R"( [Editor] Scene Bot model: \x06auto\x01.)"}))
        << out_.str();
    SessionWords words = Editor();
    EXPECT_EQ(words["spawn"], "yes");
    EXPECT_EQ(words["targets"], "3");
    EXPECT_EQ(words["undo"], "4");
    EXPECT_EQ(words["suggested"], "long_a");

    // The insert undone: two targets, three edits left to undo.
    EXPECT_EQ(ASays(".undo"), SessionTextLines{kSceneEditorUndone}) << out_.str();
    words = Editor();
    EXPECT_EQ(words["targets"], "2");
    EXPECT_EQ(words["undo"], "3");
    EXPECT_EQ(words["spawn"], "yes");
}

TEST_F(SceneEditorCoreTest, AnotherHumanNeitherEditsNorLosesHisChat) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(EditPrefire(printed));
    ASSERT_EQ(ASays(".mark player"), SessionTextLines{kSceneEditorSpawnMarked}) << out_.str();
    Run("connect B\nteam 1 t\nspawn 1\nframes 2\n");
    const SessionWords before = Editor();

    // His commands are refused to him alone; his plain words are the game's chat, unanswered.
    const struct {
        const char* line;
        bool chat;
    } kWords[] = {
        {".undo", false}, {"!t", false}, {"/mark player", false}, {"t", true}, {"undo", true},
    };
    for (const auto& word : kWords) {
        const SessionTextLines heard = Says(1, word.line, kSceneEditorBHears);
        EXPECT_EQ(heard, word.chat ? SessionTextLines{} : SessionTextLines{kSceneEditorOwned})
            << word.line << out_.str();
        EXPECT_EQ(out_.str().find(SceneEditorChatEcho(1, word.line)) != std::string::npos,
                  word.chat)
            << word.line << out_.str();
        EXPECT_TRUE(PreAimLinesAfter(out_.str(), kSceneEditorAHears).empty())
            << word.line << out_.str();
        EXPECT_EQ(Editor(), before) << word.line;
    }
}

TEST_F(SceneEditorCoreTest, BadArgumentsAnswerTheirUsageAndEditingNeedsCheats) {
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(EditPrefire(printed));
    EXPECT_EQ(ASays(".prefire bots 65"), SessionTextLines{kSceneEditorBotsUsage}) << out_.str();

    // Sniper: its help has the boundary's line and not the guide line's.
    const SessionTextLines sniper = ASays(".edit sniper");
    ASSERT_FALSE(sniper.empty()) << out_.str();
    EXPECT_EQ(sniper.front(), kSceneEditorEditingSniper);
    EXPECT_TRUE(std::any_of(sniper.begin(), sniper.end(), [](const std::string& line) {
        return line.starts_with(kSceneEditorBoundaryHelp);
    })) << out_.str();
    EXPECT_EQ(std::find(sniper.begin(), sniper.end(), kSceneEditorPrefireHelp[5]), sniper.end());
    EXPECT_EQ(Editor()["type"], "sniper");

    // A path id becomes a file name later: one that is not a safe name gets the usage.
    for (const char* id : {"../x", "a/b", "..", "con"}) {
        EXPECT_EQ(ASays(std::string(".path ") + id + " cross point"),
                  SessionTextLines{kSceneEditorPathUsage})
            << id << out_.str();
    }
    SessionWords words = Editor();
    EXPECT_EQ(words["paths"], "0");
    EXPECT_EQ(words["undo"], "0");
    EXPECT_EQ(ASays(".path p1 cross point"), SessionTextLines{kSceneEditorPathActive})
        << out_.str();
    words = Editor();
    EXPECT_EQ(words["paths"], "1");
    EXPECT_EQ(words["undo"], "1");
    EXPECT_EQ(ASays(".undo"), SessionTextLines{kSceneEditorUndone}) << out_.str();
    words = Editor();
    EXPECT_EQ(words["paths"], "0");
    EXPECT_EQ(words["undo"], "0");

    // Without sv_cheats no capture and no edit.
    Run("cvar sv_cheats 0\n");
    for (const char* line : {".mark player", ".path p2 duel point", ".undo"}) {
        EXPECT_EQ(ASays(line), SessionTextLines{kSceneEditorNeedsCheats}) << line << out_.str();
    }
    EXPECT_EQ(Editor(), words);
}

// The editor configured but with no usable scene folder, or not enabled: chat passes it by and
// the desk's start is refused before the server runs any line.
class SceneEditorUnavailableTest : public SceneEditorWorldTest,
                                   public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpEditorWorld(GetParam())); }
};

TEST_P(SceneEditorUnavailableTest, EditIsChatAndTheDeskStartIsRefused) {
    out_.str("");
    Run("say 0 .edit prefire\nframes 4\n");
    EXPECT_NE(out_.str().find(SceneEditorChatEcho(0, ".edit prefire")), std::string::npos)
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kSceneEditorAHears).empty()) << out_.str();

    out_.str("");
    Run("desk start-training DevSceneEditor de_dust2\nawait training-error 1\nframes 4\n");
    const std::vector<std::string> errors = Received("training-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find(kSceneEditorUnavailable), std::string::npos) << errors.front();
    EXPECT_EQ(out_.str().find(kSessionServerCommand), std::string::npos) << out_.str();
    SessionWords words = Editor();
    EXPECT_EQ(words["enabled"], "no");
    EXPECT_EQ(words["active"], "no");
}

INSTANTIATE_TEST_SUITE_P(SceneEditorConfigurations, SceneEditorUnavailableTest,
                         ::testing::Values("config sceneEditorEnabled true\n",
                                           "config sceneDataDir /tmp/vorelix-scene-editor-off\n"));

// A relative scene folder: the plug-in refuses its configuration, and ".edit" is ordinary chat.
TEST(SceneEditorRelativeFolderTest, TheConfigurationIsRefusedAndEditIsChat) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text =
        RunScriptLines(plugin,
                       "config sceneEditorEnabled true\nconfig sceneDataDir scenes\nload\n"
                       "allplugins\nmap de_dust2\nframes 8\nconnect A\nteam 0 ct\nspawn 0\n"
                       "frames 2\n",
                       "say 0 .edit prefire\nframes 4\nmodule DevSceneEditor\n");
    EXPECT_NE(text.find("[VORELIX] native core cannot become ready: PluginBridge config is "
                        "invalid: PluginBridge sceneDataDir must be an absolute path."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(SceneEditorChatEcho(0, ".edit prefire")), std::string::npos) << text;
    EXPECT_EQ(text.find("[Editor]"), std::string::npos) << text;
    EXPECT_EQ(text.find(kSessionServerCommand), std::string::npos) << text;
    EXPECT_NE(text.find("[sim] module DevSceneEditor enabled=no active=no "), std::string::npos)
        << text;
}

// The session README.md and scripts/demo show, on a scene folder of the test's own in place of
// the script's fixed one: the editor on de_dust2, a spawn and a target at Long A with their
// previews, the status, the module's line and an undo; then a Spray recording saved as a replay
// and attached to a new group; then the menu opened, shown, clicked to its module tab and folded.
TEST(SceneEditorScriptTest, TheByHandSessionEditsPrefireAtLongA) {
    constexpr std::string_view kFixedFolder = "/tmp/vorelix-scene-editor-demo";
    const std::filesystem::path scenes =
        std::filesystem::temp_directory_path() /
        ("vorelix-scene-editor-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scenes);
    std::string script;
    ASSERT_TRUE(
        e2e::LoadSceneEditorScript(VORELIX_SCENE_EDITOR_SCRIPT, kFixedFolder, scenes, script))
        << VORELIX_SCENE_EDITOR_SCRIPT;

    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunScriptLines(plugin, "", script);
    std::filesystem::remove_all(scenes);
    ExpectLinesInOrder(
        text,
        {
            std::string(kSceneEditorAHears) + kSceneEditorEditingPrefire,
            "[sim] server command: sv_cheats 1",
            "[sim] server command: mp_warmup_end",
            kSceneEditorSettings,
            std::string(kSceneEditorAHears) + kSceneEditorSpawnMarked,
            std::string(kSceneEditorAHears) +
                R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)",
            std::string(kSceneEditorAHears) +
                R"( [Editor] player=\x061\x01 targets=\x061\x01 bots=\x060\x01 paths=\x060\x01 )"
                R"(boundary=\x060\x01 line=\x060\x01)",
            "[sim] module DevSceneEditor enabled=yes active=yes owner=0 type=prefire "
            "map=de_dust2 spawn=yes targets=1 groups=0 paths=0 boundary=0 line=0 undo=2 "
            "suggested=long_a saved=none try=none geometry=none points=0 recording=none pending=no "
            "previews=2 cleanup=0 hud=folded tab=0 page=0 request=none "
            "status=unknown preview=none",
            std::string(kSceneEditorAHears) + kSceneEditorUndone,
        },
        true);
    // The previews' lines, and the recording saved and attached (its name has the time in it),
    // its start shown.
    ExpectLinesInOrder(
        text,
        {
            "[VORELIX] scene-editor preview-created key=player "
            "model=agents/models/ctm_sas/ctm_sas.vmdl ",
            "[VORELIX] scene-editor preview-created key=prefire:0 "
            "model=agents/models/tm_phoenix/tm_phoenix.vmdl ",
            std::string(kSceneEditorAHears) + R"( [Editor] \x06Replay recording started.\x01)",
            "[VORELIX] scene-editor preview-created key=spray:bot1:replay ",
            std::string(kSceneEditorAHears) + R"( [Editor/Spray] \x06Replay bot1_)",
            "[sim] scene replays/spray/de_dust2/bot1_",
            "[sim] module DevSceneEditor enabled=yes active=yes owner=0 type=spray ",
        },
        false);
    // Then the menu, on the last layout opened (each command before it left the compact status
    // on a layout of its own): A's mouse captured, the panels shown, the module tab clicked, the
    // menu folded.
    constexpr std::string_view kOpened = "\n[VORELIX] scene-editor HUD opened handle=";
    const std::size_t opened = text.rfind(kOpened);
    ASSERT_NE(opened, std::string::npos) << text;
    const std::string handle =
        text.substr(opened + kOpened.size(),
                    text.find(' ', opened + kOpened.size()) - (opened + kOpened.size()));
    const std::string layout = "entity=" + handle + " slot=0 ";
    ExpectLinesInOrder(
        text,
        {
            "[VORELIX] scene-editor HUD opened handle=" + handle + " layout=scene_editor",
            "[sim] hud-layout input-capture " + layout + "on=1",
            "[sim] hudview " + layout +
                R"(panel="Title" text="Recoil training \xc2\xb7 )"
                R"(Transfer \xc2\xb7 de_dust2" classes=-)",
            "[sim] hudview " + layout + R"(panel="EditorRoot" text=- classes=Expanded)",
            "[sim] hud-layout has-class " + layout +
                R"(panel="editor_tab_settings" class="Selected" on=1)",
            "[sim] hudview " + layout +
                R"(panel="Title" text="Choose a training module" classes=-)",
            "[sim] hud-layout input-capture " + layout + "on=0",
            "[sim] hud-layout has-class " + layout + R"(panel="EditorRoot" class="Expanded" on=0)",
        },
        true);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
