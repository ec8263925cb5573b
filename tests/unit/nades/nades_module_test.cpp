// The Nades module: Prepare binds what it is given, the runtime reset lets go of all of
// it, the callbacks are kept both or neither, no training player is ever bound, and a chat
// line reaches the HUD service only when it is one the HUD could send.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nades/core/nades_module.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades {
namespace {

// Holds a module with real service objects behind it. The module starts unprepared, so each test
// decides whether to call PrepareModule first.
class NadesModuleTest : public ::testing::Test {
  protected:
    // Hands over the address of each service, while the game thread id goes by value. The query at
    // the end answers true for slot 7 alone, so a test can tell that this very function was kept.
    void PrepareModule() {
        testing::TrainingModuleServiceObjects& s = services_;
        module_.Prepare(&s.gameEvents, &s.commands, &s.engine, &s.players, &s.hud, &s.customHud,
                        &s.menus, &s.menuInput, &s.contentStore, &s.manifest, &s.publisher,
                        &s.menuRegistry, &s.loadout, &s.environment, &s.aiProfile, &s.localizer,
                        &s.schemaSystem, &s.entityLifecycle, &s.entitySystem, &s.entityOutput,
                        &s.entityTeleport, &s.trace, &s.boundary, s.gameThread,
                        [](int slot) { return slot == 7; });
    }

