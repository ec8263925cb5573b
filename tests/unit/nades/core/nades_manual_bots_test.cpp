// The manual bots on the simulated server, through the chat dispatch and the server's own frames:
// a bot asked for with ".t" or ".ct" joins, is claimed, placed where the player stood and
// labelled; the numbers skip those in use; requests expire after 10 s; bots that join late or on
// the wrong side are still served; a bound bot that respawns goes back to its place; its damage
// and blindness are reported; ".kick" removes the bot under the crosshair and nothing hidden, and
// ".kickall" everything.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "engine/trace/trace_service.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "players/player_identity.h"
#include "sim/server/server_call.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/nades/core/nades_bots_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

using sim::server::ServerCallKind;

// Drives the manual bot commands from the chat line to the bot's place on a simulated server, and
// reads the results from the module's lists, the chat, the console commands and the bot quota. A
// chat word queues a request, which is issued to the server; the bot that joins becomes a
// candidate, and once placed it is a binding with a label. Time moves when a test steps frames or
// advances the clock, so commands that need the server are followed by steps. Setting holdServer_
// keeps an asked-for bot from joining.
constexpr std::string_view kNoAimedBot = " [Nades] You are not aiming at a removable nades bot.";

// A chat mark taken before an action limits the lines read afterwards to what followed it. Say
// returns what was told at once; the line about a placed bot comes later, so tests take their own
// mark for it.
class NadesManualBotsTest : public NadesBotsSimTest {
  protected:
    void SetUp() override {
        NadesBotsSimTest::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so the failure
        // has to be checked here before the module is prepared.
        if (HasFatalFailure()) {
            return;
        }
        PrepareTracesAndModule();
    }

    // The trainee on CT at `origin` looking along `angles`, bound by the start.
    void StartTrainee(std::array<float, 3> origin = {0.0F, 0.0F, 0.0F},
                      std::array<float, 3> angles = {0.0F, 0.0F, 0.0F}) {
        trainee_ = JoinSpawned("Trainee", false, 3);
        engine_->Server().ClearCalls();
        MoveTrainee(origin, angles);
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
    }

    void MoveTrainee(std::array<float, 3> origin, std::array<float, 3> angles) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(trainee_.slot, origin, &angles, error)) << error;
    }

    // A bot of the test's own (not asked for through the module) on `team`.
    players::PlayerRef JoinBot(const std::string& name, std::int32_t team = 2) {
        const players::PlayerRef bot = JoinSpawned(name, true, team);
        engine_->Server().ClearCalls();
        return bot;
    }

    // Says `text` as the trainee; the chat lines he got, colour bytes removed.
    Lines Say(std::string_view text) {
        const std::size_t mark = ChatMark();
        EXPECT_TRUE(commands_.DispatchChat(
            commands::ChatMessage{players::IdentityOf(trainee_), false, text}));
        // A kick leaves at once through the client hooks.
        FollowClientCalls();
        return TraineeChat(mark);
    }

    // A manual bot asked for at `origin` (the trainee stands there to ask) and placed.
    players::PlayerRef AddManualBot(std::array<float, 3> origin, std::string_view word = ".t") {
        MoveTrainee(origin, {0.0F, 0.0F, 0.0F});
        const std::size_t before = Bots().Bindings().size();
        const Lines told = Say(word);
        // Success is judged by the list of bindings having grown, so it works with earlier bots
        // present. On a timeout the message prints how far the request got: still waiting, a
        // candidate, or stopped with an error.
        EXPECT_TRUE(StepUntil([&] { return Bots().Bindings().size() > before; }))
            << ::testing::PrintToString(told) << " requests=" << Bots().Requests().size()
            << " candidates=" << Bots().Candidates().size() << " error=" << Status().playerError
            << ::testing::PrintToString(LinesWith("[VORELIX]"));
        return Bots().Bindings().empty() ? players::PlayerRef{} : Bots().Bindings().back().bot;
    }

    // The bot's body in the trace world, its hull at its feet.
    void AddHull(const players::PlayerRef& bot) {
        players::PlayerVector feet{};
        std::string error;
        ASSERT_TRUE(players_.GetPosition(bot, feet, error)) << error;
        void* pawn = engine_->Entities().Find(engine_->Server().Players().Entities(bot.slot).pawn);
        ASSERT_NE(pawn, nullptr);
        // The box is 32 units wide and 80 high and carries the pawn, which ties a hit on it to the
        // bot. For a bot at x = 200 it covers 184 to 216. The numbers are taken from where the bot
        // stands now, so call this after placing it.
        engine_->Traces().AddBox({pawn,
                                  {feet[0] - 16.0F, feet[1] - 16.0F, feet[2] - 8.0F},
                                  {feet[0] + 16.0F, feet[1] + 16.0F, feet[2] + 72.0F}});
    }

    ManualNadesBots& Bots() { return Access::ManualBots(*module_); }

    std::optional<std::int32_t> BotQuota() const {
        return engineService_.GetConVarInt("bot_quota");
    }
};

