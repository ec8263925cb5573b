// The environment and bot AI profile services on the simulated server's console: the setting
// checks and their sentences, skipped, changed and fallback settings, the bot preset in both
// orders, a failing list's console line, the bot quota, the tree path checks and its commands,
// and a tree cleared only by its owner.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/server/console_registration.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "runtime/console_safe_text.h"
#include "sim/engine/sim_engine.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::training {
namespace {

using Kind = TrainingEnvironmentSettingKind;
using Outcome = TrainingEnvironmentSettingOutcome;
using Lines = std::vector<std::string>;

// These sentences are compared whole with the services' error text, so rewording one in a service
// fails the cases here. This one covers a refused name, value or one-line setting text alike,
// while the next is kept for integer settings whose value does not parse.
constexpr std::string_view kUnsafe = "Training environment setting is unsafe.";
constexpr std::string_view kInvalid = "Training environment integer setting is invalid.";
constexpr std::string_view kUnsafePath = "Training Bot AI tree path is empty or unsafe.";

// Members are destroyed in reverse order, so the two services go before the engine service they
// are bound to, and that goes before the interfaces and the simulator. Keep the declarations in
// this order. Each test gets a fresh fixture, so variables, counters and the command list start
// anew.
class TrainingEnvironmentSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a
        // half-bound engine.
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(sim_, interfaces_));
        // Readiness depends on the thread id given here. Tests that need an engine that is not
        // ready bind the same interfaces with this id plus one.
        engine_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(engine_.IsReady());
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        environment_.BindEngine(engine_);
        profile_.BindEngine(engine_);
    }
    void TearDown() override {
        // The services let go of the engine first. Then the published console pointer is
        // withdrawn, because it came from this fixture's interfaces and would otherwise stay
        // published after they are gone.
        environment_.Reset();
        profile_.Reset();
        engine::PublishConsoleCvar(nullptr);
    }

    // This is the simulator's own growing list, not a copy. Tests note its size before a call and
    // compare what lies beyond that index, so earlier commands don't disturb the check.
    const Lines& Commands() { return sim_.Console().Commands(); }

    runtime::testing::LogCapture log_;
    sim::engine::SimEngine sim_;
    engine::EngineInterfaces interfaces_;
    engine::EngineService engine_;
    TrainingEnvironmentService environment_;
    TrainingBotAiProfileService profile_;
};

