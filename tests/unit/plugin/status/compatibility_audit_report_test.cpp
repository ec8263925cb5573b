/*
 * Checks the JSON that the report and snapshot builders produce, and the rule that turns a
 * resolver's state into a status word. The fixture fills one input with two interfaces and two
 * capabilities; its tests change a few fields, build the report and compare either the text or the
 * tree parsed back from it. The snapshot test passes a map name, a generation, probe results and a
 * ready report text straight to its builder.
 */
#include "plugin/status/compatibility_audit_report.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "json/json_value.h"

namespace vorelix::plugin {
namespace {

// Two interfaces and two capabilities are enough to show every key and separator.
class AuditReportTest : public ::testing::Test {
  protected:
    AuditReportTest() {
        interfaces_[0] = {0, "ICvar", "VEngineCvar007", "engine", true, true};
        // The two entries differ in both flags, so required and resolved appear once as true and
        // once as false.
        interfaces_[1] = {8,    "INetworkMessages", "NetworkMessagesVersion001", "engine", false,
                          false};
        capabilities_[0] = {capability::kEngineInterfaces, "core.engine_interfaces",
                            Criticality::kRequired, CapabilityState::kAvailable, 0};
        capabilities_[1] = {capability::kTrace, "core.trace", Criticality::kBusiness,
                            CapabilityState::kUnavailable, 2708};
        // The quote in the build id shows escaping: b"1 must come out as b\"1 inside the JSON
        // string.
        input_.buildId = "b\"1";
        input_.interfaces = interfaces_;
        // The load-decision test changes capabilities_ after this assignment and expects the
        // report to follow, so the input has to refer to the arrays and not hold copies. The
        // arrays are declared before input_ and therefore outlive it.
        input_.capabilities = capabilities_;
    }

    std::array<engine::EngineInterfaceEntry, 2> interfaces_{};
    std::array<CapabilityRecord, 2> capabilities_{};
    CompatibilityAuditInput input_;
};

TEST_F(AuditReportTest, KeysFollowTheirOrderWithoutWhitespace) {
    // The fields are match count, verified build, validated target and error code. Row 0 therefore
    // reads resolved, and row 11, with code 2708 and no validated target, reads failed. The rows
    // left at their defaults read unknown.
    input_.resolvers[0] = {1, true, true, 0};
    input_.resolvers[11] = {0, true, false, 2708};
    std::string expected =
        R"({"schemaVersion":1,"buildId":"b\"1","runtimeAbi":1,)"
        R"("compatPack":{"mode":"bootstrap-registry","verified":false},)"
        R"("loadDecision":"allow","requiredCapabilitiesAvailable":true,"interfaces":[)"
        R"({"name":"ICvar","version":"VEngineCvar007","factory":"engine","required":true,)"
        R"("resolved":true},{"name":"INetworkMessages","version":"NetworkMessagesVersion001",)"
        R"("factory":"engine","required":false,"resolved":false}],"resolvers":[)";
    // Ids and kinds come from kAuditResolvers itself, so this test follows a changed table without
    // failing. The next test pins chosen rows by literal text.
    for (std::size_t i = 0; i < kAuditResolverCount; ++i) {
        const AuditResolverDefinition& row = kAuditResolvers[i];
        const std::string kind = row.kind == AuditResolverKind::kPattern  ? "pattern"
                                 : row.kind == AuditResolverKind::kVtable ? "vtable"
                                                                          : "export";
        std::string fields = R"("status":"unknown","matchCount":0,"verifiedBuildMatched":false,)"
                             R"("targetValidated":false,"errorCode":0)";
        if (i == 0) {
            fields = R"("status":"resolved","matchCount":1,"verifiedBuildMatched":true,)"
                     R"("targetValidated":true,"errorCode":0)";
        } else if (i == 11) {
            fields = R"("status":"failed","matchCount":0,"verifiedBuildMatched":true,)"
                     R"("targetValidated":false,"errorCode":2708)";
        }
        // The comma goes before each element but the first, which leaves none after the last. The
        // std::string is needed because two character pointers cannot be added.
        expected += (i == 0 ? "" : ",") + std::string(R"({"id":")") + std::string(row.id) +
                    R"(","kind":")" + kind + "\"," + fields + "}";
    }
    // Capability ids are expected as quoted strings, not as JSON numbers.
    expected += R"(],"capabilities":[{"id":"5650066365471023711","name":"core.engine_interfaces",)"
                R"("criticality":"required","status":"available","errorCode":0},)"
                R"({"id":"5830795579496944281","name":"core.trace","criticality":"business",)"
                R"("status":"unavailable","errorCode":2708}]})";
    EXPECT_EQ(BuildCompatibilityAuditReport(input_), expected);
}

TEST_F(AuditReportTest, ResolverIdsAndKindsAreTheAuditedRows) {
    const std::string report = BuildCompatibilityAuditReport(input_);
    json::JsonValue tree;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(report, tree, error)) << error;
    const json::JsonValue* resolvers = tree.FindMember("resolvers");
    ASSERT_NE(resolvers, nullptr);
    // Stops the test here on a wrong row count, before items[12] is indexed.
    ASSERT_EQ(resolvers->items.size(), 15U);
    EXPECT_EQ(*resolvers->items.front().FindMember("id")->AsString(),
              "core.game_event_manager.global");
    EXPECT_EQ(*resolvers->items[12].FindMember("id")->AsString(),
              "server.CPlayer_MovementServices.RunCommand");
    EXPECT_EQ(*resolvers->items.back().FindMember("kind")->AsString(), "export");
}

