// The developers' scene editor writing and reading its scene files on the product plug-in, the
// editor enabled by the link's configuration with an absolute scene folder of the test's own, the
// files a case needs written there before the plug-in loads: de_dust2, A (slot 0) on CT at Long A.
// A Prefire draft with a standing and a crouching target and a guide line shot point by point is
// saved as prefire/de_dust2/long_a.txt (its settings, spawn, a new lower-case v4 authoring id,
// the targets, the points 8 units above the impacts); named saves are numbered, listed, loaded
// (the author stands at the spawn) and saved again under their identity; files the editor cannot
// keep are refused on load, a broken identity blocks saving beside it, an advanced Spray draft
// needs three groups; a Sniper boundary is shot one point a shot and refused until it is a
// polygon; ".try" hands the saved scene to PreAim and ".edit resume" brings the draft back. Then
// the by-hand session of sim/scripts/scene_editor_files.vsim.
//
// Every wait is on a condition over game frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"
#include "scene_editor_script.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kSceneFilesAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kSceneFilesAConsole = "[sim] hud slot=0 dest=2: ";
constexpr int kSceneFilesFrameLimit = 512;
constexpr char kSceneFilesSettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";
constexpr char kSceneFilesAuthoringId[] = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b";

// What the author reads, as the simulator prints it (\x01 default, \x06 lime, \x07 red,
// \x09 yellow); an error is the editor's prefix and the text in red.
constexpr char kSceneFilesEditingPrefire[] =
    R"( [Editor] Editing \x06prefire\x01 on \x09de_dust2\x01.)";
std::string SceneFilesError(std::string_view text) {
    return R"( [Editor] \x07)" + std::string(text) + R"(\x01)";
}
std::string SceneFilesPoint(int number) {
    return R"( [Editor] \x06Point )" + std::to_string(number) + R"( captured.\x01)";
}
std::string SceneFilesStored(int count) {
    return R"( [Editor] \x06)" + std::to_string(count) +
           R"( points\x01 stored in the scene draft.)";
}
std::string SceneFilesSaved(std::string_view shown) {
    return R"( [Editor] Saved \x06)" + std::string(shown) +
           R"(\x01 in the App scene-drafts directory. Use \x09.try )" + std::string(shown) +
           R"(\x01.)";
}
std::string SceneFilesSavedConsole(std::string_view shown, std::string_view file) {
    return "[Editor] Saved scene " + std::string(shown) + " (ID: " + std::string(file) +
           "). Try with .try " + std::string(shown) + ".";
}
std::string SceneFilesLoaded(std::string_view shown) {
    return R"( [Editor] Loaded \x06)" + std::string(shown) +
           R"(\x01 for editing. Use \x09.save\x01 to update it, or \x09.save <name>\x01 to save )"
           R"(a new scene.)";
}
constexpr char kSceneFilesUnsupported[] =
    "This local scene contains fields the editor cannot preserve.";
constexpr char kSceneFilesLineStarted[] = R"( [Editor] Shoot guide points, then \x09.lineend\x01.)";
constexpr char kSceneFilesBoundStarted[] =
    R"( [Editor] Shoot boundary vertices, then \x09.boundend\x01.)";
constexpr char kSceneFilesSpawnMarked[] =
    R"( [Editor] \x06Player spawn updated.\x01 The model marked P shows its position and view )"
    R"(angle.)";

// The lines of `text`, each without its line feed.
std::vector<std::string> SceneFilesLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         at = end + 1, end = text.find('\n', at)) {
        lines.push_back(text.substr(at, end - at));
    }
    if (at < text.size()) {
        lines.push_back(text.substr(at));
    }
    return lines;
}

// A Prefire file named by its identity, its spawn at (100, 200, 30), with `targets` lines.
std::string SceneFilesPrefire(std::string_view authoringId, std::string_view targets) {
    return "5 0.600000024\nsetpos 100 200 94;setang 0 90 0\n# authoringId " +
           std::string(authoringId) + "\n" + std::string(targets);
}

