/*
 * Pins the text form of bridge envelopes in both directions. Parse is run over a table of accepted
 * and refused texts and at its size limit, and Serialize is compared with exact strings and read
 * back through Parse. The link messages are built under a frozen clock, so their timestamps and
 * identifiers can be compared literally. For that, SplitUuid cuts off the final identifier and
 * IsUuid compares it with the expected prefix and time.
 */
#include "bridge/envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bridge/plugin_bridge_config.h"
#include "os/clock.h"
#include "runtime/build_info.h"
#include "unit/param_names.h"

namespace vorelix::bridge {
namespace {

struct ParseCase {
    std::string text;
    const char* error;  // null: parsed
    const char* name;
    std::string payload;
    bool hasPayload;
};

// GoogleTest calls this to print a parameter; an excerpt keeps the deeply nested texts from
// flooding the output.
void PrintTo(const ParseCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.text, os);
}

class EnvelopeParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EnvelopeParseTest, ReadsTopLevelMembers) {
    const ParseCase& c = GetParam();
    Envelope envelope;
    // This name and the stale error show that a failed parse leaves the envelope's name alone and
    // that a successful one clears the error.
    envelope.name = "before";
    std::string error = "stale";
    const bool ok = Envelope::Parse(c.text, envelope, error);
    if (c.error != nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(envelope.name, "before");
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(envelope.name, c.name);
    EXPECT_EQ(envelope.payload, c.payload);
    EXPECT_EQ(envelope.hasPayload, c.hasPayload);
}

// Gives arrays inside one another: Nested(2) is [[]].
std::string Nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The payload is kept as its source text, quotes and escapes included, while the name is decoded.
// A null payload counts as none, and the first of two name members wins. The enclosing object
// counts as one level: 255 arrays inside it make 256 and pass, 256 make 257 and fail. The limit
// also holds in a member that is not read into the envelope, as x with 300 shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, EnvelopeParseTest,
    ::testing::Values(
        ParseCase{R"({"name":"stop-training"})", nullptr, "stop-training", "", false},
        ParseCase{R"( { "name" : "a" , "payload" : {"k":[1,"]"]} , "uuid":"u" } )", nullptr, "a",
                  R"({"k":[1,"]"]})", true},
        ParseCase{R"({"name":"a","payload":null})", nullptr, "a", "", false},
        ParseCase{R"({"name":"a","payload":{}})", nullptr, "a", "{}", true},
        ParseCase{R"({"name":"a","payload":"t\"x"})", nullptr, "a", R"("t\"x")", true},
        ParseCase{R"({"name":"a","payload":42})", nullptr, "a", "42", true},
        ParseCase{R"({"name":"a\u0062"})", nullptr, "ab", "", false},
        // Members inside the payload, or written before the real ones, never stand in for them.
        ParseCase{R"({"payload":{"name":"evil","payload":1},"name":"real"})", nullptr, "real",
                  R"({"name":"evil","payload":1})", true},
        ParseCase{R"({"x":"\"name\":\"evil\"","name":"real"})", nullptr, "real", "", false},
        ParseCase{R"({"payload":{"name":"evil"}})", "PluginBridge Envelope name is missing.", "",
                  "", false},
        ParseCase{R"({"name":"a","name":"b"})", nullptr, "a", "", false},
        ParseCase{"", "PluginBridge Envelope is empty or exceeds 16 MiB.", "", "", false},
        ParseCase{R"({"name":""})", "PluginBridge Envelope name is missing.", "", "", false},
        ParseCase{R"({"name":5})", "PluginBridge Envelope name is missing.", "", "", false},
        ParseCase{R"({"uuid":"x"})", "PluginBridge Envelope name is missing.", "", "", false},
        ParseCase{R"(["name","a"])", "PluginBridge Envelope name is missing.", "", "", false},
        ParseCase{R"({"name":"a","payload":[1,2})", "PluginBridge Envelope payload is malformed.",
                  "", "", false},
        ParseCase{R"({"name":"a","payload":{"k":1)", "PluginBridge Envelope payload is malformed.",
                  "", "", false},
        ParseCase{R"({"name":"a","payload":"\q"})", "PluginBridge Envelope payload is malformed.",
                  "", "", false},
        ParseCase{R"({"name":"a" "payload":{}})",
                  "PluginBridge Envelope is not a well-formed JSON object.", "", "", false},
        ParseCase{R"({"name":"a","payload":)" + Nested(255) + "}", nullptr, "a", Nested(255), true},
        ParseCase{R"({"name":"a","payload":)" + Nested(256) + "}", "JSON nesting is too deep.", "",
                  "", false},
        ParseCase{R"({"name":"a","x":)" + Nested(300) + "}", "JSON nesting is too deep.", "", "",
                  false}),
    [](const auto& test) { return param_names::Name(test.index, test.param.text); });

