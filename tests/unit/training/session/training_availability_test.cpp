// The availability answer: folding capabilities in (the precedence of incompatible over blocked
// over pending over ready, the diagnostic fragments), the layout check and the state names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fnv1a.h"
#include "training/session/training_availability.h"

namespace vorelix::training {
namespace {

// The shape of the plug-in's capability list that ApplyCapability reads.
enum class FakeState : std::uint8_t { kUnknown = 0, kAvailable = 1, kUnavailable = 2 };

// The id is the FNV-1a hash of the capability's name and the name itself is not kept, so the name
// shown in a diagnostic has to come from the caller's argument, not from the record.
struct FakeRecord {
    std::uint64_t id = 0;
    FakeState state = FakeState::kUnknown;
    // The code changes what a state means: an unknown state with 0 folds to pending, with 1601 to
    // blocked and with 1503 to incompatible.
    std::uint64_t errorCode = 0;
};

// This type is local to the test, so ApplyCapability can take it only as a template argument; it
// fits by its member names, not through a shared base class.
struct FakeCapabilityList {
    std::vector<FakeRecord> records;

    // Appends without looking for an existing id, so adding a name twice leaves two records and
    // Find decides which of them counts.
    void Add(std::string_view name, FakeState state, std::uint64_t code) {
        records.push_back({runtime::Fnv1a64(name), state, code});
    }
    // Scans in insertion order and returns the first match, or null for an unknown id. The pointer
    // leads into the vector, so a later Add may invalidate it.
    const FakeRecord* Find(std::uint64_t id) const {
        for (const FakeRecord& record : records) {
            if (record.id == id) {
                return &record;
            }
        }
        return nullptr;
    }
};

constexpr TrainingAvailabilityState kReady = TrainingAvailabilityState::kReady;
constexpr TrainingAvailabilityState kPending = TrainingAvailabilityState::kPending;
constexpr TrainingAvailabilityState kBlocked = TrainingAvailabilityState::kBlocked;

class TrainingAvailabilityTest : public ::testing::Test {
  protected:
    // Record names describe the state and code they carry. No record is called "missing": the
    // tests use that name for the path on which Find returns null, so adding such a record here
    // would break them.
    TrainingAvailabilityTest() {
        list_.Add("ready", FakeState::kAvailable, 0);
        list_.Add("initialising", FakeState::kUnknown, 0);
        // Differs from "initialising" by its code alone, which is enough to turn pending into
        // blocked.
        list_.Add("unknown-with-code", FakeState::kUnknown, 1601);
        list_.Add("unavailable", FakeState::kUnavailable, 1601);
        list_.Add("unavailable-no-code", FakeState::kUnavailable, 0);
        list_.Add("incompatible", FakeState::kUnavailable, 2503);
        list_.Add("incompatible-unknown", FakeState::kUnknown, 1503);
        // One above 2503, to show that incompatible codes are matched exactly and not as a range
        // starting there: this one stays a plain unavailable.
        list_.Add("near-incompatible", FakeState::kUnavailable, 2504);
        // Find stops at the first "ready" record, which is available with code 0. If the last one
        // won instead, the folds that use "ready" would no longer come out unchanged.
        list_.Add("ready", FakeState::kUnavailable, 9);  // a later record with the same id
    }

    // Starts from a default answer, which counts as ready, and applies the names one after another
    // to the same object. The order of the names is therefore the order of the diagnostic
    // fragments.
    TrainingAvailability Fold(std::initializer_list<std::string_view> names) const {
        TrainingAvailability availability;
        for (const std::string_view name : names) {
            TrainingAvailability::ApplyCapability(list_, availability, name);
        }
        return availability;
    }

