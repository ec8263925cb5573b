// The ".sniper" chat command on the simulated server in the test process, its lines said through
// the command service's chat dispatch as a player says them: the ten command words with each
// prefix (and "nextt" or ".sniperx", which are not the module's), the replies and usage texts in
// English without a bundle and in a bundle's language, help and status, who may do what (a second
// human is refused what changes the session, in his own chat, and his bare words stay ordinary
// chat; a stale sender is told the command is for real players), the map name checks and the
// start request's payload, the weapon words, and the stop with and without its callback, also
// one that lets go of the module's callbacks and services from inside the handler.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "sniper/sniper_chat_command.h"
#include "sniper/sniper_round_state.h"
#include "training/session/start_training_payload.h"
#include "ui/chat_color_tags.h"
#include "unit/sniper/sniper_controls_sim_fixture.h"
#include "unit/sniper/sniper_module_access.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperChatTestRefusal = "Only the training player can do that.";
constexpr std::string_view kSniperChatTestPlayerOnly =
    "[Sniper] This command can only be used by a real player in-game.";
constexpr std::string_view kSniperChatTestHelp1 =
    "[Sniper] .sniper opens the menu; .ssg / .awp switches primary weapon; .sniper map <map> "
    "switches map; .sniper ai <0-3> sets difficulty.";
constexpr std::string_view kSniperChatTestHelp2 =
    "[Sniper] .sniper next / prev switches training scenarios; .next / .prev are shortcuts; "
    ".restart restarts the current item; .sniper stop stops training.";
constexpr std::string_view kSniperChatTestUsage = "[Sniper] Usage: .sniper ai <0-3>";
constexpr std::string_view kSniperChatTestStopRequested =
    "[Sniper] Stop requested for the current training.";
constexpr std::string_view kSniperChatTestInvalidMap = "Sniper map name is invalid.";

class SniperChatTest : public SniperControlsSimTest {};

TEST_F(SniperChatTest, OnlyTheTenWordsAreTakenAndOnlyWhileASessionRuns) {
    EXPECT_FALSE(Say(players::PlayerRef{5, 99}, ".sniper status")) << "no session: no handler";
    StartSession();
    for (const std::string_view word : kSniperChatCommandWords) {
        for (const std::string_view prefix : {".", "!", "/", ""}) {
            const std::string line = std::string(prefix) + std::string(word);
            EXPECT_TRUE(Say(alice_, line)) << line;
        }
    }
    for (const std::string_view line :
         {"nextt", ".sniperx", "!snipe status", "hello", "gg next", ".css_next", "..next"}) {
        const std::size_t before = ChatOf(alice_).size();
        EXPECT_FALSE(Say(alice_, line)) << line;
        EXPECT_EQ(ChatOf(alice_).size(), before) << line;
    }
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Say(alice_, ".sniper status"));
}

TEST_F(SniperChatTest, RepliesAndUsageTextsInEnglishWithoutABundle) {
    StartSession();
    const std::string_view awp = "[Sniper] Primary weapon switched to AWP.";
    const struct {
        std::string_view line;
        SniperSimLines replies;
    } cases[] = {
        {".sniper ai", SniperChatLines({"[Sniper] Current difficulty: standard"})},
        {"!SNIPER AI", SniperChatLines({"[Sniper] Current difficulty: standard"})},
        {".sniper ai 4", SniperChatLines({kSniperChatTestUsage})},
        {".sniper ai x", SniperChatLines({kSniperChatTestUsage})},
        {".sniper ai -1", SniperChatLines({kSniperChatTestUsage})},
        {".sniper ai 1.5", SniperChatLines({kSniperChatTestUsage})},
        {".sniper help", SniperChatLines({kSniperChatTestHelp1, kSniperChatTestHelp2})},
        {"/css_sniper HELP me", SniperChatLines({kSniperChatTestHelp1, kSniperChatTestHelp2})},
        {".sniper bogus", SniperChatLines({"[Sniper] Unknown subcommand: bogus",
                                           kSniperChatTestHelp1, kSniperChatTestHelp2})},
        {".sniper css_awp", SniperChatLines({"[Sniper] Unknown subcommand: css_awp",
                                             kSniperChatTestHelp1, kSniperChatTestHelp2})},
        {".ssg", SniperChatLines({"[Sniper] Primary weapon switched to SSG 08."})},
        {".sniper AWP", SniperChatLines({awp})},
        {"!css_ssg", SniperChatLines({"[Sniper] Primary weapon switched to SSG 08."})},
        {"awp", SniperChatLines({awp})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replies(c.line), c.replies) << c.line;
    }
}

