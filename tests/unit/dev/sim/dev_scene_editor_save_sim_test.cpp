// Saving the scene editor's draft driven through chat on the simulated server: the file names a
// new scene takes (the suggestion, a typed name, the numbering past taken ones), a plain ".save"
// replacing the draft's own file under the same authoring id, what blocks a save (a broken scene
// beside it, a full directory, no number left, the writer's checks, a Replay that cannot be read
// or belongs elsewhere), and that a refused save writes nothing and leaves the draft as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_scene_file.h"
#include "dev/kit/editor_text.h"
#include "os/random_source.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// Hands out 0x00, 0x01, ... on every draw, or fails every draw.
class EditorSaveCountingRandom final : public os::RandomSource {
  public:
    explicit EditorSaveCountingRandom(bool fails) : fails_(fails) {}
    // The bytes are filled even when the draw is reported as failed, so a caller that ignored the
    // result would still get a plausible id. The counter runs on across calls and wraps from 255
    // to 0.
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        for (std::uint8_t& byte : bytes) {
            byte = next_++;
        }
        return !fails_;
    }

  private:
    bool fails_;
    std::uint8_t next_ = 0;
};

// Builds complete drafts by chat, since a save is refused until the scene has what its type needs,
// and reads the written files back to compare them with the draft. An ASSERT inside a helper
// leaves only that helper, so the test itself goes on after it.
class DevSceneEditorSaveTest : public DevSceneEditorSimTest {
  protected:
    // The author saves and hears the scene saved under `shown`.
    void ExpectSaved(const players::PlayerRef& author, std::string_view text,
                     std::string_view shown) {
        // Checks both sides of a save: the name the author hears and the one the draft keeps for
        // its next plain save.
        Expect(author, text, kSavedText, {shown});
        EXPECT_EQ(Draft().savedDisplayName, shown) << text;
    }

    const DraftState& Draft() const { return editor_->Draft(); }
    DraftState& MutableDraft() { return Access::Draft(*editor_); }

    // The player spawn captured at "BombsiteA": the suggestion is "bombsite_a".
    void MarkSpawn(const players::PlayerRef& author) {
        Stand(author, {100.0F, 200.0F, 30.0F}, {0.0F, 90.0F, 0.0F});
        std::string error;
        // The place name is set before the mark, because marking the spawn is what derives the
        // suggested name from it.
        ASSERT_TRUE(engine_->Server().SetPlaceName(author.slot, "BombsiteA", error)) << error;
        Expect(author, ".mark player", kPlayerSpawnRecordedText);
        ASSERT_EQ(Draft().suggestedName, "bombsite_a");
    }
    // A Prefire draft with its spawn and one target.
    void PrefireDraft(const players::PlayerRef& author) {
        StartEditing(author, "prefire");
        MarkSpawn(author);
        Stand(author, {400.0F, 250.0F, 30.0F}, {0.0F, 180.0F, 0.0F});
        ASSERT_TRUE(Say(author, ".mark target"));
        ASSERT_EQ(Draft().prefireTargets.size(), 1U);
    }
    // A Spray draft of `mode` with its spawn and a peek (and, outside "normal", a hide) pose for
    // each of `groups`.
    void SprayDraft(const players::PlayerRef& author, std::string_view mode,
                    std::initializer_list<std::string_view> groups) {
        StartEditing(author, std::string("spray ") + std::string(mode));
        MarkSpawn(author);
        float x = 300.0F;
        // Groups stand 100 units apart along x, with the peek at y 250 and the hide at y 350, so
        // no two poses of a draft coincide.
        for (const std::string_view group : groups) {
            Stand(author, {x, 250.0F, 30.0F}, {0.0F, 180.0F, 0.0F});
            ASSERT_TRUE(Say(author, ".mark peek " + std::string(group)));
            if (mode != "normal") {
                Stand(author, {x, 350.0F, 30.0F}, {0.0F, 180.0F, 0.0F});
                ASSERT_TRUE(Say(author, ".mark hide " + std::string(group)));
            }
            x += 100.0F;
        }
        ASSERT_EQ(Draft().sprayBots.size(), groups.size());
    }

