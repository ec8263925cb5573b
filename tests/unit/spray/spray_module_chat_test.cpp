// The ".spray" chat command on the simulated server in the test process, its lines said through
// the command service's chat dispatch as a player says them: the command word with each prefix
// and in any case (and the lines that are not the module's), the replies and usage texts in
// English without a bundle (a mode's label is then its bare name), the mode, difficulty and map
// changes with their start requests, the menu pages it opens, a bot's line, the status with and
// without a session and with no scenario picked, who may change what (a second human is refused
// in his own chat; reading and opening the menu stay open), and the stop with and without its
// callback, also one that releases the module from inside the handler.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "spray/spray_control_module.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "ui/center_html_service.h"
#include "ui/chat_color_tags.h"
#include "unit/sim_menu_panel.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayChatAccess = SprayControlModuleAccess;
using SprayChatLines = std::vector<std::string>;

constexpr std::string_view kSprayChatTestUsageMode =
    "[Spray] .spray mode <novice|beginner|normal|advanced|expert|transfer>";
constexpr std::string_view kSprayChatTestUsageAi = "[Spray] Usage: .spray ai <0-3>";
constexpr std::string_view kSprayChatTestHelp1 =
    "[Spray] .spray opens the menu; .spray map <map> switches map; .spray ai <0-3> sets "
    "difficulty.";
constexpr std::string_view kSprayChatTestHelp2 =
    "[Spray] .spray next / prev switches scenario; .spray stop stops training.";
constexpr std::string_view kSprayChatTestOnlyActive =
    "[Spray] Only the current training player can switch scenarios.";
constexpr std::string_view kSprayChatTestPlayerOnly =
    "[Spray] This command can only be used by a real player in-game.";
constexpr std::string_view kSprayChatTestStopRequested =
    "[Spray] Stop requested for the current training.";
constexpr std::string_view kSprayChatTestInvalidMap = "SprayControl map name is invalid.";
// The titles of the pages the chat opens, their keys without a bundle.
constexpr std::string_view kSprayChatTestMainPage = "spray.menu.mainTitle";
constexpr std::string_view kSprayChatTestMapsPage = "spray.menu.mapsTitle";

// What the chat shows of each text (a line that begins with '[' gets a leading space).
SprayChatLines SprayChatTestLines(std::initializer_list<std::string_view> texts) {
    SprayChatLines lines;
    for (const std::string_view text : texts) {
        lines.push_back(ui::FormatChatColorTags(text));
    }
    return lines;
}

class SprayChatCommandTest : public SprayModuleSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        controls_.Bind(*module_, "the chat's stop request");
    }

    void TearDown() override {
        module_.reset();
        others_.menus.Reset();
        center_.Reset();
        SprayModuleSimTest::TearDown();
    }

    // A session of mode normal on de_dust2 (`switched`: the entry countdown picks the scenario,
    // none yet) with Player spawned on CT and bound as its training player.
    void StartSession(bool switched = false) {
        std::string error;
        ASSERT_TRUE(module_->Start(Payload("normal"), switched, 7, error)) << error;
        player_ = JoinSpawned("Player", false);
        SprayChatAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(player_));
    }

    SprayChatLines Replies(std::string_view text) {
        return SprayModuleSimTest::Replies(player_, text);
    }
    using SprayModuleSimTest::Replies;

    void CloseMenu(const players::PlayerRef& player) {
        std::string error;
        static_cast<void>(others_.menus.Close(player.slot, error));
    }
    // Whether `player`'s menu is open on the page whose title (the panel's first line) begins with
    // `title`.
    bool MenuShows(const players::PlayerRef& player, std::string_view title) const {
        const std::string& html = center_.Slot(player.slot).html;
        const std::size_t begin = html.find('>');
        const std::size_t end = html.find("</font>");
        return others_.menus.IsOpen(player.slot) && begin != std::string::npos &&
               end != std::string::npos && begin < end &&
               std::string_view(html).substr(begin + 1, end - begin - 1).starts_with(title);
    }

    ui::CenterHtmlService center_;
    players::PlayerRef player_;
    SprayControlCallbacks controls_;
};