TEST_F(SniperChatTest, TheWeaponWordsStoreTheChoiceAndPutItInHisHands) {
    StartSession();
    ASSERT_FALSE(Replies(".ssg").empty());
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_ssg08");
    EXPECT_TRUE(Holds(alice_, "weapon_ssg08"));
    EXPECT_FALSE(Holds(alice_, "weapon_awp"));

    ASSERT_FALSE(Replies(".sniper awp").empty());
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_awp");
    EXPECT_TRUE(Holds(alice_, "weapon_awp"));
    EXPECT_FALSE(Holds(alice_, "weapon_ssg08"));

    // With the knife in his hand the game refuses to select the new rifle: the player is told
    // and the failure reported.
    std::string error;
    ASSERT_TRUE(players_.SelectWeaponByName(players::IdentityOf(alice_), "weapon_knife", error))
        << error;
    engine_->Server().Weapons().RefuseSelection(true);
    EXPECT_EQ(Replies(".ssg"), SniperChatLines({"The engine rejected player weapon selection."}));
    engine_->Server().Weapons().RefuseSelection(false);
    EXPECT_EQ(module_->State().lastError, "The engine rejected player weapon selection.");
}

TEST_F(SniperChatTest, HelpStatusAndUsageInTheBundlesLanguage) {
    LoadBundle("zh-CN", "0000000000000102.jsonc");
    StartSession("zh-CN");
    EXPECT_EQ(Replies(".sniper help"),
              SniperChatLines({"[狙击] .sniper 打开菜单；.ssg / .awp 切换主武器；.sniper map "
                               "<地图> 切换地图；.sniper ai <0-3> 设置难度。",
                               "[狙击] .sniper next / prev 切换训练场景；.next / .prev "
                               "为快捷方式；.restart 重新开始当前项目；.sniper stop "
                               "停止训练。"}));
    EXPECT_EQ(Replies(".sniper ai"), SniperChatLines({"[狙击] 当前难度：标准"}));
    EXPECT_EQ(Replies(".sniper ai 9"), SniperChatLines({"[狙击] 用法：.sniper ai <0-3>"}));
    EXPECT_EQ(Replies(".ssg"), SniperChatLines({"[狙击] 主武器已切换为 SSG 08。"}));
    const SniperSimLines status = Replies(".sniper status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0],
              SniperChatLine(std::string("[狙击] 状态：") +
                             std::string(SniperRoundStateName(module_->State().roundState)) +
                             " | 地图=de_inferno | 难度=标准"));
}

// The status in a session: the round, map and difficulty, then the scenario and the path with
// their numbers, each line left out when its label is empty; every placeholder filled.
TEST_F(SniperChatTest, StatusGivesTheRoundTheScenarioAndThePath) {
    StartSession();
    const SniperSessionState& state = module_->State();
    ASSERT_GE(state.scenarioIndex, 0);
    ASSERT_GE(state.pathIndex, 0);
    const std::string head =
        "[Sniper] Status: " + std::string(SniperRoundStateName(state.roundState)) +
        " | Map=de_inferno | Difficulty=standard";
    const std::string scenario =
        "[Sniper] Current scenario: " + std::to_string(state.scenarioIndex + 1) + "/3 - Apps";
    const std::string path =
        "[Sniper] Current path: " + std::to_string(state.pathIndex + 1) + "/2 - " + state.pathId;
    EXPECT_EQ(Replies(".sniper status"), SniperChatLines({head, scenario, path}));

    // A second human may read it as well.
    const players::PlayerRef sam = JoinSpectator("Sam");
    EXPECT_EQ(Replies(sam, "!sniper STATUS"), SniperChatLines({head, scenario, path}));

    // Without a scenario label, and without a path label, their lines are left out.
    SniperSessionState& mutable_state = SniperModuleAccess::MutableState(*module_);
    mutable_state.scenarioName.clear();
    mutable_state.scenarioId.clear();
    EXPECT_EQ(Replies(".sniper status"), SniperChatLines({head, path}));
    mutable_state.pathName.clear();
    mutable_state.pathId.clear();
    EXPECT_EQ(Replies(".sniper status"), SniperChatLines({head}));
}