// The plug-in linked to the desk, the editor enabled with a scene folder of the test's own under
// the temporary directory (removed after), on de_dust2 with A on CT at Long A.
class SceneEditorFilesTest : public TrainingLinkTest {
  protected:
    SceneEditorFilesTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
    }
    void TearDown() override {
        TrainingLinkTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // `files` (paths below the scene folder and their texts) written, then the world started
    // with the editor's configuration lines before allplugins reads them.
    void Open(const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (const auto& [path, text] : files) {
            const std::filesystem::path file = scenes_ / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary);
            out << text;
            ASSERT_TRUE(out.good()) << file;
        }
        ASSERT_NO_FATAL_FAILURE(SetUpWorld(
            "desk\nconfig sceneEditorEnabled true\nconfig sceneDataDir " + scenes_.string() +
            "\nload\nallplugins\nmap de_dust2\nframes 128\nconnect A\nteam 0 ct\nspawn 0\n"
            "frames 2\nplace 0 LongA\n"));
    }
    // A's ".edit <type>", then frames until the settings line.
    void Edit(std::string_view type) {
        const SessionTextLines heard = ASays(".edit " + std::string(type));
        ASSERT_FALSE(heard.empty()) << out_.str();
        ASSERT_TRUE(heard.front().starts_with(" [Editor] Editing ")) << heard.front();
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] { return HasLine(kSceneFilesSettings); })) << printed;
    }

    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSceneFilesFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    // What A reads in chat after the script lines `lines`.
    SessionTextLines AHears(const std::string& lines) {
        out_.str("");
        Run(lines);
        return PreAimLinesAfter(out_.str(), kSceneFilesAHears);
    }
    SessionTextLines ASays(std::string_view text) {
        return AHears("say 0 " + std::string(text) + "\n");
    }
    // A stands at X Y Z (the origin) looking along `yaw`, then says `text`.
    SessionTextLines AStandsAndSays(float x, float y, float z, int yaw, std::string_view text) {
        return AHears("setpos 0 " + std::to_string(x) + " " + std::to_string(y) + " " +
                      std::to_string(z) + " 0 " + std::to_string(yaw) + " 0\nsay 0 " +
                      std::string(text) + "\n");
    }
    // One shot of A: the weapon fires, then an impact at each of `impacts` ("x=X y=Y z=Z").
    SessionTextLines AShoots(const std::vector<std::string>& impacts) {
        std::string lines = "event weapon_fire userid=0 weapon=weapon_ak47\n";
        for (const std::string& impact : impacts) {
            lines += "event bullet_impact userid=0 " + impact + "\n";
        }
        return AHears(lines);
    }
    SessionWords Editor() {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("module DevSceneEditor"), "[sim] module DevSceneEditor ");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    SessionWords Pawn() {
        const SessionTextLines lines = PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn ");
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    // The file below the scene folder as `scenefile` prints it, one entry a line.
    std::vector<std::string> SceneFile(const std::string& path) {
        return PreAimLinesAfter(Printed("scenefile " + path), "[sim] scenefile " + path + ": ");
    }
    std::string ReadScene(const std::string& path) const {
        std::ifstream in(scenes_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The spawn at (100, 200, 30) looking along +y, a standing target at (400, 250, 30) and a
    // crouched one at (420, 260, 30).
    void MarkPrefire() {
        ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
                  SessionTextLines{kSceneFilesSpawnMarked})
            << out_.str();
        ASSERT_EQ(
            AStandsAndSays(400, 250, 30, 180, ".mark target"),
            SessionTextLines{R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)"})
            << out_.str();
        Run("setpos 0 420 260 30 0 180 0\nbuttons 0 0x4\n");
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] {
            const SessionTextLines movement =
                PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn slot=0 movement ");
            return !movement.empty() && PreAimStatusWords(movement.front())["ducked"] == "yes";
        }));
        const SessionTextLines crouched = ASays(".mark targetcrouch");
        ASSERT_FALSE(crouched.empty()) << out_.str();
        EXPECT_EQ(crouched.front(),
                  R"( [Editor/Prefire] \x06Target 2 added\x01 from your current pose.)");
        Run("buttons 0 0\n");
        ASSERT_TRUE(FramesUntil(printed, [&] {
            const SessionTextLines movement =
                PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn slot=0 movement ");
            return !movement.empty() && PreAimStatusWords(movement.front())["duck"] == "0.00";
        }));
    }

    std::filesystem::path scenes_;
};

