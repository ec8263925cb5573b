// The developers' scene editor showing its draft in the world, recording the author's movement
// and cleaning up the replays it recorded, on the product plug-in: the editor enabled by the
// link's configuration with an absolute scene folder of the test's own; de_dust2, A (slot 0) on
// CT at Long A.
// A Prefire draft's spawn and target stand as non-solid models of the two sides with their
// labels; ".ct" swaps the models and ".edit new" clears the world. A Spray recording of A walking
// with a rifle, then standing, is saved as one replay file with its idle tail trimmed and
// attached to a new group, whose start is shown; a one-frame recording is refused. A group whose
// replay the saved scene still names keeps its file until the scene is saved without it, and a
// saved draft the pass cannot read safely keeps every file.
//
// Every wait is on a condition over game frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installed_plugin.h"
#include "json/json_value.h"
#include "module_session_test.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kEditorWorldAHears = "[sim] hud slot=0 dest=3: ";
constexpr int kEditorWorldFrameLimit = 512;
constexpr char kEditorWorldSettings[] =
    "[VORELIX] scene-editor-settings sv_cheats=true mp_freezetime=0 mp_warmuptime=0 "
    "mp_maxmoney=99999 mp_startmoney=99999 mp_buytime=0 mp_buy_anywhere=0";
constexpr std::string_view kEditorWorldPreviewCreated = "[VORELIX] scene-editor preview-created ";
constexpr char kEditorWorldCtModel[] = "agents/models/ctm_sas/ctm_sas.vmdl";
constexpr char kEditorWorldTModel[] = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr char kEditorWorldReplays[] = "replays/spray/de_dust2";

// What the author reads, as the simulator prints it (\x01 default, \x06 lime, \x07 red,
// \x09 yellow).
constexpr char kEditorWorldSpawnMarked[] =
    R"( [Editor] \x06Player spawn updated.\x01 The model marked P shows its position and view )"
    R"(angle.)";
constexpr char kEditorWorldTargetAdded[] =
    R"( [Editor/Prefire] \x06Target 1 added\x01 from your current pose.)";
constexpr char kEditorWorldRecordStarted[] =
    R"( [Editor] \x06Replay recording started.\x01 Use the configured Replay key (default )"
    R"(\x09Mouse4\x01) or \x09.record end\x01 to end and save it automatically.)";
constexpr char kEditorWorldTooShort[] =
    R"( [Editor] \x07Replay is too short; record at least two frames.\x01)";
std::string EditorWorldRecordSaved(std::string_view group, std::string_view replay) {
    return R"( [Editor/Spray] \x06Replay )" + std::string(replay) +
           " saved and attached to Bot group " + std::string(group) +
           R"(.\x01 Use \x09.save\x01 to update the scene, or \x09.save <name>\x01 to create one.)";
}
std::string EditorWorldSaved(std::string_view shown) {
    return R"( [Editor] Saved \x06)" + std::string(shown) +
           R"(\x01 in the App scene-drafts directory. Use \x09.try )" + std::string(shown) +
           R"(\x01.)";
}
std::string EditorWorldReplayGroupDeleted(int position, std::string_view id, int left) {
    return R"( [Editor/Spray] \x06Deleted Replay group )" + std::to_string(position) + " (" +
           std::string(id) + R"().\x01 )" + std::to_string(left) +
           " groups remain. Replay deletion clears undo history; save the scene with .save.";
}
std::string EditorWorldReplayKept(std::string_view replay) {
    return " [Editor] Replay " + std::string(replay) +
           " is still referenced by a live or saved draft and was kept. Cleanup runs again after "
           ".save.";
}
std::string EditorWorldReplayRemoved(std::string_view replay) {
    return R"( [Editor] \x06Removed unreferenced local Replay )" + std::string(replay) + R"(.\x01)";
}
constexpr char kEditorWorldCleanupUnsafe[] =
    R"( [Editor] \x09Replay cleanup is pending: A saved draft cannot be inspected safely for )"
    R"(Replay references.. Files were kept; .save retries cleanup.\x01)";

// "X Y Z" of a pose's origin with two decimals, as the preview line prints it.
std::string EditorWorldXyz(double x, double y, double z) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", x, y, z);
    return text;
}

// The text between `from` and the next `to` (or the end) in `line`; empty without `from`.
std::string EditorWorldBetween(std::string_view line, std::string_view from, std::string_view to) {
    const std::size_t at = line.find(from);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t begin = at + from.size();
    const std::size_t end = to.empty() ? std::string_view::npos : line.find(to, begin);
    return std::string(line.substr(begin, end == std::string_view::npos ? end : end - begin));
}