// What changes the session is the training player's alone: anyone else is told so in his own
// chat and nothing changes; he may still read, and his bare words are ordinary chat.
TEST_F(SniperChatTest, OnlyTheTrainingPlayerChangesTheSession) {
    StartSession();
    const players::PlayerRef sam = JoinSpectator("Sam");
    const std::string primary = module_->State().primaryWeapon;
    const std::string stored = others_.loadout.StoredPrimary();
    const std::int64_t difficulty = module_->BotAiDifficulty();
    const std::string scenario = module_->State().scenarioId;
    for (const std::string_view line :
         {".sniper stop", "!sniper exit", ".sniper map de_dust2", ".sniper ai 2", ".sniper ai x",
          ".next", "/sniper next", ".prev", ".sniper previous", ".restart", ".sniper restart",
          ".awp", ".sniper ssg", "!css_ssg", "/css_awp", ".ssg"}) {
        EXPECT_EQ(Replies(sam, line), SniperChatLines({kSniperChatTestRefusal})) << line;
    }
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(module_->State().active);
    EXPECT_EQ(module_->State().primaryWeapon, primary);
    EXPECT_EQ(others_.loadout.StoredPrimary(), stored) << "no choice was stored";
    EXPECT_EQ(module_->BotAiDifficulty(), difficulty);
    EXPECT_EQ(module_->State().scenarioId, scenario);
    EXPECT_TRUE(ChatOf(alice_).empty()) << "the refusals reach only Sam";

    // Reading is open to him.
    EXPECT_EQ(Replies(sam, ".sniper help"),
              SniperChatLines({kSniperChatTestHelp1, kSniperChatTestHelp2}));
    EXPECT_EQ(Replies(sam, ".sniper ai"),
              SniperChatLines({"[Sniper] Current difficulty: standard"}));
    EXPECT_EQ(Replies(sam, ".sniper what"),
              SniperChatLines({"[Sniper] Unknown subcommand: what", kSniperChatTestHelp1,
                               kSniperChatTestHelp2}));

    // His bare command words stay ordinary chat; the training player's are commands.
    for (const std::string_view line : {"next", "sniper stop", "awp", "restart", "Sniper"}) {
        EXPECT_FALSE(Say(sam, line)) << line;
    }
    EXPECT_TRUE(Say(alice_, "sniper help"));
    EXPECT_EQ(Replies("next").size(), 1U) << "the step's own answer";
    EXPECT_NE(Replies("ssg"), SniperChatLines({kSniperChatTestRefusal}));
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
}

TEST_F(SniperChatTest, ASenderWhoIsNoCurrentHumanIsToldTheCommandIsForPlayers) {
    StartSession();
    const players::PlayerRef bot = JoinSpawned("Bot", true, 2);
    const players::PlayerRef stale{alice_.slot, alice_.sessionId + 7};
    const std::size_t before = ChatOf(alice_).size();
    EXPECT_TRUE(Say(stale, ".sniper help"));
    EXPECT_TRUE(Say(stale, ".sniper stop"));
    SniperSimLines told = ChatOf(alice_);
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(told, SniperChatLines({kSniperChatTestPlayerOnly, kSniperChatTestPlayerOnly}));
    EXPECT_EQ(stops_, 0U);

    EXPECT_TRUE(Say(bot, ".sniper ai 3"));
    EXPECT_EQ(module_->BotAiDifficulty(), 1);
    EXPECT_FALSE(Say(stale, "next")) << "a bare word of someone not bound is ordinary chat";
}