TEST_F(SceneEditorFilesTest, APrefireDraftWithItsGuideLineIsSavedAsItsPlacesFile) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NO_FATAL_FAILURE(MarkPrefire());

    // Three shots, one point each; .lineend stores them.
    EXPECT_EQ(ASays(".linestart"), SessionTextLines{kSceneFilesLineStarted}) << out_.str();
    EXPECT_EQ(AShoots({"x=100 y=200 z=10"}), SessionTextLines{SceneFilesPoint(1)}) << out_.str();
    EXPECT_EQ(AShoots({"x=150 y=250 z=12.5"}), SessionTextLines{SceneFilesPoint(2)}) << out_.str();
    EXPECT_EQ(AShoots({"x=-200 y=300.25 z=15"}), SessionTextLines{SceneFilesPoint(3)})
        << out_.str();
    EXPECT_EQ(Editor()["points"], "3");
    EXPECT_EQ(ASays(".lineend"), SessionTextLines{SceneFilesStored(3)}) << out_.str();

    // The place's name: chat, and the console (channel 2) with the file name.
    EXPECT_EQ(ASays(".save"), SessionTextLines{SceneFilesSaved("long_a")}) << out_.str();
    EXPECT_EQ(PreAimLinesAfter(out_.str(), kSceneFilesAConsole),
              SessionTextLines{SceneFilesSavedConsole("long_a", "long_a")})
        << out_.str();
    EXPECT_EQ(Editor()["saved"], "long_a");

    const std::string text = ReadScene("prefire/de_dust2/long_a.txt");
    ASSERT_TRUE(text.ends_with("200 300.25 23\n")) << text;
    const std::vector<std::string> lines = SceneFilesLines(text);
    EXPECT_EQ(SceneFile("prefire/de_dust2/long_a.txt"), lines);
    ASSERT_EQ(lines.size(), 8u) << text;
    EXPECT_EQ(lines[0], "5 0.600000024");
    EXPECT_EQ(lines[1],
              "setpos 100.000000 200.000000 94.000000;setang 0.000000 90.000000 0.000000");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("# authoringId [0-9a-f]{8}-[0-9a-f]{4}-4"
                                                      "[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                      "[0-9a-f]{12}")))
        << lines[2];
    EXPECT_EQ(lines[3],
              "setpos 400.000000 250.000000 94.000000;setang 0.000000 180.000000 0.000000;false");
    EXPECT_TRUE(lines[4].starts_with("setpos 420.000000 260.000000 ")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with(";true")) << lines[4];
    // The guide points 8 units above the impacts; the name is the file's, so no sceneName line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{"100 200 18", "150 250 20.5", "-200 300.25 23"}));
    EXPECT_EQ(text.find("# sceneName"), std::string::npos) << text;
}

