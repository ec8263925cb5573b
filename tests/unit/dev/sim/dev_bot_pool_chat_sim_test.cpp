// The ".devbot" chat command on the simulated server, said in chat as the players say it, with
// the pool started on de_dust2: the training player (the first human, on T) and three bots on CT
// standing apart. Usage and count errors by their texts; "sub" hides bots dead at the fixed point
// and records where each stood, "add" brings them back there alive, "respawn"/"respawnall"
// respawn the normally dead and leave the hidden; "status" counts; a second human may read but
// not act; a dead state the game refuses sends the bot back where it stood; a hidden bot's entry
// goes with its disconnect; a bot's line is swallowed, and nothing is taken while the pool is
// not running. No test moves the clock: the passes a command schedules never run here.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "dev/kit/bot_pool_plan.h"
#include "engine/schema/player_schema.h"
#include "players/player_entities.h"
#include "players/player_identity.h"
#include "players/player_view.h"
#include "sim/server/sim_entity_actions.h"
#include "training/session/training_module.h"
#include "unit/dev/sim/dev_bot_pool_sim_fixture.h"

namespace vorelix::dev {
namespace {

using DevBotPoolChatLines = testing::DrillsSimLines;

// Compared whole with the reply, so a change to the wording or to the list of subcommands has to
// be made here as well.
constexpr std::string_view kDevBotPoolChatUsage =
    "DevBotPool: .devbot add [count] | sub [count] | respawn [count] | respawnall | status";
// Covers zero, signed numbers, words and numbers too large to hold; a second argument gets the
// text below instead, whatever it is.
constexpr std::string_view kDevBotPoolChatBadCount = "DevBotPool count must be a positive integer.";
constexpr std::string_view kDevBotPoolChatTwoCounts =
    "DevBotPool command accepts at most one count argument.";
constexpr std::uint64_t kDevBotPoolChatSession = 7;

// Adds the players and the checks to the shared simulated server. The pool itself is not started
// by SetUp: a test calls StartPool, so that what happens before the start can be tested too. The
// readers below report a failed lookup with EXPECT and return a default value, so a test runs on
// after one.
class DevBotPoolChatTest : public DevBotPoolSimTest {
  protected:
    void SetUp() override {
        DevBotPoolSimTest::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function; without this
        // check the joins below would run on a half-built server.
        if (HasFatalFailure()) {
            return;
        }
        // Joins before anyone else: the pool takes the first human as the training player, and a
        // test that needs a second human adds him afterwards.
        trainee_ = JoinSpawned("trainee", false, 2);
        for (int i = 0; i < 3; ++i) {
            const players::PlayerRef bot = JoinSpawned("bot" + std::to_string(i), true, 3);
            // Counts from 1 so that no bot stands at the origin and no two share a place or a
            // view: the bots get (100, -50, 0), (200, -100, 0) and (300, -150, 0), with second
            // angles 30, 60 and 90. An entry restored to the wrong bot therefore shows.
            const float step = static_cast<float>(i + 1);
            const std::array<float, 3> origin = {100.0F * step, -50.0F * step, 0.0F};
            const std::array<float, 3> angles = {5.0F * step, 30.0F * step, 0.0F};
            std::string error;
            ASSERT_TRUE(engine_->Server().SetPosition(bot.slot, origin, &angles, error)) << error;
            bots_.push_back(bot);
        }
    }