// The map request: the name's rule, the payload handed to the coordinator and its refusals.
TEST_F(SniperChatTest, TheMapRequestChecksTheNameAndStartsFromTheSessionPayload) {
    StartSession();
    const std::string long_name(64, 'a');
    const struct {
        std::string line;
        std::optional<std::string> map;  // the map asked for; none: refused
    } cases[] = {
        {".sniper map DE_Mirage", "de_mirage"},
        {".sniper map cs_Office2 extra", "cs_office2"},
        {".sniper map " + long_name, long_name},
        {".sniper map " + long_name + "a", std::nullopt},
        {".sniper map de-mirage", std::nullopt},
        {".sniper map maps/de_dust2", std::nullopt},
        {".sniper map de_dust2.bsp", std::nullopt},
        {".sniper map \"de_dust2\"", std::nullopt},
        {".sniper map d\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        requests_.clear();
        const SniperSimLines replies = Replies(c.line);
        if (!c.map.has_value()) {
            EXPECT_EQ(replies, SniperChatLines({kSniperChatTestInvalidMap}));
            EXPECT_TRUE(requests_.empty());
            EXPECT_EQ(module_->State().lastError, kSniperChatTestInvalidMap);
            continue;
        }
        EXPECT_EQ(replies,
                  SniperChatLines({"[Sniper] Requested sniper training on " + *c.map + "."}));
        ASSERT_EQ(requests_.size(), 1U);
        const training::StartTrainingPayload& request = requests_[0];
        EXPECT_EQ(request.module, "SniperTraining");
        EXPECT_EQ(request.map, *c.map);
        EXPECT_EQ(request.locale, "en");
        EXPECT_EQ(request.source, "sniper-command");
        EXPECT_EQ(request.scenarioSource, "local") << "as the session's";
        EXPECT_EQ(request.botAiDifficulty, 1);
        EXPECT_FALSE(request.targetId.has_value());
        EXPECT_FALSE(request.scenarioId.has_value());
        EXPECT_FALSE(request.scenarioName.has_value());
        EXPECT_FALSE(request.scenarioNumber.has_value());
        EXPECT_FALSE(request.scenarioCount.has_value());
        EXPECT_FALSE(request.editorPreview);
    }

    // The coordinator's refusal is the player's answer, and reported.
    startRefusal_ = "Training map change is not allowed.";
    EXPECT_EQ(Replies(".sniper map de_nuke"),
              SniperChatLines({"Training map change is not allowed."}));
    EXPECT_EQ(module_->State().lastError, "Training map change is not allowed.");

    // Without a start request.
    BindCallbacks(false, true);
    requests_.clear();
    EXPECT_EQ(Replies(".sniper map de_nuke"),
              SniperChatLines({"Sniper start request is unavailable."}));
    EXPECT_TRUE(requests_.empty());
}

TEST_F(SniperChatTest, StopWithAndWithoutItsCallback) {
    StartSession();
    BindCallbacks(true, false);
    EXPECT_EQ(Replies(".sniper stop"), SniperChatLines({"Sniper stop request is unavailable."}));
    EXPECT_TRUE(module_->State().active);

    BindCallbacks(true, true);
    stopRefusal_ = "Training stop is busy.";
    EXPECT_EQ(Replies(".sniper exit"), SniperChatLines({"Training stop is busy."}));
    stopRefusal_ = "";
    EXPECT_EQ(Replies(".sniper stop"), SniperChatLines({kSniperChatTestStopRequested}))
        << "a refusal without a text answers with the request's own";
    EXPECT_EQ(stops_, 2U);
    EXPECT_TRUE(module_->State().active);

    stopRefusal_.reset();
    EXPECT_EQ(Replies("/SNIPER stop"), SniperChatLines({kSniperChatTestStopRequested}));
    EXPECT_EQ(stops_, 3U);
    EXPECT_FALSE(module_->State().active);
    EXPECT_FALSE(Say(alice_, ".sniper stop")) << "the stopped module's handler is gone";
}

// The stop callback may release the module from inside the handler: its callbacks, services and
// chat handler go while the line is still being handled, and the reply still reaches the player.
TEST_F(SniperChatTest, AStopThatReleasesTheModuleFromInsideTheHandlerIsClean) {
    StartSession();
    duringStop_ = [this] { module_->Shutdown(); };
    EXPECT_EQ(Replies(".sniper stop"), SniperChatLines({kSniperChatTestStopRequested}));
    EXPECT_EQ(stops_, 1U);
    EXPECT_EQ(stoppedBy_, "the chat's stop request");
    EXPECT_FALSE(module_->State().active);
    EXPECT_FALSE(module_->StopTrainingCallback());
    EXPECT_FALSE(Say(alice_, ".sniper stop"));
}

// The pages open for any current human (here one who is not the training player): the Main page for
// ".sniper", "menu", "open" and an unknown sub-command, the Maps page for "map" without a name.
TEST_F(SniperChatTest, ThePageLinesOpenTheMenuForAnyHuman) {
    StartSession();
    const players::PlayerRef sam = JoinSpawned("Sam", false, 2);
    for (const std::string_view line :
         {".sniper", ".sniper menu", ".sniper OPEN", "!css_sniper", ".sniper map", ".sniper zz"}) {
        std::string error;
        static_cast<void>(others_.menus.Close(sam.slot, error));
        ASSERT_FALSE(others_.menus.IsOpen(sam.slot));
        EXPECT_TRUE(Say(sam, line));
        EXPECT_TRUE(others_.menus.IsOpen(sam.slot)) << line;
    }
}

TEST_F(SniperChatTest, TheDifficultyFromChatTakesEffectAtOnce) {
    StartSession();
    EXPECT_EQ(Replies(".sniper ai 3 extra"),
              SniperChatLines({"[Sniper] Difficulty updated to expert."}));
    EXPECT_EQ(module_->BotAiDifficulty(), 3);
    EXPECT_EQ(Replies(".sniper ai 0"), SniperChatLines({"[Sniper] Difficulty updated to easy."}));
    EXPECT_EQ(Replies(".sniper ai"), SniperChatLines({"[Sniper] Current difficulty: easy"}));
}

TEST_F(SniperChatTest, EachFormOfNextMovesToAnotherScenario) {
    StartSession();
    for (const std::string_view line : {"NEXT", "!next", "/Next", ".next"}) {
        const std::string before = module_->State().scenarioId;
        EXPECT_EQ(Replies(line).size(), 1U) << line;
        EXPECT_NE(module_->State().scenarioId, before) << line;
    }
}

}  // namespace
}  // namespace vorelix::sniper