TEST_F(SceneEditorFilesTest, NamedSavesAreNumberedListedLoadedAndSavedAgainUnderTheirIdentity) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NO_FATAL_FAILURE(MarkPrefire());

    EXPECT_EQ(ASays(".save Hold#3"), SessionTextLines{SceneFilesSaved("Hold#3")}) << out_.str();
    // The next of the base: above the highest number saved.
    EXPECT_EQ(ASays(".save Hold"), SessionTextLines{SceneFilesSaved("Hold#4")}) << out_.str();
    EXPECT_EQ(PreAimLinesAfter(out_.str(), kSceneFilesAConsole),
              SessionTextLines{SceneFilesSavedConsole("Hold#4", "hold_4")})
        << out_.str();
    const std::vector<std::string> third = SceneFile("prefire/de_dust2/hold_3.txt");
    const std::vector<std::string> fourth = SceneFile("prefire/de_dust2/hold_4.txt");
    ASSERT_EQ(third.size(), 6u);
    ASSERT_EQ(fourth.size(), 6u);
    EXPECT_EQ(third[3], "# sceneName Hold#3");
    EXPECT_EQ(fourth[3], "# sceneName Hold#4");
    EXPECT_NE(third[2], fourth[2]);
    EXPECT_EQ(ASays(".list"),
              SessionTextLines{R"( [Editor] \x06Hold#3 (hold_3), Hold#4 (hold_4)\x01)"})
        << out_.str();

    // Loaded from elsewhere: the author stands at its spawn, eye height taken off.
    Run("setpos 0 900 900 10 0 0 0\n");
    EXPECT_EQ(ASays(".load hold_3"), SessionTextLines{SceneFilesLoaded("Hold#3")}) << out_.str();
    EXPECT_EQ(Pawn()["origin"], "100.00,200.00,30.00");
    SessionWords words = Editor();
    EXPECT_EQ(words["saved"], "hold_3");
    EXPECT_EQ(words["targets"], "2");

    // A plain save replaces hold_3.txt with its identity kept.
    ASSERT_EQ(AStandsAndSays(500, 500, 30, 0, ".mark target").size(), 1u) << out_.str();
    EXPECT_EQ(ASays(".save"), SessionTextLines{SceneFilesSaved("Hold#3")}) << out_.str();
    const std::vector<std::string> resaved = SceneFile("prefire/de_dust2/hold_3.txt");
    ASSERT_EQ(resaved.size(), 7u);
    EXPECT_EQ(resaved[2], third[2]);
    EXPECT_EQ(resaved[3], "# sceneName Hold#3");
    EXPECT_EQ(resaved[6],
              "setpos 500.000000 500.000000 94.000000;setang 0.000000 0.000000 0.000000;false");
    EXPECT_EQ(SceneFile("prefire/de_dust2/hold_4.txt"), fourth);
    EXPECT_FALSE(std::filesystem::exists(scenes_ / "prefire/de_dust2/hold_5.txt"));
}

TEST_F(SceneEditorFilesTest, FilesTheEditorCannotKeepAreRefusedAndTheDraftStays) {
    const std::string spray =
        std::string(R"({"version":1,"module":"SprayControl","map":"de_dust2","authoringId":")") +
        kSceneFilesAuthoringId +
        R"(","dataset":"transfer","scenarios":[{"id":"ID","name":"ID","playerSpawn":)"
        R"("setpos 1 2 67;setang 0 90 0","bots":[{"id":"bot1","hidePosition":)"
        R"("setpos 10 20 94;setang 0 180 0","peekPosition":"setpos 30 40 94;setang 0 -90 0"},)"
        R"({"id":"bot2","movement":"replay","replay":"REPLAY"}]}]})";
    const auto sprayFile = [&](std::string_view id, std::string_view replay) {
        std::string text = spray;
        text.replace(text.find("ID"), 2, id);
        text.replace(text.find("\"ID\"") + 1, 2, id);
        text.replace(text.find("REPLAY"), 6, replay);
        return text;
    };
    ASSERT_NO_FATAL_FAILURE(
        Open({{"prefire/de_dust2/legacy.txt",
               SceneFilesPrefire(kSceneFilesAuthoringId, "400 250 30 0 180 0\n")},
              {"spray/de_dust2/transfer/arena.json", sprayFile("arena", "rec 1")},
              {"spray/de_dust2/transfer/fine.json", sprayFile("fine", "rec_1")}}));
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NO_FATAL_FAILURE(MarkPrefire());

    // A legacy six-number target.
    SessionWords before = Editor();
    EXPECT_EQ(ASays(".load legacy"), SessionTextLines{SceneFilesError(kSceneFilesUnsupported)})
        << out_.str();
    EXPECT_EQ(Editor(), before);

    // A replay name that is not a safe name; the same group with a safe one loads.
    ASSERT_NO_FATAL_FAILURE(Edit("spray transfer"));
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
              SessionTextLines{kSceneFilesSpawnMarked});
    before = Editor();
    EXPECT_EQ(ASays(".load arena"), SessionTextLines{SceneFilesError(kSceneFilesUnsupported)})
        << out_.str();
    EXPECT_EQ(Editor(), before);
    // The group's replay file does not exist: its preview says so.
    EXPECT_EQ(ASays(".load fine"),
              (SessionTextLines{SceneFilesError("Preview failed: Local scene file is missing or "
                                                "is not a regular file."),
                                SceneFilesLoaded("fine")}))
        << out_.str();
    const SessionWords loaded = Editor();
    EXPECT_EQ(loaded.at("saved"), "fine");
    EXPECT_EQ(loaded.at("groups"), "2");
}