    // The map is announced before the start. A failed ASSERT in here marks the test as failed but
    // returns only from this helper.
    void StartPool() {
        module_->OnMapBegin("de_dust2", 1);
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), false, kDevBotPoolChatSession, error)) << error;
        ASSERT_TRUE(module_->Running());
    }

    players::PlayerVector Position(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }
    players::PlayerVector Angles(const players::PlayerRef& player) {
        players::PlayerVector angles{};
        std::string error;
        EXPECT_TRUE(players_.GetViewAngles(player, angles, error)) << error;
        return angles;
    }
    // The last teleport the game made of `player`'s pawn: where to, facing, at what speed.
    sim::server::EntityAction LastTeleport(const players::PlayerRef& player) {
        std::int32_t handle = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, handle, error)) << error;
        // The call log names entities by address, so the pawn's handle is first turned into the
        // memory it stands for.
        const void* pawn = Memory(static_cast<std::uint32_t>(handle));
        const std::vector<sim::server::EntityAction>& calls = engine_->EntityActions().Calls();
        // Searched from the newest call backwards, because hiding and restoring both teleport the
        // same pawn and only the latest one tells where it was sent.
        const auto last = std::find_if(calls.rbegin(), calls.rend(), [pawn](const auto& call) {
            return call.kind == sim::server::EntityActionKind::kTeleport && call.entity == pawn;
        });
        EXPECT_NE(last, calls.rend()) << player.slot;
        // EXPECT does not stop the test, so the missing call must not be dereferenced; an empty
        // action is returned and the comparisons that follow fail too.
        return last != calls.rend() ? *last : sim::server::EntityAction{};
    }
    // Looks at the recorded call, not at the pawn, and so also covers the angles and the zero
    // velocity that Position cannot show. The floats must match exactly: a restored bot gets back
    // the very values that were read.
    void ExpectTeleportedTo(const players::PlayerRef& player, const players::PlayerVector& position,
                            const players::PlayerVector& angles) {
        const sim::server::EntityAction teleport = LastTeleport(player);
        EXPECT_EQ(teleport.position, position) << player.slot;
        EXPECT_EQ(teleport.angles, angles) << player.slot;
        EXPECT_EQ(teleport.velocity, (players::PlayerVector{0.0F, 0.0F, 0.0F})) << player.slot;
    }
    bool Alive(const players::PlayerRef& player) {
        // Starts as false, so a failed read counts as dead besides failing the test.
        bool alive = false;
        std::string error;
        EXPECT_TRUE(players_.IsAlive(player, alive, error)) << error;
        return alive;
    }
    std::size_t AliveBots() {
        return static_cast<std::size_t>(
            std::count_if(bots_.begin(), bots_.end(),
                          [this](const players::PlayerRef& bot) { return Alive(bot); }));
    }
    // Kills through the server and not through the pool, so no hidden entry is made: this is what
    // the replies call normally dead.
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // The entry of `bot`, or null.
    const HiddenBotEntry* EntryOf(const players::PlayerRef& bot) const {
        for (const HiddenBotEntry& entry : module_->HiddenBots()) {
            // Both must match, since a slot can be taken again by a later player with another
            // session. The pointer leads into the pool's list; use it before the next command that
            // adds or removes entries.
            if (entry.slot == bot.slot && entry.sessionId == bot.sessionId) {
                return &entry;
            }
        }
        return nullptr;
    }
    players::PlayerRef BotOf(const HiddenBotEntry& entry) const {
        return players::PlayerRef{entry.slot, entry.sessionId};
    }
    // What the training player was told while he said `text`: exactly one line.
    std::string Reply(std::string_view text) { return Reply(trainee_, text); }
    std::string Reply(const players::PlayerRef& speaker, std::string_view text) {
        // With no line the result is an empty string, with several it is the last one; either way
        // the count check has already failed the test.
        const DevBotPoolChatLines lines = Replies(speaker, text);
        EXPECT_EQ(lines.size(), 1U) << text;
        return lines.empty() ? std::string() : lines.back();
    }
    std::string StatusLine(std::uint64_t humans, std::uint64_t alive, std::uint64_t dead,
                           std::uint64_t hidden) const {
        // The total is always the three bots of the fixture, and the two bot_quota values are read
        // when this is called. Hidden bots belong in `dead` as well, so `alive` and `dead` must
        // add up to 3.
        return FormatDevbotStatusLine(humans, bots_.size(), alive, dead, hidden,
                                      ConVar("bot_quota_mode"), ConVar("bot_quota"));
    }

    players::PlayerRef trainee_;
    std::vector<players::PlayerRef> bots_;
};