    std::filesystem::path PrefireDir() const { return scenes_ / "prefire" / "de_dust2"; }
    // The file names in `dir`, sorted; none when it does not exist.
    static std::vector<std::string> Files(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error code passed in, a folder that does not exist gives an empty loop instead
        // of an exception, which lets tests ask for the files before the first save.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted to compare them with fixed
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteText(const std::filesystem::path& path, std::string_view text) {
        // Creates the folders first, so a test can place a file where the editor has not saved
        // anything yet.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    // The identity `fileName`'s file states: its authoring id, empty when it fails the rules.
    static std::string IdentityOf(const std::filesystem::path& dir, std::string_view fileName,
                                  bool isPrefire, std::string_view sceneName) {
        const std::string text =
            ReadText(dir / (std::string(fileName) + (isPrefire ? ".txt" : ".json")));
        std::string authoringId;
        std::string readName;
        // A file that breaks the identity rules and one that states another scene name both give
        // an empty id, which cannot equal the id of a saved draft.
        if (!ReadDraftIdentity(text, isPrefire, fileName, authoringId, readName) ||
            readName != sceneName) {
            return {};
        }
        return authoringId;
    }
    // A replay document recorded on `map` for `module`.
    static std::string ReplayDocument(std::string_view map, std::string_view module) {
        // Builds a small document with two frames, the second a copy of the first with index 1.
        // Map and module are the parts the tests vary, to make the same recording fit a scene or
        // be refused.
        training::BotReplayRecording recording;
        recording.playerName = "author";
        recording.team = 3;
        recording.map = std::string(map);
        recording.createdAtUnixMs = 1'700'000'000'000;
        training::BotReplayFrame frame;
        frame.position = {1.0F, 2.0F, 3.0F};
        recording.frames.push_back(frame);
        frame.index = 1;
        recording.frames.push_back(frame);
        return training::BotReplayRecordingToJson(recording, module);
    }
};

// ---- New scenes and their names ---------------------------------------------------------------

TEST_F(DevSceneEditorSaveTest, APlainSaveTakesTheSuggestionAndThenReplacesItsOwnFile) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    ExpectSaved(author, ".save", "bombsite_a");
    EXPECT_EQ(Files(PrefireDir()), std::vector<std::string>{"bombsite_a.txt"});
    EXPECT_EQ(Draft().savedFileName, "bombsite_a");
    const std::string id = Draft().authoringId;
    EXPECT_TRUE(IsUuidV4Text(id)) << id;
    // The id is read back from the file itself, so draft and file are known to agree and not
    // merely the draft with itself.
    EXPECT_EQ(IdentityOf(PrefireDir(), "bombsite_a", true, "bombsite_a"), id);

    // The draft follows its file: another target and a plain save replace it, same id.
    Stand(author, {500.0F, 250.0F, 30.0F}, {0.0F, 0.0F, 0.0F});
    ASSERT_TRUE(Say(author, ".mark target"));
    ExpectSaved(author, ".save", "bombsite_a");
    EXPECT_EQ(Files(PrefireDir()), std::vector<std::string>{"bombsite_a.txt"});
    EXPECT_EQ(Draft().authoringId, id);
    const std::string text = ReadText(PrefireDir() / "bombsite_a.txt");
    EXPECT_NE(text.find("setpos 500.000000 250.000000"), std::string::npos) << text;

    // A fresh draft that suggests the same name numbers it.
    ASSERT_TRUE(Say(author, ".edit new"));
    ASSERT_TRUE(Draft().savedFileName.empty());
    MarkSpawn(author);
    ASSERT_TRUE(Say(author, ".mark target"));
    ExpectSaved(author, ".save", "bombsite_a#2");
    // The shown name and the file name differ: "bombsite_a#2" becomes "bombsite_a_2", with the
    // number sign turned into an underscore.
    EXPECT_EQ(Draft().savedFileName, "bombsite_a_2");
    EXPECT_NE(Draft().authoringId, id);
    EXPECT_EQ(IdentityOf(PrefireDir(), "bombsite_a_2", true, "bombsite_a#2"), Draft().authoringId);
}

TEST_F(DevSceneEditorSaveTest, NamedSavesNumberPastTheirBaseAndSkipTakenNames) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    ExpectSaved(author, ".save Hold#3", "Hold#3");
    EXPECT_EQ(Draft().savedFileName, "hold_3");
    const std::string first = Draft().authoringId;
    // Plain "Hold" is still free, yet the save takes number 4: an unnumbered name goes on after
    // the highest number its base already has, here 3.
    ExpectSaved(author, ".save Hold", "Hold#4");
    EXPECT_EQ(Draft().savedFileName, "hold_4");
    EXPECT_NE(Draft().authoringId, first) << "a named save draws a new authoring id";
    EXPECT_EQ(IdentityOf(PrefireDir(), "hold_3", true, "Hold#3"), first);

