// The publisher's four messages through a real PluginBridge (its worker, its queue, its
// WebSocket) to the in-process desktop stand-in, compared byte for byte with what the desk
// received. The wall clock is fixed, so the envelopes' identifiers are known.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/plugin_bridge.h"
#include "os/clock.h"
#include "sim/desk/desk_server.h"
#include "training/session/plugin_bridge_event_sender.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::training {
namespace {

using sim::desk::DeskEvent;
using sim::desk::DeskEventKind;

// Runs a real link end to end: the desk server is started first, its port and the shared token go
// into a config file, and the link is started from that file. The publisher hands each message to
// PluginBridgeEventSender, which passes it to the link, and the desk's recorded text events are
// compared with the expected JSON. The second test uses a link that is never started, to see how a
// refused message is reported. The token has to be the same in the desk's settings and in the
// file.
constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
constexpr std::chrono::seconds kLimit(30);

// Events of other kinds are dropped and the order is kept, so the indexes used below count text
// messages alone.
std::vector<std::string> Texts(const std::vector<DeskEvent>& events) {
    std::vector<std::string> texts;
    for (const DeskEvent& e : events) {
        if (e.kind == DeskEventKind::kText) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

TEST(TrainingEventPublisherLinkTest, TheFourMessagesReachTheDeskByteForByte) {
    // The second value returns in each envelope's uuid, native-response-1765700000123, which makes
    // the whole text predictable.
    os::ManualClock clock{1'000'000'000, 1765700000123};
    os::ScopedClockOverride clock_override{clock};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorelix-training-events-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    sim::desk::DeskSettings settings;
    settings.expectedToken = kToken;
    sim::desk::DeskServer desk(settings);
    std::string error;
    ASSERT_TRUE(desk.Start(error)) << error;
    const auto config = dir / "vorelix-bridge.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // link.Start reads it. The port is known only after the desk has started.
    std::ofstream(config, std::ios::trunc)
        << R"({"schemaVersion":1,"endpoint":"ws://127.0.0.1:)" << desk.Port()
        << R"(/bridge","process":"plugin","sessionToken":")" << kToken << "\"}";

    bridge::PluginBridge link;
    PluginBridgeEventSender sender(link);
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);

    // Queued while the link connects: it writes them once it is up.
    ASSERT_TRUE(link.Start(config, error)) << error;
    StartTrainingPayload payload;
    payload.module = "SprayControl";
    payload.map = "de_inferno";
    payload.locale = "zh-CN";
    payload.sprayMode = "expert";
    payload.playerName = "Jo \"Q\"";
    EXPECT_TRUE(publisher.PublishStarted(payload, error)) << error;
    // 150 is sent as 100, and the line break as a backslash followed by n.
    EXPECT_TRUE(publisher.PublishProgress(150, "Round 2\n", error)) << error;
    EXPECT_TRUE(publisher.PublishCompleted("SprayControl", 950, error)) << error;
    EXPECT_TRUE(publisher.PublishError("start-training requires an active map.",
                                       "TRAINING_MAP_NOT_ACTIVE", error))
        << error;

    // Five texts: the link's own plugin-connected and the four published ones.
    ASSERT_TRUE(desk.WaitForCount(DeskEventKind::kText, 5, kLimit));
    const std::vector<std::string> texts = Texts(desk.Events());
    ASSERT_EQ(texts.size(), 5U);
    const std::string uuid = R"(,"uuid":"native-response-1765700000123"})";
    // Only the start of the first message is compared, as the rest of it does not come from the
    // publisher.
    EXPECT_EQ(texts[0].rfind(R"({"name":"plugin-connected")", 0), 0U);
    EXPECT_EQ(texts[1], R"({"name":"training-started","payload":{"module":"SprayControl",)"
                        R"("map":"de_inferno","locale":"zh-CN","sprayMode":"expert",)"
                        R"("playerName":"Jo \"Q\""})" +
                            uuid);
    EXPECT_EQ(
        texts[2],
        R"({"name":"training-progress","payload":{"progress":100,"message":"Round 2\n"})" + uuid);
    EXPECT_EQ(texts[3],
              R"({"name":"training-completed","payload":{"module":"SprayControl","duration":950})" +
                  uuid);
    EXPECT_EQ(texts[4], R"({"name":"training-error","payload":{"error":"start-training requires )"
                        R"(an active map.","code":"TRAINING_MAP_NOT_ACTIVE"})" +
                            uuid);
    const TrainingEventPublisherCounters& counters = publisher.Counters();
    EXPECT_EQ(counters.startedPublished + counters.progressPublished + counters.completedPublished +
                  counters.errorsPublished,
              4U);
    EXPECT_EQ(counters.publishFailures, 0U);

    link.Stop();
    desk.Stop();
    std::filesystem::remove_all(dir);
}

TEST(TrainingEventPublisherLinkTest, TheLinksRefusalIsTheLastError) {
    bridge::PluginBridge link;
    PluginBridgeEventSender sender(link);
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);
    // A payload over the link's 16 MiB bound is refused by Send with its own sentence.
    const std::string huge(bridge::PluginBridge::kMaxQueueBytes, 'a');
    std::string error;
    // The text alone is as long as the whole bound, so the JSON around it is what takes the
    // message over.
    EXPECT_FALSE(publisher.PublishError(huge, "", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(publisher.LastError(), error);
    EXPECT_EQ(publisher.Counters().publishFailures, 1U);
    EXPECT_EQ(publisher.Counters().errorsPublished, 0U);
    // 0 shows that a refused message is not left queued either.
    EXPECT_EQ(link.GetStatus().outboundCount, 0U);
}

}  // namespace
}  // namespace vorelix::training
