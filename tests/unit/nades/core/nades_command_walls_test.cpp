// The command walls on the simulated server, through the chat dispatch: the walls the map's
// content places, the show and hide toggle over every kind of content, the edit words and
// nudges with their replies and console lines, the nudges the editor refuses, the locales of the
// walls and the replies, and the edit's end at a stop.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "nades/core/lineup/command_walls.h"
#include "players/player_identity.h"
#include "training/session/training_module.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// Two walls on de_dust2: (-620, -160, 20) turned to 90 and (1320, -960, 28) turned to 180.
constexpr std::string_view kTwoWalls = R"({"maps": [{"map": "de_dust2", "getpos": [
    "setpos -620 -160 64;setang 0 0 0", "setpos 1320 -960 72;setang 0 90 0"]}]})";
// One panel and 25 texts per wall.
constexpr std::size_t kWallEntities = 26;

// The leading space is part of the chat line: the German bundle further down stores its sentences
// without it, yet their replies are expected with it.
constexpr std::string_view kHiddenReply = " [Nades] Command wall is now hidden.";
constexpr std::string_view kShownReply = " [Nades] Command wall is now visible.";
// A successful mark sends this as its second line, so such an exchange has two replies.
constexpr std::string_view kUsageReply =
    " [Nades] Use .wall_x+2, .wall_yaw-5, .wall_output, or .wall_clear.";

// StartOn brings up a session with a bound trainee, Exchange sends chat through the dispatcher and
// returns what came back, and WallLogLines reads the console side. Tests take a mark, act, then
// read only what was added after the mark, so earlier output never mixes into a check.
class NadesCommandWallsTest : public NadesDataFlowSimTest {
  protected:
    // The trainee on CT standing at (0, 0, 100) looking at yaw 30, bound by the start, with the
    // walls of `document`.
    void StartOn(std::string_view document, training::StartTrainingPayload payload = Payload()) {
        // The content has to be there before the session starts, because the walls are built from
        // it while the static surfaces are prepared. Opening other content later shows up at the
        // next ".s" that shows the walls.
        OpenWallContent(document);
        trainee_ = JoinSpawned("Trainee", false, 3);
        // The yaw of 30 and the height of 100 come back in the expected values of a wall marked
        // where he stands, so changing them here changes those numbers too.
        const std::array<float, 3> angles = {0.0F, 30.0F, 0.0F};
        std::string error;
        ASSERT_TRUE(
            engine_->Server().SetPosition(trainee_.slot, {0.0F, 0.0F, 100.0F}, &angles, error))
            << error;
        // The trainee is joined and placed first, since the start is what binds him as the
        // training player; the next line checks that it did.
        StartSession(payload);
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        SurfacesReady();
    }

    // The frames until the static surfaces before the data request are in place.
    void SurfacesReady() {
        // The limit of 64 frames turns surfaces that never become ready into a failed assertion
        // instead of an endless loop.
        for (int i = 0; i < 64 && !Flags().staticSurfacesReady; ++i) {
            Frame();
        }
        ASSERT_TRUE(Flags().staticSurfacesReady);
    }

    // Says `text` as `player`: whether it was consumed and what he was told, without the colour
    // bytes the chat's colour tags became.
    std::pair<bool, Lines> Exchange(const players::PlayerRef& player, std::string_view text) {
        // The mark is taken before the dispatch, so the replies are just the lines this text
        // caused. A text that is not consumed and gets no answer comes back as {false, {}}.
        const std::size_t mark = ChatMark();
        const bool consumed =
            commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text});
        Lines plain;
        for (std::string reply : ChatTo(player, mark)) {
            // The cast matters where char is signed: bytes of UTF-8 text above 0x7F would be
            // negative, count as below 0x20 and be erased. The leading space is 0x20 itself and
            // stays.
            std::erase_if(reply, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
            plain.push_back(std::move(reply));
        }
        return {consumed, plain};
    }

    // Gives the checks what chat cannot show, such as the entity count and the edit state, and
    // lets a test call the nudge handler without the chat parsers in front.
    CommandWalls& Walls() { return Access::CommandWalls(*module_); }

    // The log lines of the walls after the first `from`, each without its line feed.
    Lines WallLogLines(std::size_t from) const {
        // Only lines with this prefix are found. The map entry that the output command prints
        // between its begin and end lines lacks it and has to be looked up separately.
        Lines found = LinesWith("[VORELIX] nades command wall ", from);
        for (std::string& line : found) {
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
        }
        return found;
    }

    // Incomplete until StartOn joins him; the locale test uses that to tell its first pass from
    // the later ones.
    players::PlayerRef trainee_;
};