    // "hold_6" saved under its own base takes the name Hold#6 would have.
    ExpectSaved(author, ".save hold_6", "hold_6");
    ExpectSaved(author, ".save Hold#5", "Hold#5");
    // Number 5 was just taken by name and 6 is blocked by the file "hold_6", so the next free one
    // is 7.
    ExpectSaved(author, ".save Hold", "Hold#7");
    // Capitals become lower case and the space an underscore in the file name, while the shown
    // name stays as typed.
    ExpectSaved(author, ".save My Scene#2", "My Scene#2");
    EXPECT_EQ(Draft().savedFileName, "my_scene_2");
    EXPECT_EQ(Files(PrefireDir()),
              (std::vector<std::string>{"hold_3.txt", "hold_4.txt", "hold_5.txt", "hold_6.txt",
                                        "hold_7.txt", "my_scene_2.txt"}));
}

TEST_F(DevSceneEditorSaveTest, NamesWithoutAFreeNumberOrASafeFormAreRefused) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    // Takes the highest number accepted. Saving "Edge" again would need 1000000, which is refused,
    // just as a typed "Hold#1000000" is.
    ExpectSaved(author, ".save Edge#999999", "Edge#999999");
    // A name of 64 characters can be saved once, but a second save of it finds no room for a
    // number and gets the same refusal as a base whose numbers have run out.
    const std::string longName(64, 'a');
    ExpectSaved(author, ".save " + longName, longName);
    // "con" alone is a reserved device name on Windows and is refused, whereas with a number the
    // file is "con_2", which is allowed.
    ExpectSaved(author, ".save Con#2", "Con#2");
    const std::vector<std::string> before = Files(PrefireDir());
    // A copy of the whole draft, taken so that the refusals below can be shown to leave its file
    // name and authoring id alone.
    const DraftState draft = Draft();

    struct Case {
        std::string line;
        const EditorText* refusal;
    };
    const std::vector<Case> cases = {
        {".save Edge", &kSceneNumberLimitText},
        {".save " + longName, &kSceneNumberLimitText},
        {".save con", &kSceneNeedsSafeNameText},
        {".save bad.name", &kSceneNeedsSafeNameText},
        {".save Hold#1000000", &kSceneNeedsSafeNameText},
    };
    for (const Case& c : cases) {
        Expect(author, c.line, *c.refusal);
    }
    EXPECT_EQ(Files(PrefireDir()), before);
    EXPECT_EQ(Draft().savedFileName, draft.savedFileName);
    EXPECT_EQ(Draft().authoringId, draft.authoringId);
}

TEST_F(DevSceneEditorSaveTest, TheNewAuthoringIdComesFromTheProcessRandomSource) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    {
        // The override ends with this block, so the failed draw cannot affect the save that is
        // expected to succeed below.
        EditorSaveCountingRandom failing(true);
        os::ScopedRandomOverride scoped(failing);
        const DrillsSimLines lines = Replies(author, ".save");
        EXPECT_FALSE(Heard(lines, Line(kSavedText, {"bombsite_a"})))
            << ::testing::PrintToString(lines);
        // A failed draw stops the save before any file appears, and the draft still counts as
        // never saved.
        EXPECT_TRUE(Files(PrefireDir()).empty());
        EXPECT_TRUE(Draft().savedFileName.empty());
    }
    // The source is declared before the override that refers to it. Locals are destroyed in
    // reverse order, so the override ends while its source still exists.
    EditorSaveCountingRandom counting(false);
    os::ScopedRandomOverride scoped(counting);
    ExpectSaved(author, ".save", "bombsite_a");
    // Bytes 0x00-0x0f with the version and variant bits set.
    EXPECT_EQ(Draft().authoringId, "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST_F(DevSceneEditorSaveTest, AnotherAuthoringIdDropsTheOriginAndTheOwnOneKeepsIt) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    ExpectSaved(author, ".save", "bombsite_a");
    // The origin is put into the draft directly, since no command in this test gives it one.
    MutableDraft().originId = "official-7";
    MutableDraft().originName = "Official Seven";
    ExpectSaved(author, ".save", "bombsite_a");
    EXPECT_EQ(Draft().originId, "official-7");
    EXPECT_NE(ReadText(PrefireDir() / "bombsite_a.txt").find("# sourceSceneId official-7"),
              std::string::npos);

    // A named save draws a new authoring id, making this a different scene, so the origin is
    // dropped from the draft and from the new file.
    ExpectSaved(author, ".save Copy", "Copy");
    EXPECT_TRUE(Draft().originId.empty());
    EXPECT_TRUE(Draft().originName.empty());
    // The shorter word is searched here so that any line starting with it would be found, not only
    // the id line checked above.
    EXPECT_EQ(ReadText(PrefireDir() / "copy.txt").find("sourceScene"), std::string::npos);
}