// The plug-in linked to the desk, the editor enabled with a scene folder of the test's own under
// the temporary directory (removed after), on de_dust2 with A on CT at Long A.
class EditorWorldTest : public TrainingLinkTest {
  protected:
    EditorWorldTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-scene-editor-world-" + std::to_string(::getpid()));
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
        ASSERT_TRUE(FramesUntil([&] { return HasLine(kEditorWorldSettings); })) << out_.str();
    }
    template <class Done>
    bool FramesUntil(Done done) {
        for (int frame = 0; frame < kEditorWorldFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            Run("frames 1\n");
        }
        return done();
    }
    SessionTextLines ASays(std::string_view text) {
        out_.str("");
        Run("say 0 " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), kEditorWorldAHears);
    }
    // A stands at X Y Z (the origin) looking along `yaw`, then says `text`.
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
    int Recorded() {
        const std::string frames = Editor()["recording"];
        return frames == "none" || frames.empty() ? 0 : std::stoi(frames);
    }
    // The preview lines logged from console line `from` on, without their prefix.
    std::vector<std::string> PreviewsFrom(std::size_t from) const {
        std::vector<std::string> lines = LinesStartingWith(kEditorWorldPreviewCreated, from);
        for (std::string& line : lines) {
            line.erase(0, kEditorWorldPreviewCreated.size());
        }
        return lines;
    }
    // `entities DESIGNER`'s lines, without their prefix.
    std::vector<std::string> Entities(std::string_view designer) {
        return PreAimLinesAfter(Printed("entities " + std::string(designer)), "[sim] entity ");
    }
    // The agent models' lines (the map's logo billboards are props too).
    std::vector<std::string> AgentProps() {
        std::vector<std::string> agents;
        for (const std::string& line : Entities("prop_dynamic")) {
            if (line.find(" model=agents/models/") != std::string::npos) {
                agents.push_back(line);
            }
        }
        return agents;
    }
    // Each model preview's model and origin ("MODEL at X Y Z"), sorted.
    std::vector<std::string> Props() {
        std::vector<std::string> props;
        for (const std::string& line : AgentProps()) {
            props.push_back(EditorWorldBetween(line, " model=", " ") + " at " +
                            EditorWorldBetween(line, " origin=", " angles="));
        }
        std::sort(props.begin(), props.end());
        return props;
    }
    // The Schema fields `fields HANDLE` prints, by name.
    std::map<std::string, std::string> Fields(const std::string& handle) {
        std::map<std::string, std::string> fields;
        for (const std::string& line :
             PreAimLinesAfter(Printed("fields " + handle), "[sim] field handle=" + handle + " ")) {
            const std::size_t equals = line.find('=');
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return fields;
    }
    // The replay files below the scene folder, by name.
    std::vector<std::string> ReplayFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(scenes_ / kEditorWorldReplays, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string ReadScene(const std::filesystem::path& path) const {
        std::ifstream in(scenes_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A records a walk with his rifle and stands still, then ends the recording: `walking`
    // commands walking, then commands until he has been at rest for `resting` more. Returns the
    // replay's name (the one new file) and leaves the counts in `walked` and `recorded`.
    std::string RecordWalk(int walking, int resting, int& walked, int& recorded) {
        const std::vector<std::string> before = ReplayFiles();
        EXPECT_EQ(ASays(".record start"), SessionTextLines{kEditorWorldRecordStarted})
            << out_.str();
        Run("buttons 0 0x8\n");
        EXPECT_TRUE(FramesUntil([&] { return Recorded() >= walking; }));
        walked = Recorded();
        Run("buttons 0 0\n");
        int rested = 0;
        EXPECT_TRUE(FramesUntil([&] {
            const SessionTextLines pawn = PreAimLinesAfter(Printed("pawn 0"), "[sim] pawn ");
            if (rested == 0 && !pawn.empty() &&
                PreAimStatusWords(pawn.front())["velocity"] == "0.00,0.00,0.00") {
                rested = Recorded();
            }
            return rested != 0 && Recorded() >= rested + resting;
        }));
        recorded = Recorded();
        const SessionTextLines heard = ASays(".record end");
        std::vector<std::string> after = ReplayFiles();
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        EXPECT_EQ(added.size(), 1u) << ::testing::PrintToString(after);
        if (added.size() != 1 || !added.front().ends_with(".json")) {
            return {};
        }
        const std::string name = added.front().substr(0, added.front().size() - 5);
        EXPECT_EQ(heard,
                  SessionTextLines{EditorWorldRecordSaved(name.substr(0, name.find('_')), name)})
            << out_.str();
        return name;
    }

    std::filesystem::path scenes_;
};

TEST_F(EditorWorldTest, APrefireDraftStandsInTheWorldAsModelsOfTheTwoSidesWithLabels) {
    ASSERT_NO_FATAL_FAILURE(Edit("prefire"));
    const std::vector<std::string> propsBefore = Entities("prop_dynamic");
    const std::vector<std::string> labelsBefore = Entities("point_worldtext");
    ASSERT_TRUE(AgentProps().empty());

    const std::size_t from = Lines().size();
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
              SessionTextLines{kEditorWorldSpawnMarked})
        << out_.str();
    ASSERT_EQ(AStandsAndSays(400, 250, 30, 180, ".mark target"),
              SessionTextLines{kEditorWorldTargetAdded})
        << out_.str();
    const std::vector<std::string> logged = PreviewsFrom(from);
    for (const std::string& line :
         {std::string("key=player model=") + kEditorWorldCtModel +
              " origin=(100.00 200.00 30.00) angles=(0.00 90.00) draftCrouching=no",
          std::string("key=prefire:0 model=") + kEditorWorldTModel +
              " origin=(400.00 250.00 30.00) angles=(0.00 180.00) draftCrouching=no"}) {
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end())
            << line << "\n"
            << ::testing::PrintToString(logged);
    }

    // One model of each side where its pose stands, non-solid; each labelled 88 units above
    // (P for the spawn, 1 for the first target).
    const std::vector<std::string> props = Props();
    EXPECT_EQ(props,
              (std::vector<std::string>{std::string(kEditorWorldCtModel) + " at 100 200 30",
                                        std::string(kEditorWorldTModel) + " at 400 250 30"}));
    for (const std::string& line : AgentProps()) {
        const std::string handle = EditorWorldBetween(line, "handle=", " ");
        std::map<std::string, std::string> fields = Fields(handle);
        const std::pair<const char*, const char*> kNonSolid[] = {
            {"m_MoveType", "0"},
            {"m_bCreateNonSolid", "1"},
            {"m_Collision.m_nSolidType", "0"},
            {"m_Collision.m_usSolidFlags", "0x4"},
            {"m_Collision.m_CollisionGroup", "1"},
            {"m_Collision.m_nEnablePhysics", "0"},
        };
        for (const auto& [name, value] : kNonSolid) {
            EXPECT_EQ(fields[name], value) << name << " of " << line;
        }
    }
    std::map<std::string, std::string> labels;
    for (const std::string& line : Entities("point_worldtext")) {
        if (std::find(labelsBefore.begin(), labelsBefore.end(), line) == labelsBefore.end()) {
            labels[EditorWorldBetween(line, " origin=", " angles=")] =
                Fields(EditorWorldBetween(line, "handle=", " "))["m_messageText"];
        }
    }
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"100 200 118", R"("P")"},
                                                          {"400 250 118", R"("1")"}}));

    // The scene's bots on CT: the target a CT model, the spawn the other side's.
    ASSERT_FALSE(ASays(".ct").empty()) << out_.str();
    EXPECT_EQ(Props(),
              (std::vector<std::string>{std::string(kEditorWorldCtModel) + " at 400 250 30",
                                        std::string(kEditorWorldTModel) + " at 100 200 30"}));

    // A blank draft leaves no model and no label behind.
    ASSERT_FALSE(ASays(".edit new").empty()) << out_.str();
    EXPECT_EQ(Entities("prop_dynamic"), propsBefore);
    EXPECT_EQ(Entities("point_worldtext"), labelsBefore);
    EXPECT_EQ(Editor()["previews"], "0");
}