TEST_F(SprayChatCommandTest, OnlyTheCommandWordIsTakenAndOnlyWhileASessionRuns) {
    const players::PlayerRef early = JoinSpectator("Early");
    EXPECT_FALSE(Say(early, ".spray help")) << "no session: no handler";
    StartSession();
    const SprayChatLines help =
        SprayChatTestLines({kSprayChatTestUsageMode, kSprayChatTestHelp1, kSprayChatTestHelp2});
    for (const std::string_view line :
         {"!spray help", ".spray help", "/spray help", "spray help", "css_spray help", "SPRAY help",
          ".Css_Spray HELP", "  !spray   help  me  "}) {
        EXPECT_EQ(Replies(line), help) << line;
    }
    for (const std::string_view line :
         {"gg wp", "sprayx help", "..spray help", ".spra help", "!spray_help", "help .spray"}) {
        const std::size_t before = ChatOf(player_).size();
        EXPECT_FALSE(Say(player_, line)) << line;
        EXPECT_EQ(ChatOf(player_).size(), before) << line;
    }
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Say(player_, ".spray help"));
}

TEST_F(SprayChatCommandTest, ReadingRepliesAndUsageTexts) {
    StartSession();
    const struct {
        std::string_view line;
        SprayChatLines replies;
    } cases[] = {
        {".spray mode", SprayChatTestLines({"[Spray] Mode: normal (normal)"})},
        {".spray mode Normal", SprayChatTestLines({kSprayChatTestUsageMode})},
        {".spray mode normal extra", SprayChatTestLines({kSprayChatTestUsageMode})},
        {".spray mode hardcore", SprayChatTestLines({kSprayChatTestUsageMode})},
        {".spray ai", SprayChatTestLines({"[Spray] Current difficulty: Standard"})},
        {"!SPRAY AI", SprayChatTestLines({"[Spray] Current difficulty: Standard"})},
        {".spray ai 4", SprayChatTestLines({kSprayChatTestUsageAi})},
        {".spray ai -1", SprayChatTestLines({kSprayChatTestUsageAi})},
        {".spray ai 1x", SprayChatTestLines({kSprayChatTestUsageAi})},
        {".spray ai +1", SprayChatTestLines({kSprayChatTestUsageAi})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replies(c.line), c.replies) << c.line;
    }
    EXPECT_TRUE(controls_.requests.empty());
    EXPECT_EQ(module_->BotAiLevel(), 1);
}

TEST_F(SprayChatCommandTest, ModeDifficultyAndMapChangesAskAndAnswer) {
    StartSession();
    // Command words ignore case; the mode's name is matched exactly.
    EXPECT_EQ(Replies(".spray MODE normal"),
              SprayChatTestLines({"[Spray] Mode changed to normal."}));
    ASSERT_EQ(controls_.requests.size(), 1u);
    EXPECT_EQ(controls_.requests[0].sprayMode, "normal");
    EXPECT_EQ(controls_.requests[0].source, "command");

    // No packed scenes of the expert dataset on de_dust2: refused, the session kept.
    const std::uint64_t failures = module_->Status().surfaceFailures;
    EXPECT_EQ(
        Replies(".spray mode expert"),
        SprayChatTestLines({"[Spray] Cannot start expert. Check the dataset and Native logs."}));
    EXPECT_EQ(controls_.requests.size(), 1u);
    EXPECT_GT(module_->Status().surfaceFailures, failures);
    EXPECT_TRUE(module_->Status().sessionActive);

    // The level and one more word: the level counts.
    EXPECT_EQ(Replies(".spray ai 2 extra"),
              SprayChatTestLines({"[Spray] Difficulty updated to Hard."}));
    EXPECT_EQ(module_->BotAiLevel(), 2);
    EXPECT_EQ(Replies(".spray ai 0"), SprayChatTestLines({"[Spray] Difficulty updated to Easy."}));
    EXPECT_EQ(module_->BotAiLevel(), 0);

    const struct {
        std::string_view line;
        std::string_view map;
        std::string_view shown;
    } maps[] = {
        {".spray map Dust2", "de_dust2", "Dust2"},
        {".spray map cs_office", "cs_office", "Office"},
        {".spray map workshop/ar_big_top", "workshop/ar_big_top", "Big Top"},
    };
    for (const auto& m : maps) {
        controls_.requests.clear();
        EXPECT_EQ(Replies(m.line),
                  SprayChatTestLines({"[Spray] Requested spray control training on " +
                                      std::string(m.shown) + "."}))
            << m.line;
        ASSERT_EQ(controls_.requests.size(), 1u) << m.line;
        EXPECT_EQ(controls_.requests[0].map, m.map);
        EXPECT_EQ(controls_.requests[0].source, "command");
        EXPECT_EQ(controls_.requests[0].botAiDifficulty, 0);
    }
    controls_.requests.clear();
    const std::uint64_t before_invalid = module_->Status().surfaceFailures;
    EXPECT_EQ(Replies(".spray map de_a+b"), SprayChatTestLines({kSprayChatTestInvalidMap}));
    EXPECT_TRUE(controls_.requests.empty());
    EXPECT_EQ(module_->Status().surfaceFailures, before_invalid + 1);
    EXPECT_EQ(module_->Status().lastError, kSprayChatTestInvalidMap);
}