TEST_F(DevBotPoolChatTest, UsageAndCountErrorsAnswerWithTheirTextAndChangeNothing) {
    StartPool();
    struct Case {
        std::string_view line;
        std::string_view reply;
    };
    // The name is taken in either case, and "dbp" also without a prefix. 18446744073709551616 is
    // 2^64, one more than 64 bits can hold. In "dbp add 1 x" the second argument is no number, yet
    // the answer is about there being two.
    const Case cases[] = {
        {".devbot", kDevBotPoolChatUsage},
        {"dbp", kDevBotPoolChatUsage},
        {"!devbot help", kDevBotPoolChatUsage},
        {"/DBP ?", kDevBotPoolChatUsage},
        {".devbot kick 2", kDevBotPoolChatUsage},
        {".devbot sub 0", kDevBotPoolChatBadCount},
        {".devbot sub -1", kDevBotPoolChatBadCount},
        {".devbot state +2", kDevBotPoolChatBadCount},
        {".devbot add two", kDevBotPoolChatBadCount},
        {".devbot respawn 18446744073709551616", kDevBotPoolChatBadCount},
        {".devbot sub 1 2", kDevBotPoolChatTwoCounts},
        {"dbp add 1 x", kDevBotPoolChatTwoCounts},
        {".devbot respawn 1 1", kDevBotPoolChatTwoCounts},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reply(c.line), c.reply) << c.line;
    }
    // Checked once after the whole table: a line such as ".devbot sub 1 2" must not have hidden a
    // bot before it was refused.
    EXPECT_EQ(AliveBots(), 3U);
    EXPECT_TRUE(module_->HiddenBots().empty());
}

TEST_F(DevBotPoolChatTest, SubHidesEveryAliveBotDeadAtTheHidePointAndRecordsWhereItStood) {
    StartPool();
    std::vector<players::PlayerVector> stood;
    std::vector<players::PlayerVector> looked;
    // Read before the command, because hiding moves the bots and these values are what the entries
    // are compared with.
    for (const players::PlayerRef& bot : bots_) {
        stood.push_back(Position(bot));
        looked.push_back(Angles(bot));
    }

    // Asking for more than there are is no error: 9 are requested, the 3 alive are hidden, and the
    // reply gives both numbers.
    EXPECT_EQ(Reply(".devbot sub 9"), "DevBotPool: sub requested=9 hidden=3");

    ASSERT_EQ(module_->HiddenBots().size(), 3U);
    for (std::size_t i = 0; i < bots_.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(Alive(bots_[i]));
        EXPECT_EQ(Position(bots_[i]), kBotPoolHidePosition);
        ExpectTeleportedTo(bots_[i], kBotPoolHidePosition, kBotPoolHideAngles);
        const HiddenBotEntry* entry = EntryOf(bots_[i]);
        ASSERT_NE(entry, nullptr);
        // The entry's user id is -1, so slot and session are what tie it to its bot.
        EXPECT_EQ(entry->userId, -1);
        EXPECT_EQ(entry->position, stood[i]);
        EXPECT_EQ(entry->viewAngles, looked[i]);
    }
    // Nobody is left to hide, under either name.
    EXPECT_EQ(Reply(".devbot state"), "DevBotPool sub failed: No alive Bot is available.");
    // The reply speaks of "sub" under both names; only the reason in the log tells that "state"
    // was typed.
    EXPECT_EQ(LogWith("action=devbotpool-hide-command reason=state-alias-sub result=failed "
                      "detail=No alive Bot is available.")
                  .size(),
              1U);
    EXPECT_EQ(module_->HiddenBots().size(), 3U);
}

