// Bot provisioning without a game: the operation kinds' names, the settle deadlines on a driven
// clock (one per instance, one shared by all), and what every operation answers and prints
// while no ready PlayerService is bound.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

using OpKind = TrainingBotOperationKind;
using Result = TrainingBotOperationResult;
using Lines = std::vector<std::string>;

// Nanoseconds in a millisecond, the unit of the clock and the settle times: 500 * kMs is
// 500,000,000, half a second.
constexpr std::int64_t kMs = 1'000'000;

// Runs each test on a manual clock that starts at 5,000 ms and moves only through Advance, so
// remaining times can be compared exactly. The shared settle deadline is static and outlives any
// service, so it is cleared on both sides of a test to keep one test's deadline out of the next.
class TrainingBotProvisioningTest : public ::testing::Test {
  protected:
    void SetUp() override { TrainingBotProvisioningService::ResetSharedSettleForTesting(); }
    void TearDown() override { TrainingBotProvisioningService::ResetSharedSettleForTesting(); }

    os::ManualClock clock_{5'000 * kMs};
    // Must follow clock_: members are destroyed in reverse order, so the override ends before the
    // clock it refers to.
    os::ScopedClockOverride clockOverride_{clock_};
};

TEST(TrainingBotOperationKindNameTest, NamesEveryKindAndAnythingElseIsUnknown) {
    // 16 is the first value past the named kinds and 255 the largest a byte holds; both must fall
    // through to "unknown".
    const std::pair<std::uint8_t, std::string_view> rows[] = {
        {0, "none"},           {1, "validate"},       {2, "request-bot"}, {3, "kick-bot"},
        {4, "kick-all-bots"},  {5, "switch-team"},    {6, "respawn"},     {7, "set-vitals"},
        {8, "set-money"},      {9, "remove-weapons"}, {10, "give-item"},  {11, "set-ammo"},
        {12, "select-weapon"}, {13, "set-move-type"}, {14, "teleport"},   {15, "set-crouching"},
        {16, "unknown"},       {255, "unknown"},
    };
    for (const auto& [value, name] : rows) {
        // The int conversion makes a failure print the number, since a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(TrainingBotOperationKindName(static_cast<OpKind>(value)), name) << int{value};
    }
}

TEST_F(TrainingBotProvisioningTest, ASwitchedStartHoldsEveryInstanceForHalfASecond) {
    TrainingBotProvisioningService nades;
    TrainingBotProvisioningService replay;
    nades.Prepare("Nades", 7, true);
    // The switch at 5,000 ms sets the deadline to 5,500 ms. The other instance was never prepared,
    // so its equal wait can come only from the shared deadline.
    EXPECT_EQ(nades.RemainingSettleTime(), 500 * kMs);
    EXPECT_EQ(replay.RemainingSettleTime(), 500 * kMs) << "the shared deadline holds it too";

    // A restart without a switch keeps the period that still runs.
    clock_.Advance(200 * kMs);
    // At 5,200 ms the deadline is still 5,500 ms, leaving 300 ms; the session id changes even
    // though the wait does not restart.
    nades.Prepare("Nades", 8, false);
    EXPECT_EQ(nades.RemainingSettleTime(), 300 * kMs);
    EXPECT_EQ(nades.SessionId(), 8u);

    // A second switch moves both forward, never back.
    replay.Prepare("Nades", 8, true);
    // The shared deadline is now 5,700 ms while this instance's own is still 5,500 ms, so the
    // later of the two decides.
    EXPECT_EQ(nades.RemainingSettleTime(), 500 * kMs);
    clock_.Advance(499 * kMs);
    EXPECT_EQ(replay.RemainingSettleTime(), 1 * kMs);
    clock_.Advance(1 * kMs);
    EXPECT_EQ(nades.RemainingSettleTime(), 0);
    EXPECT_EQ(replay.RemainingSettleTime(), 0);
    clock_.Advance(1000 * kMs);
    // At 6,700 ms the deadline is a full second past, and the result stays at zero instead of
    // going negative.
    EXPECT_EQ(nades.RemainingSettleTime(), 0);

    // Each instance keeps its own deadline besides the shared one.
    nades.Prepare("Nades", 9, true);
    TrainingBotProvisioningService::ResetSharedSettleForTesting();
    // With the shared deadline cleared, this instance still waits on its own, and the other one's
    // own deadline of 5,700 ms has already passed.
    EXPECT_EQ(nades.RemainingSettleTime(), 500 * kMs);
    EXPECT_EQ(replay.RemainingSettleTime(), 0);
}

TEST_F(TrainingBotProvisioningTest,
       WithoutAReadyPlayerServiceEveryOperationFailsAndTheFiveBasicOnesSaySo) {
    TrainingBotProvisioningService service;
    service.Bind(nullptr);
    // No switch is passed, so no settle period runs, and the failures below cannot be blamed on a
    // running deadline.
    service.Prepare("PreAim", 42, false);
    EXPECT_FALSE(service.IsPlayerServiceReady());
    EXPECT_FALSE(service.IsBotWorldSettled()) << "no world to settle without the service";
    EXPECT_EQ(service.RemainingSettleTime(), 0);

    const std::string notReady = "Training Bot operations require a ready PlayerService.";
    const players::PlayerIdentity bot{3, 12, 1004};
    // Builds the expected log line; the owner is the name given to Prepare above.
    const auto line = [](std::string_view event, std::string_view reason, std::string_view ids) {
        return "[VORELIX] bot provisioning failed event=" + std::string(event) +
               " owner=PreAim reason=" + std::string(reason) + " " + std::string(ids) + "\n";
    };
    // Kicking all bots has no single target, so its line carries these placeholder ids instead of
    // an identity.
    const std::string none = "slot=-1 userId=-1 session=0";
    const std::string ids = "slot=3 userId=12 session=1004";
    TrainingBotEquipment equipment;
    equipment.weaponClass = "weapon_ak47";
    struct Case {
        const char* what;
        std::function<Result(std::string&)> run;
        // Equip and place report kValidate rather than a kind of their own, because they fail
        // before reaching any single step.
        Result result;
        std::string error;
        Lines printed;
    };
    const Case cases[] = {
        {"a request waits, silently",
         [&](std::string& e) {
             // The request is stopped by the unsettled world, so it gives the waiting sentence
             // instead of the not-ready one.
             return service.RequestBot(players::PlayerTeam::kTerrorist, "x", e);
         },
         {false, OpKind::kRequestBot, -1},
         "Training bot request is waiting for the bot world to settle.",
         {}},
        {"kick",
         [&](std::string& e) { return service.KickBot(bot, e); },
         {false, OpKind::kKickBot, -1},
         notReady,
         {line("bot-provision-kick-failed", "kick-bot", ids)}},
        {"kick all",
         [&](std::string& e) { return service.KickAllBots(e); },
         {false, OpKind::kKickAllBots, -1},
         notReady,
         {line("bot-provision-kick-all-failed", "kick-all-bots", none)}},
        {"switch",
         [&](std::string& e) {
             return service.SwitchTeam(bot, players::PlayerTeam::kCounterTerrorist, e);
         },
         {false, OpKind::kSwitchTeam, -1},
         notReady,
         {line("bot-provision-switch-team-failed", "switch-team", ids)}},
        {"respawn",
         [&](std::string& e) { return service.Respawn(bot, e); },
         {false, OpKind::kRespawn, -1},
         notReady,
         {line("bot-provision-respawn-failed", "respawn", ids)}},
        {"equip prints nothing",
         [&](std::string& e) { return service.EquipBot(bot, equipment, e); },
         {false, OpKind::kValidate, -1},
         notReady,
         {}},
        {"place prints nothing",
         [&](std::string& e) { return service.PlaceBot(bot, {}, e); },
         {false, OpKind::kValidate, -1},
         notReady,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime::testing::LogCapture log;
        // A leftover text shows that every operation overwrites the caller's error instead of
        // leaving or extending it.
        std::string error = "stale";
        EXPECT_EQ(c.run(error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.lines(), c.printed);
    }
    EXPECT_EQ(service.RemainingSettleTime(), 0) << "failures never extend the settle period";
    std::string error = "stale";
    EXPECT_FALSE(service.RequirePlayerService(error));
    EXPECT_EQ(error, notReady);
}

}  // namespace
}  // namespace vorelix::training
