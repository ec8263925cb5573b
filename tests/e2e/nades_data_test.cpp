// A Nades session's lineup data from the desk on the product plug-in: the one request and its
// applied answer, the desk's failed, malformed and empty answers, and a lost request asked again
// after its timeout and back-off.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "installed_plugin.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

// 64 frames a simulated second.
constexpr std::size_t kFramesPerSecond = 64;

class NadesDataTest : public TrainingLinkTest {
  protected:
    NadesDataTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // A Nades start on de_dust2 with the desk answering as `mode` says, until its request
    // `request` (counted over the test) reached the desk; the request's payload.
    std::string StartAndAwaitRequest(const std::string& mode, std::size_t request) {
        Run("desk nades-data " + mode + "\n");
        StartTraining("Nades");
        EXPECT_TRUE(AwaitDesk("nades-data-request", request)) << out_.str();
        const std::vector<std::string> requests = Received("nades-data-request");
        return requests.empty() ? std::string() : requests.back();
    }

    void StopTraining() { Run("desk stop-training\nframes 2\n"); }

    // The request id "<session>-<n>" of a request payload, or empty.
    static std::string RequestId(const std::string& payload) {
        static const std::regex kPlain(
            R"re(\{"map":"de_dust2","source":"official","requestId":"([0-9]+-[0-9]+)"\})re");
        std::smatch match;
        return std::regex_match(payload, match, kPlain) ? match[1].str() : std::string();
    }
};

TEST_F(NadesDataTest, TheDesksLineupsAreLoadedOnceAndNoFurtherRequestGoesOut) {
    const std::string request = StartAndAwaitRequest("de_dust2.json", 1);
    EXPECT_FALSE(RequestId(request).empty()) << request;

    ASSERT_TRUE(StepUntil([&] {
        for (const std::string& progress : Received("training-progress")) {
            if (progress == R"({"progress":15,"message":"[Nades] Loaded 4 clusters with 7 throw )"
                            R"(options."})") {
                return true;
            }
        }
        return false;
    })) << ::testing::PrintToString(Received("training-progress"));
    Frames(200);
    EXPECT_EQ(Received("nades-data-request").size(), 1U);
    EXPECT_EQ(Received("training-error"), std::vector<std::string>{});
}

TEST_F(NadesDataTest, FailedMalformedAndEmptyAnswersEachEndTheRequestWithTheirError) {
    struct Case {
        std::string mode;
        // A crafted answer sent by hand; empty when the desk answers on its own.
        std::string crafted;
        std::string error;
        std::string code;
        std::string line;
    };
    const Case kCases[] = {
        {"silent", R"({"success":"yes"})",
         "Nades data response is missing boolean field 'success'.", "NADES_DATA_PARSE_FAILED", ""},
        {"fail no lineups-unavailable", "", "lineups-unavailable", "NADES_DATA_REQUEST_FAILED",
         "[VORELIX] nades data response failed retryable=no message=lineups-unavailable"},
        {"empty.json", "", "Grenade data is empty", "NADES_DATA_EMPTY", ""},
    };
    std::size_t requests = 0;
    std::size_t errors = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        const std::size_t from = Lines().size();
        StartAndAwaitRequest(c.mode, ++requests);
        if (!c.crafted.empty()) {
            Send("nades-data-response", c.crafted);
        }
        ASSERT_TRUE(AwaitDesk("training-error", ++errors));
        const std::string error = Received("training-error").back();
        EXPECT_NE(error.find("\"error\":\"" + c.error + "\""), std::string::npos) << error;
        EXPECT_NE(error.find("\"code\":\"" + c.code + "\""), std::string::npos) << error;
        if (!c.line.empty()) {
            EXPECT_TRUE(HasLine(c.line)) << ::testing::PrintToString(LinesStartingWith("", from));
        }
        // The request has ended: no retry, and no timeout asks again.
        Frames(25 * kFramesPerSecond);
        EXPECT_EQ(Received("nades-data-request").size(), requests);
        EXPECT_EQ(Received("training-error").size(), errors);
        StopTraining();
    }
}

TEST_F(NadesDataTest, ALostRequestIsAskedAgainAfterItsTimeoutAndBackOff) {
    const std::string first = StartAndAwaitRequest("silent", 1);
    const std::string first_id = RequestId(first);
    ASSERT_FALSE(first_id.empty()) << first;

    std::size_t frames = 0;
    while (Received("nades-data-request").size() < 2 && frames < 41 * kFramesPerSecond) {
        Frames(1);
        ++frames;
    }
    // The timeout after 20 s, then the first remote retry after 15 s and its jitter of up to 5 s.
    EXPECT_GE(frames, 35 * kFramesPerSecond - 1);
    EXPECT_LE(frames, 41 * kFramesPerSecond);
    const std::vector<std::string> requests = Received("nades-data-request");
    ASSERT_EQ(requests.size(), 2U);
    const std::string second_id = RequestId(requests[1]);
    const std::string session = first_id.substr(0, first_id.find('-'));
    const std::uint64_t number = std::stoull(first_id.substr(first_id.find('-') + 1));
    EXPECT_EQ(second_id, session + "-" + std::to_string(number + 1)) << requests[1];
}

}  // namespace
}  // namespace vorelix::sim::testing