    FakeCapabilityList list_;
};

// The three starting points are ready, pending and blocked with a diagnostic. Full equality also
// proves that no fragment is added: "stage=x" stays as it is, without a separator behind it.
TEST_F(TrainingAvailabilityTest, AReadyCapabilityChangesNothing) {
    for (const TrainingAvailability& start :
         {TrainingAvailability{}, TrainingAvailability::Pending(),
          TrainingAvailability::EnvironmentUnavailable("stage=x")}) {
        TrainingAvailability availability = start;
        TrainingAvailability::ApplyCapability(list_, availability, "ready");
        EXPECT_EQ(availability, start);
    }
}

TEST_F(TrainingAvailabilityTest, EachCapabilityKindSetsItsStateAndFragment) {
    struct Case {
        std::string_view name;
        TrainingAvailabilityState state;
        std::string_view code;
        std::string_view diagnostic;
    };
    const Case cases[] = {
        {"missing", kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "capability=missing availability=missing nativeErrorCode=0"},
        {"initialising", kPending, "TRAINING_ENVIRONMENT_PENDING",
         "capability=initialising availability=unknown nativeErrorCode=0"},
        {"unknown-with-code", kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "capability=unknown-with-code availability=unknown nativeErrorCode=1601"},
        {"unavailable", kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "capability=unavailable availability=unavailable nativeErrorCode=1601"},
        {"unavailable-no-code", kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "capability=unavailable-no-code availability=unavailable nativeErrorCode=0"},
        {"incompatible", kBlocked, "TRAINING_CS2_INCOMPATIBLE",
         "capability=incompatible availability=unavailable nativeErrorCode=2503"},
        {"incompatible-unknown", kBlocked, "TRAINING_CS2_INCOMPATIBLE",
         "capability=incompatible-unknown availability=unknown nativeErrorCode=1503"},
        {"near-incompatible", kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "capability=near-incompatible availability=unavailable nativeErrorCode=2504"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const TrainingAvailability availability = Fold({c.name});
        EXPECT_EQ(availability.state, c.state);
        EXPECT_EQ(availability.code, c.code);
        EXPECT_EQ(availability.diagnostic, c.diagnostic);
        // Folding knows nothing of maps and leaves the generation at 0; the coordinator puts in
        // its own when it answers CheckEnvironment.
        EXPECT_EQ(availability.mapGeneration, 0U);
    }
    EXPECT_EQ(Fold({"missing"}).message, kTrainingEnvironmentUnavailableMessage);
    EXPECT_EQ(Fold({"initialising"}).message, kTrainingEnvironmentPendingMessage);
    EXPECT_EQ(Fold({"incompatible"}).message, kTrainingGameIncompatibleMessage);
}

TEST_F(TrainingAvailabilityTest, EveryIncompatibleCodeAndNoOtherLeadsToIncompatible) {
    for (std::uint64_t code = 1500; code < 3000; ++code) {
        // A fresh list for each code is needed because Add appends and Find returns the first
        // match: a reused list would answer with 1500 on every pass.
        FakeCapabilityList list;
        list.Add("c", FakeState::kUnavailable, code);
        TrainingAvailability availability;
        TrainingAvailability::ApplyCapability(list, availability, "c");
        // The listed codes follow no formula. Nine of them end in 03, but 2105 does not, and 1603,
        // 1903 and 2103 are absent, so a new code has to be entered by hand here as well.
        const bool listed = code == 1503 || code == 1703 || code == 1803 || code == 2105 ||
                            code == 2403 || code == 2503 || code == 2603 || code == 2703 ||
                            code == 2803 || code == 2903;
        EXPECT_EQ(availability.code == kTrainingGameIncompatibleCode, listed) << code;
    }
}

// Incompatible and blocked share the state kBlocked, so the code is what tells them apart. Pairs
// such as "initialising" and "unavailable" appear in both orders to show that the worse answer
// wins whether it comes first or last.
TEST_F(TrainingAvailabilityTest, IncompatibleOverBlockedOverPendingOverReady) {
    struct Case {
        // The braces below initialise this aggregate directly, which keeps the arrays behind the
        // lists alive as long as the table. A constructor taking the list as a parameter would
        // leave it dangling.
        std::initializer_list<std::string_view> names;
        TrainingAvailabilityState state;
        std::string_view code;
    };
    const Case cases[] = {
        {{"ready", "ready"}, kReady, ""},
        {{"initialising", "initialising"}, kPending, "TRAINING_ENVIRONMENT_PENDING"},
        {{"initialising", "unavailable"}, kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE"},
        {{"unavailable", "initialising"}, kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE"},
        {{"missing", "incompatible"}, kBlocked, "TRAINING_CS2_INCOMPATIBLE"},
        {{"incompatible", "missing", "initialising"}, kBlocked, "TRAINING_CS2_INCOMPATIBLE"},
        {{"initialising", "incompatible", "unavailable"}, kBlocked, "TRAINING_CS2_INCOMPATIBLE"},
    };
    for (const Case& c : cases) {
        const TrainingAvailability availability = Fold(c.names);
        EXPECT_EQ(availability.state, c.state);
        EXPECT_EQ(availability.code, c.code);
    }
}

// Five names give four fragments. "unavailable" sets the plain blocked code, "incompatible" raises
// it, "ready" adds nothing, and the last two append their fragments without touching code or
// message.
TEST_F(TrainingAvailabilityTest, AfterIncompatibleOnlyTheDiagnosticGrows) {
    const TrainingAvailability availability =
        Fold({"unavailable", "incompatible", "ready", "incompatible-unknown", "initialising"});
    EXPECT_EQ(availability.code, kTrainingGameIncompatibleCode);
    EXPECT_EQ(availability.message, kTrainingGameIncompatibleMessage);
    EXPECT_EQ(availability.diagnostic,
              "capability=unavailable availability=unavailable nativeErrorCode=1601; "
              "capability=incompatible availability=unavailable nativeErrorCode=2503; "
              "capability=incompatible-unknown availability=unknown nativeErrorCode=1503; "
              "capability=initialising availability=unknown nativeErrorCode=0");
}

// The "; " goes in only when there is already text: a fragment added to an empty diagnostic stands
// alone. The state still rises from pending to blocked while the earlier text is kept.
TEST_F(TrainingAvailabilityTest, AFragmentFollowsAnExistingDiagnostic) {
    TrainingAvailability availability = TrainingAvailability::Pending();
    availability.diagnostic = "stage=training-coordinator ready=true";
    TrainingAvailability::ApplyCapability(list_, availability, "missing");
    EXPECT_EQ(availability.diagnostic,
              "stage=training-coordinator ready=true; "
              "capability=missing availability=missing nativeErrorCode=0");
    EXPECT_EQ(availability.state, kBlocked);
}

// A mismatch outweighs the verified flag: with it set, both values of verified give incompatible.
// Ready needs verified without a mismatch and equals a default answer, so it carries no
// diagnostic.
TEST(TrainingAvailabilityLayoutTest, BuildsTheAnswerOfTheLayoutCheck) {
    EXPECT_EQ(TrainingAvailability::FromLayoutCheck(true, false), TrainingAvailability{});
    struct Case {
        bool verified;
        bool mismatch;
        std::string_view code;
        std::string_view message;
        std::string_view diagnostic;
    };
    const Case cases[] = {
        {false, false, kTrainingEnvironmentUnavailableCode, kTrainingEnvironmentUnavailableMessage,
         "stage=training-layout verified=false binaryMismatch=false"},
        {true, true, kTrainingGameIncompatibleCode, kTrainingGameIncompatibleMessage,
         "stage=training-layout verified=true binaryMismatch=true"},
        {false, true, kTrainingGameIncompatibleCode, kTrainingGameIncompatibleMessage,
         "stage=training-layout verified=false binaryMismatch=true"},
    };
    for (const Case& c : cases) {
        const TrainingAvailability availability =
            TrainingAvailability::FromLayoutCheck(c.verified, c.mismatch);
        EXPECT_EQ(availability.state, kBlocked);
        EXPECT_EQ(availability.code, c.code);
        EXPECT_EQ(availability.message, c.message);
        EXPECT_EQ(availability.diagnostic, c.diagnostic);
        EXPECT_EQ(availability.mapGeneration, 0U);
    }
}

// The sentences are written out so that a changed constant fails here; the other tests compare
// against the constants themselves and would not notice.
TEST(TrainingAvailabilityLayoutTest, FixedValuesAndStateNames) {
    const TrainingAvailability pending = TrainingAvailability::Pending();
    EXPECT_EQ(pending.state, kPending);
    EXPECT_EQ(pending.code, "TRAINING_ENVIRONMENT_PENDING");
    EXPECT_EQ(pending.message, "Waiting for the training environment to finish initializing.");
    EXPECT_EQ(pending.diagnostic, "");
    EXPECT_EQ(kTrainingEnvironmentUnavailableMessage,
              "The training environment could not be initialized. Restart CS2 and try again.");
    EXPECT_EQ(kTrainingGameIncompatibleMessage,
              "Training is temporarily unavailable after a CS2 update. Please check Discord for "
              "progress and update announcements.");

    // The values 3 and 7 read as "blocked" too, so a number outside the first two is not mistaken
    // for ready or pending.
    const std::pair<int, std::string_view> names[] = {
        {0, "ready"}, {1, "pending"}, {2, "blocked"}, {3, "blocked"}, {7, "blocked"},
    };
    for (const auto& [value, name] : names) {
        EXPECT_EQ(TrainingAvailabilityStateName(static_cast<TrainingAvailabilityState>(value)),
                  name);
    }
}

}  // namespace
}  // namespace vorelix::training
