/*
 * Feeds JSON text to the readers of inbound messages and compares the fields, the refusals and the
 * replies written back. Most readers answer an optional that is empty when a required member is
 * missing or unfit, and can fill a Status that says which member it was. The hotkey reader falls
 * back field by field, and the client-command reader returns what it could read, for
 * DecideClientCommand to judge. The cases are tables, so a new rule usually means a new row.
 */
#include "plugin/link/inbound_payloads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/client_command_probe.h"
#include "json/json_value.h"

namespace vorelix::plugin::link {
namespace {

// Adds the quotes without escaping anything, so it suits only text free of quotes, backslashes and
// control characters.
std::string Quoted(std::string text) {
    return "\"" + text + "\"";
}

TEST(InboundPayloadsTest, AvailabilityRequestsHoldTheirLimits) {
    // Both strings sit exactly on the upper limit, 128 bytes for the id and 64 for the module. The
    // cases append one character to get 129 and 65, which shows that the limits themselves are
    // still accepted.
    const std::string id128(128, 'r');
    const std::string module64(64, 'M');
    const struct {
        const char* what;
        std::string payload;
        bool read;
    } cases[] = {
        {"plain", R"({"requestId":"r1","module":"PreAim"})", true},
        {"limits", "{\"requestId\":" + Quoted(id128) + ",\"module\":" + Quoted(module64) + "}",
         true},
        {"requestId 129", "{\"requestId\":" + Quoted(id128 + "r") + ",\"module\":\"Nades\"}",
         false},
        {"module 65", "{\"requestId\":\"r\",\"module\":" + Quoted(module64 + "M") + "}", false},
        {"empty requestId", R"({"requestId":"","module":"Nades"})", false},
        {"empty module", R"({"requestId":"r","module":""})", false},
        {"number requestId", R"({"requestId":7,"module":"Nades"})", false},
        {"missing module", R"({"requestId":"r"})", false},
        {"array", R"([{"requestId":"r","module":"Nades"}])", false},
        {"broken JSON", R"({"requestId":"r","module":"Nades")", false},
        // The first member of a name decides, as the object's reader keeps them in order.
        {"first requestId is a number", R"({"requestId":1,"requestId":"r","module":"Nades"})",
         false},
        {"nested members do not count", R"({"x":{"requestId":"r","module":"Nades"}})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadTrainingAvailabilityRequest(c.payload).has_value(), c.read) << c.what;
    }
    const auto request = ReadTrainingAvailabilityRequest(
        R"({"module":"Nades\u0041","requestId":"a\"b","module":"x"})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->requestId, "a\"b");
    EXPECT_EQ(request->module, "NadesA");
}

// The id only has to be a string and may be empty. The revision is judged by value and not by
// spelling: 1.0 counts as 1, while 1.5 has a fraction and 1e300 is whole but far outside 64 bits.
// 9007199254740992 is 2 to the power 53, the end of the range in which a double holds every
// integer.
TEST(InboundPayloadsTest, UsageAcksNeedAStringIdAndAPositiveIntegralRevision) {
    const struct {
        std::string payload;
        // Does two jobs: a value is the expected revision, and nullopt means that the whole
        // payload is refused.
        std::optional<std::int64_t> revision;
    } cases[] = {
        {R"({"id":"u1","revision":1})", 1},
        {R"({"id":"u1","revision":1.0})", 1},
        {R"({"id":"","revision":9007199254740992})", 9007199254740992},
        {R"({"id":"u1","revision":0})", std::nullopt},
        {R"({"id":"u1","revision":-1})", std::nullopt},
        {R"({"id":"u1","revision":1.5})", std::nullopt},
        {R"({"id":"u1","revision":"1"})", std::nullopt},
        {R"({"id":"u1","revision":1e300})", std::nullopt},
        {R"({"id":"u1","revision":null})", std::nullopt},
        {R"({"id":"u1"})", std::nullopt},
        {R"({"id":1,"revision":1})", std::nullopt},
        {R"({"revision":1})", std::nullopt},
        {R"("u1")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ack = ReadTrainingUsageAck(c.payload);
        // Has to be an ASSERT, because the comparison below reads the expected revision, which is
        // empty for a refused payload.
        ASSERT_EQ(ack.has_value(), c.revision.has_value()) << c.payload;
        if (ack) {
            EXPECT_EQ(ack->revision, *c.revision) << c.payload;
        }
    }
    // The raw string holds a backslash and an n, which the JSON reader turns into one newline.
    EXPECT_EQ(ReadTrainingUsageAck(R"({"id":"u\n1","revision":2})")->id, "u\n1");
}

// With enabled false, the scope is optional: a string is kept, and a number such as 7 is dropped
// without refusing the payload. With enabled true it must be a string, though an empty one passes.
// The flag itself must be a JSON boolean, so neither 1 nor "true" will do.
TEST(InboundPayloadsTest, AccountBoundariesNeedAScopeOnlyWhenEnabled) {
    const struct {
        std::string payload;
        bool read;
        bool enabled;
        std::string scope;
    } cases[] = {
        {R"({"enabled":false})", true, false, ""},
        {R"({"enabled":false,"accountScope":7})", true, false, ""},
        {R"({"enabled":false,"accountScope":"acct-1"})", true, false, "acct-1"},
        {R"({"enabled":true,"accountScope":"acct-1"})", true, true, "acct-1"},
        {R"({"enabled":true,"accountScope":""})", true, true, ""},
        {R"({"enabled":true})", false, false, ""},
        {R"({"enabled":true,"accountScope":null})", false, false, ""},
        {R"({"enabled":"true","accountScope":"a"})", false, false, ""},
        {R"({"enabled":1,"accountScope":"a"})", false, false, ""},
        {R"({"accountScope":"a"})", false, false, ""},
        {R"(true)", false, false, ""},
    };
    for (const auto& c : cases) {
        const auto boundary = ReadTrainingUsageAccountBoundary(c.payload);
        ASSERT_EQ(boundary.has_value(), c.read) << c.payload;
        // The enabled and scope columns of a refused row are mere fillers and are not compared.
        if (boundary) {
            EXPECT_EQ(boundary->enabled, c.enabled) << c.payload;
            EXPECT_EQ(boundary->accountScope, c.scope) << c.payload;
        }
    }
}

// This reader has no way to refuse. A member of the wrong type costs only its own field, so a
// numeric shortcut leaves the source next to it intact, while text that does not parse empties all
// four. An id of 1.5 or "3" becomes 0, but -3 is kept.
TEST(InboundPayloadsTest, HotkeyActionFieldsFallBackToEmptyAndZero) {
    const struct {
        std::string payload;
        // Filled by position as action, shortcut, source, shortcutId, which is not the member
        // order of the payloads.
        TrainingHotkeyAction expected;
    } cases[] = {
        {R"({"action":"training.buyHint","shortcut":"F4","shortcutId":12,"source":"overlay"})",
         {"training.buyHint", "F4", "overlay", 12}},
        {R"({})", {"", "", "", 0}},
        {R"({"action":null,"shortcut":5,"shortcutId":null,"source":"s\u00e9"})",
         {"", "", "s\xC3\xA9", 0}},
        {R"({"action":"a","shortcutId":1.5})", {"a", "", "", 0}},
        {R"({"action":"a","shortcutId":"3"})", {"a", "", "", 0}},
        {R"({"action":"a","shortcutId":-3})", {"a", "", "", -3}},
        {R"({"action":"unterminated)", {"", "", "", 0}},
        {"not json at all", {"", "", "", 0}},
    };
    for (const auto& c : cases) {
        const TrainingHotkeyAction fields = ReadTrainingHotkeyAction(c.payload);
        EXPECT_EQ(fields.action, c.expected.action) << c.payload;
        EXPECT_EQ(fields.shortcut, c.expected.shortcut) << c.payload;
        EXPECT_EQ(fields.source, c.expected.source) << c.payload;
        EXPECT_EQ(fields.shortcutId, c.expected.shortcutId) << c.payload;
    }
}

// Reading and deciding are separate steps. A well-formed request ends as verified if its command
// equals the probe and as not run otherwise; a missing or empty member makes it malformed.
TEST(InboundPayloadsTest, ClientCommandsNeverRunAndOnlyTheProbeSucceeds) {
    // The command is pasted into the JSON unescaped, which works as long as it holds no quote or
    // backslash.
    const std::string probe(bridge::kRoundTripProbeCommand);
    const struct {
        // Tells a message without a payload from one with text, and goes straight to
        // DecideClientCommand; the reader sees just an empty string.
        bool hasPayload;
        std::string payload;
        std::string requestId;
        ClientCommandOutcome outcome;
    } cases[] = {
        {true, R"({"requestId":"c1","command":")" + probe + "\"}", "c1",
         ClientCommandOutcome::kRoundTripVerified},
        {true, R"({"requestId":"c2","command":"quit"})", "c2", ClientCommandOutcome::kNotRun},
        {true, R"({"requestId":"","command":")" + probe + "\"}", "",
         ClientCommandOutcome::kMalformed},
        {true, R"({"requestId":"c3","command":""})", "c3", ClientCommandOutcome::kMalformed},
        {true, R"({"requestId":"c4"})", "c4", ClientCommandOutcome::kMalformed},
        {true, R"({"requestId":"c5","command":7})", "c5", ClientCommandOutcome::kMalformed},
        {true, R"({"requestId":5,"command":")" + probe + "\"}", "",
         ClientCommandOutcome::kMalformed},
        {true, R"({"command":")" + probe + "\"}", "", ClientCommandOutcome::kMalformed},
        // The marker must match byte for byte.
        {true, R"({"requestId":"c6","command":")" + probe + " \"}", "c6",
         ClientCommandOutcome::kNotRun},
        {false, "", "", ClientCommandOutcome::kMalformed},
    };
    for (const auto& c : cases) {
        const ClientCommandRequest request = ReadClientCommandRequest(c.payload);
        // The id is kept even when the command is unusable, as in c3 to c5, so a reply can still
        // name its request. An id that is not a string reads as empty.
        EXPECT_EQ(request.requestId, c.requestId) << c.payload;
        EXPECT_EQ(DecideClientCommand(c.hasPayload, request), c.outcome) << c.payload;
    }
    EXPECT_EQ(ClientCommandOutcomeMessage(ClientCommandOutcome::kMalformed),
              "Native execute-client-command request is malformed.");
    EXPECT_EQ(ClientCommandOutcomeMessage(ClientCommandOutcome::kRoundTripVerified),
              "Native GameFrame round trip verified.");
    EXPECT_EQ(ClientCommandOutcomeMessage(ClientCommandOutcome::kNotRun),
              "Native execute-client-command handler is not migrated yet.");
}