// `needles` appear in `lines` in this order (others may come between).
bool InOrder(const Lines& lines, const Lines& needles) {
    auto at = lines.begin();
    for (const std::string& needle : needles) {
        at = std::find(at, lines.end(), needle);
        if (at == lines.end()) {
            return false;
        }
        // Moving past the match makes a repeated needle need a line of its own: {"a", "a"} is
        // found in {"a", "b", "a"} but not in {"a", "b"}.
        ++at;
    }
    return true;
}

TEST_F(NadesManualBotsTest, ABotStandsWhereThePlayerStoodKnifeOnlyNamedAndLabelled) {
    StartTrainee({300.0F, -40.0F, 0.0F}, {5.0F, 30.0F, 0.0F});
    const std::size_t commands = engine_->Console().Commands().size();
    const std::size_t mark = ChatMark();
    EXPECT_EQ(Say(".t"), Lines{});
    ASSERT_TRUE(StepUntil([&] { return Bots().Bindings().size() == 1; }));
    EXPECT_EQ(TraineeChat(mark),
              Lines{" [Nades] Added a T bot at your current position: VORELIX-BOT[1]."});

    const ManualNadesBotBinding& binding = Bots().Bindings().front();
    EXPECT_EQ(binding.number, 1);
    EXPECT_EQ(binding.name, "VORELIX-BOT[1]");
    EXPECT_EQ(binding.team, 2);
    // Pitch is dropped for the placement and kept for the view: a player looking along {5, 30, 0}
    // gives a placement of {0, 30, 0}, and the bot still looks 5 degrees down as he did.
    EXPECT_EQ(binding.placementAngles, (std::array<float, 3>{0.0F, 30.0F, 0.0F}));
    EXPECT_EQ(binding.viewAngles, (std::array<float, 3>{5.0F, 30.0F, 0.0F}));
    const players::PlayerRef bot = binding.bot;
    std::string error;
    std::uint8_t team = 0;
    ASSERT_TRUE(players_.GetTeam(bot, team, error)) << error;
    EXPECT_EQ(team, 2);
    players::PlayerVector position{};
    players::PlayerVector trainee{};
    ASSERT_TRUE(players_.GetPosition(bot, position, error)) << error;
    ASSERT_TRUE(players_.GetPosition(trainee_, trainee, error)) << error;
    EXPECT_EQ(binding.position, trainee);
    EXPECT_NEAR(position[0], 300.0F, 0.01F);
    EXPECT_NEAR(position[1], -40.0F, 0.01F);
    players::PlayerVector view{};
    ASSERT_TRUE(players_.GetViewAngles(bot, view, error)) << error;
    EXPECT_NEAR(view[0], 5.0F, 0.01F);
    EXPECT_NEAR(view[1], 30.0F, 0.01F);
    std::vector<players::WeaponIdentity> weapons;
    ASSERT_TRUE(players_.ListWeapons(players::IdentityOf(bot), weapons, error)) << error;
    ASSERT_EQ(weapons.size(), 1U);
    EXPECT_EQ(weapons[0].className, "weapon_knife");
    ASSERT_EQ(Bots().Labels().size(), 1U);
    EXPECT_TRUE(Bots().Labels().front().bot == bot);

    // The server's bots stand still and hold fire, before the bot is asked for and after it is
    // placed; the quota keeps the trainee and one manual bot.
    EXPECT_TRUE(InOrder(ServerCommands(commands),
                        {"bot_zombie 0", "bot_stop 1", "bot_dont_shoot 1", "bot_join_team T",
                         "bot_add", "bot_zombie 0", "bot_stop 1", "bot_dont_shoot 1"}))
        << ::testing::PrintToString(ServerCommands(commands));
    EXPECT_EQ(BotQuota(), 2);

    // ".ct" brings the next number on the other side.
    const std::size_t second = ChatMark();
    Say(".ct");
    ASSERT_TRUE(StepUntil([&] { return Bots().Bindings().size() == 2; }));
    EXPECT_EQ(TraineeChat(second),
              Lines{" [Nades] Added a CT bot at your current position: VORELIX-BOT[2]."});
    EXPECT_EQ(BotQuota(), 3);
}

