// The queue rules of the link, on a bridge that was never started (queuing does not need a
// connection).
#include <gtest/gtest.h>

#include <string>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge.h"
#include "os/clock.h"

namespace vorelix::bridge {
namespace {

class BridgeQueueTest : public ::testing::Test {
  protected:
    // A frozen clock keeps every identifier, and so every envelope's size, the same.
    os::ManualClock clock_{0, 1765700000123};
    os::ScopedClockOverride override_{clock_};
    PluginBridge bridge_;

    // The text size of an envelope named "m" whose payload is a string of `fill` bytes.
    static std::size_t Overhead() {
        return Envelope::Serialize("m", "\"\"", MakeEnvelopeUuid("native-response")).size();
    }
    static std::string Payload(std::size_t envelope_bytes) {
        return "\"" + std::string(envelope_bytes - Overhead(), 'p') + "\"";
    }
    bool Send(std::size_t envelope_bytes, bool droppable, std::string& error) {
        return bridge_.Send("m", Payload(envelope_bytes), droppable, error);
    }
    // Most cases look only at the result.
    bool Send(std::size_t envelope_bytes, bool droppable) {
        std::string ignored;
        return Send(envelope_bytes, droppable, ignored);
    }
};

TEST_F(BridgeQueueTest, DroppableLimitsNeverBlockNormalEnvelopes) {
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(Send(100, true));
    }
    std::string error;
    EXPECT_FALSE(Send(100, true, error));
    EXPECT_EQ(error, "PluginBridge outbound queue is full.");
    EXPECT_TRUE(Send(100, false, error));
    EXPECT_TRUE(error.empty());

    bridge_.ClearQueues();
    ASSERT_TRUE(Send(60000, true));
    EXPECT_FALSE(Send(5537, true));  // 65537 droppable bytes
    EXPECT_TRUE(Send(5536, true));   // exactly 64 KiB

