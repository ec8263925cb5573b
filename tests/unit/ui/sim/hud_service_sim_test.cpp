// HudService on the simulated engine: TextMsg lines to one client, the refusals, the ways the
// engine may register the message (or not) and the late resolution.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "ui/hud_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/ui/sim/ui_sim_fixture.h"

namespace vorelix::ui {
namespace {

using namespace sim_fixture;
using sim::engine::SimTextMessage;
using sim::engine::SimTextMsgRegistration;

class HudServiceSimTest : public UiSimTest {
  protected:
    const std::vector<SimTextMessage>& Received() {
        return engine_->NetworkMessages().TextMessages();
    }

    HudService hud_;
};

TEST_F(HudServiceSimTest, PrintSendsOneLineToTheOneSlotAndReleasesTheMessage) {
    hud_.Prepare(interfaces_, os::CurrentThreadId());
    ASSERT_TRUE(hud_.IsReady());
    std::string error = "stale";
    ASSERT_TRUE(hud_.Print(7, HudService::kChatChannel, "Saved: spot 3", error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(Received().size(), 1U);
    EXPECT_EQ(Received()[0].slot, 7);
    EXPECT_EQ(Received()[0].dest, 3U);
    EXPECT_EQ(Received()[0].text, "Saved: spot 3");
    EXPECT_EQ(Received()[0].params, 1U);
    EXPECT_EQ(engine_->NetworkMessages().LiveInstances(), 0U);
    EXPECT_EQ(engine_->NetworkMessages().StrayReleases(), 0U);
    EXPECT_EQ(hud_.Counters().textsSent, 1U);
}

TEST_F(HudServiceSimTest, PrintRefusesBadSlotsChannelsAndTextsAndSendsNothing) {
    hud_.Prepare(interfaces_, os::CurrentThreadId());
    struct Case {
        const char* what;
        std::uint32_t slot;
        std::uint32_t channel;
        std::string text;
        const char* error;
    };
    const char* const kText = "HUD text is empty, too long, or contains a NUL byte.";
    const char* const kChannel = "HUD output rejected an unsupported channel.";
    const std::vector<Case> cases = {
        {"slot 64", 64, 3, "x", "HUD target slot is outside the supported range."},
        {"channel 1", 1, 1, "x", kChannel},
        {"channel 5", 1, 5, "x", kChannel},
        {"empty", 1, 3, "", kText},
        {"4097 bytes", 1, 3, std::string(4097, 'a'), kText},
        {"a NUL byte", 1, 3, std::string("a\0b", 3), kText},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(hud_.Print(c.slot, c.channel, c.text, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(hud_.Counters().textsFailed, cases.size());

    std::string error;
    ASSERT_TRUE(hud_.Print(63, HudService::kConsoleChannel, std::string(4096, 'b'), error))
        << error;
    ASSERT_TRUE(hud_.Print(0, HudService::kCentreChannel, "c", error)) << error;
    ASSERT_EQ(Received().size(), 2U);
    EXPECT_EQ(Received()[0].text.size(), 4096U);
    EXPECT_EQ(Received()[0].slot, 63);
    EXPECT_EQ(Received()[1].dest, 4U);
}

TEST_F(HudServiceSimTest, EachRegistrationOfTheEngineResolvesOrNamesItsFault) {
    struct Case {
        SimTextMsgRegistration how;
        bool ready;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {SimTextMsgRegistration::kRegistered, true, ""},
        {SimTextMsgRegistration::kShortNameOnly, true, ""},
        {SimTextMsgRegistration::kMissing, false,
         "TextMsg network descriptor is not registered yet."},
        {SimTextMsgRegistration::kWrongId, false,
         "TextMsg network descriptor has an unexpected message ID."},
        {SimTextMsgRegistration::kLate, false, "TextMsg network descriptor is not registered yet."},
    };
    for (const Case& c : cases) {
        SimEngineOptions options;
        options.textMsg = c.how;
        Start(std::move(options));
        runtime::testing::LogCapture log;
        HudService hud;
        hud.Prepare(interfaces_, os::CurrentThreadId());
        EXPECT_EQ(hud.IsReady(), c.ready) << static_cast<int>(c.how);
        if (c.ready) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(hud.Resolution().shortNameOnly,
                      c.how == SimTextMsgRegistration::kShortNameOnly);
            std::string error;
            EXPECT_TRUE(hud.Print(2, HudService::kChatChannel, "hi", error)) << error;
        } else {
            ASSERT_EQ(log.lines().size(), 1U);
            EXPECT_EQ(log.lines()[0], std::string("[VORELIX] text-hud ready=no stage=prepare "
                                                  "reason=") +
                                          c.reason +
                                          "; ordinary menus and custom HUD use independent "
                                          "backends.\n");
            std::string error;
            EXPECT_FALSE(hud.Print(2, HudService::kChatChannel, "hi", error));
            EXPECT_EQ(error, c.reason);
            EXPECT_TRUE(Received().empty());
        }
    }
}

TEST_F(HudServiceSimTest, ALateRegistrationIsPickedUpByTheNextPrintAndSaidOnce) {
    SimEngineOptions options;
    options.textMsg = SimTextMsgRegistration::kLate;
    Start(std::move(options));
    hud_.Prepare(interfaces_, os::CurrentThreadId());
    ASSERT_FALSE(hud_.IsReady());
    engine_->Server().RunFrame();

    runtime::testing::LogCapture log;
    std::string error;
    ASSERT_TRUE(hud_.Print(5, HudService::kChatChannel, "late", error)) << error;
    ASSERT_TRUE(hud_.Print(5, HudService::kChatChannel, "again", error)) << error;
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "[VORELIX] text-hud ready=yes after deferred TextMsg resolution.\n"});
    EXPECT_EQ(Received().size(), 2U);
    EXPECT_EQ(hud_.Counters().resolutionAttempts, 2U);
}

TEST_F(HudServiceSimTest, NoInterfacesOrAnotherThreadRefuseWithoutTouchingTheEngine) {
    engine::EngineInterfaces none;
    hud_.Prepare(none, os::CurrentThreadId());
    std::string error;
    EXPECT_FALSE(hud_.Print(1, HudService::kChatChannel, "x", error));
    EXPECT_EQ(error, "HUD descriptor resolution requires ready interfaces on the game thread.");

    hud_.Prepare(interfaces_, os::CurrentThreadId());
    ASSERT_TRUE(hud_.IsReady());
    bool sent = true;
    std::thread other([&] { sent = hud_.Print(1, HudService::kChatChannel, "x", error); });
    other.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, "HUD output requires a ready game-thread HudService.");
    EXPECT_TRUE(Received().empty());
}

TEST_F(HudServiceSimTest, AFailedAllocationOrPostIsCountedAndLeavesNoMessageBehind) {
    hud_.Prepare(interfaces_, os::CurrentThreadId());
    auto& messages = engine_->NetworkMessages();
    messages.Setup(sim::engine::SimNetworkMessages::kTextMsg).allocationFails = true;
    std::string error;
    EXPECT_FALSE(hud_.Print(1, HudService::kChatChannel, "x", error));
    EXPECT_EQ(error, "TextMsg allocation failed.");
    EXPECT_TRUE(messages.Posts().empty());

    messages.Setup(sim::engine::SimNetworkMessages::kTextMsg).allocationFails = false;
    messages.SetPostThrows(true);
    EXPECT_FALSE(hud_.Print(1, HudService::kChatChannel, "x", error));
    EXPECT_EQ(error, "TextMsg delivery raised an exception.");
    EXPECT_EQ(messages.LiveInstances(), 0U);
    EXPECT_EQ(hud_.Counters().textsFailed, 2U);

    messages.SetPostThrows(false);
    EXPECT_TRUE(hud_.Print(1, HudService::kChatChannel, "x", error)) << error;
}

}  // namespace
}  // namespace vorelix::ui