TEST_F(SceneEditorFilesTest, ABrokenIdentityBlocksSavingBesideItAndAdvancedSprayNeedsThreeGroups) {
    ASSERT_NO_FATAL_FAILURE(
        Open({{"prefire/de_dust2/broken.txt",
               SceneFilesPrefire("not-an-id", "setpos 1 2 94;setang 0 90 0;false\n")}}));
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NO_FATAL_FAILURE(MarkPrefire());
    EXPECT_EQ(ASays(".save"),
              SessionTextLines{SceneFilesError(
                  "Local draft broken has invalid authoring metadata or a mismatched filename.")})
        << out_.str();
    EXPECT_EQ(Editor()["saved"], "none");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scenes_ / "prefire/de_dust2"),
                            std::filesystem::directory_iterator()),
              1);

    ASSERT_NO_FATAL_FAILURE(Edit("spray advanced"));
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
              SessionTextLines{kSceneFilesSpawnMarked});
    float x = 300;
    for (const char* group : {"A", "B"}) {
        ASSERT_EQ(AStandsAndSays(x, 200, 30, 180, std::string(".mark peek ") + group).size(), 1u);
        ASSERT_EQ(AStandsAndSays(x, 300, 30, 180, std::string(".mark hide ") + group).size(), 1u);
        x += 100;
    }
    EXPECT_EQ(Editor()["groups"], "2");
    EXPECT_EQ(ASays(".save"), SessionTextLines{SceneFilesError(
                                  "This dataset requires exactly 3 Bot groups (in A/B/C order).")})
        << out_.str();
    EXPECT_FALSE(std::filesystem::exists(scenes_ / "spray"));
}

TEST_F(SceneEditorFilesTest, ASniperBoundaryIsShotAPointAShotAndSavedAsAPolygon) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Edit("sniper"));
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
              SessionTextLines{kSceneFilesSpawnMarked});
    ASSERT_EQ(ASays(".path p1 cross point").size(), 1u) << out_.str();
    ASSERT_EQ(AStandsAndSays(600, 200, 30, 180, ".mark point p1").size(), 1u) << out_.str();
    ASSERT_EQ(AStandsAndSays(600, 400, 30, 180, ".mark end p1").size(), 1u) << out_.str();

    EXPECT_EQ(ASays(".boundstart"), SessionTextLines{kSceneFilesBoundStarted}) << out_.str();
    // A second impact of one shot is not a point.
    EXPECT_EQ(AShoots({"x=0 y=0 z=0", "x=999 y=999 z=0"}), SessionTextLines{SceneFilesPoint(1)})
        << out_.str();
    EXPECT_EQ(AShoots({"x=800 y=0 z=0"}), SessionTextLines{SceneFilesPoint(2)}) << out_.str();
    // Two points are no polygon: the polygon's own sentence, and the capture goes on.
    EXPECT_EQ(ASays(".boundend"),
              SessionTextLines{SceneFilesError(
                  "Training boundary polygon point count is outside the supported range.")})
        << out_.str();
    SessionWords words = Editor();
    EXPECT_EQ(words["geometry"], "boundary");
    EXPECT_EQ(words["points"], "2");
    EXPECT_EQ(words["boundary"], "0");
    EXPECT_EQ(AShoots({"x=800 y=800 z=0"}), SessionTextLines{SceneFilesPoint(3)}) << out_.str();
    EXPECT_EQ(AShoots({"x=0 y=800 z=0"}), SessionTextLines{SceneFilesPoint(4)}) << out_.str();
    EXPECT_EQ(ASays(".boundend"), SessionTextLines{SceneFilesStored(4)}) << out_.str();
    words = Editor();
    EXPECT_EQ(words["geometry"], "none");
    EXPECT_EQ(words["boundary"], "4");

    EXPECT_EQ(ASays(".save"), SessionTextLines{SceneFilesSaved("long_a")}) << out_.str();
    const std::vector<std::string> lines = SceneFile("sniper/de_dust2/long_a.json");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"(,"boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},)"
                            R"({"x":800,"y":0,"z":0},{"x":800,"y":800,"z":0},)"
                            R"({"x":0,"y":800,"z":0}]},"paths":[{"id":"p1",)"),
              std::string::npos)
        << lines[0];
}