// The two readers treat empty text differently: an empty locale counts as missing, while an empty
// level is passed on and turned down later by DebugLoggingForLevel.
TEST(InboundPayloadsTest, LocaleAndLevelRequestsReadTheirOneMember) {
    const struct {
        std::string payload;
        std::optional<std::string> locale;
        std::optional<std::string> level;
    } cases[] = {
        {R"({"locale":"pt_BR","level":"debug"})", "pt_BR", "debug"},
        {R"({"locale":"","level":""})", std::nullopt, ""},
        {R"({"locale":null,"level":null})", std::nullopt, std::nullopt},
        {R"({"locale":3,"level":true})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadLocaleRequest(c.payload), c.locale) << c.payload;
        EXPECT_EQ(ReadLogLevelRequest(c.payload), c.level) << c.payload;
    }
    // Only the exact words debug and info have a meaning. Case and blanks count, so "DEBUG" and
    // "debug " answer nullopt, which differs from false: false asks for debug logging to be off,
    // nullopt asks for nothing.
    const struct {
        const char* level;
        std::optional<bool> debug;
    } levels[] = {
        {"debug", true},         {"info", false},    {"DEBUG", std::nullopt},
        {"Info", std::nullopt},  {"", std::nullopt}, {"debug ", std::nullopt},
        {"trace", std::nullopt},
    };
    for (const auto& c : levels) {
        EXPECT_EQ(DebugLoggingForLevel(c.level), c.debug) << c.level;
    }
}

// A refusal names the member it concerns and begins with the message's name; a read payload
// leaves the refusal at success, whatever it held before.
TEST(InboundPayloadsTest, RefusalsNameTheMemberTheyConcern) {
    using Read = bool (*)(std::string_view payload, runtime::Status & refusal);
    // The lambdas capture nothing and so convert to the plain function pointer type Read, which
    // lets one table drive readers with different result types.
    const Read availability = [](std::string_view payload, runtime::Status& refusal) {
        return ReadTrainingAvailabilityRequest(payload, &refusal).has_value();
    };
    const Read ack = [](std::string_view payload, runtime::Status& refusal) {
        return ReadTrainingUsageAck(payload, &refusal).has_value();
    };
    const Read boundary = [](std::string_view payload, runtime::Status& refusal) {
        return ReadTrainingUsageAccountBoundary(payload, &refusal).has_value();
    };
    const Read command = [](std::string_view payload, runtime::Status& refusal) {
        // This reader returns a request in any case, so its wellFormed flag takes the place of
        // has_value.
        return ReadClientCommandRequest(payload, &refusal).wellFormed;
    };
    const Read locale = [](std::string_view payload, runtime::Status& refusal) {
        return ReadLocaleRequest(payload, &refusal).has_value();
    };
    const Read level = [](std::string_view payload, runtime::Status& refusal) {
        return ReadLogLevelRequest(payload, &refusal).has_value();
    };
    // Where two members are unfit, the refusal names the one checked first: an id of 129 bytes
    // together with a module of 7 is reported as requestId.
    const struct {
        Read read;
        std::string payload;
        std::string field;  // empty: read
        std::string message;
    } cases[] = {
        {availability, R"([{"requestId":"r","module":"Nades"}])", "",
         "get-training-availability payload must be a JSON object."},
        {availability, R"({"requestId":"r","module":""})", "module",
         "get-training-availability requires string property 'module' of 1 to 64 bytes."},
        {availability, "{\"requestId\":" + Quoted(std::string(129, 'r')) + ",\"module\":7}",
         "requestId",
         "get-training-availability requires string property 'requestId' of 1 to 128 bytes."},
        {availability, R"({"requestId":"r","module":"Nades"})", "", ""},
        {ack, R"({"id":1,"revision":1})", "id",
         "training-usage-ack requires string property 'id'."},
        {ack, R"({"id":"u1","revision":1.5})", "revision",
         "training-usage-ack property 'revision' must be an integer above 0."},
        {ack, R"({"id":"u1"})", "revision",
         "training-usage-ack property 'revision' must be an integer above 0."},
        {ack, R"({"id":"","revision":2})", "", ""},
        {boundary, R"({"enabled":1})", "enabled",
         "training-usage-account-boundary property 'enabled' must be a boolean."},
        {boundary, R"({"enabled":true,"accountScope":null})", "accountScope",
         "training-usage-account-boundary requires string property 'accountScope' when "
         "enabled."},
        {boundary, R"({"enabled":false})", "", ""},
        {command, R"({"requestId":"","command":"x"})", "requestId",
         "execute-client-command requires string property 'requestId'."},
        {command, R"({"requestId":"c5","command":7})", "command",
         "execute-client-command requires string property 'command'."},
        {command, R"({"requestId":"c2","command":"quit"})", "", ""},
        {locale, R"({"locale":""})", "locale", "set-locale requires string property 'locale'."},
        {locale, R"({"locale":"de"})", "", ""},
        {level, R"({"level":true})", "level", "set-log-level requires string property 'level'."},
        {level, R"({"level":""})", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // Begins as a failure, because a Status that was fine from the start could not show that a
        // successful read resets it.
        runtime::Status refusal(runtime::StatusKind::kInternal, "stale");
        const bool read = c.read(c.payload, refusal);
        // The message tells the two kinds of case apart, not the field: a payload that is no
        // object is refused with an empty field, since no single member is to blame.
        EXPECT_EQ(read, c.message.empty());
        EXPECT_EQ(refusal.IsOk(), read);
        EXPECT_EQ(refusal.Field(), c.field);
        EXPECT_EQ(refusal.Message(), c.message);
    }
}

TEST(InboundPayloadsTest, AvailabilityRepliesKeepTheMemberOrderAndEscapeEveryText) {
    training::TrainingAvailability blocked;
    blocked.state = training::TrainingAvailabilityState::kBlocked;
    blocked.code = "TRAINING_ENVIRONMENT_UNAVAILABLE";
    blocked.message = "Say \"hi\"\n";
    blocked.diagnostic = "a\\b";
    // The largest unsigned 64-bit value. It has to be written as an integer, since a double would
    // round it up to 18446744073709551616.
    blocked.mapGeneration = 18446744073709551615ULL;
    EXPECT_EQ(WriteTrainingAvailabilityJson("r\x01", "Nades", blocked),
              R"({"requestId":"r\u0001","module":"Nades","state":"blocked","available":false,)"
              R"("code":"TRAINING_ENVIRONMENT_UNAVAILABLE","message":"Say \"hi\"\n",)"
              R"("diagnostic":"a\\b","mapGeneration":18446744073709551615})");
    // A default TrainingAvailability is ready. The available member follows the state and is true
    // here, but false for blocked and pending.
    EXPECT_EQ(WriteTrainingAvailabilityJson("r", "PreAim", training::TrainingAvailability{}),
              R"({"requestId":"r","module":"PreAim","state":"ready","available":true,)"
              R"("code":"","message":"","diagnostic":"","mapGeneration":0})");
    training::TrainingAvailability pending = training::TrainingAvailability::Pending();
    pending.mapGeneration = 3;
    const std::string text = WriteTrainingAvailabilityJson("r", "PreAim", pending);
    // Parsing the reply proves that it is valid JSON and picks out two members, leaving the
    // wording of the pending texts free to change.
    json::JsonValue value;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(text, value, error)) << error;
    EXPECT_EQ(value.FindMember("state")->text, "pending");
    EXPECT_FALSE(value.FindMember("available")->boolean);
}

TEST(InboundPayloadsTest, ClientCommandRepliesKeepTheMemberOrderAndEscapeEveryText) {
    EXPECT_EQ(
        WriteClientCommandExecutedJson("c1", true, "Native GameFrame round trip verified."),
        R"({"requestId":"c1","success":true,"message":"Native GameFrame round trip verified."})");
    // Unescaped, this id would close its string and the object early. Written properly, the quote
    // and the tab are escaped and the brace stays as it is, because it has no meaning inside a
    // JSON string.
    EXPECT_EQ(WriteClientCommandExecutedJson("\"}\t", false, "m"),
              R"({"requestId":"\"}\t","success":false,"message":"m"})");
}

}  // namespace
}  // namespace vorelix::plugin::link