TEST_F(DevBotPoolChatTest, AddRestoresHiddenBotsAliveWhereTheyStoodUntilNoneIsLeft) {
    StartPool();
    // With nothing hidden the command fails with a text of its own instead of reporting
    // restored=0.
    EXPECT_EQ(Reply(".devbot add"),
              "DevBotPool add failed: No hidden dead Bot is available; use .devbot sub first.");
    EXPECT_EQ(LogWith("action=devbotpool-add-command reason=add result=failed").size(), 1U);

    EXPECT_EQ(Reply(".devbot sub 3"), "DevBotPool: sub requested=3 hidden=3");
    // A copy, because "add" takes entries out of the pool's list and the recorded places are still
    // needed afterwards.
    const std::vector<HiddenBotEntry> hidden = module_->HiddenBots();

    EXPECT_EQ(Reply("dbp add"), "DevBotPool: add requested=1 restored=1");
    ASSERT_EQ(module_->HiddenBots().size(), 2U);
    // Which bot comes back first is left open: the test looks for the one copied entry that the
    // pool no longer has.
    const auto restored = std::find_if(hidden.begin(), hidden.end(), [this](const auto& entry) {
        return EntryOf(BotOf(entry)) == nullptr;
    });
    ASSERT_NE(restored, hidden.end());
    const players::PlayerRef bot = BotOf(*restored);
    EXPECT_TRUE(Alive(bot));
    EXPECT_EQ(Position(bot), restored->position);
    ExpectTeleportedTo(bot, restored->position, restored->viewAngles);
    EXPECT_EQ(AliveBots(), 1U);

    EXPECT_EQ(Reply(".devbot add 5"), "DevBotPool: add requested=5 restored=2");
    EXPECT_TRUE(module_->HiddenBots().empty());
    EXPECT_EQ(AliveBots(), 3U);
    // Goes over the three copied entries, the first restored bot included, so it also shows that
    // the second "add" did not move that bot again.
    for (const HiddenBotEntry& entry : hidden) {
        EXPECT_EQ(Position(BotOf(entry)), entry.position) << entry.slot;
        ExpectTeleportedTo(BotOf(entry), entry.position, entry.viewAngles);
    }
}

TEST_F(DevBotPoolChatTest, RespawnBringsBackKilledBotsAndLeavesTheHiddenToAdd) {
    StartPool();
    EXPECT_EQ(Reply(".devbot respawn"),
              "DevBotPool respawn failed: No normally dead Bot is available.");
    EXPECT_EQ(Reply(".devbot respawnall"),
              "DevBotPool respawnall failed: No normally dead Bot is available.");
    EXPECT_EQ(LogWith("action=devbotpool-normal-respawnall-command reason=respawnall "
                      "result=failed detail=No normally dead Bot is available.")
                  .size(),
              1U);

    Kill(bots_[0]);
    Kill(bots_[1]);
    // Without a count one bot is meant. Two are dead and either may come back, so the test counts
    // the living instead of naming a bot.
    EXPECT_EQ(Reply(".devbot respawn"), "DevBotPool: respawn requested=1 respawned=1 failed=0");
    EXPECT_EQ(AliveBots(), 2U);
    // "respawn" with the word "all" is answered as "respawnall"; it finds the one bot the line
    // before left dead.
    EXPECT_EQ(Reply(".devbot respawn all"),
              "DevBotPool: respawnall requested; restored=1 failed=0");
    EXPECT_EQ(AliveBots(), 3U);

    // A hidden bot is dead too, but only "add" brings it back.
    EXPECT_EQ(Reply(".devbot sub"), "DevBotPool: sub requested=1 hidden=1");
    const players::PlayerRef hidden = BotOf(module_->HiddenBots().front());
    // "sub" may have picked any of the three, so the bot to kill is chosen to be a different one:
    // bots_[0] if bots_[2] is hidden, otherwise bots_[2].
    const players::PlayerRef killed = hidden == bots_[2] ? bots_[0] : bots_[2];
    Kill(killed);
    // Two bots are dead now, but the hidden one is passed over without counting as a failure: 5
    // requested, 1 respawned, 0 failed.
    EXPECT_EQ(Reply(".devbot respawn 5"), "DevBotPool: respawn requested=5 respawned=1 failed=0");
    EXPECT_TRUE(Alive(killed));
    EXPECT_FALSE(Alive(hidden));
    EXPECT_EQ(Position(hidden), kBotPoolHidePosition);
    EXPECT_NE(EntryOf(hidden), nullptr);
    EXPECT_EQ(Reply(".devbot respawnall"),
              "DevBotPool respawnall failed: No normally dead Bot is available.");
    EXPECT_FALSE(Alive(hidden));
}

