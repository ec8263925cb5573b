// CenterHtmlService on the simulated server: binding the listener look-up in server.dll, the
// panels handed to each client's listener, the per-frame refresh, and clearing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pe/module_export.h"
#include "events/game_event_key.h"
#include "os/thread.h"
#include "sdk/string_token.h"
#include "sim/engine/sim_engine.h"
#include "ui/center_html_service.h"
#include "unit/ui/sim/ui_sim_fixture.h"

namespace vorelix::ui {
namespace {

using namespace sim_fixture;
using sim::server::RecordedGameEvent;

// Runs CenterHtmlService against a simulated server and reads back the panels that clients'
// listeners were given. The fixture starts the simulation, prepares the service and sets map
// generation 1, so a test can call Update straight away. Update keeps its refusal sentence in
// lastError_, which the fixture's Prepare also overwrites, so it must be read before the next
// call. Tests that need a different server image restart the simulation and then have to prepare
// again, because a restart leaves the service reset.
constexpr const char* kListenerPattern = "server.legacy_game_event_listener";

class CenterHtmlServiceSimTest : public UiSimTest {
  protected:
    // The result of Prepare is not checked here: a failed binding shows up in the tests through
    // Status() or a refused Update, with the reason in lastError_.
    void SetUp() override {
        UiSimTest::SetUp();
        Prepare();
    }

    // Map generation 1 is set whether or not the binding worked, so after a failed Prepare a
    // refused Update comes from the binding and not from a missing map. The returned value is that
    // of the service's own Prepare.
    bool Prepare() {
        std::string error;
        const bool prepared =
            center_.Prepare(interfaces_.ServerCodeAnchor(), engine_->GameEvents().Manager(),
                            os::CurrentThreadId(), error);
        lastError_ = error;
        center_.SetMapGeneration(1);
        return prepared;
    }

    // The service is reset before Start, so that it does not stay bound to the event manager and
    // code of the simulation being replaced. It is left unprepared; the caller runs Prepare next.
    void Restart(SimEngineOptions options) {
        center_.Reset();
        Start(std::move(options));
    }

    const std::vector<RecordedGameEvent>& Panels() { return engine_->GameEvents().ClientEvents(); }

    // The slots of the panels handed out, in order.
    std::vector<std::int32_t> PanelSlots() {
        std::vector<std::int32_t> slots;
        for (const RecordedGameEvent& panel : Panels()) {
            slots.push_back(panel.slot);
        }
        return slots;
    }

    bool Update(std::int32_t slot, std::string html) {
        return center_.Update(slot, std::move(html), lastError_);
    }