// Names on the server and requests still waiting both reserve a number. 1, 2 and 4 are taken by
// names, also in small letters and without brackets; "[]", "[0]" and "[x]" reserve nothing. The
// first request gets 3, and the second skips 3 and 4 and gets 5.
TEST_F(NadesManualBotsTest, NumbersSkipThoseInUseAndRequestsIssueOneAtATime) {
    StartTrainee();
    std::vector<players::PlayerRef> before;
    for (const char* name : {"vorelix-bot1", "VORELIX-BOT[2]", "VORELIX-BOT[4]", "VORELIX-BOT[]",
                             "VORELIX-BOT[0]", "VORELIX-BOT[x]"}) {
        before.push_back(JoinBot(name));
    }
    holdServer_ = true;
    Say(".t");
    Say(".ct");
    ASSERT_EQ(Bots().Requests().size(), 2U);
    EXPECT_EQ(Bots().Requests()[0].number, 3);
    EXPECT_EQ(Bots().Requests()[1].number, 5);
    EXPECT_EQ(Bots().Requests()[0].existingBots.size(), 6U);
    ASSERT_TRUE(StepUntil([&] { return Bots().Requests()[0].issuedAt.has_value(); }));
    for (int i = 0; i < 60; ++i) {
        Step();
    }
    // A bot that was there before the request never becomes its candidate, even respawned.
    module_->OnPlayerSpawn(events::PlayerSpawnEvent{before.front().slot});
    // Both the spawn and the join notice are tried on bots listed in existingBots; neither may
    // turn one of them into a candidate for the waiting request.
    module_->OnClientPutInServer(players::IdentityOf(before.back()), 1);
    for (int i = 0; i < 4; ++i) {
        Step();
        EXPECT_TRUE(Bots().Candidates().empty());
    }
    // Only the front is issued while it waits for its bot.
    EXPECT_FALSE(Bots().Requests()[1].issuedAt.has_value());
    const Lines commands = ServerCommands(0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_add"), 1);
}

// The limit itself still counts as in time: at exactly 10,000 ms after creation the request stays,
// and one nanosecond later it is dropped. The expiry is called directly, so the clock can be put
// on the boundary without a frame passing in between.
TEST_F(NadesManualBotsTest, ARequestWhoseBotNeverJoinsExpiresJustAfterTenSeconds) {
    StartTrainee();
    holdServer_ = true;
    Say(".t");
    ASSERT_TRUE(StepUntil([&] { return Bots().Requests().front().issuedAt.has_value(); }));
    const std::int64_t created = Bots().Requests().front().createdAt;
    const std::size_t mark = ChatMark();
    const std::size_t log = log_.lines().size();
    ASSERT_TRUE(clock_.Advance(created + 10'000 * kMs - clock_.SteadyNanoseconds()));
    Bots().ExpireManualNadesBotRequests();
    EXPECT_EQ(Bots().Requests().size(), 1U);
    ASSERT_TRUE(clock_.Advance(1));
    Bots().ExpireManualNadesBotRequests();
    EXPECT_TRUE(Bots().Requests().empty());
    EXPECT_EQ(TraineeChat(mark), Lines{" [Nades] Bot add timed out."});
    EXPECT_EQ(LinesWith("nades-manual-bot-", log),
              (Lines{"[VORELIX] Nades bot nades-manual-bot-placement-failed: [Nades] Bot add "
                     "timed out. slot=-1 userId=-1\n",
                     "[VORELIX] Nades bot nades-manual-bot-request-timeout: issued slot=-1 "
                     "userId=-1\n",
                     "[VORELIX] nades-manual-bot-request-timeout assigned=1 issued=true\n"}));

    // The bot that joins afterwards is nobody's.
    holdServer_ = false;
    // The server is now free to let the bot in. With the request gone nothing claims it, and the
    // chat read from the old mark shows that no second line follows.
    for (int i = 0; i < 40; ++i) {
        Step();
    }
    EXPECT_TRUE(Bots().Bindings().empty());
    EXPECT_TRUE(Bots().Candidates().empty());
    EXPECT_EQ(TraineeChat(mark), Lines{" [Nades] Bot add timed out."});
}

TEST_F(NadesManualBotsTest, ABotThatJoinsLateOrOnTheWrongSideIsStillPlaced) {
    struct Case {
        const char* name;
        int heldSteps;
        bool wrongSide;
    };
    StartTrainee({120.0F, 0.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
    for (const Case& c : {Case{"late, after the scans", 60, false}, Case{"wrong side", 0, true}}) {
        SCOPED_TRACE(c.name);
        // The hook runs as the bot joins and moves it to CT, so a T bot at the end means the
        // module switched it back. It refers to the loop's case, so it is cleared before that case
        // goes out of scope.
        onBotJoined_ = [&](const players::PlayerRef& bot) {
            if (c.wrongSide) {
                std::string error;
                EXPECT_TRUE(players_.SwitchTeam(players::IdentityOf(bot),
                                                players::PlayerTeam::kCounterTerrorist, error))
                    << error;
            }
        };
        holdServer_ = c.heldSteps > 0;
        const std::size_t mark = ChatMark();
        Say(".t");
        // Sixty held steps of 16 ms put the join about 960 ms after the command, still well inside
        // the request's 10 s.
        for (int i = 0; i < c.heldSteps; ++i) {
            Step();
        }
        holdServer_ = false;
        ASSERT_TRUE(StepUntil([&] { return Bots().Bindings().size() == 1; }));
        EXPECT_EQ(TraineeChat(mark),
                  Lines{" [Nades] Added a T bot at your current position: VORELIX-BOT[1]."});
        std::uint8_t team = 0;
        std::string error;
        ASSERT_TRUE(players_.GetTeam(Bots().Bindings().front().bot, team, error)) << error;
        EXPECT_EQ(team, 2);
        onBotJoined_ = nullptr;
        // Removing the bot frees number 1, which the next case expects again, and empties the list
        // of bindings that its wait counts.
        Say(".kickall");
        ASSERT_FALSE(Bots().HasManualBotWork());
        Step();  // the bots leave at the frame's end
    }
}

TEST_F(NadesManualBotsTest, ARespawnedBotGoesBackToItsPlaceAndItsHurtsAreReported) {
    StartTrainee({64.0F, 64.0F, 0.0F}, {0.0F, 45.0F, 0.0F});
    const players::PlayerRef bot = AddManualBot({64.0F, 64.0F, 0.0F});
    ASSERT_TRUE(bot.IsComplete());
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
    // The server is left with the bot at x = -500, so a positive x afterwards shows that the
    // module took it back to 64. The spawn event is passed by hand.
    ASSERT_TRUE(engine_->Server().SetPosition(bot.slot, {-500.0F, 0.0F, 0.0F}, nullptr, error));
    ASSERT_TRUE(engine_->Server().Spawn(bot.slot, error)) << error;
    const std::size_t mark = ChatMark();
    module_->OnPlayerSpawn(events::PlayerSpawnEvent{bot.slot});
    players::PlayerVector position{};
    ASSERT_TRUE(StepUntil(
        [&] { return players_.GetPosition(bot, position, error) && position[0] > 0.0F; }));
    EXPECT_NEAR(position[0], 64.0F, 0.01F);
    EXPECT_EQ(Bots().Labels().size(), 1U);

    // Damage and blindness, as the start's subscriptions deliver them.
    const struct {
        std::int32_t damage;
        std::int32_t health;
        float blind;
        Lines told;
    } reports[] = {
        {0, 100, 0.0F, {}},
        {30, 70, 0.0F, {" [Nades] VORELIX-BOT[1] took 30 damage; 70 HP remaining."}},
        {120, -20, 0.0F, {" [Nades] VORELIX-BOT[1] took 120 damage; 0 HP remaining."}},
        {0, 0, 2.5F, {" [Nades] VORELIX-BOT[1] was blinded for 2.50s."}},
    };
    // Every row sends both a hurt and a blind event, and a zero must produce no line, so the first
    // row tells nothing. Health below zero is shown as 0 HP, and 2.5 seconds as 2.50s.
    for (const auto& r : reports) {
        const std::size_t before = ChatMark();
        events::PlayerHurtEvent hurt;
        hurt.playerSlot = bot.slot;
        hurt.healthDamage = r.damage;
        hurt.health = r.health;
        Bots().ReportManualBotHurt(hurt);
        events::PlayerBlindEvent blind;
        blind.playerSlot = bot.slot;
        blind.blindDuration = r.blind;
        Bots().ReportManualBotBlinded(blind);
        EXPECT_EQ(TraineeChat(before), r.told) << r.damage << " " << r.blind;
    }
    // The trainee is no manual bot: nothing about him.
    events::PlayerHurtEvent self;
    self.playerSlot = trainee_.slot;
    self.healthDamage = 10;
    const std::size_t before = ChatMark();
    Bots().ReportManualBotHurt(self);
    EXPECT_EQ(TraineeChat(before), Lines{});
    // No line for the return to its place.
    EXPECT_EQ(TraineeChat(mark).size(), 3U);
}

// The trainee looks along +x from the origin, and the manual bot's box starts at x = 184. A wall
// at 100 hides the bot, while the buy zone at 80 and the trigger at 120 are looked through. The
// other bot's box starts at 104; it hides the manual bot and is not removable itself, so nothing
// is kicked.
TEST_F(NadesManualBotsTest, KickRemovesTheAimedBotUnlessSomethingSolidHidesIt) {
    StartTrainee();
    // Above the players' entity indices.
    void* buyzone =
        engine_->Entities().Find(engine_->Entities().Create("func_buyzone", 64, {}, 300));
    void* trigger =
        engine_->Entities().Find(engine_->Entities().Create("trigger_multiple", 64, {}, 300));
    ASSERT_NE(buyzone, nullptr);
    ASSERT_NE(trigger, nullptr);
    struct Case {
        const char* name;
        std::function<void()> arrange;  // after one manual bot stands at x = 200
        bool kicked;
    };
    players::PlayerRef other;
    const Case cases[] = {
        {"nothing between", [] {}, true},
        {"a wall between",
         [&] {
             engine_->Traces().AddBox({nullptr, {100.0F, -50.0F, -50.0F}, {110.0F, 50.0F, 200.0F}});
         },
         false},
        {"a buy zone and a trigger between",
         [&] {
             engine_->Traces().AddBox({buyzone, {80.0F, -50.0F, -50.0F}, {90.0F, 50.0F, 200.0F}});
             engine_->Traces().AddBox({trigger, {120.0F, -50.0F, -50.0F}, {130.0F, 50.0F, 200.0F}});
         },
         true},
        {"another bot in front",
         [&] {
             other = JoinBot("Other", 2);
             std::string error;
             ASSERT_TRUE(
                 engine_->Server().SetPosition(other.slot, {120.0F, 0.0F, 0.0F}, nullptr, error));
             AddHull(other);
         },
         false},
        {"aimed away",
         [&] {
             MoveTrainee({0.0F, 0.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const players::PlayerRef bot = AddManualBot({200.0F, 0.0F, 0.0F});
        ASSERT_TRUE(bot.IsComplete());
        AddHull(bot);
        // Asking for the bot moved the trainee to x = 200, so he has to go back before the
        // arrangement, which in the last case turns him away.
        MoveTrainee({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
        c.arrange();
        const Lines told = Say(".kick");
        if (c.kicked) {
            EXPECT_EQ(told, Lines{" [Nades] Requested kicking bot: VORELIX-BOT[1]."});
            EXPECT_TRUE(Bots().Bindings().empty());
            EXPECT_TRUE(Bots().Labels().empty());
            EXPECT_FALSE(players_.IsBot(bot));
        } else {
            EXPECT_EQ(told, Lines{std::string(kNoAimedBot)});
            EXPECT_EQ(Bots().Bindings().size(), 1U);
        }
        // The next case starts without bots or boxes.
        Say(".kickall");
        Step();
        // Boxes do not leave with the bots, so an old hull would still stand in the next case's
        // line.
        engine_->Traces().ClearBoxes();
        ASSERT_TRUE(Bots().Bindings().empty());
    }
}

TEST_F(NadesManualBotsTest, OfTwoManualBotsInLineTheFrontOneGoesAndTheQuotaFollowsThrice) {
    StartTrainee();
    // The one at the back is asked for first and so gets number 1; a reply that names number 2
    // shows that distance decides, not age.
    const players::PlayerRef back = AddManualBot({300.0F, 0.0F, 0.0F});
    const players::PlayerRef front = AddManualBot({200.0F, 0.0F, 0.0F});
    // A third connected bot, far off the line.
    const players::PlayerRef other = JoinBot("Other", 3);
    std::string error;
    ASSERT_TRUE(engine_->Server().SetPosition(other.slot, {0.0F, 2000.0F, 0.0F}, nullptr, error));
    AddHull(back);
    AddHull(front);
    MoveTrainee({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    EXPECT_EQ(Say(".kick"), Lines{" [Nades] Requested kicking bot: VORELIX-BOT[2]."});
    FollowClientCalls();
    ASSERT_EQ(Bots().Bindings().size(), 1U);
    EXPECT_TRUE(Bots().Bindings().front().bot == back);
    // Three bots were connected: the quota keeps the trainee and two, now and after 16, 64 and
    // 320 ms, whatever changed it in between.
    EXPECT_EQ(BotQuota(), 3);
    // Each round spoils the quota and waits for it to come back; the loop value names the round in
    // a failure. The longest gap, from 64 to 320 ms, is 256 ms, so waiting up to 400 ms is enough.
    for (const std::int64_t at : {16, 64, 320}) {
        ASSERT_TRUE(engineService_.SetConVarInt("bot_quota", 0));
        std::int64_t waited = 0;
        while (BotQuota() == 0 && waited < 400) {
            Step();
            waited += 16;
        }
        EXPECT_EQ(BotQuota(), 3) << at;
    }
    // A fourth change stays: 40 steps are 640 ms without another correction, so the corrections
    // after a kick come to an end and later changes of the quota are left alone.
    ASSERT_TRUE(engineService_.SetConVarInt("bot_quota", 0));
    for (int i = 0; i < 40; ++i) {
        Step();
    }
    EXPECT_EQ(BotQuota(), 0);
}

TEST_F(NadesManualBotsTest, KickAllDropsPendingRequestsBindingsAndLabelsWithoutAnotherReply) {
    StartTrainee();
    EXPECT_EQ(Say(".kickall"), Lines{" [Nades] Requested kicking all bots (currently 0)."});
    AddManualBot({100.0F, 0.0F, 0.0F});
    JoinBot("Other", 3);
    holdServer_ = true;
    // Three stages now exist at once: a placed manual bot, a bot of the test's own and a request
    // still waiting. The reply counts 2, the connected bots, and leaves out the request, which is
    // dropped as well.
    Say(".ct");
    ASSERT_EQ(Bots().Requests().size(), 1U);
    const std::size_t mark = ChatMark();
    EXPECT_EQ(Say(".kickall"), Lines{" [Nades] Requested kicking all bots (currently 2)."});
    FollowClientCalls();
    EXPECT_FALSE(Bots().HasManualBotWork());
    EXPECT_EQ(BotQuota(), 1);
    holdServer_ = false;
    // 700 steps of 16 ms are 11.2 s, longer than a request lives, so one that survived would by
    // now have produced a bot or a timeout line. The single chat line is the reply to the command.
    for (int i = 0; i < 700; ++i) {
        Step();
    }
    EXPECT_TRUE(Bots().Bindings().empty());
    EXPECT_EQ(TraineeChat(mark).size(), 1U);
}

// The refusal comes without a request being queued. The chat and the status word it differently:
// the player reads about his position, while playerError names the failed owner refresh.
TEST_F(NadesManualBotsTest, ADeadPlayerGetsNoBot) {
    StartTrainee();
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_EQ(Say(".t"),
              Lines{" [Nades] Cannot read your current position, so no bot can be added."});
    EXPECT_TRUE(Bots().Requests().empty());
    EXPECT_EQ(Status().playerError, "Nades manual bot owner refresh failed.");
}

}  // namespace
}  // namespace vorelix::nades::data_flow