TEST_F(DevBotPoolChatTest, StatusCountsHumansBotsTheDeadAndTheHidden) {
    StartPool();
    Kill(bots_[0]);
    EXPECT_EQ(Reply(".devbot sub"), "DevBotPool: sub requested=1 hidden=1");
    // One human; of the three bots one was killed and one hidden, which leaves 1 alive. The hidden
    // bot counts twice, among the 2 dead and as the 1 hidden.
    const std::string expected = StatusLine(1, 1, 2, 1);
    EXPECT_EQ(Reply("dbp STATUS"), expected);
}

TEST_F(DevBotPoolChatTest, ASecondHumanIsRefusedEveryActionButMayReadTheStatusAndUsage) {
    StartPool();
    // On the training player's own team, so being refused cannot come from the team.
    const players::PlayerRef visitor = JoinSpawned("visitor", false, 2);
    // With the "sub" below this leaves one bot killed, one hidden and one alive, so "respawn",
    // "add" and "sub" would each have a bot to act on if the visitor were let through.
    Kill(bots_[0]);
    EXPECT_EQ(Reply(".devbot sub"), "DevBotPool: sub requested=1 hidden=1");
    const std::vector<HiddenBotEntry> before = module_->HiddenBots();
    const std::size_t alive = AliveBots();

    // The last line has a bad count as well: who is speaking is judged before the count, so the
    // visitor gets the refusal and not the count error.
    for (const std::string_view line :
         {".devbot sub", ".devbot state 2", ".devbot add", ".devbot respawn", ".devbot respawnall",
          ".devbot respawn all", ".devbot sub 0"}) {
        EXPECT_EQ(Reply(visitor, line), training::kOnlyTrainingPlayerText) << line;
    }
    EXPECT_EQ(AliveBots(), alive);
    EXPECT_FALSE(Alive(bots_[0]));
    ASSERT_EQ(module_->HiddenBots().size(), before.size());
    EXPECT_EQ(module_->HiddenBots().front().slot, before.front().slot);

    // The visitor raises the humans to 2; the bot counts are those from before his refused
    // commands.
    EXPECT_EQ(Reply(visitor, ".devbot status"), StatusLine(2, 1, 2, 1));
    EXPECT_EQ(Reply(visitor, ".devbot"), kDevBotPoolChatUsage);
    EXPECT_EQ(Reply(visitor, ".devbot nonsense"), kDevBotPoolChatUsage);
}

TEST_F(DevBotPoolChatTest, ADeadStateTheGameRefusesSendsTheBotBackWhereItStoodWithoutAnEntry) {
    StartPool();
    // With the other two dead, bots_[0] is the only one "sub" can pick, so its place and view can
    // be noted beforehand.
    Kill(bots_[1]);
    Kill(bots_[2]);
    const players::PlayerRef bot = bots_[0];
    const players::PlayerVector stood = Position(bot);
    const players::PlayerVector looked = Angles(bot);

    // The controller's copy of the pawn's health cannot be written: the dead state is refused
    // after the bot was moved to the hide point.
    auto& pawn_health =
        const_cast<engine::PlayerSchemaEntry&>(*schema_.Entry(players::player_field::kPawnHealth));
    // If the field were already unresolved, the failure below would prove nothing about the step
    // this test switches off.
    ASSERT_TRUE(pawn_health.resolved);
    pawn_health.resolved = false;
    const std::string reply = Reply(".devbot sub");
    // Put back before the first check, so that the reads below and the teardown work on the usual
    // schema.
    pawn_health.resolved = true;

    EXPECT_EQ(reply,
              "DevBotPool sub failed: Player dead-state Schema fields are unavailable or "
              "unwritable.");
    EXPECT_EQ(Position(bot), stood);
    // The last teleport has to be the one back, with the old view; the earlier one to the hide
    // point is not looked at.
    ExpectTeleportedTo(bot, stood, looked);
    EXPECT_TRUE(module_->HiddenBots().empty());
    EXPECT_EQ(LogWith("action=devbotpool-hide-command reason=sub result=failed").size(), 1U);
}

