// The practice server a Nades start makes, and the module's chat lines, on the simulated server
// in the test process: every command row reaching the server and setting its variable, the AFK
// bomb policy's float, the behaviour tree and the quota guard's read-back line; each step's
// refusal with its sentence; the chat line's refusals counted by the HUD; the data-source
// announcement for each source and for a bot.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_server_settings.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/thread.h"
#include "sim/server/sim_command_buffer.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "ui/hud_service.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::nades {
namespace {

using Lines = std::vector<std::string>;

// Expected sentence when the variable named by kAfkBombDropTimeConVar is missing. That step runs
// after the rows and before the behaviour tree.
constexpr std::string_view kAfkPolicy = "Nades could not configure the AFK C4 pickup policy.";

// Binds real engine, environment, AI profile and HUD services to the simulated server that the
// base fixture starts. Tests read results back from the simulator: the commands it received, its
// variables and its text messages.
class NadesServerSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        // The service is tied to the thread that binds it, so the binding has to happen on the
        // test's own thread. A later test binds one to a different thread id and has its first
        // command refused.
        engine_service_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(engine_service_.IsReady());
        // The pointer is handed to a free function and so lives outside this fixture. TearDown
        // publishes nullptr again so that it does not outlast the simulated server.
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        environment_.BindEngine(engine_service_);
        ai_profile_.BindEngine(engine_service_);
        hud_.Prepare(interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(hud_.IsReady());
    }
    void TearDown() override {
        // Teardown runs in reverse: the services let go of the engine and the cvar pointer is
        // withdrawn while the base fixture's server still exists.
        environment_.Reset();
        ai_profile_.Reset();
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    NadesServerSettingsServices Services() {
        // Order matters in this aggregate: engine, tree service, environment. The refusal test
        // nulls them one position at a time.
        return {&engine_service_, &ai_profile_, &environment_};
    }
    const Lines& Commands() { return engine_->Console().Commands(); }
    // Gives the variable's current text, or an empty optional when the server has no variable of
    // that name.
    std::optional<std::string> Variable(std::string_view name) {
        return engine_->Game().CommandBuffer().VariableText(name);
    }
    // Flattens each message to "slot dest text". The text carries a leading space of its own, so
    // an expected line such as "2 3  [Nades] ..." has two spaces before the bracket.
    Lines ChatTexts() {
        Lines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            texts.push_back(std::to_string(message.slot) + " " + std::to_string(message.dest) +
                            " " + message.text);
        }
        return texts;
    }

    runtime::testing::LogCapture log_;
    // Declared before the two services bound to it, so it is destroyed after them.
    engine::EngineService engine_service_;
    training::TrainingEnvironmentService environment_;
    training::TrainingBotAiProfileService ai_profile_;
    ui::HudService hud_;
};

// How the server shows a row's value once its variable holds it: a bool as "true"/"false", a
// value in double quotes without them.
std::string Shown(std::string_view value, std::string_view current) {
    // The server's current text, not the row, decides that the variable is a bool. With "false" or
    // "true" showing, a row value of 0 becomes "false" and 1 becomes "true".
    if (current == "true" || current == "false") {
        return value == "0" || value == "false" ? "false" : "true";
    }
    // The size check keeps a lone quote from matching as both ends. For "abc" in quotes the size
    // is 5, so three characters are taken from index 1.
    if (value.size() >= 2 && value.front() == '"') {
        return std::string(value.substr(1, value.size() - 2));
    }
    return std::string(value);
}

TEST_F(NadesServerSimTest, EveryRowReachesTheServerThenTheAfkPolicyTreeAndQuotaGuard) {
    // Starts non-empty to prove that a successful call clears the caller's error.
    std::string error = "stale";
    ASSERT_TRUE(ApplyNadesServerSettings(Services(), error)) << error;
    EXPECT_EQ(error, "");

    // Stops the test here if too few commands arrived, since the loop below indexes by row number.
    ASSERT_GE(Commands().size(), kNadesServerCommands.size());
    for (std::size_t i = 0; i < kNadesServerCommands.size(); ++i) {
        EXPECT_EQ(Commands()[i], std::string(kNadesServerCommands[i]) + "\n") << i;
    }
    // Rows fill indexes 0 to 55, so 56 is the first command after them. Adding or removing a row
    // means changing this literal and the counts 56 and 59 in the refusal cases.
    EXPECT_EQ(Lines(Commands().begin() + 56, Commands().end()),
              (Lines{"mp_bot_ai_bt_clear_cache\n",
                     "mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\"\n",
                     "mp_bot_ai_bt_clear_cache\n"}))
        << "the tree follows the rows; the guard writes its variables directly";
    EXPECT_EQ(ai_profile_.Owner(), "Nades");
    EXPECT_EQ(environment_.LastReason(), "nades-bot-quota-guard");
    // Checked before any server frame has run the buffer, so the value cannot have come from a
    // queued command.
    EXPECT_EQ(engine_service_.GetConVarFloat(kAfkBombDropTimeConVar),
              std::numeric_limits<float>::max())
        << "written straight into the float variable";
    EXPECT_EQ(log_.lines(),
              (Lines{"[VORELIX] nades bot quota guard applied bot_quota=10 bot_quota_mode=fill "
                     "bot_join_after_player=true mp_autoteambalance=0 mp_limitteams=0\n"}));

    // Once the server runs its buffer, every row but the warmup's end set its own variable.
    engine_->Server().RunFrame();
    for (const std::string_view row : kNadesServerCommands) {
        // Splits at the first space only: "tv_enable 0" gives the name tv_enable and the value 0,
        // and later spaces stay in the value.
        const std::size_t space = row.find(' ');
        if (space == std::string_view::npos) {
            continue;  // "mp_warmup_end" is a command
        }
        const std::string_view name = row.substr(0, space);
        const std::optional<std::string> current = Variable(name);
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(current.has_value()) << name << " is not a variable of the server";
        EXPECT_EQ(*current, Shown(row.substr(space + 1), *current)) << row;
    }
}