// The cases share one engine and run in order, so a later row can rely on what an earlier one
// wrote. Reordering them changes the expected outcomes.
TEST_F(TrainingEnvironmentSimTest, ApplySettingAnswersEachSettingWithItsOutcomeAndSentence) {
    // mp_limitteams, bot_join_team and bot_prefix are the game's own (2, "any" and "").
    ASSERT_TRUE(engine_.SetConVarString("bot_prefix", "bot"));
    struct Case {
        const char* what;
        TrainingEnvironmentSetting setting;
        Outcome outcome;
        std::string_view error;
        Lines commands;  // what reached the command buffer
    };
    // Made of plain letters, so length is the one thing that can get it refused.
    const std::string long_value(1025, 'a');
    // mp_limitteams goes from 2 to 0 to -1, two changes. bot_prefix goes from "bot" to empty with
    // the first quoted pair, so the second pair finds the value already in place and is skipped.
    // sv_missing has no variable, so a valid value becomes a command, while its bad values must
    // fail without reaching the buffer. 2147483648 is one more than a 32-bit signed integer can
    // hold.
    const Case cases[] = {
        {"changed", {"mp_limitteams", "0", Kind::kInteger}, Outcome::kChanged, "", {}},
        {"negative", {"mp_limitteams", "-1", Kind::kInteger}, Outcome::kChanged, "", {}},
        {"skipped", {"bot_join_team", "any", Kind::kText}, Outcome::kSkipped, "", {}},
        {"quoted pair", {"bot_prefix", "\"\"", Kind::kText}, Outcome::kChanged, "", {}},
        {"quoted pair again", {"bot_prefix", "\"\"", Kind::kText}, Outcome::kSkipped, "", {}},
        {"fallback",
         {"sv_missing", "1", Kind::kInteger},
         Outcome::kFallback,
         "",
         {"sv_missing 1\n"}},
        {"hyphen", {"bot-quota", "1", Kind::kInteger}, Outcome::kFailed, kUnsafe, {}},
        {"empty name", {"", "1", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"newline", {"sv_missing", "a\nb", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"chained", {"sv_missing", "0;echo x", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"tab", {"sv_missing", "a\tb", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"inner quote", {"sv_missing", "a\"b", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"half quoted", {"sv_missing", "\"a", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"quotes in pair", {"sv_missing", "\"a\"b\"", Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"too long", {"sv_missing", long_value, Kind::kText}, Outcome::kFailed, kUnsafe, {}},
        {"letter", {"mp_limitteams", "10a", Kind::kInteger}, Outcome::kFailed, kInvalid, {}},
        {"empty integer", {"mp_limitteams", "", Kind::kInteger}, Outcome::kFailed, kInvalid, {}},
        {"space", {"mp_limitteams", " 10", Kind::kInteger}, Outcome::kFailed, kInvalid, {}},
        {"plus", {"mp_limitteams", "+10", Kind::kInteger}, Outcome::kFailed, kInvalid, {}},
        {"range", {"mp_limitteams", "2147483648", Kind::kInteger}, Outcome::kFailed, kInvalid, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Commands().size();
        // Starting with old text proves that a successful call clears the error, since those rows
        // expect an empty one.
        std::string error = "stale";
        EXPECT_EQ(environment_.ApplySetting(c.setting, error), c.outcome);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Lines(Commands().begin() + static_cast<std::ptrdiff_t>(before), Commands().end()),
                  c.commands);
    }
    // The value is still the one from the "negative" row, although five refused rows named this
    // variable afterwards.
    EXPECT_EQ(engine_.GetConVarInt("mp_limitteams"), -1) << "no refused setting was written";
    // The quotes are the console's: the variable holds the empty text.
    EXPECT_EQ(engine_.GetConVarString("bot_prefix"), "");

    // The command text is built only from parts that pass the same checks.
    std::string command;
    std::string error;
    // The formatted text has no newline, unlike the lines in the command buffer. A quoted pair is
    // the one quoted form seen to pass here: it stays as two quote characters in the command.
    EXPECT_TRUE(TrainingEnvironmentSetting::FormatCommand({"bot_prefix", "\"\""}, command, error));
    EXPECT_EQ(command, "bot_prefix \"\"");
    EXPECT_FALSE(
        TrainingEnvironmentSetting::FormatCommand({"sv_cheats", "1;quit"}, command, error));
    EXPECT_EQ(error, kUnsafe);
}

TEST_F(TrainingEnvironmentSimTest, ThePresetTwiceSkipsEverySettingTheSecondTime) {
    // The game's variables: bot_join_team already holds "any", the others differ.
    std::string error;
    ASSERT_TRUE(environment_.ApplyBotPreset("Nades", "nades-bot-quota-guard", error)) << error;
    // The counters are, in order: lists applied, lists failed, settings changed, settings skipped
    // and settings sent as commands. The preset has eight rows, so 7 changed and 1 skipped
    // accounts for all of them.
    EXPECT_EQ(environment_.Counters(), (std::array<std::uint64_t, 5>{1, 0, 7, 1, 0}));
    ASSERT_TRUE(environment_.ApplyBotPreset("Nades", "nades-bot-quota-guard", error)) << error;
    // The second run adds 8 to the skipped count, 1 + 8 = 9, and leaves the changed count at 7.
    EXPECT_EQ(environment_.Counters(), (std::array<std::uint64_t, 5>{2, 0, 7, 9, 0}));
    EXPECT_EQ(environment_.LastOwner(), "Nades");
    EXPECT_EQ(environment_.LastReason(), "nades-bot-quota-guard");
    EXPECT_EQ(engine_.GetConVarString("bot_quota_mode"), "fill");
    EXPECT_EQ(engine_.GetConVarInt("bot_quota"), 10);
    // Settings written through variables leave no trace in the command buffer, and a list that
    // succeeds logs nothing.
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(log_.lines().empty());
}

// With every variable refusing the plug-in each setting falls back to a command, which shows
// the order: with a team the side comes first and the quota last.
TEST_F(TrainingEnvironmentSimTest, ThePresetFallsBackToCommandsInEachOrder) {
    // The names come from the preset itself, so a row added to it is refused here too and shows up
    // in the command lists below.
    for (const TrainingEnvironmentSetting& row : TrainingEnvironmentService::BotPreset()) {
        ASSERT_TRUE(sim_.Console().RefuseConVar(row.name)) << row.name;
    }
    std::string error;
    ASSERT_TRUE(environment_.ApplyBotPreset("PreAim", "preaim-bot-quota-guard", error));
    // Without a team argument the rows go out with the quota second and the side, "any", fourth.
    const Lines plain = {
        "bot_quota_mode fill\n", "bot_quota 10\n",      "bot_join_after_player true\n",
        "bot_join_team any\n",   "bot_auto_vacate 0\n", "mp_autoteambalance 0\n",
        "mp_limitteams 0\n",     "mp_autokick 0\n"};
    EXPECT_EQ(Commands(), plain);
    // The cast value 9 stands for a team outside the two named ones, and is expected to end up as
    // CT instead of failing.
    for (const auto& [team, side] :
         {std::pair{TrainingBotJoinTeam::kT, "T"}, std::pair{TrainingBotJoinTeam::kCT, "CT"},
          std::pair{static_cast<TrainingBotJoinTeam>(9), "CT"}}) {
        const std::size_t before = Commands().size();
        ASSERT_TRUE(environment_.ApplyBotPreset("PreAim", "preaim-bot-quota-guard", error, team));
        // Same eight settings as the plain list, with the side replaced and the order changed. The
        // whole list is compared, so a swapped pair fails even when the values are right.
        const Lines ordered = {std::string("bot_join_team ") + side + "\n",
                               "bot_join_after_player true\n",
                               "bot_quota_mode fill\n",
                               "bot_auto_vacate 0\n",
                               "mp_autoteambalance 0\n",
                               "mp_limitteams 0\n",
                               "mp_autokick 0\n",
                               "bot_quota 10\n"};
        EXPECT_EQ(Lines(Commands().begin() + static_cast<std::ptrdiff_t>(before), Commands().end()),
                  ordered)
            << side;
    }
    // Four lists of eight rows, one plain and three with a team, make 32 fallbacks. None counts as
    // changed or skipped, because a refused variable is never written.
    EXPECT_EQ(environment_.Counters(), (std::array<std::uint64_t, 5>{4, 0, 0, 0, 32}));
}

TEST_F(TrainingEnvironmentSimTest, AFailingSettingEndsTheListAndCountsNoneOfItsOutcomes) {
    // These starting values fix the outcomes of the first two rows: mp_autokick goes from 1 to 0
    // and is changed, mp_limitteams is already 0 and is skipped.
    ASSERT_TRUE(engine_.SetConVarInt("mp_autokick", 1));
    ASSERT_TRUE(engine_.SetConVarInt("mp_limitteams", 0));
    // The third row fails on its chained command, so the fourth is not reached.
    const TrainingEnvironmentSetting settings[] = {
        {"mp_autokick", "0", Kind::kInteger},
        {"mp_limitteams", "0", Kind::kInteger},
        {"mp_autoteambalance", "0;echo x", Kind::kText},
        {"mp_freezetime", "0", Kind::kInteger},
    };
    std::string error;
    EXPECT_FALSE(environment_.Apply("Sniper", settings, "sniper-start", error));
    EXPECT_EQ(error, kUnsafe);
    EXPECT_EQ(engine_.GetConVarInt("mp_autokick"), 0) << "applied before the failure, kept";
    EXPECT_TRUE(Commands().empty()) << "nothing of the unsafe setting or after it was written";
    // The failed list adds to the applied and failed counts alone. Its one change and one skip
    // appear in the log line below, not in these totals, so the totals can be lower than what was
    // really written.
    EXPECT_EQ(environment_.Counters(), (std::array<std::uint64_t, 5>{1, 1, 0, 0, 0}));
    // requested=4 is the length of the whole list, including the row that was not reached.
    EXPECT_EQ(log_.lines(),
              Lines{"[VORELIX] training environment failed event=environment-apply-failed "
                    "owner=Sniper reason=sniper-start setting=mp_autoteambalance error=" +
                    std::string(kUnsafe) + " requested=4 changed=1 skipped=1 fallbacks=0\n"});
}

TEST_F(TrainingEnvironmentSimTest, ApplyRefusesWithoutAnOwnerOrAGameThreadEngine) {
    engine::EngineService elsewhere;
    // The interfaces are valid and just the thread id is wrong, so the refusal must come from the
    // thread check. The unbound service covers having no engine at all and gives the same
    // sentence.
    elsewhere.Bind(&interfaces_, os::CurrentThreadId() + 1);
    TrainingEnvironmentService other;
    other.BindEngine(elsewhere);
    TrainingEnvironmentService unbound;
    struct Case {
        // A reference, so the counters checked after the call belong to the service that was
        // called.
        TrainingEnvironmentService& service;
        std::string_view owner;
        std::string_view error;
    } cases[] = {
        {environment_, "", "Training environment settings require an owner."},
        {other, "Nades", "Training environment settings require a ready game-thread engine."},
        {unbound, "Nades", "Training environment settings require a ready game-thread engine."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(c.service.ApplyBotPreset(c.owner, "guard", error));
        EXPECT_EQ(error, c.error);
        // A refused call does not record its owner, even when one was given, as "Nades" is in the
        // last two rows.
        EXPECT_TRUE(c.service.LastOwner().empty());
        // Each service appears once in the table, so each shows exactly one attempt and one
        // failure.
        EXPECT_EQ(c.service.Counters(), (std::array<std::uint64_t, 5>{1, 1, 0, 0, 0}));
        ASSERT_FALSE(log_.lines().empty());
        // The setting field is empty because the refusal comes before any row is tried, yet
        // requested=8 still reports the preset's length.
        EXPECT_EQ(log_.lines().back(),
                  "[VORELIX] training environment failed event=environment-apply-failed owner=" +
                      std::string(c.owner) + " reason=guard setting= error=" +
                      std::string(c.error) + " requested=8 changed=0 skipped=0 fallbacks=0\n");
    }
    EXPECT_TRUE(Commands().empty());
}

// A setting text is split into a name and a value at the spaces, four of them in the first row. A
// name without a value goes out as a command. A leading space is refused, not trimmed.
TEST_F(TrainingEnvironmentSimTest, SettingTextsAndTheQuotaGoThroughTheVariableOrACommand) {
    // sv_cheats is the game's own bool.
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view error;
        Lines commands;
    } cases[] = {
        {"sv_cheats    1", true, "", {}},       {"mp_warmup_end", true, "", {"mp_warmup_end\n"}},
        {"bot_prefix \"\"", true, "", {}},      {"sv_cheats 1;quit", false, kUnsafe, {}},
        {"sv_cheats;quit", false, kUnsafe, {}}, {"sv_cheats 1\nquit", false, kUnsafe, {}},
        {" sv_cheats 1", false, kUnsafe, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t before = Commands().size();
        std::string error = "stale";
        EXPECT_EQ(ApplyEngineSetting(engine_, c.text, error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Lines(Commands().begin() + static_cast<std::ptrdiff_t>(before), Commands().end()),
                  c.commands);
    }
    // The text "1" was written to a bool variable, which reads back as "true".
    EXPECT_EQ(engine_.GetConVarString("sv_cheats"), "true");
    EXPECT_EQ(engine_.GetConVarString("bot_prefix"), "");

    // The last entry would turn sv_cheats back on, so reading "false" afterwards shows that the
    // list stopped at the second.
    const std::string_view list[] = {"sv_cheats 0", "sv_x 1;quit", "sv_cheats 1"};
    std::string error;
    EXPECT_FALSE(ApplyEngineSettings(engine_, list, error));
    EXPECT_EQ(error, kUnsafe);
    EXPECT_EQ(engine_.GetConVarString("sv_cheats"), "false") << "stopped at the unsafe text";
    // An empty list succeeds.
    EXPECT_TRUE(ApplyEngineSettings(engine_, {}, error));

    // A quota of 200 is cut to 64 and still counts as success.
    EXPECT_TRUE(ApplyBotQuota(engine_, 200, error));
    EXPECT_EQ(engine_.GetConVarInt("bot_quota"), 64);
}

TEST_F(TrainingEnvironmentSimTest, TreePathsAreCheckedBeforeAnyCommandRuns) {
    // The pair tests both sides of the limit: this length must be accepted, one character more
    // refused.
    const std::string longest(TrainingBotAiProfileService::kMaxTreePathLength, 'p');
    const std::string too_long = longest + "p";
    engine::EngineService elsewhere;
    elsewhere.Bind(&interfaces_, os::CurrentThreadId() + 1);
    TrainingBotAiProfileService other;
    other.BindEngine(elsewhere);
    struct Case {
        TrainingBotAiProfileService& service;
        std::string_view owner;
        std::string_view path;
        std::string_view error;
    } cases[] = {
        {profile_, "", "a.kv3", "Training Bot AI profile requires an owner."},
        {other, "Nades", "a.kv3", "Training Bot AI profile requires a ready game-thread engine."},
        {profile_, "Nades", "", kUnsafePath},
        {profile_, "Nades", too_long, kUnsafePath},
        {profile_, "Nades", "a\".kv3", kUnsafePath},
        {profile_, "Nades", "a.kv3;quit", kUnsafePath},
        {profile_, "Nades", "a\n.kv3", kUnsafePath},
        {profile_, "Nades", "a\x01.kv3", kUnsafePath},
    };
    for (Case& c : cases) {
        // The path is cut to 16 characters, which keeps the too-long case from flooding the
        // failure output.
        SCOPED_TRACE(c.path.substr(0, 16));
        std::string error;
        EXPECT_FALSE(c.service.Apply(c.owner, c.path, "start", error));
        EXPECT_EQ(error, c.error);
        ASSERT_FALSE(log_.lines().empty());
        EXPECT_EQ(log_.lines().back(),
                  "[VORELIX] training Bot AI failed event=bot-ai-profile-apply-failed owner=" +
                      std::string(c.owner) + " tree=" + runtime::ConsoleSafeText(c.path) +
                      " reason=start error=" + std::string(c.error) + "\n");
        if (c.path == "a\n.kv3") {
            // A refused path cannot break the line it is named in.
            EXPECT_NE(log_.lines().back().find(" tree=a\\x0A.kv3 "), std::string::npos);
        }
        std::string direct;
        // The free function takes no owner, so just the path rows apply to it. It must refuse them
        // with the same sentence as the service.
        if (c.error == kUnsafePath) {
            EXPECT_FALSE(ApplyBotAiTree(engine_, c.path, direct));
            EXPECT_EQ(direct, kUnsafePath);
        }
    }
    EXPECT_TRUE(Commands().empty());
    // Seven of the eight rows call profile_, and each counts as both an attempt and a failure. The
    // eighth is counted by the other service.
    EXPECT_EQ(profile_.Counters(), (std::array<std::uint64_t, 4>{7, 7, 0, 0}));

    // The longest path still fits one engine command.
    std::string error;
    ASSERT_TRUE(profile_.Apply("Nades", longest, "start", error)) << error;
    // An apply sends three commands: clear the tree cache, set the quoted path, clear the cache
    // again.
    EXPECT_EQ(Commands(), (Lines{"mp_bot_ai_bt_clear_cache\n", "mp_bot_ai_bt \"" + longest + "\"\n",
                                 "mp_bot_ai_bt_clear_cache\n"}));
    EXPECT_EQ(profile_.TreePath(), longest);
}

TEST_F(TrainingEnvironmentSimTest, OnlyTheOwnerClearsTheTree) {
    constexpr std::string_view kTree = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
    std::string error;
    ASSERT_TRUE(profile_.Apply("Sniper", "scripts/ai/sniper.kv3", "start", error)) << error;
    ASSERT_TRUE(profile_.Apply("Nades", kTree, "nades-server-settings", error)) << error;
    EXPECT_EQ(profile_.Owner(), "Nades") << "another owner's apply replaces the tree";
    const std::size_t applied = Commands().size();

    // "nades" differs from the owner in case alone, so the comparison is case-sensitive. An empty
    // name does not act as a wildcard.
    for (const std::string_view owner : {"Sniper", "nades", ""}) {
        EXPECT_FALSE(profile_.Clear(owner, "stop")) << owner;
    }
    EXPECT_EQ(profile_.Owner(), "Nades");
    EXPECT_EQ(profile_.TreePath(), kTree);
    EXPECT_EQ(Commands().size(), applied) << "a refused clear runs nothing";

    EXPECT_TRUE(profile_.Clear("Nades", "stop"));
    // Clearing sets an empty tree and then drops the cache, without the leading cache clear that
    // an apply sends.
    EXPECT_EQ(Lines(Commands().begin() + static_cast<std::ptrdiff_t>(applied), Commands().end()),
              (Lines{"mp_bot_ai_bt \"\"\n", "mp_bot_ai_bt_clear_cache\n"}));
    EXPECT_TRUE(profile_.Owner().empty());
    EXPECT_TRUE(profile_.TreePath().empty());
    // Two applies, no failures, four clear calls and three of them refused. The counts are read
    // before the extra clear below, which would raise them.
    EXPECT_EQ(profile_.Counters(), (std::array<std::uint64_t, 4>{2, 0, 4, 3}));
    EXPECT_FALSE(profile_.Clear("Nades", "again")) << "nothing left to clear";
    EXPECT_TRUE(log_.lines().empty());

    // A clear whose commands fail still forgets the tree, and says why.
    ASSERT_TRUE(profile_.Apply("Nades", kTree, "restart", error)) << error;
    // The service keeps its binding to this same engine object, so rebinding the engine with
    // another thread id is enough to make its next command fail.
    engine_.Bind(&interfaces_, os::CurrentThreadId() + 1);
    EXPECT_FALSE(profile_.Clear("Nades", "stop"));
    EXPECT_TRUE(profile_.Owner().empty());
    EXPECT_EQ(log_.lines(),
              Lines{"[VORELIX] training Bot AI failed event=bot-ai-profile-clear-failed "
                    "owner=Nades tree=" +
                    std::string(kTree) +
                    " reason=stop error=Engine commands require a ready game-thread "
                    "EngineService.\n"});

    // Reset forgets the owner, the tree and the binding.
    engine_.Bind(&interfaces_, os::CurrentThreadId());
    // The engine is ready again without a new BindEngine call on the services. Both are given an
    // owner first, so the empty values below come from Reset.
    ASSERT_TRUE(profile_.Apply("Nades", kTree, "restart", error)) << error;
    ASSERT_TRUE(environment_.ApplyBotPreset("Nades", "guard", error)) << error;
    profile_.Reset();
    environment_.Reset();
    EXPECT_TRUE(profile_.Owner().empty());
    EXPECT_TRUE(profile_.TreePath().empty());
    EXPECT_TRUE(environment_.LastOwner().empty());
    EXPECT_TRUE(environment_.LastReason().empty());
    EXPECT_EQ(profile_.Engine(), nullptr);
    EXPECT_EQ(environment_.Engine(), nullptr);
}

}  // namespace
}  // namespace vorelix::training