// ---- What blocks a save ------------------------------------------------------------------------

TEST_F(DevSceneEditorSaveTest, ABrokenSceneBesideBlocksNewSavesButNotTheOwnFile) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    ExpectSaved(author, ".save Mine", "Mine");
    const std::string mine = ReadText(PrefireDir() / "mine.txt");

    struct Case {
        std::string file;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"broken", "5 0.6\nsetpos 1 2 3;setang 0 0 0\nsetpos 4 5 6;setang 0 0 0\n"},
        {"renamed", mine},  // its scene name derives "mine"
    };
    for (const Case& c : cases) {
        WriteText(PrefireDir() / (c.file + ".txt"), c.text);
        // The list is taken after the bad file is in place, so an unchanged list means that the
        // refused save added nothing.
        const std::vector<std::string> before = Files(PrefireDir());
        // The refusal names the file that blocks the save and not the scene being saved, so the
        // author can tell which one to look at.
        Expect(author, ".save Other", kInvalidDraftText, {c.file});
        EXPECT_EQ(Files(PrefireDir()), before) << c.file;
        EXPECT_EQ(Draft().savedFileName, "mine");
        // The draft's own file is replaced all the same.
        ExpectSaved(author, ".save", "Mine");
        // Removing the file keeps the cases apart; otherwise the next refusal could name the
        // earlier file.
        std::filesystem::remove(PrefireDir() / (c.file + ".txt"));
    }

    // A draft whose own identity went bad does not write over its file.
    const std::string text = ReadText(PrefireDir() / "mine.txt");
    const std::string id = Draft().authoringId;
    // This id has the right shape but upper case letters, and the save is refused as an invalid
    // identity.
    MutableDraft().authoringId = "AAAAAAAA-0405-4607-8809-0a0b0c0d0e0f";
    // The draft gets one more target so that it differs from its file. Without that, the unchanged
    // text after the refusal would prove nothing.
    ASSERT_TRUE(Say(author, ".mark target"));
    Expect(author, ".save", kInvalidSavedIdentityText);
    EXPECT_EQ(ReadText(PrefireDir() / "mine.txt"), text);
    MutableDraft().authoringId = id;
    ExpectSaved(author, ".save", "Mine");
    EXPECT_NE(ReadText(PrefireDir() / "mine.txt"), text);
}

TEST_F(DevSceneEditorSaveTest, AFullDirectoryTakesNoNewSceneButReplacesTheOwnOne) {
    const players::PlayerRef author = Author();
    PrefireDraft(author);
    ExpectSaved(author, ".save", "bombsite_a");
    // 255 fillers and the draft's own scene make 256 files. Their content is no valid scene, yet
    // the reply is the limit and not the broken file, so the limit is checked first.
    for (int i = 0; i < 255; ++i) {
        WriteText(PrefireDir() / ("filler_" + std::to_string(i) + ".txt"), "x");
    }
    Expect(author, ".save More", kSceneLimitText);
    EXPECT_EQ(Files(PrefireDir()).size(), 256U);
    EXPECT_EQ(Draft().savedFileName, "bombsite_a");
    // Replacing the own file adds none to the folder, so a full one does not stop it.
    ExpectSaved(author, ".save", "bombsite_a");
}

