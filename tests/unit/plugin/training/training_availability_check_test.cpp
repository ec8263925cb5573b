/*
 * Checks the answer CheckTrainingAvailability gives for a capability list, a module name and a set
 * of environment facts. Each test starts from an all-ready baseline, spoils some of the input and
 * compares the answer's state, code and diagnostic, or the whole answer. Together the cases fix an
 * order of precedence: the capabilities the module needs come first, then the layout, then the
 * entity system, then the player services. UI readiness is appended to the diagnostic of the
 * refusals and waiting answers checked here.
 */
#include "plugin/training/training_availability_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "training/session/training_module.h"

namespace vorelix::plugin {
namespace {

using training::TrainingAvailability;
using training::TrainingAvailabilityState;

// The diagnostic tail expected while a test leaves the UI flags of ReadyFacts alone. Diagnostics
// are compared as whole strings, so the order and spelling of these four entries matter.
constexpr std::string_view kUiAllReady =
    "ui.menuReady=true ui.centerHtmlReady=true ui.textHudReady=true ui.customHudReady=true";

// Baseline with each table row available and native error code 0, which a test then spoils row by
// row. Build is checked with EXPECT because the fatal ASSERT macros can't be used in a function
// that returns a value.
CapabilityList AllAvailable() {
    CapabilityList list;
    EXPECT_TRUE(list.Build());
    for (const CapabilityDefinition& row : kCapabilityTable) {
        list.SetState(row.id, CapabilityState::kAvailable, 0);
    }
    return list;
}

// Baseline facts that block nothing. layoutMismatch is not set here and relies on its default,
// which must stay false: the "layout not verified" case below expects binaryMismatch=false.
TrainingEnvironmentFacts ReadyFacts() {
    TrainingEnvironmentFacts facts;
    facts.layoutVerified = true;
    facts.entitySystemReady = true;
    facts.serverSideClientsReady = true;
    facts.playerServiceReady = true;
    facts.menuReady = facts.centerHtmlReady = facts.textHudReady = facts.customHudReady = true;
    return facts;
}

// The ready answer equals a default-constructed TrainingAvailability. Later tests compare against
// the same value to mean that nothing stands in the module's way.
TEST(TrainingAvailabilityCheck, AReadyEnvironmentIsReadyForEveryKnownModule) {
    const CapabilityList list = AllAvailable();
    for (const std::string_view module : training::KnownTrainingModuleNames) {
        EXPECT_EQ(CheckTrainingAvailability(list, module, ReadyFacts()), TrainingAvailability{})
            << module;
    }
}

TEST(TrainingAvailabilityCheck, OnlyTheSixExactNamesAreKnown) {
    const CapabilityList list = AllAvailable();
    TrainingEnvironmentFacts facts = ReadyFacts();
    // Two UI flags are off so that the diagnostic must take its tail from the facts, even when the
    // module name is what gets refused.
    facts.menuReady = false;
    facts.textHudReady = false;
    // Near misses of real names: a shortened form, wrong case, a trailing space, nothing at all
    // and a trailing newline. Names are compared exactly, so trimming or case folding in the check
    // would fail here.
    for (const std::string_view name : {"Sniper", "preaim", "PreAim ", "", "Nades\n"}) {
        const TrainingAvailability answer = CheckTrainingAvailability(list, name, facts);
        EXPECT_EQ(answer.state, TrainingAvailabilityState::kBlocked) << name;
        EXPECT_EQ(answer.code, "TRAINING_ENVIRONMENT_UNAVAILABLE");
        EXPECT_EQ(answer.message, "This training mode is unavailable.");
        EXPECT_EQ(answer.diagnostic,
                  "stage=training-module known=false; ui.menuReady=false "
                  "ui.centerHtmlReady=true ui.textHudReady=false ui.customHudReady=true");
    }
}

// Which capabilities each module depends on: the fourteen core ones and its own.
TEST(TrainingAvailabilityCheck, EachModuleIsBlockedByItsOwnCapabilitiesAlone) {
    // The inner loop walks the capability table, not this set. If a module comes to need another
    // row of the table, the name has to be added here or to the module's own set, or the row is
    // expected to leave the module ready.
    const std::set<std::string_view> core = {
        "core.engine_interfaces", "core.game_frame",       "core.scheduler",
        "core.entity_schema",     "core.plugin_bridge",    "core.lifecycle",
        "core.hook_registry",     "core.game_events",      "core.command_chat",
        "core.content_store",     "core.localization",     "core.entity_teleport",
        "core.player_weapons",    "core.entity_lifecycle",
    };
    struct Row {
        std::string_view module;
        std::set<std::string_view> own;
    };
    // The two modules with an empty set need the core capabilities and nothing more.
    const Row rows[] = {
        {"PreAim", {"core.kv3_memory", "core.menu_hud"}},
        {"Nades", {"core.entity_output"}},
        {"SniperTraining", {"core.trace", "core.movement_usercmd", "core.kv3_memory"}},
        {"SprayControl", {"core.movement_usercmd", "core.kv3_memory", "core.menu_hud"}},
        {"DevBotPool", {}},
        {"DevSceneEditor", {}},
    };
    for (const Row& row : rows) {
        for (const CapabilityDefinition& capability : kCapabilityTable) {
            // A fresh list for each pair keeps exactly one capability unavailable, so the
            // diagnostic must hold exactly one capability entry. The code 4242 has to come back
            // unchanged in that entry and must not turn the answer into TRAINING_CS2_INCOMPATIBLE.
            CapabilityList list = AllAvailable();
            list.SetState(capability.id, CapabilityState::kUnavailable, 4242);
            const TrainingAvailability answer =
                CheckTrainingAvailability(list, row.module, ReadyFacts());
            // Each count is 0 or 1, so the sum is above zero when either set holds the name. For
            // core.kv3_memory, PreAim gives 0 + 1 and is blocked, while Nades gives 0 + 0 and
            // stays ready.
            const bool needed = core.count(capability.name) + row.own.count(capability.name) > 0;
            if (!needed) {
                EXPECT_EQ(answer, TrainingAvailability{}) << row.module << " " << capability.name;
                continue;
            }
            EXPECT_EQ(answer.state, TrainingAvailabilityState::kBlocked)
                << row.module << " " << capability.name;
            EXPECT_EQ(answer.code, "TRAINING_ENVIRONMENT_UNAVAILABLE");
            EXPECT_EQ(answer.diagnostic, "capability=" + std::string(capability.name) +
                                             " availability=unavailable nativeErrorCode=4242; " +
                                             std::string(kUiAllReady));
        }
    }
}

// The states are set in the reverse of the order expected in the diagnostic, which shows that the
// order of the SetState calls has no influence on the report.
TEST(TrainingAvailabilityCheck, CapabilitiesAreFoldedInTheirOrderBeforeTheLayoutIsAsked) {
    CapabilityList list = AllAvailable();
    // The module's own capability comes after the core ones; a code of a game update wins.
    list.SetState(capability::kMenuHud, CapabilityState::kUnavailable, 2101);
    list.SetState(capability::kPlayerWeapons, CapabilityState::kUnavailable, 2503);
    // An unknown state is listed beside the unavailable ones, with its native code of 0.
    list.SetState(capability::kGameEvents, CapabilityState::kUnknown, 0);
    TrainingEnvironmentFacts facts = ReadyFacts();
    // The layout is wrong as well, yet the expected diagnostic has no stage=training-layout entry:
    // failing capabilities end the check before the layout is looked at.
    facts.layoutMismatch = true;
    facts.customHudReady = false;
    const TrainingAvailability answer = CheckTrainingAvailability(list, "PreAim", facts);
    EXPECT_EQ(answer.state, TrainingAvailabilityState::kBlocked);
    EXPECT_EQ(answer.code, "TRAINING_CS2_INCOMPATIBLE");
    EXPECT_EQ(answer.diagnostic,
              "capability=core.game_events availability=unknown nativeErrorCode=0; "
              "capability=core.player_weapons availability=unavailable nativeErrorCode=2503; "
              "capability=core.menu_hud availability=unavailable nativeErrorCode=2101; "
              "ui.menuReady=true ui.centerHtmlReady=true ui.textHudReady=true "
              "ui.customHudReady=false");
}

TEST(TrainingAvailabilityCheck, LayoutThenEnvironmentDecideOnceEveryCapabilityIsReady) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // changes the ready facts in place.
        void (*arrange)(TrainingEnvironmentFacts&);
        TrainingAvailabilityState state;
        std::string_view code;
        std::string_view message;
        std::string_view diagnostic;  // before the UI readiness
    };
    const Case cases[] = {
        {"layout not verified", [](TrainingEnvironmentFacts& f) { f.layoutVerified = false; },
         TrainingAvailabilityState::kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "The training environment could not be initialized. Restart CS2 and try again.",
         "stage=training-layout verified=false binaryMismatch=false"},
        {"another game build",
         [](TrainingEnvironmentFacts& f) {
             // layoutVerified stays true here, so a mismatch blocks by itself, and with a
             // different code than a layout that was not verified.
             f.layoutMismatch = true;
             f.entitySystemReady = false;  // the layout answers first
         },
         TrainingAvailabilityState::kBlocked, "TRAINING_CS2_INCOMPATIBLE",
         "Training is temporarily unavailable after a CS2 update. Please check Discord for "
         "progress and update announcements.",
         "stage=training-layout verified=true binaryMismatch=true"},
        {"no map entities yet",
         [](TrainingEnvironmentFacts& f) {
             // The player service is down too, which alone would block. The entity system is asked
             // first, so the answer is the pending one.
             f.entitySystemReady = false;
             f.playerServiceReady = false;
         },
         TrainingAvailabilityState::kPending, "TRAINING_ENVIRONMENT_PENDING",
         "Waiting for the training map to finish initializing.", "stage=entity-system ready=false"},
        {"server-side clients not ready",
         [](TrainingEnvironmentFacts& f) { f.serverSideClientsReady = false; },
         TrainingAvailabilityState::kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "The training environment could not be initialized. Restart CS2 and try again.",
         "stage=player-services serverSideClientReady=false playerServiceReady=true"},
        {"player service not ready",
         [](TrainingEnvironmentFacts& f) { f.playerServiceReady = false; },
         TrainingAvailabilityState::kBlocked, "TRAINING_ENVIRONMENT_UNAVAILABLE",
         "The training environment could not be initialized. Restart CS2 and try again.",
         "stage=player-services serverSideClientReady=true playerServiceReady=false"},
    };
    const CapabilityList list = AllAvailable();
    for (const Case& c : cases) {
        TrainingEnvironmentFacts facts = ReadyFacts();
        c.arrange(facts);
        // DevBotPool has no capabilities of its own, and the list is fully available, so only the
        // facts can decide.
        const TrainingAvailability answer = CheckTrainingAvailability(list, "DevBotPool", facts);
        EXPECT_EQ(answer.state, c.state) << c.what;
        EXPECT_EQ(answer.code, c.code) << c.what;
        EXPECT_EQ(answer.message, c.message) << c.what;
        // The check leaves the map generation at 0, in the pending answer as well as in the
        // blocked ones.
        EXPECT_EQ(answer.mapGeneration, 0u) << c.what;
        // The stage text and the UI readiness are joined by "; ", as in "stage=entity-system
        // ready=false; ui.menuReady=true" and so on.
        EXPECT_EQ(answer.diagnostic, std::string(c.diagnostic) + "; " + std::string(kUiAllReady))
            << c.what;
    }
}

}  // namespace
}  // namespace vorelix::plugin