TEST_F(NadesCommandWallsTest, TheStartShowsTheMapsWallsAndTheToggleHidesAndShowsThem) {
    StartOn(kTwoWalls);
    // The static surfaces before the data request build both walls.
    EXPECT_EQ(Walls().WallEntityCount(), 2 * kWallEntities);
    // The last wall line is the spawn: 2 placements of 26 entities make 52, and previous=0 says
    // that no wall entities stood before it.
    EXPECT_EQ(WallLogLines(0).back(),
              "[VORELIX] nades command wall spawned map=de_dust2 reason=before-data-request "
              "locale=en placements=2 entities=52 previous=0 backgroundMode=model "
              "model=models/vorelix/command_wall_panel.vmdl alpha=195 scale=1.00 "
              "path=scripts/ai/_v/10/nades/command-walls.json");

    // Taken after the start, so the spawn line above is not counted with the toggle's own line.
    std::size_t mark = log_.lines().size();
    EXPECT_EQ(Exchange(trainee_, ".s"), std::make_pair(true, Lines{std::string(kHiddenReply)}));
    EXPECT_EQ(WallLogLines(mark),
              Lines{"[VORELIX] nades command wall cleared reason=chat-toggle:off entities=52"});
    EXPECT_EQ(Walls().WallEntityCount(), 0U);

    // Shown again over each kind of content; each case starts hidden.
    const std::string path = "path=scripts/ai/_v/10/nades/command-walls.json";
    // Shown is a state of its own, apart from the entity count: a missing map entry or a pose
    // without setang still ends as shown with 0 entities and the usual reply. Only content that
    // cannot be parsed leaves the walls hidden, and its reply is the parse error without the usual
    // "[Nades]" opening.
    const struct {
        const char* name;
        std::string_view document;
        std::string reply;  // a prefix
        std::string log;    // a prefix
        std::size_t entities;
        bool shown;
    } cases[] = {
        {"two walls", kTwoWalls, std::string(kShownReply),
         "[VORELIX] nades command wall spawned map=de_dust2 reason=chat-toggle:on locale=en "
         "placements=2 entities=52 previous=0 ",
         2 * kWallEntities, true},
        {"no entry for the map", R"({"maps": [{"map": "de_mirage", "getpos": ["setpos 1 2 3"]}]})",
         std::string(kShownReply),
         "[VORELIX] nades command wall skipped map=de_dust2 reason=chat-toggle:on "
         "config=missing " +
             path,
         0, true},
        {"no usable pose", R"({"maps": [{"map": "de_dust2", "getpos": ["setpos 1 2 3"]}]})",
         std::string(kShownReply),
         "[VORELIX] nades command wall skipped map=de_dust2 reason=chat-toggle:on visible=yes "
         "placements=0 " +
             path,
         0, true},
        {"unreadable content", R"({"maps": [)", "Nades command wall JSON parse failed: ",
         "[VORELIX] nades command wall failed map=de_dust2 reason=chat-toggle:on "
         "stage=config-load " +
             path + " error=Nades command wall JSON parse failed: ",
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWallContent(c.document);
        // Each case but the last ends shown, so the next one must hide first or its ".s" would
        // hide instead of show. The first case skips this because the toggle above already left
        // the walls hidden.
        if (Access::CommandWallShown(*module_)) {
            EXPECT_EQ(Exchange(trainee_, ".s").second, Lines{std::string(kHiddenReply)});
        }
        // Marked again after the possible hide, whose "cleared" line would otherwise break the
        // check for exactly one log line.
        mark = log_.lines().size();
        const auto [consumed, replies] = Exchange(trainee_, ".s");
        EXPECT_TRUE(consumed);
        ASSERT_EQ(replies.size(), 1U);
        // Compared as a prefix, since the parser's own error text follows in the unreadable case.
        EXPECT_TRUE(replies[0].starts_with(c.reply)) << replies[0];
        const Lines logged = WallLogLines(mark);
        ASSERT_EQ(logged.size(), 1U);
        EXPECT_TRUE(logged[0].starts_with(c.log)) << logged[0];
        EXPECT_EQ(Walls().WallEntityCount(), c.entities);
        EXPECT_EQ(Access::CommandWallShown(*module_), c.shown);
    }
    // Hiding walls that are not there logs nothing.
    OpenWallContent(R"({"maps": []})");
    // The unreadable case left the walls hidden, so this ".s" shows, with no entry for the map and
    // therefore no entities; the next one hides nothing.
    EXPECT_EQ(Exchange(trainee_, ".s").second, Lines{std::string(kShownReply)});
    mark = log_.lines().size();
    EXPECT_EQ(Exchange(trainee_, ".s").second, Lines{std::string(kHiddenReply)});
    EXPECT_TRUE(WallLogLines(mark).empty());
}

// One edit after another, each step's replies and the walls standing after it.
TEST_F(NadesCommandWallsTest, EachEditWordAndNudgeWithItsReply) {
    StartOn(kTwoWalls);
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    // The steps share one edit and depend on their order. An edit replaces the 52 entities of both
    // walls by one preview of 26, and clearing it brings the 52 back. The yaw wraps: 90 + 200 =
    // 290 becomes -70. The output turns a placement back into a pose by adding 44 to the height
    // and taking 90 from the yaw, so 4116 and -70 print as 4160 and -160.
    const struct {
        const char* name;
        bool byTrainee;
        std::string_view text;
        bool consumed;
        Lines replies;
        std::size_t entities;
    } steps[] = {
        {"nudge without an edit",
         true,
         ".wall_x+2",
         true,
         {" [Nades] Start command wall edit with .wall_mark before a nudge."},
         52},
        {"plain nudge without an edit", true, "x+2", false, {}, 52},
        {"output without an edit",
         true,
         ".wall_output",
         true,
         {" [Nades] Start command wall edit with .wall_mark first."},
         52},
        {"clear without an edit",
         true,
         "wall clear",
         true,
         {" [Nades] Start command wall edit with .wall_mark first."},
         52},
        {"index past the walls",
         true,
         ".wall_mark 3",
         true,
         {" [Nades] Command wall index must be 1-2."},
         52},
        {"mark the first wall",
         true,
         ".wall_mark 1",
         true,
         {" [Nades] Editing command wall 1.", std::string(kUsageReply)},
         26},
        {"turn it by 200 from 90",
         true,
         ".wall_yaw+200",
         true,
         {" [Nades] Command wall nudged yaw+200.000000 -> (-620.000000, -160.000000, 20.000000) "
          "yaw -70.000000."},
         26},
        {"plain nudge",
         true,
         ".x-5",
         true,
         {" [Nades] Command wall nudged x-5.000000 -> (-625.000000, -160.000000, 20.000000) yaw "
          "-70.000000."},
         26},
        {"the largest nudge",
         true,
         "nades wall Z+4096",
         true,
         {" [Nades] Command wall nudged z+4096.000000 -> (-625.000000, -160.000000, 4116.000000) "
          "yaw -70.000000."},
         26},
        {"a nudge past the parsers' bound is plain chat", true, ".wall_x+5000", false, {}, 26},
        {"a plain nudge with a point index is not the wall's", true, "x+1 2", false, {}, 26},
        {"another player's plain nudge", false, "x+1", false, {}, 26},
        {"output with the first wall replaced",
         true,
         ".wall_output",
         true,
         {" [Nades] Command wall config output (2 placements):", "{", R"(  "map": "de_dust2",)",
          R"(  "getpos": [)",
          R"(    "setpos -625.000000 -160.000000 4160.000000;setang 0.000000 -160.000000 0.000000",)",
          R"(    "setpos 1320.000000 -960.000000 72.000000;setang 0.000000 90.000000 0.000000")",
          "  ]", "}", " [Nades] Replace this map entry in data/nades/command-walls.json."},
         26},
        {"clear brings the walls back",
         true,
         ".wall_clear",
         true,
         {" [Nades] Command wall edit cleared."},
         52},
        {"mark a new wall where he stands",
         true,
         ".wall_mark",
         true,
         {" [Nades] Command wall edit started at your position.", std::string(kUsageReply)},
         26},
        {"hide the preview", true, ".s", true, {std::string(kHiddenReply)}, 0},
        {"show it again", true, ".s", true, {std::string(kShownReply)}, 26},
        {"output with the new wall appended",
         true,
         "wall out",
         true,
         {" [Nades] Command wall config output (3 placements):", "{", R"(  "map": "de_dust2",)",
          R"(  "getpos": [)",
          R"(    "setpos -620.000000 -160.000000 64.000000;setang 0.000000 0.000000 0.000000",)",
          R"(    "setpos 1320.000000 -960.000000 72.000000;setang 0.000000 90.000000 0.000000",)",
          R"(    "setpos 0.000000 0.000000 100.000000;setang 0.000000 30.000000 0.000000")", "  ]",
          "}", " [Nades] Replace this map entry in data/nades/command-walls.json."},
         26},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Both halves count: text that is not for the walls must pass through as plain chat and
        // also get no reply.
        EXPECT_EQ(Exchange(step.byTrainee ? trainee_ : other, step.text),
                  std::make_pair(step.consumed, step.replies));
        // Hiding during an edit gives 0 and showing again gives 26, not 52: the toggle brings back
        // the preview, and the edit survives it, as the output step after it shows.
        EXPECT_EQ(Walls().WallEntityCount(), step.entities);
    }
    // The new wall's placement: his feet 44 below the eyes, turned a quarter from his view.
    const CommandWallPlacement& placement = Walls().EditState().placement;
    EXPECT_EQ(placement.x, 0.0F);
    // 100 - 44 = 56 here, and the last output step printed 100 again, so a marked wall written to
    // the content and read back lands in the same place.
    EXPECT_EQ(placement.z, 56.0F);
    EXPECT_EQ(placement.yaw, 120.0F);
    // This separates the two kinds of output: a new wall is appended, giving 3 placements, while
    // an edited one replaces its own entry, keeping 2.
    EXPECT_FALSE(Walls().EditState().editingExisting);
}

TEST_F(NadesCommandWallsTest, EditLinesOnTheConsoleAndNoFileWritten) {
    StartOn(kTwoWalls);
    // Marked after the start, so the expected lines begin with the edit's own clearing of the two
    // walls.
    const std::size_t mark = log_.lines().size();
    Exchange(trainee_, ".wall_mark 2");
    Exchange(trainee_, ".wall_output");
    const Lines logged = WallLogLines(mark);
    // The order is part of the check: the 52 entities are cleared before the preview is spawned,
    // which is why the preview reports previous=0.
    const Lines expected = {
        "[VORELIX] nades command wall cleared reason=wall-edit-start entities=52",
        "[VORELIX] nades command wall edit preview spawned map=de_dust2 reason=wall-edit-start "
        "locale=en entities=26 previous=0 origin=(1320.00 -960.00 28.00) yaw=180.00",
        "[VORELIX] nades command wall output begin map=de_dust2",
        "[VORELIX] nades command wall output end",
    };
    EXPECT_EQ(logged, expected);
    // The map entry between them, line by line.
    const Lines entry = LinesWith("setpos 1320.000000 -960.000000 72.000000", mark);
    // The second wall's origin height of 28 is printed as 72 again, in a single log line.
    EXPECT_EQ(entry.size(), 1U);
    // The edit stays for a later output.
    EXPECT_TRUE(Walls().EditState().active);
}

TEST_F(NadesCommandWallsTest, TheEditorRefusesBadNudgesAndIgnoresOthers) {
    // The wall sits near the edge of the accepted range so that a permitted step can leave it: x
    // becomes 9999000 + 2000 = 10001000, which is refused although 2000 is within the 4096 limit
    // of a nudge.
    StartOn(R"({"maps": [{"map": "de_dust2", "getpos": ["setpos 9999000 0 64;setang 0 0 0"]}]})");
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    Exchange(trainee_, ".wall_mark 1");
    ASSERT_TRUE(Walls().EditState().active);
    // A copy, not a reference; a reference would follow the live placement and the comparison
    // below could not fail.
    const CommandWallPlacement before = Walls().EditState().placement;
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        char axis;
        float delta;
        std::string reply;
    } cases[] = {
        {"too far", 'x', 2000.0F, " [Nades] Command wall nudge would move the wall too far."},
        {"unknown axis", 'w', 1.0F, " [Nades] Command wall nudge axis must be x, y, z, or yaw."},
        {"zero", 'x', 0.0F, " [Nades] Command wall nudge delta is invalid."},
        {"not a number", 'y', kNan, " [Nades] Command wall nudge delta is invalid."},
        {"above the bound", 'z', -4097.0F, " [Nades] Command wall nudge delta is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t chat = ChatMark();
        // Called directly because chat would not deliver these values: a nudge beyond the bound is
        // treated as plain chat there. The result is true even for a refused nudge, as the editor
        // got an answer.
        EXPECT_TRUE(Walls().HandleWallNudge(trainee_, c.axis, c.delta));
        Lines replies = ChatTo(trainee_, chat);
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_EQ(replies[0], c.reply);
        EXPECT_EQ(Walls().EditState().placement.x, before.x);
    }
    // Not the editor: no reply, the dispatcher answers for itself.
    const std::size_t chat = ChatMark();
    // An edit is active here, but it belongs to the trainee; another player and an empty reference
    // both get false, and the unchanged chat count shows that nobody was told anything.
    EXPECT_FALSE(Walls().HandleWallNudge(other, 'x', 1.0F));
    EXPECT_FALSE(Walls().HandleWallNudge(players::PlayerRef{}, 'x', 1.0F));
    EXPECT_EQ(ChatLines().size(), chat);
}

TEST_F(NadesCommandWallsTest, WallsSpeakChineseOrEnglishAndRepliesTheRequestsLocale) {
    std::string error;
    // The bundle has just the sentences compared below. The usage line is not in it, so the loop
    // checks only the number of replies and the text of the first.
    ASSERT_TRUE(others_.localizer.StoreBundle(
        "de",
        R"({"nades.commandWallEdit.startedNew": "[Nades] Wand hier begonnen.",
            "nades.commandWallEdit.noActiveEdit": "[Nades] Erst markieren.",
            "nades.commandWallEdit.noActiveEditNudge": "[Nades] Vor dem Schieben markieren."})",
        error))
        << error;
    // Walls and replies choose their language separately: zh-TW gets zh-cn walls with English
    // replies here, and de gets English walls with German replies. The German case must stay last,
    // because the checks after the loop rely on its locale.
    const struct {
        std::string_view locale;
        std::string_view wallLocale;
        Lines markReplies;
    } cases[] = {
        {"zh-TW", "zh-cn", {" [Nades] Command wall edit started at your position."}},
        {"", "en", {" [Nades] Command wall edit started at your position."}},
        {"de", "en", {" [Nades] Wand hier begonnen."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        training::StartTrainingPayload payload = Payload();
        payload.locale = std::string(c.locale);
        const std::size_t mark = log_.lines().size();
        // StartOn joins a new player on each call, so it runs only in the first pass; later passes
        // restart the module for the same trainee with the new locale.
        if (!trainee_.IsComplete()) {
            StartOn(kTwoWalls, payload);
        } else {
            ASSERT_TRUE(module_->Start(payload, true, 9, error)) << error;
            Frame();
            SurfacesReady();
        }
        const Lines spawned = LinesWith("nades command wall spawned", mark);
        ASSERT_FALSE(spawned.empty());
        // The spaces around the value make the whole field match, so a longer locale that merely
        // begins with "en" would not pass.
        EXPECT_NE(spawned.back().find(" locale=" + std::string(c.wallLocale) + " "),
                  std::string::npos)
            << spawned.back();
        // The first reply of the mark, before the usage line.
        const Lines replies = Exchange(trainee_, ".wall_mark").second;
        ASSERT_EQ(replies.size(), 2U);
        EXPECT_EQ(replies[0], c.markReplies[0]);
        // Ends the edit so that the next pass marks afresh, and so that the two checks after the
        // loop find no active edit.
        Exchange(trainee_, ".wall_clear");
    }
    // In German the two sentences without an edit stay apart.
    EXPECT_EQ(Exchange(trainee_, ".wall_clear").second, Lines{" [Nades] Erst markieren."});
    EXPECT_EQ(Exchange(trainee_, ".wall_yaw-5").second,
              Lines{" [Nades] Vor dem Schieben markieren."});
}

TEST_F(NadesCommandWallsTest, OnlyALivePlayerEditsAndTheStopEndsTheEdit) {
    StartOn(kTwoWalls);
    Exchange(trainee_, ".wall_mark");
    ASSERT_TRUE(Walls().EditState().active);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    // The trainee is dead but his earlier edit is still there: the refused mark does not replace
    // it, and its preview is what the stop clears below.
    EXPECT_EQ(Exchange(trainee_, ".wall_mark 1").second,
              Lines{" [Nades] Command wall edit requires a live player."});

    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Walls().EditState().active);
    EXPECT_EQ(Walls().WallEntityCount(), 0U);
    // The 26 entities are the single preview, not the map's two walls, and the count of one covers
    // the whole log of this test.
    EXPECT_EQ(LinesWith("nades command wall cleared reason=nades-stop entities=26").size(), 1U);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