TEST(EnvelopeParseTest, SizeBound) {
    const std::string head = R"({"name":"a","payload":")";
    // The 2 stands for the closing quote and brace. The payload checked below includes both of its
    // quotes, one from the head and one from the tail, which gives the limit less the head's size.
    std::string text = head + std::string(Envelope::kMaxTextBytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(text.size(), Envelope::kMaxTextBytes);
    Envelope envelope;
    std::string error;
    EXPECT_TRUE(Envelope::Parse(text, envelope, error)) << error;
    EXPECT_EQ(envelope.payload.size(), Envelope::kMaxTextBytes - head.size());
    // One more x inside the string keeps the JSON well formed, so the length is the one reason
    // left for a refusal.
    text.insert(text.size() - 2, "x");
    EXPECT_FALSE(Envelope::Parse(text, envelope, error));
    EXPECT_EQ(error, "PluginBridge Envelope is empty or exceeds 16 MiB.");
}

// The payload goes in as ready JSON and is left out when empty; the name and the identifier are
// escaped.
TEST(EnvelopeSerializeTest, WritesMembersInOrderAndEscapes) {
    EXPECT_EQ(Envelope::Serialize("n", "", "u"), R"({"name":"n","uuid":"u"})");
    EXPECT_EQ(Envelope::Serialize("n", R"({"a":1})", "u"),
              R"({"name":"n","payload":{"a":1},"uuid":"u"})");
    EXPECT_EQ(Envelope::Serialize("a\"b\x1F", "", "\\"),
              "{\"name\":\"a\\\"b\\u001F\",\"uuid\":\"\\\\\"}");
    // What is written reads back.
    Envelope envelope;
    std::string error;
    ASSERT_TRUE(Envelope::Parse(Envelope::Serialize("a\"b", "[1]", "u"), envelope, error));
    EXPECT_EQ(envelope.name, "a\"b");
    EXPECT_EQ(envelope.payload, "[1]");
    EXPECT_EQ(envelope.uuid, "u");
}

class LinkEnvelopeTest : public ::testing::Test {
  protected:
    // Declared before the override that refers to it, so it is built first and destroyed last.
    os::ManualClock clock_{0, 1765700000123};
    os::ScopedClockOverride override_{clock_};
};

// `prefix`, the frozen wall clock and 16 lower-case hexadecimal digits.
bool IsUuid(std::string_view text, std::string_view prefix) {
    // The whole text must match, as native-heartbeat-1765700000123 does for the prefix
    // native-heartbeat; nothing may follow the time.
    return text == std::string(prefix) + "-1765700000123";
}

// Splits an envelope text at its final "uuid" member: what precedes it, and the identifier.
std::pair<std::string, std::string> SplitUuid(const std::string& text) {
    // The last match is taken, so a uuid member inside the payload would not mislead it. The
    // marker is 9 characters long, and the identifier starts right after it.
    const auto at = text.rfind(",\"uuid\":\"");
    if (at == std::string::npos || !text.ends_with("\"}")) {
        return {};
    }
    const std::size_t start = at + 9;
    // The first part has no closing brace, which is why the expected heads below lack the
    // envelope's own.
    return {text.substr(0, at), text.substr(start, text.size() - 2 - start)};
}

TEST_F(LinkEnvelopeTest, UuidIsPrefixAndWallClockMilliseconds) {
    const std::string a = MakeEnvelopeUuid("native-response");
    EXPECT_TRUE(IsUuid(a, "native-response")) << a;
    EXPECT_EQ(MakeEnvelopeUuid("native-heartbeat"), "native-heartbeat-1765700000123");
}

TEST_F(LinkEnvelopeTest, LinkMessagesHaveTheirExactForm) {
    PluginBridgeConfig config;
    config.sessionToken = std::string(64, 'a');
    struct Case {
        std::string text;
        std::string head;
        const char* prefix;
    };
    // Heads are compared as text, so member order and spacing count. The brace at the end of the
    // first one closes the payload. The build identifier comes from the build's own constant,
    // while the versions are written out here.
    const Case cases[] = {
        {BuildPluginConnectedEnvelope(config),
         R"({"name":"plugin-connected","payload":{"pluginVersion":"0.2.2","version":"0.2.2",)"
         R"("pluginProtocolVersion":1,"timestamp":1765700000123,"runtime":"metamod-native",)"
         R"("pluginBuildId":")" +
             std::string(plugin::build_info::kBuildId) +
             R"(","runtimeAbiVersion":1,"trainingUsageVersion":1,)"
             R"("trainingAvailabilityVersion":1,"sessionToken":")" +
             config.sessionToken + "\"}",
         "native-connected"},
        {BuildHeartbeatEnvelope(), R"({"name":"heartbeat")", "native-heartbeat"},
        {BuildPluginDisconnectedEnvelope(), R"({"name":"plugin-disconnected")",
         "native-disconnected"},
    };
    for (const Case& c : cases) {
        const auto [head, uuid] = SplitUuid(c.text);
        EXPECT_EQ(head, c.head);
        EXPECT_TRUE(IsUuid(uuid, c.prefix)) << c.text;
    }
}

}  // namespace
}  // namespace vorelix::bridge
