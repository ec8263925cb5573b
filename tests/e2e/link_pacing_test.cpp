// The frames of a test never run ahead of the link: while the desk works on a message, the game
// waits for its answer, and what a command printed never holds a line the desk printed meanwhile.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kSlowAnswer = "test-slow-answer";

class LinkPacingTest : public TrainingLinkTest {};

TEST_F(LinkPacingTest, NoFrameRunsWhileTheDeskWorksOnAMessageAndItsAnswerComesNext) {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> frames_at_start{0};
    std::atomic<std::uint64_t> frames_at_end{0};
    std::atomic<bool> answered{false};
    // The desk takes its time over the plug-in's reply to the probe, as a busy machine may.
    Desk().SetTextReply("slow", [&](std::string_view message) -> std::optional<std::string> {
        if (message.find(R"("name":"client-command-executed")") == std::string_view::npos) {
            return std::nullopt;
        }
        frames_at_start = frames.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        frames_at_end = frames.load();
        answered = true;
        return bridge::Envelope::Serialize(kSlowAnswer, {}, "desk-slow");
    });
    Run("desk execute-client-command probe\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        Loop().Step();
        ++frames;
    }
    ASSERT_TRUE(answered);
    // At most the frame already under way when the desk began.
    EXPECT_LE(frames_at_end - frames_at_start, 1U);
    // The answer reached the plug-in before the next frame, which handled it.
    Frames(1);
    EXPECT_TRUE(HasLine("[VORELIX] plugin-bridge message is not migrated yet: " +
                        std::string(kSlowAnswer)));
}

TEST_F(LinkPacingTest, ACommandsOutputHoldsNoLineOfTheDesk) {
    Run("desk get-training-availability PreAim\n");
    const std::string printed = Printed("frames 32");
    EXPECT_EQ(printed.find("[desk]"), std::string::npos) << printed;
    EXPECT_TRUE(AwaitDeskLine(R"([desk] {"name":"training-availability",)"));
}

}  // namespace
}  // namespace vorelix::sim::testing
