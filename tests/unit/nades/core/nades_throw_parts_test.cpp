// The Nades module's throw and replay parts as the module reaches them: the user-command and
// bot-override slots, the replay calls and the host's answers stay neutral, and stopping all
// replay activity leaves nothing recorded.

#include <gtest/gtest.h>

#include <string>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/nades_module.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades {
namespace {

// Checks a module that has been constructed but given no session, so calls to its throw and replay
// parts must find nothing to act on. One test collects the answers of the slots, start calls and
// state queries in a table and expects each to be false. The other runs the resets and stops
// first, then reads the status snapshot and the host's queries. Both go through the module
// directly and through its host interface.
class NadesThrowPartsTest : public ::testing::Test {
  protected:
    testing::TrainingModuleRuntime runtime_;
    // Holds the runtime's schedulers and hook registry, so it must stay declared after runtime_:
    // members are built in this order and destroyed in reverse.
    NadesModule module_{runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry};
};

TEST_F(NadesThrowPartsTest, SlotsAndReplayCallsAnswerNeutrally) {
    const players::PlayerIdentity player{3, 7, 11};
    movement::UserCmdSnapshot snapshot;
    training::BotReplayRecording recording;
    // Two frames keep the recording from being empty, so the false answer to playback does not
    // depend on missing frames.
    recording.frames.resize(2);
    NadesFeatureHost& host = module_;
    struct Row {
        const char* call;
        bool answer;
    };
    // A braced list is evaluated top to bottom, so IsRecording, IsReplayPlaying and SavedRecording
    // are read after the start calls and would show any state those left behind.
    const Row rows[] = {
        {"WantsUserCmdSnapshot", module_.WantsUserCmdSnapshot(0x1234)},
        {"WantsBotUserCmdOverride", module_.WantsBotUserCmdOverride(0x1234)},
        {"OverrideBotUserCmd", module_.OverrideBotUserCmd(0x1234, snapshot)},
        {"StartReplayRecording", module_.StartReplayRecording(player)},
        {"EndReplayRecording", module_.EndReplayRecording(player)},
        {"StartReplayPlayback", module_.StartReplayPlayback(player, recording, "shortcut")},
        {"host StartReplayPlayback", host.StartReplayPlayback(player, "shortcut")},
        {"IsRecording", module_.IsRecording()},
        {"IsReplayPlaying", module_.IsReplayPlaying()},
        {"IsDebugModeOn", host.IsDebugModeOn()},
        {"DemonstrationOwner", host.DemonstrationOwner().has_value()},
        {"SavedRecording", module_.SavedRecording().has_value()},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(row.answer) << row.call;
    }
}

TEST_F(NadesThrowPartsTest, ResetsAndStopsChangeNothingVisible) {
    NadesFeatureHost& host = module_;
    host.ResetLiveThrowCapture();
    host.ClearActiveInteraction(true);
    host.StopDemonstration("use-cancelled");
    host.StopAllReplayActivity("kickall", false);
    module_.StopReplay("chat-stop", true);
    module_.HideHintHud(-1, 1);
    // Taken after the last call, so one snapshot covers the combined effect of them all.
    const NadesModuleStatus status = module_.BuildStatusSnapshot();
    EXPECT_FALSE(status.recording);
    EXPECT_FALSE(status.playback);
    EXPECT_EQ(status.recordingFrames, 0U);
    EXPECT_FALSE(host.IsDebugModeOn());
    EXPECT_FALSE(module_.SavedRecording().has_value());
}

}  // namespace
}  // namespace vorelix::nades