    CenterHtmlService center_;
    std::string lastError_;
};

TEST_F(CenterHtmlServiceSimTest, AnUpdateHandsTheSlotsListenerThePanelWithItsThreeKeys) {
    ASSERT_EQ(center_.Status(), CenterHtmlStatus::kReady) << lastError_;
    EXPECT_TRUE(center_.Resolution().serverBuildAudited);
    ASSERT_TRUE(Update(9, "<font color='#FF0000'>Menu</font>")) << lastError_;
    ASSERT_EQ(Panels().size(), 1U);
    EXPECT_EQ(Panels()[0].slot, 9);
    EXPECT_EQ(Panels()[0].name, "show_survival_respawn_status");
    // The numbers travel as text here: duration is the string 1 and userid is the slot, 9, written
    // in decimal.
    const sim::server::GameEventValues expected = {
        {"loc_token", "<font color='#FF0000'>Menu</font>"}, {"duration", "1"}, {"userid", "9"}};
    EXPECT_EQ(Panels()[0].values, expected);
    EXPECT_EQ(center_.Counters().activeSlots, 1U);
}

TEST_F(CenterHtmlServiceSimTest, EveryKeyIsRegisteredWithTier0BeforeItIsSet) {
    std::string error;
    auto* registrar = reinterpret_cast<sdk::RegisterStringTokenFn>(
        engine::FindModuleExport("tier0.dll", sdk::kRegisterStringTokenExport, error));
    ASSERT_NE(registrar, nullptr) << error;
    // The registrar is a process-wide setting, so it is installed for this one update and taken
    // out again before the next assertion that could end the test. Otherwise later tests would
    // keep calling into this tier0.
    events::SetStringTokenRegistrar(registrar);
    const bool updated = Update(1, "x");
    events::SetStringTokenRegistrar(nullptr);
    ASSERT_TRUE(updated) << lastError_;
    // Looking the text up by the key's hash shows that the hash was registered, and under exactly
    // this spelling. No conflicts means that no hash was registered with two different texts.
    for (const char* key : {"loc_token", "duration", "userid"}) {
        EXPECT_EQ(engine_->StringTokens().Text(sdk::StringTokenHash(key)), key);
    }
    EXPECT_EQ(engine_->StringTokens().Conflicts(), 0U);
}

TEST_F(CenterHtmlServiceSimTest, OnlyChangedHtmlIsSentByAnUpdate) {
    ASSERT_TRUE(Update(3, "<b>one</b>"));
    // Unchanged HTML still returns true; it just produces no panel and does not raise
    // updatesAccepted, which ends at 2 after three successful calls.
    ASSERT_TRUE(Update(3, "<b>one</b>"));
    EXPECT_EQ(Panels().size(), 1U);
    // Same length and different in the case of one letter, so the comparison has to look at the
    // exact bytes.
    ASSERT_TRUE(Update(3, "<b>onE</b>"));
    ASSERT_EQ(Panels().size(), 2U);
    EXPECT_EQ(Panels()[1].values[0].second, "<b>onE</b>");
    EXPECT_EQ(center_.Counters().updatesAccepted, 2U);
    // One event per slot, reused for every send.
    EXPECT_EQ(engine_->GameEvents().LiveEvents(), 1U);
}

TEST_F(CenterHtmlServiceSimTest, TheFrameResendsEveryActivePanelInSlotOrderWhileAMapRuns) {
    // Slot 40 is filled before slot 2, so the expected 2, 40 can come from slot order but not from
    // the order of the updates. The records are cleared next to keep the two panels sent by Update
    // itself out of the count.
    ASSERT_TRUE(Update(40, "b"));
    ASSERT_TRUE(Update(2, "a"));
    engine_->GameEvents().ClearRecords();
    center_.RefreshActiveSlots();
    center_.RefreshActiveSlots();
    EXPECT_EQ(PanelSlots(), (std::vector<std::int32_t>{2, 40, 2, 40}));

    center_.ClearSlot(2);
    engine_->GameEvents().ClearRecords();
    center_.RefreshActiveSlots();
    EXPECT_EQ(PanelSlots(), std::vector<std::int32_t>{40});

    // Level shutdown: no map, nothing sent.
    center_.SetMapGeneration(0);
    engine_->GameEvents().ClearRecords();
    center_.RefreshActiveSlots();
    EXPECT_TRUE(Panels().empty());
}

TEST_F(CenterHtmlServiceSimTest, ClearingFreesTheCachedEventsAndANewUpdateCreatesOneAgain) {
    ASSERT_TRUE(Update(1, "a"));
    ASSERT_TRUE(Update(2, "b"));
    ASSERT_EQ(engine_->GameEvents().LiveEvents(), 2U);
    center_.ClearSlot(1);
    EXPECT_EQ(engine_->GameEvents().LiveEvents(), 1U);
    EXPECT_FALSE(center_.Slot(1).active);
    EXPECT_EQ(center_.Slot(1).html, "");
    EXPECT_EQ(center_.Counters().activeSlots, 1U);

    // The same HTML again is a new panel now, not an unchanged one.
    ASSERT_TRUE(Update(1, "a"));
    // Three panels in all: a for slot 1, b for slot 2, then a for slot 1 again after it was
    // cleared.
    EXPECT_EQ(Panels().size(), 3U);
    center_.ClearSlots();
    EXPECT_EQ(engine_->GameEvents().LiveEvents(), 0U);
    EXPECT_EQ(center_.Counters().activeSlots, 0U);
    // One from ClearSlot(1), then two from ClearSlots, which found slots 1 and 2 active.
    EXPECT_EQ(center_.Counters().panelsCleared, 3U);
}

TEST_F(CenterHtmlServiceSimTest, UpdateRefusesWhatItCannotShow) {
    const char* const kRefused =
        "CenterHTML update requires a ready game-thread map, valid "
        "slot, and bounded non-empty HTML.";
    // One step outside each limit: slots run from 0 to 63 and HTML from 1 to 8192 bytes. The last
    // text is built with an explicit length of 3, since a plain literal would end at the NUL and
    // pass as a valid a.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {-1, "x"}, {64, "x"}, {0, ""}, {0, std::string(8193, 'x')}, {0, std::string("a\0b", 3)}};
    for (const auto& [slot, html] : cases) {
        EXPECT_FALSE(Update(slot, html)) << slot << " " << html.size();
        EXPECT_EQ(lastError_, kRefused);
    }
    // Exactly 8192 bytes is still accepted, and this is the one panel counted at the end.
    EXPECT_TRUE(Update(0, std::string(8192, 'x'))) << lastError_;

    bool updated = true;
    // The slot and text are valid, so the calling thread is the reason for the refusal. The join
    // comes before the results are read, because the other thread writes both updated and
    // lastError_.
    std::thread other([&] { updated = Update(1, "x"); });
    other.join();
    EXPECT_FALSE(updated);

    center_.SetMapGeneration(0);
    EXPECT_FALSE(Update(1, "x"));
    EXPECT_EQ(lastError_, kRefused);
    // Five table cases, the call from the other thread and the call without a map make 7.
    EXPECT_EQ(center_.Counters().failures, cases.size() + 2);
    EXPECT_EQ(Panels().size(), 1U);
}

TEST_F(CenterHtmlServiceSimTest, PrepareBindsByPatternWhateverTheDigestAndNamesEachFault) {
    struct Case {
        const char* what;
        SimEngineOptions options;
        CenterHtmlStatus status;
        const char* error;
        std::uint64_t matches;
    };
    // Builds default options and lets the given function change just their images, so each row
    // below states its one difference.
    auto with = [](auto change) {
        SimEngineOptions options;
        change(options.images);
        return options;
    };
    std::vector<Case> cases;
    cases.push_back({"unaudited build", with([](auto& images) { images.buildSalt = 7; }),
                     CenterHtmlStatus::kReady, "", 1});
    cases.push_back({"duplicated pattern",
                     with([](auto& images) { images.duplicatedPattern = kListenerPattern; }),
                     CenterHtmlStatus::kPatternNotUnique,
                     "The CenterHTML listener pattern did not match exactly once.", 2});
    cases.push_back({"missing pattern",
                     with([](auto& images) { images.missingPattern = kListenerPattern; }),
                     CenterHtmlStatus::kPatternNotUnique,
                     "The CenterHTML listener pattern did not match exactly once.", 0});
    // Taken by non-const reference because the options are moved into Restart; the other fields
    // stay readable afterwards.
    for (Case& c : cases) {
        Restart(std::move(c.options));
        EXPECT_EQ(Prepare(), c.status == CenterHtmlStatus::kReady) << c.what;
        EXPECT_EQ(center_.Status(), c.status) << c.what;
        EXPECT_EQ(lastError_, c.error) << c.what;
        EXPECT_EQ(center_.Resolution().patternMatches, c.matches) << c.what;
        // False for all three rows, including the first, which is ready all the same: readiness
        // follows from the single pattern match, not from the audit flag.
        EXPECT_FALSE(center_.Resolution().serverBuildAudited) << c.what;
        EXPECT_EQ(center_.IsReady(), c.status == CenterHtmlStatus::kReady) << c.what;
    }
    // The unaudited build still shows panels.
    Restart({});
    SimEngineOptions unaudited;
    unaudited.images.buildSalt = 7;
    Restart(std::move(unaudited));
    ASSERT_TRUE(Prepare()) << lastError_;
    EXPECT_TRUE(Update(4, "ok")) << lastError_;
    EXPECT_EQ(Panels().size(), 1U);
}

TEST_F(CenterHtmlServiceSimTest, PrepareRefusesAnotherModuleAndAMissingManagerOrThread) {
    std::string error;
    const void* engineCode = engine_->Interface("Source2EngineToServer001");
    ASSERT_NE(engineCode, nullptr);
    // The interface object starts with a pointer to its function table, and entry 0 of that table
    // is an address inside engine code: a real module, but not the one the resolver expects.
    EXPECT_FALSE(center_.Prepare((*static_cast<const void* const* const*>(engineCode))[0],
                                 engine_->GameEvents().Manager(), os::CurrentThreadId(), error));
    EXPECT_EQ(center_.Status(), CenterHtmlStatus::kServerModuleNotFound);
    EXPECT_EQ(error, "CenterHTML resolver received an unexpected module.");

    // A stack address belongs to no module, so the look-up fails earlier and with a different
    // sentence, which is checked just for being there.
    int local = 0;
    EXPECT_FALSE(
        center_.Prepare(&local, engine_->GameEvents().Manager(), os::CurrentThreadId(), error));
    EXPECT_EQ(center_.Status(), CenterHtmlStatus::kServerModuleNotFound);
    EXPECT_FALSE(error.empty());

    const std::vector<std::pair<void*, os::ThreadId>> missing = {
        {nullptr, os::CurrentThreadId()}, {engine_->GameEvents().Manager(), 0}};
    for (const auto& [manager, thread] : missing) {
        EXPECT_FALSE(center_.Prepare(interfaces_.ServerCodeAnchor(), manager, thread, error));
        EXPECT_EQ(center_.Status(), CenterHtmlStatus::kMissingManager);
        EXPECT_EQ(error, "CenterHTML requires the GameEvent manager and game thread.");
    }
    // SetUp had bound the service successfully and the map is running again, so this refusal shows
    // that a failed Prepare does not leave the earlier binding in use.
    center_.SetMapGeneration(1);
    EXPECT_FALSE(Update(0, "x"));
    EXPECT_TRUE(Panels().empty());
}

}  // namespace
}  // namespace vorelix::ui
