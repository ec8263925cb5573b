// Memory running out inside a publication, a start or a training menu: the publisher reports its
// serialization sentence and queues nothing; the coordinator lets no exception out and is left
// idle or active, never half-way, with the failure recorded; a menu page is left empty with its
// page's sentence.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "os/thread.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_menu_pages.h"
#include "training/session/training_menu_registry.h"
#include "training/session/training_module_registry.h"
#include "ui/menu_page.h"
#include "unit/failing_operator_new.h"
#include "unit/training/session/training_menu_fixture.h"

namespace vorelix::training {
namespace {

using vorelix::testing::FailAllocationsAfter;
using vorelix::testing::StopFailingAllocations;

// Arms operator new to fail after a chosen number of allocations, makes one call into the
// publisher, the coordinator or a menu builder, and checks what that call leaves behind. Fixtures
// are built before the failure is armed and results are checked only after it is switched off,
// since both need memory of their own. The event and switch payload tests fail the first
// allocation; the start and menu page tests raise the count by one per pass until the call
// succeeds. The two fakes record what reached the sender and whether a module is left running.
class CountingSender final : public TrainingEventSender {
  public:
    bool Send(std::string_view, std::string_view, bool, std::string&) override {
        ++sent;
        return true;
    }
    int sent = 0;
};

// Accepts every start; counts the sessions it holds.
class PlainModule final : public TrainingModule {
  public:
    std::string_view Name() const noexcept override { return "Nades"; }
    void OnMapBegin(std::string_view, std::uint64_t) override {}
    void OnMapEnd() override {}
    bool Start(const StartTrainingPayload&, bool, std::uint64_t, std::string&) override {
        // Allocates nothing, so an injected failure during a start comes from the code around the
        // module and not from the module itself.
        running = true;
        return true;
    }
    bool Reconfigure(const StartTrainingPayload&, std::uint64_t, std::string&) override {
        return true;
    }
    void Stop(TrainingStopReason) override { running = false; }
    bool running = false;
};

// The player name is the member that forces a heap allocation when the payload is copied or
// written; the module and map are short enough to fit inside a string object in the common
// standard libraries.
StartTrainingPayload LongPayload() {
    StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = "de_dust2";
    payload.playerName = "a player name longer than any short-string buffer";
    return payload;
}

TEST(TrainingSessionAllocation, APayloadThatCannotBeBuiltIsCountedWithItsSentence) {
    struct Case {
        std::string sentence;
        std::function<bool(TrainingEventPublisher&, std::string&)> publish;
    };
    const StartTrainingPayload payload = LongPayload();
    // Longer than an in-place string buffer in the common standard libraries. The lambdas below
    // capture it and payload by reference, so both must outlive cases.
    const std::string long_text(64, 'x');
    const std::vector<Case> cases = {
        {"Training-started serialization failed.",
         [&](TrainingEventPublisher& p, std::string& e) { return p.PublishStarted(payload, e); }},
        {"Training-completed serialization failed.",
         [&](TrainingEventPublisher& p, std::string& e) {
             return p.PublishCompleted(long_text, 5, e);
         }},
        {"Training-progress serialization failed.",
         [&](TrainingEventPublisher& p, std::string& e) {
             return p.PublishProgress(5, long_text, e);
         }},
        {"Training-error serialization failed.",
         [&](TrainingEventPublisher& p, std::string& e) {
             return p.PublishError(long_text, "CODE", e);
         }},
    };
    for (const Case& c : cases) {
        CountingSender sender;
        TrainingEventPublisher publisher;
        publisher.Bind(&sender);
        std::string error;
        error.reserve(128);  // the sentence fits without allocating
        // With 0 the very first allocation of the call fails. The case's std::function was built
        // earlier, so only the publisher's own work meets the failure.
        FailAllocationsAfter(0);
        const bool published = c.publish(publisher, error);
        StopFailingAllocations();
        EXPECT_FALSE(published) << c.sentence;
        EXPECT_EQ(error, c.sentence);
        // The publisher must keep the full sentence although it records it while memory is out, so
        // the recording cannot depend on a new allocation.
        EXPECT_EQ(publisher.LastError(), c.sentence);
        EXPECT_EQ(publisher.Counters().publishFailures, 1U);
        // The sender is bound and would accept the text, so 0 shows that the failure ends the
        // publication before Send.
        EXPECT_EQ(sender.sent, 0);
    }
}

TEST(TrainingSessionAllocation, AStartThatRunsOutOfMemoryLeavesNoHalfSession) {
    const StartTrainingPayload payload = LongPayload();
    bool completed = false;
    // The limit rises by one per pass: 0 fails the first allocation, 1 the second, and so on. The
    // pass whose limit covers all that a start needs is the successful one and ends the loop.
    for (long fail_at = 0; !completed; ++fail_at) {
        SCOPED_TRACE(fail_at);
        // Fresh objects per pass keep one failed start from affecting the next and let the failure
        // count be compared with exactly 1.
        PlainModule module;
        TrainingModuleRegistry registry;
        ASSERT_TRUE(registry.Register(&module));
        CountingSender sender;
        TrainingEventPublisher publisher;
        publisher.Bind(&sender);
        TrainingCoordinator coordinator;
        coordinator.Bind(&registry, &publisher, os::CurrentThreadId());
        coordinator.SetAvailabilityCheck([](std::string_view) { return TrainingAvailability{}; });
        coordinator.OnMapActivated("de_dust2", 1);
        std::string error;
        error.reserve(128);

        FailAllocationsAfter(fail_at);
        bool started = false;
        bool threw = false;
        // Catching here keeps an escaping exception from skipping StopFailingAllocations; the flag
        // is checked once memory works again.
        try {
            started = coordinator.Start(payload, error);
        } catch (...) {
            threw = true;
        }
        StopFailingAllocations();
        ASSERT_FALSE(threw);

        const TrainingCoordinatorStatus& status = coordinator.Status();
        EXPECT_EQ(started, coordinator.HasSession());
        // If memory runs out after the module has started, the coordinator has to stop it again,
        // or running would stay true with no session.
        EXPECT_EQ(module.running, coordinator.HasSession());
        if (started) {
            EXPECT_EQ(status.state, TrainingCoordinatorState::kActive);
            EXPECT_EQ(status.failures, 0U);
            completed = true;
        } else {
            EXPECT_EQ(status.state, TrainingCoordinatorState::kIdle);
            EXPECT_EQ(status.failures, 1U);
            EXPECT_FALSE(status.lastErrorCode.empty());
        }
        // Ends the session of the successful pass while the module, registry and publisher it was
        // bound to still exist.
        coordinator.Shutdown();
    }
}

// Each builder, failed at every allocation in turn until it succeeds: no exception, and every
// failure leaves the page empty with the page's sentence.
TEST(TrainingSessionAllocation, AMenuPageThatCannotBeBuiltIsEmptyWithItsSentence) {
    i18n::Localizer localizer;
    test::StoreSmallMenuBundle(localizer);
    TrainingMenuRegistry registry;
    test::RegisterHostMenuEntries(registry);
    PlayerLoadoutMenuState loadout;
    loadout.primaryClass = "weapon_ak47";
    loadout.knifeClass = "weapon_knife";
    loadout.primaryChoices.assign(kPrimaryWeaponRows.begin(), kPrimaryWeaponRows.end());
    loadout.knifeChoices.assign(kKnifeWeaponRows.begin(), kKnifeWeaponRows.end());
    struct Case {
        std::string sentence;
        std::function<bool(ui::MenuPage&, std::string&)> build;
    };
    const std::vector<Case> cases = {
        {"Training root menu allocation failed.",
         [&](ui::MenuPage& page, std::string& error) {
             return registry.BuildRootMenu("Nades", "de_mirage", "en", localizer, page, error);
         }},
        {"Training module switch menu allocation failed.",
         [&](ui::MenuPage& page, std::string& error) {
             return registry.BuildModuleSwitchMenu("Nades", "en", localizer, page, error);
         }},
        {"Training player loadout menu allocation failed.",
         [&](ui::MenuPage& page, std::string& error) {
             return BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kOverview, loadout, "en",
                                           localizer, page, error);
         }},
        {"Training player loadout menu allocation failed.",
         [&](ui::MenuPage& page, std::string& error) {
             return BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kKnife, loadout, "en", localizer,
                                           page, error);
         }},
    };
    for (const Case& c : cases) {
        bool built = false;
        for (long fail_at = 0; !built; ++fail_at) {
            SCOPED_TRACE(c.sentence + " at " + std::to_string(fail_at));
            ui::MenuPage page;
            std::string error;
            error.reserve(128);  // the sentence fits without allocating
            FailAllocationsAfter(fail_at);
            bool threw = false;
            try {
                built = c.build(page, error);
            } catch (...) {
                threw = true;
            }
            StopFailingAllocations();
            ASSERT_FALSE(threw);
            if (built) {
                EXPECT_EQ(error, "");
                EXPECT_FALSE(page.items.empty());
            } else {
                EXPECT_EQ(error, c.sentence);
                // A failure after the title and some items are in place must still empty all three
                // parts, so that no half-built page can be shown.
                EXPECT_EQ(page.title, "");
                EXPECT_TRUE(page.items.empty());
                EXPECT_EQ(page.footer, "");
            }
        }
    }
}

TEST(TrainingSessionAllocation, ASwitchPayloadThatCannotBeBuiltGivesNoPayload) {
    TrainingMenuRegistry registry;
    test::RegisterHostMenuEntries(registry);
    const std::string map(64, 'm');  // longer than any short-string buffer
    std::string error;
    error.reserve(128);
    FailAllocationsAfter(0);
    // The module is registered and the id well formed, so lack of memory is the only reason for an
    // empty result, which the sentence below confirms.
    const std::optional<StartTrainingPayload> payload =
        registry.HandleModuleSwitchSelection("module:Nades", map, "en", error);
    StopFailingAllocations();
    EXPECT_FALSE(payload.has_value());
    EXPECT_EQ(error, "Training module switch payload allocation failed.");
}

}  // namespace
}  // namespace vorelix::training