// The cases fix the order of the tests: a validated target decides first, then a nonzero code,
// then the verified build. For example {1, false, true, 1505} is resolved although it has a code,
// and {2, false, false, 1505} is failed although the build is not verified.
TEST(AuditResolverStatus, FollowsValidatedThenCodeThenVerifiedBuild) {
    const struct {
        AuditResolverState state;
        std::string_view status;
    } cases[] = {
        {{1, true, true, 0}, "resolved"},
        {{1, false, true, 1505}, "resolved"},  // a validated target wins over a code
        {{0, true, false, 2404}, "failed"},    // audited build, not validated, a code
        {{2, false, false, 1505}, "failed"},   // a code without the audited build
        {{0, true, false, 0}, "pending"},      // audited build, not validated yet, no code
        {{0, false, false, 0}, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status));
        EXPECT_EQ(AuditResolverStatus(c.state), c.status);
    }
}

// The fixture's second capability stays business and unavailable in each case, so the allowed
// cases also show that a missing business capability does not reject the load. An unknown state
// counts as not available.
TEST_F(AuditReportTest, ARequiredCapabilityThatIsNotAvailableRejectsTheLoad) {
    const struct {
        Criticality criticality;
        CapabilityState state;
        bool allowed;
    } cases[] = {
        {Criticality::kRequired, CapabilityState::kAvailable, true},
        {Criticality::kRequired, CapabilityState::kUnavailable, false},
        {Criticality::kRequired, CapabilityState::kUnknown, false},
        {Criticality::kOptional, CapabilityState::kUnavailable, true},
    };
    for (const auto& c : cases) {
        capabilities_[0].criticality = c.criticality;
        capabilities_[0].state = c.state;
        const std::string report = BuildCompatibilityAuditReport(input_);
        EXPECT_NE(
            report.find(c.allowed
                            ? R"("loadDecision":"allow","requiredCapabilitiesAvailable":true)"
                            : R"("loadDecision":"reject","requiredCapabilitiesAvailable":false)"),
            std::string::npos)
            << report;
    }
}

TEST_F(AuditReportTest, ACapabilityIdAboveTwoToTheFiftyThreeKeepsEveryDigit) {
    // This is 2^64 - 59. A reader that keeps numbers as doubles would round it to 2^64, so the id
    // must travel as text.
    capabilities_[1].id = 18446744073709551557ULL;
    const std::string report = BuildCompatibilityAuditReport(input_);
    json::JsonValue tree;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(report, tree, error)) << error;
    const json::JsonValue& record = tree.FindMember("capabilities")->items[1];
    EXPECT_EQ(*record.FindMember("id")->AsString(), "18446744073709551557");
}

TEST(AuditSnapshot, TheMapNameIsEscapedAndTheFixtureFollowsTheProbe) {
    const std::string map = std::string("de_\"odd\\\n") + '\x01';
    // livePlayerObserved is not an input: it follows from the probe count, false for 0 and true
    // for 3.
    const struct {
        CompatibilityAuditFixture fixture;
        std::string_view fixture_text;
    } cases[] = {
        {{false, 0},
         R"({"botCommandAccepted":false,"livePlayerObserved":false,"playerProbeSuccesses":0})"},
        {{true, 3},
         R"({"botCommandAccepted":true,"livePlayerObserved":true,"playerProbeSuccesses":3})"},
    };
    for (const auto& c : cases) {
        // The last argument is placed as raw JSON, not as a quoted string: {} gives "compat":{}.
        const std::string snapshot = BuildCompatibilityAuditSnapshot(map, 7, c.fixture, "{}");
        EXPECT_EQ(snapshot,
                  R"({"schemaVersion":1,"auditType":"native-compatibility-runtime-snapshot",)"
                  R"("map":"de_\"odd\\\n\u0001","mapGeneration":7,"auditFixture":)" +
                      std::string(c.fixture_text) + R"(,"compat":{}})");
        json::JsonValue tree;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(snapshot, tree, error)) << error;
        // Parsing must give back the original map name, which shows that the escapes are valid as
        // well as expected.
        EXPECT_EQ(*tree.FindMember("map")->AsString(), map);
    }
}

}  // namespace
}  // namespace vorelix::plugin
