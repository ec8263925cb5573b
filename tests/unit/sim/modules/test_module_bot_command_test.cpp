// The test modules' bot provisioning: Start prepares each service a module owns with its name,
// the session and the switch; the bot commands read their whole line before a service is asked
// (a line that does not read gets the usage and touches nothing) and print what the service
// returned, its failure line included, for each sub-command.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "sdk/command.h"
#include "sim/modules/test_module_bot_command.h"
#include "sim/modules/test_training_module.h"
#include "sim/modules/test_training_module_set.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/session/start_training_payload.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::sim::modules {
namespace {

using training::TrainingBotProvisioningService;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::string_view kUsage =
    "Usage: vorelix_test_bot prepare | request t|ct REASON | kick SLOT | kickall | team SLOT "
    "t|ct | respawn SLOT | equip SLOT WEAPON [CLIP RESERVE] | place SLOT X Y Z [PITCH YAW ROLL], "
    "SLOT from 0 to 63 and REASON of letters, digits, '_', '.' and '-'.";

const TestModuleTraits& TraitsOf(std::string_view name) {
    for (const TestModuleTraits& traits : kTestModuleTraits) {
        if (traits.name == name) {
            return traits;
        }
    }
    ADD_FAILURE() << "no module " << name;
    return kTestModuleTraits[0];
}

// A module of the set's kind on its own runtime, on a driven clock, the shared deadline as at
// load.
class BotCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { TrainingBotProvisioningService::ResetSharedSettleForTesting(); }
    void TearDown() override { TrainingBotProvisioningService::ResetSharedSettleForTesting(); }

    void Start(TestTrainingModule& module, std::uint64_t session, bool switched) {
        training::StartTrainingPayload payload;
        payload.module = std::string(module.Name());
        payload.map = "de_dust2";
        std::string error;
        ASSERT_TRUE(module.Start(payload, switched, session, error)) << error;
    }
    // Runs `line` on the module's first service as vorelix_test_bot.
    bool Run(TestTrainingModule& module, const std::string& line, std::string& result,
             std::string& error) {
        sdk::CCommand command;
        EXPECT_TRUE(command.Tokenize(("vorelix_test_bot " + line).c_str(), nullptr, nullptr));
        return RunBotProvisioningCommand(module.Resources(), 0, "vorelix_test_bot", command, result,
                                         error);
    }

    os::ManualClock clock_{10'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
    runtime::MainScheduler main_;
    runtime::TickScheduler tick_;
    hooks::HookRegistry hooks_;
};

TEST_F(BotCommandTest, StartPreparesEachOwnedServiceWithTheNameTheSessionAndTheSwitch) {
    TestTrainingModule nades(TraitsOf("Nades"), main_, tick_, hooks_);
    TestTrainingModule preAim(TraitsOf("PreAim"), main_, tick_, hooks_);
    TestTrainingModule pool(TraitsOf("DevBotPool"), main_, tick_, hooks_);
    const runtime::testing::LogCapture capture;
    Start(nades, 5, true);
    for (std::size_t index : {0U, 1U}) {
        SCOPED_TRACE(index);
        const TrainingBotProvisioningService* service = nades.Resources().BotProvisioning(index);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->Owner(), "Nades");
        EXPECT_EQ(service->SessionId(), 5U);
        EXPECT_EQ(service->RemainingSettleTime(), 500 * kMs) << "a switched start";
    }
    EXPECT_NE(preAim.Resources().BotProvisioning(0), nullptr);
    EXPECT_EQ(preAim.Resources().BotProvisioning(1), nullptr);
    EXPECT_EQ(pool.Resources().BotProvisioning(0), nullptr);

    // `prepare` does what Start did, with what Start was given.
    clock_.Advance(600 * kMs);
    std::string result;
    std::string error;
    ASSERT_TRUE(Run(nades, "prepare", result, error)) << error;
    EXPECT_EQ(result, "ok owner=Nades session=5 switched=yes settled=no remaining=" +
                          std::to_string(500 * kMs));
    Start(preAim, 6, false);
    clock_.Advance(600 * kMs);
    ASSERT_TRUE(Run(preAim, "prepare", result, error)) << error;
    EXPECT_EQ(result, "ok owner=PreAim session=6 switched=no settled=no remaining=0")
        << "settled only with a ready PlayerService";
}