TEST_F(EditorWorldTest, ARecordedWalkIsSavedTrimmedAndAttachedToANewGroup) {
    ASSERT_NO_FATAL_FAILURE(Edit("spray transfer"));
    Run("usercmd 0 normal\ngive 0 weapon_ak47\n");
    const std::size_t from = Lines().size();
    int walked = 0;
    int recorded = 0;
    const std::string name = RecordWalk(48, 32, walked, recorded);
    ASSERT_TRUE(std::regex_match(name, std::regex("bot1_[0-9]+"))) << name;
    EXPECT_EQ(ReplayFiles(), std::vector<std::string>{name + ".json"});

    json::JsonValue document;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(
        ReadScene(std::filesystem::path(kEditorWorldReplays) / (name + ".json")), document, error))
        << error;
    const auto integer = [&](std::string_view member) {
        const json::JsonValue* value = document.FindMember(member);
        return value != nullptr ? value->AsInteger() : std::nullopt;
    };
    EXPECT_EQ(integer("version"), 1);
    EXPECT_EQ(integer("tickRate"), 64);
    EXPECT_EQ(std::to_string(integer("createdAtUnixMs").value_or(-1)), name.substr(5));
    const json::JsonValue* frames = document.FindMember("frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_FALSE(frames->items.empty());
    // The idle tail is gone; every walking command stayed.
    const auto kept = static_cast<int>(frames->items.size());
    EXPECT_LT(kept, recorded);
    EXPECT_GE(kept, walked);
    const json::JsonValue& last = frames->items[frames->items.size() - 1];
    EXPECT_EQ(last.FindMember("activeWeaponDesignerName")->AsString(), "weapon_ak47");

    // The new group moves by the replay: its start stands where the walk began.
    const json::JsonValue* start = frames->items[0].FindMember("position");
    ASSERT_NE(start, nullptr);
    const std::string origin =
        EditorWorldXyz(start->FindMember("x")->number, start->FindMember("y")->number,
                       start->FindMember("z")->number);
    const std::vector<std::string> logged = PreviewsFrom(from);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [&](const std::string& line) {
                                return line.starts_with(
                                    std::string("key=spray:bot1:replay model=") +
                                    kEditorWorldTModel + " origin=(" + origin + ")");
                            }))
        << origin << "\n"
        << ::testing::PrintToString(logged);
    SessionWords words = Editor();
    EXPECT_EQ(words["groups"], "1");
    EXPECT_EQ(words["recording"], "none");
    EXPECT_EQ(words["pending"], "no");

    // One command is no replay: nothing is written.
    ASSERT_EQ(ASays(".record start"), SessionTextLines{kEditorWorldRecordStarted}) << out_.str();
    ASSERT_TRUE(FramesUntil([&] { return Recorded() >= 1; }));
    ASSERT_EQ(Recorded(), 1);
    EXPECT_EQ(ASays(".record end"), SessionTextLines{kEditorWorldTooShort}) << out_.str();
    EXPECT_EQ(ReplayFiles(), std::vector<std::string>{name + ".json"});
    words = Editor();
    EXPECT_EQ(words["recording"], "none");
    EXPECT_EQ(words["pending"], "no");
    EXPECT_EQ(words["groups"], "1");
}