TEST_F(NadesServerSimTest, EachStepRefusesWithItsSentence) {
    engine::EngineService elsewhere;
    // Any id other than the current one will do; adding 1 guarantees a mismatch.
    elsewhere.Bind(&interfaces_, os::CurrentThreadId() + 1);
    engine::EngineService unbound;
    struct Case {
        const char* what;
        NadesServerSettingsServices services;
        std::string_view error;
        std::size_t commands;
    };
    // Services are checked as their step is reached, not up front, so commands sent earlier stay
    // sent. Without a tree service the 56 rows have gone out; without an environment the three
    // tree commands have too, giving 59.
    const Case cases[] = {
        {"no engine",
         {nullptr, &ai_profile_, &environment_},
         "Nades requires a ready engine service.",
         0},
        {"unready engine",
         {&unbound, &ai_profile_, &environment_},
         "Nades requires a ready engine service.",
         0},
        {"no tree service",
         {&engine_service_, nullptr, &environment_},
         "Nades Bot AI profile service is unavailable.",
         56},
        {"no environment",
         {&engine_service_, &ai_profile_, nullptr},
         "Nades training environment service is unavailable.",
         59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command list keeps growing across cases, so each one is measured as a difference:
        // the last case starts at 56 and ends at 115.
        const std::size_t before = Commands().size();
        std::string error;
        EXPECT_FALSE(ApplyNadesServerSettings(c.services, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Commands().size() - before, c.commands);
    }

    // An engine on another thread refuses the first row: its console line names it.
    const std::size_t logged = log_.lines().size();
    std::string error;
    // This engine passes the first readiness check, unlike the unbound one, and fails at row 0.
    // The caller therefore receives the engine's own sentence rather than the Nades one.
    EXPECT_FALSE(ApplyNadesServerSettings({&elsewhere, &ai_profile_, &environment_}, error));
    EXPECT_EQ(error, "Engine commands require a ready game-thread EngineService.");
    EXPECT_EQ(Lines(log_.lines().begin() + static_cast<std::ptrdiff_t>(logged), log_.lines().end()),
              (Lines{"[VORELIX] nades server command failed index=0 command=tv_enable 0 "
                     "error=Engine commands require a ready game-thread EngineService.\n"}));
}

TEST_F(NadesServerSimTest, WithoutTheAfkVariableTheStartStopsAfterTheRows) {
    ASSERT_TRUE(engine_->Console().RemoveConVar(kAfkBombDropTimeConVar));
    std::string error;
    EXPECT_FALSE(ApplyNadesServerSettings(Services(), error));
    EXPECT_EQ(error, kAfkPolicy);
    EXPECT_EQ(Commands().size(), kNadesServerCommands.size()) << "no tree, no guard";
    // No owner is recorded because the tree step was never reached.
    EXPECT_EQ(ai_profile_.Owner(), "");
}

TEST_F(NadesServerSimTest, AnUnreadableVariableShowsInTheGuardLine) {
    // An unreadable variable changes only the report: the call still succeeds and the other four
    // values print as usual.
    ASSERT_TRUE(engine_->Console().RefuseConVar("mp_limitteams"));
    std::string error;
    ASSERT_TRUE(ApplyNadesServerSettings(Services(), error)) << error;
    ASSERT_FALSE(log_.lines().empty());
    EXPECT_EQ(log_.lines().back(),
              "[VORELIX] nades bot quota guard applied bot_quota=10 bot_quota_mode=fill "
              "bot_join_after_player=true mp_autoteambalance=0 mp_limitteams=unreadable\n");
}

TEST_F(NadesServerSimTest, ChatLinesLeaveFormattedAndRefusalsAreCountedByTheHud) {
    NadesMessages messages;
    messages.Bind(&hud_, nullptr, nullptr, &players_);
    // Colour tags become control bytes: [lime] turns into \x06 and [/] into \x01, as the check on
    // the first message shows.
    EXPECT_TRUE(messages.SendChatMessage(3, "[Nades] [lime]5[/] ready"));
    const std::string longest(4094, 'a');  // with "[" and the space: 4096
    // Both limits are touched at once: 63 is the last slot accepted and 4096 bytes the longest
    // text.
    EXPECT_TRUE(messages.SendChatMessage(63, "[" + longest)) << "4096 bytes with its space";
    EXPECT_EQ(hud_.Counters().textsSent, 2u);

    struct Case {
        const char* what;
        std::int32_t slot;
        std::string text;
        std::uint64_t failed;  // what the HUD counts
    };
    // The long text is 1 + 4094 + 1 = 4096 bytes, and the leading space makes it 4097. The NUL
    // case passes its length, as the constructor would otherwise stop at "a". Empty text is
    // refused without reaching the HUD's failure count, hence 0.
    const Case cases[] = {
        {"slot 64", 64, "x", 1},
        {"slot -1", -1, "x", 1},
        {"4097 bytes with its space", 1, "[" + longest + "a", 1},
        {"a NUL byte", 1, std::string("a\0b", 3), 1},
        {"empty", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = hud_.Counters().textsFailed;
        EXPECT_FALSE(messages.SendChatMessage(c.slot, c.text));
        EXPECT_EQ(hud_.Counters().textsFailed - before, c.failed);
    }
    // Still the two messages from the start, so no refused text reached the network.
    ASSERT_EQ(engine_->NetworkMessages().TextMessages().size(), 2u);
    // The "5" is a separate string because a hex escape swallows every hex digit after it; "\x065"
    // would be read as one escape.
    EXPECT_EQ(ChatTexts()[0], std::string("3 3  [Nades] \x06") + "5\x01 ready");

    EXPECT_TRUE(messages.SendLocalizedChat(4, "", "nades.chat.none", "[Nades] {0} of {1}",
                                           std::vector<std::string_view>{"2", "9"}));
    EXPECT_EQ(ChatTexts().back(), "4 3  [Nades] 2 of 9");
}

TEST_F(NadesServerSimTest, AnnouncementNamesTheSourceAndItsCounts) {
    NadesMessages messages;
    messages.Bind(&hud_, nullptr, nullptr, &players_);
    const players::PlayerRef human = AddPlayer(2).ref;
    // The counts the messages use are all different, so a swapped field would show in the text.
    // With usable at 0, the ready count comes from the 37 passed alongside.
    const NadesDataSummary summary{
        .total = 50, .usable = 0, .invalid = 4, .official = 0, .created = 6, .bookmarked = 7};
    struct Case {
        std::string_view source;
        std::string line;
    };
    // A source that is neither "pro" nor "my" gets the official wording. Literals are split after
    // \x06 and \x09 so that the digit following is not read as part of the escape.
    const Case cases[] = {
        {"pro", "2 3  [Nades] Professional lineups ready: 37"},
        {"my",
         "2 3  [Nades] Switched to My Nade Pool: \x06"
         "6\x01 uploaded, \x06"
         "7\x01 bookmarked; skipped \x09"
         "4\x01 unusable lineups, \x06"
         "37\x01 ready to train."},
        {"something",
         "2 3  [Nades] Switched to Official Nades: \x06"
         "37\x01 lineups ready to train; skipped \x09"
         "4\x01 unusable lineups."},
    };
    for (const Case& c : cases) {
        messages.AnnounceDataSource(human, "", c.source, summary, {3, 37});
        EXPECT_EQ(ChatTexts().back(), c.line) << c.source;
    }
    NadesDataSummary usable = summary;
    // A non-zero usable count takes precedence over the 37 passed in, so the line reports 12.
    usable.usable = 12;
    messages.AnnounceDataSource(human, "en", "pro", usable, {3, 37});
    EXPECT_EQ(ChatTexts().back(), "2 3  [Nades] Professional lineups ready: 12");

    const std::size_t sent = ChatTexts().size();
    const players::PlayerRef bot = AddPlayer(5, {.bot = true}).ref;
    messages.AnnounceDataSource(bot, "en", "pro", summary, {3, 37});
    // Same slot as the human but a different session id, so a reference kept from an earlier
    // occupant does not message whoever holds the slot now.
    messages.AnnounceDataSource({2, human.sessionId + 1}, "en", "pro", summary, {3, 37});
    messages.AnnounceDataSource({}, "en", "pro", summary, {3, 37});
    EXPECT_EQ(ChatTexts().size(), sent) << "a bot, a stale session, nobody: nothing";
}

}  // namespace
}  // namespace vorelix::nades