TEST_F(DevBotPoolChatTest, AHiddenBotsEntryGoesWithItsDisconnect) {
    StartPool();
    EXPECT_EQ(Reply(".devbot sub 2"), "DevBotPool: sub requested=2 hidden=2");
    // Copies, since the disconnect takes one of the entries out of the list.
    const HiddenBotEntry gone = module_->HiddenBots().front();
    const HiddenBotEntry kept = module_->HiddenBots().back();

    std::string error;
    ASSERT_TRUE(engine_->Server().Disconnect(gone.slot, 2, error)) << error;
    // The session is ended before the pool hears of the disconnect, so the entry has to be found
    // by the slot and session in the identity passed on.
    players_.EndSession(gone.slot);
    module_->OnClientDisconnected(players::PlayerIdentity{gone.slot, -1, gone.sessionId}, 2);

    ASSERT_EQ(module_->HiddenBots().size(), 1U);
    EXPECT_EQ(module_->HiddenBots().front().slot, kept.slot);
    // Of the two hidden bots only the one still connected is left to restore, hence 1 of the 3
    // requested.
    EXPECT_EQ(Reply(".devbot add 3"), "DevBotPool: add requested=3 restored=1");
    EXPECT_TRUE(Alive(BotOf(kept)));
}

TEST_F(DevBotPoolChatTest, ABotsLineIsSwallowedWithoutAReplyOrAnAction) {
    StartPool();
    const DevBotPoolChatLines heard = ChatDuring(bots_[0], [&] {
        // True means the line was taken as a command, although nothing came of it; a line the pool
        // does not want gives false, as in the last test.
        EXPECT_TRUE(Say(bots_[0], ".devbot sub 3"));
        EXPECT_TRUE(Say(bots_[0], "dbp status"));
    });
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(AliveBots(), 3U);
    EXPECT_TRUE(module_->HiddenBots().empty());
}

TEST_F(DevBotPoolChatTest, AnIssuerThatDoesNotResolveIsToldWhy) {
    StartPool();
    struct Case {
        players::PlayerIdentity speaker;
        std::string_view reply;
    };
    // The first speaker has a slot in use but a session 100 too high, the second a slot where
    // nobody joined; the two failures have different texts.
    const Case cases[] = {
        {{trainee_.slot, -1, trainee_.sessionId + 100},
         "PlayerObject lookup rejected a stale or replaced player."},
        {{40, -1, 5}, "PlayerObject lookup found no registered PlayerObject."},
    };
    for (const Case& c : cases) {
        const DevBotPoolChatLines heard = ChatDuring(players::PlayerRef{c.speaker.slot, 1}, [&] {
            // Handed straight to the dispatcher so that the made-up identity arrives as written.
            // The line still counts as taken though its speaker is not found.
            EXPECT_TRUE(
                commands_.DispatchChat(commands::ChatMessage{c.speaker, false, ".devbot sub"}));
        });
        EXPECT_EQ(heard, DevBotPoolChatLines{std::string(c.reply)}) << c.reply;
    }
    EXPECT_EQ(AliveBots(), 3U);
}

TEST_F(DevBotPoolChatTest, NothingIsTakenWhileThePoolIsNotRunningNorAnyOtherLine) {
    // Before the start even a harmless "status" is left alone: not taken and not answered.
    const DevBotPoolChatLines before =
        ChatDuring(trainee_, [&] { EXPECT_FALSE(Say(trainee_, ".devbot status")); });
    EXPECT_TRUE(before.empty());

    StartPool();
    // Near misses, said while the pool runs: a longer word, a split one, a prefix alone and a
    // subcommand without the name before it. The name must match as a whole word.
    for (const std::string_view line : {"hello", ".devbots sub", "dev bot", "!", "sub 3"}) {
        EXPECT_FALSE(Say(trainee_, line)) << line;
    }
    EXPECT_EQ(AliveBots(), 3U);

    // After the stop a line that would have hidden a bot is again neither taken nor answered, the
    // same as before the start.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    const DevBotPoolChatLines after =
        ChatDuring(trainee_, [&] { EXPECT_FALSE(Say(trainee_, ".devbot sub")); });
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(AliveBots(), 3U);
}

}  // namespace
}  // namespace vorelix::dev