TEST_F(EditorWorldTest, AReplayTheSavedSceneNamesIsKeptUntilTheSceneIsSavedWithoutIt) {
    ASSERT_NO_FATAL_FAILURE(Edit("spray transfer"));
    Run("usercmd 0 normal\ngive 0 weapon_ak47\n");
    int walked = 0;
    int recorded = 0;
    const std::string first = RecordWalk(8, 4, walked, recorded);
    const std::string second = RecordWalk(8, 4, walked, recorded);
    ASSERT_TRUE(first.starts_with("bot1_")) << first;
    ASSERT_TRUE(second.starts_with("bot2_")) << second;
    ASSERT_EQ(AStandsAndSays(300, 200, 30, 180, ".mark peek C").size(), 1u) << out_.str();
    ASSERT_EQ(AStandsAndSays(300, 300, 30, 180, ".mark hide C").size(), 1u) << out_.str();
    ASSERT_EQ(AStandsAndSays(100, 200, 30, 90, ".mark player"),
              SessionTextLines{kEditorWorldSpawnMarked});
    ASSERT_EQ(ASays(".save"), SessionTextLines{EditorWorldSaved("long_a")}) << out_.str();
    const std::filesystem::path scene = "spray/de_dust2/transfer/long_a.json";
    ASSERT_NE(ReadScene(scene).find(first), std::string::npos);

    // The saved scene still names the first group's replay.
    EXPECT_EQ(ASays(".del 1"), (SessionTextLines{EditorWorldReplayGroupDeleted(1, "bot1", 2),
                                                 EditorWorldReplayKept(first)}))
        << out_.str();
    EXPECT_EQ(ReplayFiles(), (std::vector<std::string>{first + ".json", second + ".json"}));
    EXPECT_EQ(Editor()["cleanup"], "1");
    // Saved without it: the file goes (the pass runs before the save is announced).
    EXPECT_EQ(ASays(".save"),
              (SessionTextLines{EditorWorldReplayRemoved(first), EditorWorldSaved("long_a")}))
        << out_.str();
    EXPECT_EQ(ReplayFiles(), std::vector<std::string>{second + ".json"});
    EXPECT_EQ(ReadScene(scene).find(first), std::string::npos);
    EXPECT_EQ(Editor()["cleanup"], "0");

    // A draft entry the pass cannot read safely: nothing is deleted.
    const std::filesystem::path link = scenes_ / "spray/de_dust2/advanced/x.json";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(scenes_ / scene, link);
    EXPECT_EQ(ASays(".del 1"), (SessionTextLines{EditorWorldReplayGroupDeleted(1, "bot2", 1),
                                                 kEditorWorldCleanupUnsafe}))
        << out_.str();
    EXPECT_EQ(ReplayFiles(), std::vector<std::string>{second + ".json"});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadScene(scene).find(second), std::string::npos);
    EXPECT_EQ(Editor()["cleanup"], "1");
}

}  // namespace
}  // namespace vorelix::sim::testing