TEST_F(BotCommandTest, ALineThatDoesNotReadGetsTheUsageAndTouchesNothing) {
    TestTrainingModule nades(TraitsOf("Nades"), main_, tick_, hooks_);
    const runtime::testing::LogCapture capture;
    Start(nades, 5, false);
    const std::size_t started = capture.lines().size();
    for (const char* line : {"",
                             "bogus",
                             "prepare now",
                             "kickall all",
                             "request",
                             "request t",
                             "request x demo",
                             "request T demo",
                             "request t demo more",
                             "request t \"two words\"",
                             "request t a;b",
                             "request t a\"b",
                             "request t a/b",
                             "kick",
                             "kick 64",
                             "kick -1",
                             "kick 1x",
                             "kick 1 2",
                             "team 1",
                             "team 1 spec",
                             "respawn",
                             "equip 1",
                             "equip 1 weapon_ak47 5",
                             "equip 1 weapon_ak47 5 x",
                             "equip 1 weapon_ak47 5 9 1",
                             "place 1 1 2",
                             "place 1 1 2 3 4",
                             "place 1 1 2 3 4 5",
                             "place 1 a 2 3",
                             "place x 1 2 3"}) {
        SCOPED_TRACE(line);
        std::string result;
        std::string error;
        EXPECT_FALSE(Run(nades, line, result, error));
        EXPECT_EQ(error, kUsage);
        EXPECT_EQ(result, "");
    }
    EXPECT_EQ(capture.lines().size(), started) << "no service was asked";

    sdk::CCommand command;
    ASSERT_TRUE(command.Tokenize("vorelix_test_bot2 kick", nullptr, nullptr));
    std::string result;
    std::string error;
    EXPECT_FALSE(RunBotProvisioningCommand(nades.Resources(), 1, "vorelix_test_bot2", command,
                                           result, error));
    EXPECT_TRUE(error.starts_with("Usage: vorelix_test_bot2 prepare | ")) << error;
}

// Without a PlayerService every operation fails; the line shows the service's result and
// sentence, and the basic five print the service's failure line.
TEST_F(BotCommandTest, EachSubCommandPrintsWhatTheServiceReturned) {
    TestTrainingModule nades(TraitsOf("Nades"), main_, tick_, hooks_);
    {
        const runtime::testing::LogCapture quiet;
        Start(nades, 5, false);
    }
    constexpr char kNotReady[] = "Training Bot operations require a ready PlayerService.";
    const auto failed = [](std::string_view event, std::string_view reason, int slot) {
        return "[VORELIX] bot provisioning failed event=" + std::string(event) +
               " owner=Nades reason=" + std::string(reason) + " slot=" + std::to_string(slot) +
               " userId=-1 session=0\n";
    };
    struct Case {
        const char* line;
        std::string result;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"request ct nades-replay.bot_1",
         "ok=no kind=request-bot value=-1 error=Training bot request is waiting for the bot "
         "world to settle.",
         {}},
        {"kick 3",
         std::string("ok=no kind=kick-bot value=-1 error=") + kNotReady,
         {failed("bot-provision-kick-failed", "kick-bot", 3)}},
        {"kickall",
         std::string("ok=no kind=kick-all-bots value=-1 error=") + kNotReady,
         {failed("bot-provision-kick-all-failed", "kick-all-bots", -1)}},
        {"team 4 t",
         std::string("ok=no kind=switch-team value=-1 error=") + kNotReady,
         {failed("bot-provision-switch-team-failed", "switch-team", 4)}},
        {"respawn 63",
         std::string("ok=no kind=respawn value=-1 error=") + kNotReady,
         {failed("bot-provision-respawn-failed", "respawn", 63)}},
        {"equip 0 weapon_awp", std::string("ok=no kind=validate value=-1 error=") + kNotReady, {}},
        {"equip 0 weapon_knife 0 0",
         std::string("ok=no kind=validate value=-1 error=") + kNotReady,
         {}},
        {"place 0 1.5 -2 3e2", std::string("ok=no kind=validate value=-1 error=") + kNotReady, {}},
        {"place 0 1 2 3 -10 90 0",
         std::string("ok=no kind=validate value=-1 error=") + kNotReady,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const runtime::testing::LogCapture capture;
        std::string result;
        std::string error;
        EXPECT_TRUE(Run(nades, c.line, result, error)) << error;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(capture.lines(), c.printed);
    }
}

}  // namespace
}  // namespace vorelix::sim::modules