TEST_F(SprayChatCommandTest, TheMenuPagesItOpens) {
    StartSession();
    EXPECT_TRUE(Replies(".spray map").empty());
    EXPECT_TRUE(MenuShows(player_, kSprayChatTestMapsPage)) << center_.Slot(player_.slot).html;
    EXPECT_TRUE(controls_.requests.empty());
    for (const std::string_view line : {".spray", "!spray menu", ".spray OPEN"}) {
        CloseMenu(player_);
        EXPECT_TRUE(Replies(line).empty()) << line;
        EXPECT_TRUE(MenuShows(player_, kSprayChatTestMainPage)) << line;
        EXPECT_FALSE(MenuShows(player_, kSprayChatTestMapsPage)) << line;
    }
    // An unknown sub-command: the line, the help, then the main page.
    CloseMenu(player_);
    EXPECT_EQ(Replies(".spray bogus"),
              SprayChatTestLines({"[Spray] Unknown subcommand: bogus", kSprayChatTestUsageMode,
                                  kSprayChatTestHelp1, kSprayChatTestHelp2}));
    EXPECT_TRUE(MenuShows(player_, kSprayChatTestMainPage));
}

TEST_F(SprayChatCommandTest, ABotOrAStaleSenderIsToldTheCommandIsForPlayers) {
    StartSession();
    const players::PlayerRef bot = JoinSpawned("Bot", true, 2);
    EXPECT_EQ(Replies(bot, "!spray ai 3"), SprayChatTestLines({kSprayChatTestPlayerOnly}));
    EXPECT_EQ(module_->BotAiLevel(), 1);
    EXPECT_EQ(Replies(bot, ".spray stop"), SprayChatTestLines({kSprayChatTestPlayerOnly}));
    EXPECT_EQ(controls_.stops, 0u);
    // A reference of an older connection of the player's slot.
    const players::PlayerRef stale{player_.slot, player_.sessionId + 1000};
    EXPECT_EQ(Replies(stale, ".spray stop", player_),
              SprayChatTestLines({kSprayChatTestPlayerOnly}));
    EXPECT_EQ(controls_.stops, 0u);
    EXPECT_FALSE(others_.menus.IsOpen(bot.slot));
}

TEST_F(SprayChatCommandTest, StatusWithAndWithoutASession) {
    const players::PlayerRef watcher = JoinSpectator("Watcher");
    // No session, so no handler: the reply group itself.
    const SprayChatLines idle =
        ChatDuring(watcher, [&] { SprayChatAccess::ReplyStatus(*module_, watcher.slot); });
    EXPECT_EQ(idle,
              SprayChatTestLines({"[Spray] Mode: transfer (transfer)",
                                  "[Spray] There is no active training. Difficulty preference="
                                  "Standard"}));

    StartSession();
    SprayChatAccess::Status(*module_).playerName = "Player";
    const SprayModuleStatus& status = module_->Status();
    ASSERT_GE(status.scenarioNumber, 0);
    const std::string scenario =
        "[Spray] Current scenario: " + std::to_string(status.scenarioNumber + 1) + "/" +
        std::to_string(status.scenarioCount) + " - " + status.scenarioName;
    EXPECT_EQ(Replies(".spray status"),
              SprayChatTestLines({"[Spray] Mode: normal (normal)",
                                  "[Spray] Status: preparing | Map=Dust2 | Difficulty=Standard",
                                  scenario, "[Spray] Current training player: Player"}));
    // Anyone may ask.
    EXPECT_EQ(Replies(watcher, ".spray status").size(), 4u);
}

TEST_F(SprayChatCommandTest, StatusLeavesOutTheScenarioWhileNoneIsPicked) {
    StartSession(true);
    ASSERT_EQ(module_->Status().scenarioNumber, -1);
    ASSERT_TRUE(module_->Status().playerName.empty());
    EXPECT_EQ(Replies(".spray status"),
              SprayChatTestLines({"[Spray] Mode: normal (normal)",
                                  "[Spray] Status: preparing | Map=Dust2 | Difficulty=Standard"}));
}