TEST_F(DevSceneEditorSaveTest, TheWritersChecksRefuseBeforeAnythingIsWritten) {
    const players::PlayerRef author = Author();
    SprayDraft(author, "normal", {"A", "B"});
    // A normal spray scene needs exactly three groups, and only A and B have been marked so far.
    Expect(author, ".save", kSprayExactCountText, {"3"});
    // Not even the spray folder exists afterwards, so the check comes before any directory is
    // created.
    EXPECT_FALSE(std::filesystem::exists(scenes_ / "spray"));
    EXPECT_TRUE(Draft().savedFileName.empty());

    Stand(author, {600.0F, 250.0F, 30.0F}, {0.0F, 180.0F, 0.0F});
    ASSERT_TRUE(Say(author, ".mark peek C"));
    ExpectSaved(author, ".save", "bombsite_a");
    EXPECT_EQ(Files(scenes_ / "spray" / "de_dust2" / "normal"),
              std::vector<std::string>{"bombsite_a.json"});
    EXPECT_EQ(IdentityOf(scenes_ / "spray" / "de_dust2" / "normal", Draft().savedFileName, false,
                         Draft().savedDisplayName),
              Draft().authoringId);
}

// ---- Replay references -------------------------------------------------------------------------

TEST_F(DevSceneEditorSaveTest, ASprayReplayMustBeReadableValidAndOfThisMap) {
    const players::PlayerRef author = Author();
    SprayDraft(author, "transfer", {"A"});
    // Group B was never marked and has only this reference, so the save depends on reading the
    // replay in its place.
    Expect(author, ".replayref B b_run", kReplayReferenceText);
    const std::filesystem::path replay = scenes_ / "replays" / "spray" / "de_dust2" / "b_run.json";
    const std::filesystem::path sceneDir = scenes_ / "spray" / "de_dust2" / "transfer";

    // The file does not exist yet, which is reported as unavailable. The cases below have a file
    // whose content is refused and hear a different reply.
    Expect(author, ".save", kReplayUnavailableText, {"b_run", ""});
    struct Case {
        std::string document;
        std::string detail;
    };
    // The documents fail in three different ways: the JSON is cut off, the map is another one, and
    // the module is not one a spray scene takes.
    const std::vector<Case> cases = {
        {"{\"version\":", ""},
        {ReplayDocument("de_mirage", "spray"), Line(kReplayMapMismatchText)},
        {ReplayDocument("de_dust2", "sniper"), "Replay document does not belong to spray."},
    };
    for (const Case& c : cases) {
        WriteText(replay, c.document);
        Expect(author, ".save", kReplayInvalidText, {"b_run", c.detail});
        // A refused replay leaves no scene folder behind, so the replay is checked before the
        // scene is written.
        EXPECT_FALSE(std::filesystem::exists(sceneDir)) << c.document;
        EXPECT_TRUE(Draft().savedFileName.empty());
    }

    WriteText(replay, ReplayDocument("de_dust2", "spray"));
    ExpectSaved(author, ".save", "bombsite_a");
    EXPECT_EQ(Files(sceneDir).size(), 1U);

    // A Nades recording stands in too.
    WriteText(replay, ReplayDocument("de_dust2", "nades"));
    // A named save makes a second scene and does not replace the first, hence two files.
    ExpectSaved(author, ".save Nades Run", "Nades Run");
    EXPECT_EQ(Files(sceneDir).size(), 2U);
}

TEST_F(DevSceneEditorSaveTest, ASniperReplayIsFoundBesideTheSniperScenes) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    MarkSpawn(author);
    ASSERT_TRUE(Say(author, ".path p1 cross replay"));
    ASSERT_EQ(Draft().sniperPaths.size(), 1U);
    // Only a recording names a path's Replay.
    MutableDraft().sniperPaths[0].replay = "p_run";
    const std::filesystem::path replays = scenes_ / "sniper" / "de_dust2" / "replays";

    Expect(author, ".save", kReplayUnavailableText, {"p_run", ""});
    // The folder above the replays is where the sniper scenes go, so this also shows that the
    // refused save created nothing there.
    EXPECT_FALSE(std::filesystem::exists(replays.parent_path()));
    // The module is already an accepted one for a sniper path, so the map alone is the reason for
    // this refusal; changing only the map below makes the save pass.
    WriteText(replays / "p_run.json", ReplayDocument("de_mirage", "nades"));
    Expect(author, ".save", kReplayInvalidText, {"p_run", Line(kReplayMapMismatchText)});
    WriteText(replays / "p_run.json", ReplayDocument("de_dust2", "nades"));
    ExpectSaved(author, ".save", "bombsite_a");
    // The replay folder lies among the scenes and is listed with them, yet the save went through,
    // so a directory there is not taken for a broken scene.
    EXPECT_EQ(Files(scenes_ / "sniper" / "de_dust2"),
              (std::vector<std::string>{"bombsite_a.json", "replays"}));
}

}  // namespace
}  // namespace vorelix::dev