TEST_F(SceneEditorFilesTest, TryStartsPreAimOnTheSavedSceneAndResumeBringsTheDraftBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    ASSERT_NO_FATAL_FAILURE(MarkPrefire());
    ASSERT_EQ(ASays(".save Hold#3"), SessionTextLines{SceneFilesSaved("Hold#3")}) << out_.str();

    EXPECT_EQ(ASays(".try"),
              SessionTextLines{R"( [Editor] Started local scene \x06Hold#3\x01. Use \x09.edit )"
                               R"(resume\x01 to return to the draft.)"})
        << out_.str();
    std::string printed;
    const auto running = [&](std::string_view module) {
        const SessionTextLines training = PreAimLinesAfter(Printed("status"), "[sim] training ");
        return !training.empty() && PreAimStatusWords(training.front())["module"] == module;
    };
    ASSERT_TRUE(FramesUntil(printed, [&] { return running("PreAim"); })) << printed;
    SessionWords words = Editor();
    EXPECT_EQ(words["active"], "no");
    EXPECT_EQ(words["try"], "hold_3");

    // While PreAim runs the editor's words are the game's chat.
    EXPECT_TRUE(ASays(".mark player").empty()) << out_.str();
    EXPECT_NE(out_.str().find("[sim] chat slot=0: .mark player"), std::string::npos) << out_.str();

    const SessionTextLines resumed = ASays(".edit resume");
    ASSERT_FALSE(resumed.empty()) << out_.str();
    EXPECT_EQ(resumed.front(), kSceneFilesEditingPrefire);
    ASSERT_TRUE(FramesUntil(printed, [&] { return running("DevSceneEditor"); })) << printed;
    words = Editor();
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["type"], "prefire");
    EXPECT_EQ(words["spawn"], "yes");
    EXPECT_EQ(words["targets"], "2");
    EXPECT_EQ(words["saved"], "hold_3");
}

// The session README.md and scripts/demo show, on a scene folder of the test's own in place of
// the script's fixed one: the core session, the save and its file, a named save, the list, a load
// and a try, and the way back.
TEST(SceneEditorFilesScriptTest, TheByHandSessionSavesLoadsAndTriesAtLongA) {
    constexpr std::string_view kFixedFolder = "/tmp/vorelix-scene-editor-files-demo";
    const std::filesystem::path scenes =
        std::filesystem::temp_directory_path() /
        ("vorelix-scene-editor-files-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scenes);
    std::string script;
    ASSERT_TRUE(
        e2e::LoadSceneEditorScript(VORELIX_SCENE_EDITOR_FILES_SCRIPT, kFixedFolder, scenes, script))
        << VORELIX_SCENE_EDITOR_FILES_SCRIPT;

    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunScriptLines(plugin, "", script);
    std::filesystem::remove_all(scenes);
    const std::string hears(kSceneFilesAHears);
    ExpectLinesInOrder(
        text,
        {
            hears + kSceneFilesEditingPrefire,
            kSceneFilesSettings,
            hears + kSceneFilesSpawnMarked,
            hears + R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)",
            hears + R"( [Editor] \x06Last draft edit undone.\x01 Saved files are unchanged.)",
            hears + R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)",
            hears + SceneFilesSaved("long_a"),
            std::string(kSceneFilesAConsole) + SceneFilesSavedConsole("long_a", "long_a"),
            "[sim] scene prefire/de_dust2/long_a.txt bytes=",
            "[sim] scenefile prefire/de_dust2/long_a.txt: 5 0.600000024",
            "[sim] scenefile prefire/de_dust2/long_a.txt: # authoringId ",
            hears + SceneFilesSaved("Hold#3"),
            hears + R"( [Editor] \x06Hold#3 (hold_3), long_a\x01)",
            hears + SceneFilesLoaded("Hold#3"),
            hears + R"( [Editor] Started local scene \x06Hold#3\x01. Use \x09.edit resume\x01 to )"
                    R"(return to the draft.)",
            "[sim] training ready=true phase=active module=PreAim ",
            hears + kSceneFilesEditingPrefire,
        },
        false);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
