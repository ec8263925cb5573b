// The training event publisher: the three payload builders by exact text, the not-ready and
// refused paths with their counters and last error, and the activity callback that runs before
// every "training-started" whatever follows.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::training {
namespace {

// Queues into a list; refuses everything with `refusal` while it is set.
class ListSender final : public TrainingEventSender {
  public:
    // A set refusal is copied into error and nothing is recorded, so sent holds accepted messages
    // only. On success error is left untouched, which means a cleared error in a test comes from
    // the publisher and not from this fake.
    bool Send(std::string_view name, std::string_view payload, bool droppable,
              std::string& error) override {
        if (!refusal.empty()) {
            error = refusal;
            return false;
        }
        // One string holds name, flag and payload, so a single comparison checks all three. A
        // droppable message would read "training-progress droppable {...}", and an expected text
        // without that word therefore also proves the flag was false.
        sent.push_back(std::string(name) + (droppable ? " droppable " : " ") +
                       std::string(payload));
        return true;
    }
    // Empty means accept; a refusal can't be simulated with an empty text.
    std::string refusal;
    std::vector<std::string> sent;
};

TEST(TrainingEventPayloadTest, WritesEachPayloadExactly) {
    struct Case {
        std::string written;
        std::string expected;
    };
    // The builders run while this table is initialised. Progress is clamped to 0..100: 150 gives
    // 100, -5 gives 0, and 42 passes through. The largest unsigned 64-bit duration must come out
    // digit for digit, which a signed or floating-point conversion would break. An empty error
    // code drops the "code" key, whereas an empty progress message is still written. In the raw
    // strings a backslash is literal, so \n there is the two-character JSON escape.
    const std::vector<Case> cases = {
        {WriteTrainingCompletedJson("PreAim", 950), R"({"module":"PreAim","duration":950})"},
        {WriteTrainingCompletedJson("Nades", 18446744073709551615ULL),
         R"({"module":"Nades","duration":18446744073709551615})"},
        {WriteTrainingProgressJson(150, "x"), R"({"progress":100,"message":"x"})"},
        {WriteTrainingProgressJson(100, "x"), R"({"progress":100,"message":"x"})"},
        {WriteTrainingProgressJson(42, ""), R"({"progress":42,"message":""})"},
        {WriteTrainingProgressJson(0, "x"), R"({"progress":0,"message":"x"})"},
        {WriteTrainingProgressJson(-5, "x"), R"({"progress":0,"message":"x"})"},
        {WriteTrainingProgressJson(-2147483647 - 1, "x"), R"({"progress":0,"message":"x"})"},
        {WriteTrainingErrorJson("start-training requires an active map.",
                                "TRAINING_MAP_NOT_ACTIVE"),
         R"({"error":"start-training requires an active map.","code":"TRAINING_MAP_NOT_ACTIVE"})"},
        {WriteTrainingErrorJson("No code.", ""), R"({"error":"No code."})"},
        {WriteTrainingErrorJson("say \"hi\"\nnow\x01", "A\\B"),
         R"({"error":"say \"hi\"\nnow\u0001","code":"A\\B"})"},
        {WriteTrainingProgressJson(5, "tab\there"), R"({"progress":5,"message":"tab\there"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(TrainingEventPublisherTest, QueuesEachMessageAsANormalEnvelopeAndCountsIt) {
    ListSender sender;
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);
    StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = "de_mirage";
    payload.round = 3;
    // Starts non-empty so that the check after the first publish proves success clears the
    // caller's string.
    std::string error = "stale";
    EXPECT_TRUE(publisher.PublishStarted(payload, error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(publisher.PublishProgress(7, "step", error));
    EXPECT_TRUE(publisher.PublishCompleted("Nades", 12, error));
    EXPECT_TRUE(publisher.PublishError("Bad.", "CODE", error));
    EXPECT_TRUE(publisher.PublishError("Worse.", "", error));
    // Comparing the whole list fixes order and count as well as text. The test never sets a
    // locale, yet "en" is expected in the started payload.
    EXPECT_EQ(
        sender.sent,
        (std::vector<std::string>{
            R"(training-started {"module":"Nades","map":"de_mirage","locale":"en","round":3})",
            R"(training-progress {"progress":7,"message":"step"})",
            R"(training-completed {"module":"Nades","duration":12})",
            R"(training-error {"error":"Bad.","code":"CODE"})",
            R"(training-error {"error":"Worse."})",
        }));
    // Each kind has its own counter; the two PublishError calls, with and without a code, both
    // land in errorsPublished.
    const TrainingEventPublisherCounters& counters = publisher.Counters();
    EXPECT_EQ(counters.startedPublished, 1U);
    EXPECT_EQ(counters.progressPublished, 1U);
    EXPECT_EQ(counters.completedPublished, 1U);
    EXPECT_EQ(counters.errorsPublished, 2U);
    EXPECT_EQ(counters.publishFailures, 0U);
}

TEST(TrainingEventPublisherTest, AnUnboundPublisherStillRunsTheActivityCallbackOnlyForStarted) {
    TrainingEventPublisher publisher;
    int activity = 0;
    publisher.SetActivityCallback([&] { ++activity; });
    std::string error;
    // The callback has to run even though this publish fails, so activity reaches 1 with no sender
    // bound.
    EXPECT_FALSE(publisher.PublishStarted(StartTrainingPayload{}, error));
    EXPECT_EQ(error, "Training event publisher is not ready.");
    EXPECT_EQ(activity, 1);
    EXPECT_FALSE(publisher.PublishProgress(1, "x", error));
    EXPECT_FALSE(publisher.PublishCompleted("Nades", 1, error));
    EXPECT_FALSE(publisher.PublishError("x", "y", error));
    EXPECT_EQ(activity, 1);
    EXPECT_EQ(publisher.LastError(), "Training event publisher is not ready.");
    // One failed start plus the three other failed publishes.
    EXPECT_EQ(publisher.Counters().publishFailures, 4U);
    EXPECT_FALSE(publisher.IsReady());

    // A direct notification needs no bound sender.
    publisher.NotifyActivity();
    EXPECT_EQ(activity, 2);
    // An empty function removes the callback, so the count must stay at 2.
    publisher.SetActivityCallback({});
    publisher.NotifyActivity();  // no callback: nothing happens
    EXPECT_EQ(activity, 2);
}

TEST(TrainingEventPublisherTest, ARefusalKeepsTheSendersTextUntilTheNextSuccess) {
    ListSender sender;
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);
    sender.refusal = "The outbound queue is full.";
    std::string error;
    EXPECT_FALSE(publisher.PublishCompleted("PreAim", 1, error));
    EXPECT_EQ(error, "The outbound queue is full.");
    EXPECT_EQ(publisher.LastError(), "The outbound queue is full.");
    EXPECT_EQ(publisher.Counters().publishFailures, 1U);
    EXPECT_EQ(publisher.Counters().completedPublished, 0U);

    // The sender stays bound, so lifting the refusal is enough for the next publish to succeed.
    // That success clears the last error but leaves the failure count at 1, since it is a running
    // total.
    sender.refusal.clear();
    EXPECT_TRUE(publisher.PublishCompleted("PreAim", 1, error));
    EXPECT_EQ(publisher.LastError(), "");
    EXPECT_EQ(publisher.Counters().publishFailures, 1U);
    EXPECT_EQ(publisher.Counters().completedPublished, 1U);
}

TEST(TrainingEventPublisherTest, ResetUnbindsZeroesAndReleasesTheCallback) {
    ListSender sender;
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);
    int activity = 0;
    publisher.SetActivityCallback([&] { ++activity; });
    std::string error;
    // One success and one refusal make both counters and the last error non-default, so the checks
    // after Reset can't pass on initial values.
    EXPECT_TRUE(publisher.PublishError("x", "", error));
    sender.refusal = "no";
    EXPECT_FALSE(publisher.PublishError("x", "", error));

    publisher.Reset();
    EXPECT_FALSE(publisher.IsReady());
    EXPECT_EQ(publisher.LastError(), "");
    EXPECT_EQ(publisher.Counters().errorsPublished, 0U);
    EXPECT_EQ(publisher.Counters().publishFailures, 0U);
    // Still 0 shows two things: PublishError never ran the callback, and Reset dropped it before
    // this call.
    publisher.NotifyActivity();
    EXPECT_EQ(activity, 0);

    // With the refusal lifted, the missing binding is the only reason left for the next publish to
    // fail.
    sender.refusal.clear();
    EXPECT_FALSE(publisher.PublishError("x", "", error));
    EXPECT_EQ(sender.sent.size(), 1U);  // only the one before Reset
    // Binding again is all a reset publisher needs to send.
    publisher.Bind(&sender);
    EXPECT_TRUE(publisher.PublishError("x", "", error));
    EXPECT_EQ(sender.sent.size(), 2U);
}

}  // namespace
}  // namespace vorelix::training