TEST_F(SprayChatCommandTest, OthersAreRefusedWhatChangesTheSessionButMayReadAndOpen) {
    StartSession();
    const players::PlayerRef other = JoinSpawned("Other", false);
    const std::string scenario = module_->Status().scenarioId;
    const SprayChatLines only_player = SprayChatTestLines({training::kOnlyTrainingPlayerText});
    const SprayChatLines only_active = SprayChatTestLines({kSprayChatTestOnlyActive});
    const struct {
        std::string_view line;
        const SprayChatLines& replies;
    } refusals[] = {
        {".spray stop", only_player},          {"!spray exit", only_player},
        {".spray map de_mirage", only_player}, {".spray ai 3", only_player},
        {".spray mode normal", only_active},   {".spray next", only_active},
        {".spray prev", only_active},          {".spray previous", only_active},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(Replies(other, r.line), r.replies) << r.line;
        EXPECT_TRUE(ChatOf(player_).empty()) << "told only in his own chat: " << r.line;
    }
    EXPECT_EQ(controls_.stops, 0u);
    EXPECT_TRUE(controls_.requests.empty());
    EXPECT_EQ(module_->BotAiLevel(), 1);
    EXPECT_EQ(module_->Status().scenarioId, scenario);
    EXPECT_TRUE(module_->Status().sessionActive);

    // Reading and opening stay open.
    EXPECT_EQ(Replies(other, ".spray help").size(), 3u);
    EXPECT_EQ(Replies(other, ".spray ai"),
              SprayChatTestLines({"[Spray] Current difficulty: Standard"}));
    EXPECT_TRUE(Replies(other, ".spray map").empty());
    EXPECT_TRUE(MenuShows(other, kSprayChatTestMapsPage));
    EXPECT_TRUE(Replies(other, ".spray").empty());
    EXPECT_TRUE(MenuShows(other, kSprayChatTestMainPage));

    // The training player himself may.
    EXPECT_EQ(Replies(".spray ai 3"),
              SprayChatTestLines({"[Spray] Difficulty updated to Expert."}));
    EXPECT_EQ(module_->BotAiLevel(), 3);
}

TEST_F(SprayChatCommandTest, StopWithAndWithoutItsCallback) {
    StartSession();
    module_->SetModuleCallbacks({}, {});
    EXPECT_EQ(Replies(".spray stop"),
              SprayChatTestLines({"SprayControl stop request is unavailable."}));
    EXPECT_TRUE(module_->Status().sessionActive);

    controls_.Bind(*module_, "the chat's stop request");
    controls_.stopRefusal = "Training stop is busy.";
    EXPECT_EQ(Replies(".spray exit"), SprayChatTestLines({"Training stop is busy."}));
    controls_.stopRefusal = "";
    EXPECT_EQ(Replies(".spray stop"), SprayChatTestLines({kSprayChatTestStopRequested}))
        << "a refusal without a text answers the request";
    EXPECT_EQ(controls_.stops, 2u);
    EXPECT_TRUE(module_->Status().sessionActive);

    controls_.stopRefusal.reset();
    EXPECT_EQ(Replies("/SPRAY stop"), SprayChatTestLines({kSprayChatTestStopRequested}));
    EXPECT_EQ(controls_.stops, 3u);
    EXPECT_FALSE(module_->Status().sessionActive);
    EXPECT_FALSE(Say(player_, ".spray stop")) << "the stopped module's handler is gone";
}

// The stop callback may release the module from inside the handler: its callbacks, services and
// chat registration go while the handler runs (clean under the address sanitizer).
TEST_F(SprayChatCommandTest, AStopThatReleasesTheModuleFromInsideTheHandlerIsClean) {
    StartSession();
    controls_.duringStop = [this] { module_->Shutdown(); };
    EXPECT_EQ(Replies(".spray stop"), SprayChatTestLines({kSprayChatTestStopRequested}));
    EXPECT_EQ(controls_.stops, 1u);
    EXPECT_EQ(controls_.stoppedBy, "the chat's stop request");
    EXPECT_FALSE(module_->Status().sessionActive);
    EXPECT_FALSE(module_->StopTrainingCallback());
    EXPECT_FALSE(Say(player_, ".spray stop"));
}

}  // namespace
}  // namespace vorelix::spray