    // The member order matters: the module's constructor takes the schedulers and the hook
    // registry from runtime_, so that must exist first. Destruction runs in reverse, so the module
    // goes before the runtime and the services it points to.
    testing::TrainingModuleRuntime runtime_;
    testing::TrainingModuleServiceObjects services_;
    std::string cleanupReason_;  // outlives the module, whose scope keeps the probe
    NadesModule module_{runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry};
};

TEST_F(NadesModuleTest, PrepareBindsEveryServiceAndTheResetLetsGoOfThemAll) {
    PrepareModule();
    const NadesBindings& b = module_.Bindings();
    const testing::TrainingModuleServiceObjects& s = services_;
    // Compared one by one by address, which would show a pointer that Prepare stored in the wrong
    // field.
    EXPECT_EQ(b.gameEvents, &s.gameEvents);
    EXPECT_EQ(b.commands, &s.commands);
    EXPECT_EQ(b.engine, &s.engine);
    EXPECT_EQ(b.players, &s.players);
    EXPECT_EQ(b.hud, &s.hud);
    EXPECT_EQ(b.customHud, &s.customHud);
    EXPECT_EQ(b.menus, &s.menus);
    EXPECT_EQ(b.menuInput, &s.menuInput);
    EXPECT_EQ(b.content, &s.contentStore);
    EXPECT_EQ(b.manifest, &s.manifest);
    EXPECT_EQ(b.publisher, &s.publisher);
    EXPECT_EQ(b.menuRegistry, &s.menuRegistry);
    EXPECT_EQ(b.loadout, &s.loadout);
    EXPECT_EQ(b.environment, &s.environment);
    EXPECT_EQ(b.aiProfile, &s.aiProfile);
    EXPECT_EQ(b.localizer, &s.localizer);
    EXPECT_EQ(b.schemaSystem, &s.schemaSystem);
    EXPECT_EQ(b.entityLifecycle, &s.entityLifecycle);
    EXPECT_EQ(b.entitySystem, &s.entitySystem);
    EXPECT_EQ(b.entityOutput, &s.entityOutput);
    EXPECT_EQ(b.entityTeleport, &s.entityTeleport);
    EXPECT_EQ(b.trace, &s.trace);
    EXPECT_EQ(b.boundary, &s.boundary);
    EXPECT_EQ(b.gameThread, s.gameThread);
    // ASSERT, because calling an empty std::function in the next lines would throw.
    ASSERT_TRUE(b.equipmentPanelQuery);
    EXPECT_TRUE(b.equipmentPanelQuery(7));
    EXPECT_FALSE(b.equipmentPanelQuery(6));
    EXPECT_EQ(module_.LocalizerPointer(), &s.localizer);

    // The callbacks and senders are filled only so that the reset has something to drop; none of
    // them is called in this test.
    module_.SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    module_.SetDataRequestSender([](std::string_view, std::string&) { return true; });
    module_.SetBridgeMessageSender(
        [](std::string_view, std::string_view, std::string&) { return true; });
    // The probe copies the reason it is run with into the fixture, where it can still be read
    // after the reset has emptied the clean-up list.
    ASSERT_TRUE(module_.ResourceScope().AddCleanup(
        "probe", 0, [this](std::string_view reason) { cleanupReason_ = reason; }));

    module_.ResetRuntimeState();
    // The bindings are checked by sample here: a few pointers, the thread id, which goes back to
    // 0, and the query, which becomes empty again.
    const NadesBindings& cleared = module_.Bindings();
    EXPECT_EQ(cleared.hud, nullptr);
    EXPECT_EQ(cleared.boundary, nullptr);
    EXPECT_EQ(cleared.schemaSystem, nullptr);
    EXPECT_EQ(cleared.gameThread, 0U);
    EXPECT_FALSE(cleared.equipmentPanelQuery);
    EXPECT_EQ(module_.LocalizerPointer(), nullptr);
    EXPECT_FALSE(module_.StartTrainingCallback());
    EXPECT_FALSE(module_.StopTrainingCallback());
    EXPECT_FALSE(module_.DataRequestSenderCallback());
    EXPECT_FALSE(module_.BridgeMessageSenderCallback());
    // Nothing was live, so the reset empties the clean-up list without running it.
    EXPECT_EQ(cleanupReason_, "");
    EXPECT_EQ(module_.ResourceScope().GetStats().cleanupEntries, 0U);
    // Besides the bindings, the reset brings back the starting state: locale "en", no recording,
    // no replay and nothing saved.
    EXPECT_EQ(module_.Locale(), "en");
    EXPECT_FALSE(module_.IsRecording());
    EXPECT_FALSE(module_.IsReplayPlaying());
    EXPECT_FALSE(module_.SavedRecording().has_value());
}

TEST_F(NadesModuleTest, ResetIsSafeOnAModuleThatWasNeverPrepared) {
    // The first call meets a module without bindings, the second one that has just been reset;
    // neither may depend on an earlier Prepare.
    module_.ResetRuntimeState();
    module_.ResetRuntimeState();
    EXPECT_EQ(module_.Bindings().players, nullptr);
}

TEST_F(NadesModuleTest, TheShellBindsNoTrainingPlayerSoShortcutsAndReplaysFindNothing) {
    PrepareModule();
    // Prepare supplies the player service but binds no training player, and the refusals further
    // down follow from that.
    EXPECT_FALSE(module_.FindBoundTrainingPlayer().has_value());
    const players::PlayerIdentity player{.slot = 0, .userId = 2, .sessionId = 1000};
    // The bot actions are taken, and with no session they queue and kick nothing.
    for (const std::string_view action : {"nades.addTBot", "nades.addCtBot", "nades.kickBot"}) {
        // True means the action was recognised and handled, not that a bot was added; the queue
        // count after the loop shows that nothing came of it.
        EXPECT_TRUE(module_.HandleShortcutAction(player, action)) << action;
    }
    EXPECT_EQ(module_.BuildStatusSnapshot().queuedManualBotRequests, 0U);
    for (const std::string_view action :
         {"nades.rethrow", "nades.clearEffects", "nades.toggleMarkers"}) {
        // These actions need the bound training player, so with none they report false, although
        // the player passed in is filled out.
        EXPECT_FALSE(module_.HandleShortcutAction(player, action)) << action;
    }
    EXPECT_FALSE(module_.StartReplayRecording(player));
    EXPECT_FALSE(module_.IsRecording());
    EXPECT_FALSE(
        module_.StartReplayPlayback(player, training::BotReplayRecording{}, "hotkey-action"));
    EXPECT_FALSE(module_.IsReplayPlaying());
}

// SendChatMessage returns false for every line in this test, so its result can't show who refused.
// The HUD service's failure counter does: it rises only when the line got that far.
TEST_F(NadesModuleTest, ChatLinesTheHudCouldNotSendAreRefusedBeforeReachingIt) {
    struct Case {
        std::string text;
        bool reachesHud;
    };
    // The limit itself is allowed: kMaxChatBytes bytes pass and one more is refused. The text with
    // a zero byte is built with its length, 3, as the constructor without a length would stop at
    // "a" and test nothing.
    const Case kCases[] = {
        {"", false},
        {std::string(NadesModule::kMaxChatBytes + 1, 'x'), false},
        {std::string("a\0b", 3), false},
        {std::string(NadesModule::kMaxChatBytes, 'x'), true},
        {"[Nades] hello", true},
    };
    // Before Prepare there is no HUD to reach.
    EXPECT_FALSE(module_.SendChatMessage(0, "[Nades] hello"));
    PrepareModule();
    for (const Case& c : kCases) {
        // The counter keeps adding up over the cases, so each case is judged by the difference
        // from its own starting value.
        const std::uint64_t before = services_.hud.Counters().textsFailed;
        // The unprepared HUD service fails every line it is handed, and counts it.
        EXPECT_FALSE(module_.SendChatMessage(0, c.text));
        EXPECT_EQ(services_.hud.Counters().textsFailed - before, c.reachesHud ? 1U : 0U)
            << "text of " << c.text.size() << " bytes";
    }
}

}  // namespace
}  // namespace vorelix::nades