    const BridgeStatus status = bridge_.GetStatus();
    EXPECT_EQ(status.outboundAccepted, 19u);
    EXPECT_EQ(status.outboundRejected, 2u);
    EXPECT_EQ(status.outboundCount, 2u);
    EXPECT_EQ(status.outboundBytes, 65536u);
}

TEST_F(BridgeQueueTest, NormalEnvelopeEvictsOldestDroppablesOnlyAsNeeded) {
    // Sizes tell the entries apart: droppables of 1001, 1002, 1003 bytes at the front.
    for (std::size_t size : {1001, 1002, 1003}) {
        ASSERT_TRUE(Send(size, true));
    }
    for (int i = 0; i < 125; ++i) {
        ASSERT_TRUE(Send(100, false));
    }
    ASSERT_EQ(bridge_.GetStatus().outboundCount, 128u);
    ASSERT_TRUE(Send(100, false));
    BridgeStatus status = bridge_.GetStatus();
    EXPECT_EQ(status.outboundCount, 128u);
    EXPECT_EQ(status.outboundBytes, 1002u + 1003u + 126u * 100u);  // the 1001 went

    // Byte room: fill to the 16 MiB bound, then a normal envelope needs 2 droppables' bytes.
    bridge_.ClearQueues();
    for (std::size_t size : {1001, 1002, 1003}) {
        ASSERT_TRUE(Send(size, true));
    }
    const std::size_t rest = PluginBridge::kMaxQueueBytes - 3006;
    ASSERT_TRUE(Send(rest, false));
    ASSERT_TRUE(Send(1500, false));
    status = bridge_.GetStatus();
    EXPECT_EQ(status.outboundCount, 3u);
    EXPECT_EQ(status.outboundBytes, 1003u + rest + 1500u);

    // A droppable envelope never evicts.
    std::string error;
    EXPECT_FALSE(Send(600, true, error));
    EXPECT_EQ(bridge_.GetStatus().outboundCount, 3u);
}

TEST_F(BridgeQueueTest, FullOfNormalEnvelopesRefusesWithoutEvicting) {
    ASSERT_TRUE(Send(100, true));
    for (int i = 0; i < 127; ++i) {
        ASSERT_TRUE(Send(100, false));
    }
    ASSERT_TRUE(Send(100, false));  // evicts the one droppable
    std::string error;
    EXPECT_FALSE(Send(100, false, error));
    EXPECT_EQ(error, "PluginBridge outbound queue is full.");
    const BridgeStatus status = bridge_.GetStatus();
    EXPECT_EQ(status.outboundCount, 128u);
    EXPECT_EQ(status.outboundBytes, 12800u);
}

TEST_F(BridgeQueueTest, EnvelopeSizeBoundAndEmptyName) {
    std::string error;
    ASSERT_TRUE(Send(PluginBridge::kMaxQueueBytes, false, error)) << error;
    EXPECT_EQ(bridge_.GetStatus().outboundBytes, PluginBridge::kMaxQueueBytes);
    bridge_.ClearQueues();
    EXPECT_FALSE(Send(PluginBridge::kMaxQueueBytes + 1, false, error));
    EXPECT_EQ(error, "PluginBridge outbound Envelope exceeds 16 MiB.");
    EXPECT_FALSE(bridge_.Send("", "{}", false, error));
    EXPECT_EQ(error, "PluginBridge outbound Envelope name is empty.");
    const BridgeStatus status = bridge_.GetStatus();
    EXPECT_EQ(status.outboundCount, 0u);
    EXPECT_EQ(status.outboundRejected, 2u);
}

std::string Named(const std::string& name) {
    return R"({"name":")" + name + R"("})";
}

TEST_F(BridgeQueueTest, InboundBoundsAndTakingSixteenAtATime) {
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(bridge_.PushInbound(Named("t" + std::to_string(i))));
    }
    const auto first = bridge_.TakeInbound();
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.front().envelope.name, "t0");
    EXPECT_EQ(first.back().envelope.name, "t15");
    BridgeStatus status = bridge_.GetStatus();
    EXPECT_EQ(status.inboundCount, 24u);
    EXPECT_EQ(status.inboundTaken, 16u);
    EXPECT_EQ(bridge_.TakeInbound().front().envelope.name, "t16");

    // A malformed message takes its place in the queue like any other.
    bridge_.ClearQueues();
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(bridge_.PushInbound("x"));
    }
    EXPECT_FALSE(bridge_.PushInbound("x"));

    // Bytes are counted on the texts as received, whatever the parse kept of them.
    bridge_.ClearQueues();
    ASSERT_TRUE(bridge_.PushInbound(std::string(PluginBridge::kMaxQueueBytes - 1, 'a')));
    EXPECT_FALSE(bridge_.PushInbound("ab"));
    EXPECT_TRUE(bridge_.PushInbound("a"));
    status = bridge_.GetStatus();
    EXPECT_EQ(status.inboundBytes, PluginBridge::kMaxQueueBytes);
    EXPECT_EQ(status.inboundRejected, 2u);
    EXPECT_EQ(status.inboundAccepted, 40u + 128u + 2u);
    const auto taken = bridge_.TakeInbound();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].textBytes, PluginBridge::kMaxQueueBytes - 1);
    EXPECT_EQ(taken[1].textBytes, 1u);
    EXPECT_EQ(bridge_.GetStatus().inboundBytes, 0u);
}

// What the game thread takes is the parse result of each text, in arrival order, under the
// rules of Envelope::Parse: a malformed message keeps its place and its error text.
TEST_F(BridgeQueueTest, InboundMessagesAreTakenParsedInArrivalOrder) {
    struct Case {
        std::string text;
        const char* error;  // empty: parsed
        const char* name;
        const char* payload;
    };
    const Case cases[] = {
        {R"({"name":"set-locale","payload":{"locale":"en"},"uuid":"u1"})", "", "set-locale",
         R"({"locale":"en"})"},
        {R"({"payload":{"name":"inner"}})", "PluginBridge Envelope name is missing.", "", ""},
        {R"({"name":"deep","payload":)" + std::string(300, '[') + std::string(300, ']') + "}",
         "JSON nesting is too deep.", "", ""},
        {R"({"name":"open","payload":[1,2)", "PluginBridge Envelope payload is malformed.", "", ""},
        {"", "PluginBridge Envelope is empty or exceeds 16 MiB.", "", ""},
        {R"({"name":"null-payload","payload":null})", "", "null-payload", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(bridge_.PushInbound(c.text));
    }
    const auto taken = bridge_.TakeInbound();
    ASSERT_EQ(taken.size(), std::size(cases));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(taken[i].parsed, std::string_view(c.error).empty());
        EXPECT_EQ(taken[i].error, c.error);
        EXPECT_EQ(taken[i].envelope.name, c.name);
        EXPECT_EQ(taken[i].envelope.payload, c.payload);
        EXPECT_EQ(taken[i].textBytes, c.text.size());
    }
    EXPECT_EQ(taken[0].envelope.uuid, "u1");
    EXPECT_TRUE(taken[0].envelope.hasPayload);
    EXPECT_FALSE(taken[5].envelope.hasPayload);
}

}  // namespace
}  // namespace vorelix::bridge
