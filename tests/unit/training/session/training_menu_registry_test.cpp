// The training menu registry: which entries it takes, the names it shows, the root and module
// switch pages with and without a bundle, and a switch selection turned into a start request.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_menu_registry.h"
#include "training/session/training_module.h"
#include "training/session/training_module_registry.h"
#include "ui/menu_page.h"
#include "unit/training/named_training_module.h"
#include "unit/training/session/training_menu_fixture.h"

namespace vorelix::training {
namespace {

using test::ExpectedMenuItem;
using test::ExpectMenuRows;
using test::RegisterHostMenuEntries;
using test::StoreSmallMenuBundle;

// Follows the menu registry from registration, through the names and pages it builds, to the start
// request made from a selected row. Keys reduces a registry to its module keys in order, which
// lets a test see that a refused entry changed neither content nor order. Page tests mostly pass
// the module and map as plain text; one drives a TrainingCoordinator through map activation and
// start, and expects the same rows from its state. The switch page writes ids made of "module:"
// and a registered key, and the last test feeds such ids back to HandleModuleSwitchSelection.
std::vector<std::string_view> Keys(const TrainingMenuRegistry& registry) {
    std::vector<std::string_view> keys;
    for (const TrainingMenuEntry& entry : registry.Entries()) {
        keys.push_back(entry.moduleKey);
    }
    return keys;
}

TEST(TrainingMenuRegistryTest, RefusedEntriesLeaveTheRegistryUnchanged) {
    TrainingMenuRegistry registry;
    RegisterHostMenuEntries(registry);
    // Taken before the refused calls and compared after each one, so an entry that slipped in is
    // reported with the case that caused it.
    const std::vector<std::string_view> before = Keys(registry);
    ASSERT_EQ(before,
              (std::vector<std::string_view>{"PreAim", "Nades", "SprayControl", "SniperTraining"}));

    struct Case {
        const char* why;
        TrainingMenuEntry entry;
    };
    // The first two clash with the registered Nades, since duplicates are found ignoring case. The
    // known-name check is stricter: "devbotpool" is refused although "DevBotPool" is a known name
    // that other tests register. That name is still free here, so its last two cases fail for the
    // empty display name and the trailing blank alone.
    const Case cases[] = {
        {"a duplicate", {"Nades", "Nades"}},
        {"a duplicate in other case", {"NADES", "Nades"}},
        {"a display name as key", {"Sniper", "Sniper"}},
        {"a known name in other case is no known name", {"devbotpool", "Bots"}},
        {"an empty key", {"", "Nothing"}},
        {"an empty display name", {"DevBotPool", ""}},
        {"a key with a trailing blank", {"DevBotPool ", "Bots"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(registry.Register(c.entry));
        EXPECT_EQ(Keys(registry), before);
    }
}

TEST(TrainingMenuRegistryTest, HoldsSixEntriesAtMostAndClearEmptiesIt) {
    TrainingMenuRegistry registry;
    // Fills the registry with the known module names, each serving as its own display name.
    for (const std::string_view name : KnownTrainingModuleNames) {
        EXPECT_TRUE(registry.Register({name, name})) << name;
    }
    EXPECT_EQ(registry.Count(), 6U);
    // Every known name is taken by now, so a seventh entry has to repeat a key; it is refused and
    // the count stays at six.
    EXPECT_FALSE(registry.Register({"Nades", "Seventh"}));
    EXPECT_EQ(registry.Count(), 6U);

    registry.Clear();
    EXPECT_EQ(registry.Count(), 0U);
    EXPECT_TRUE(registry.Entries().empty());
    // Nades was registered before Clear, so accepting it again shows that the duplicate check
    // forgot the old keys too.
    EXPECT_TRUE(registry.Register({"Nades", "Nades"}));
    EXPECT_EQ(Keys(registry), std::vector<std::string_view>{"Nades"});
}

TEST(TrainingMenuRegistryTest, DisplayNameFallsBackFromBundleToTitleToNameToKey) {
    TrainingMenuRegistry registry;
    RegisterHostMenuEntries(registry);
    // DevBotPool has a registered name but no listed title, while DevSceneEditor stays
    // unregistered on purpose, so its lookup runs through to the last step, the key.
    ASSERT_TRUE(registry.Register({"DevBotPool", "Bot pool"}));
    i18n::Localizer bare;
    i18n::Localizer bundled;
    StoreSmallMenuBundle(bundled);

    struct Case {
        std::string_view key;
        // Null means no localizer, which skips both the bundle and the English titles: "nades"
        // then gives the registered "Nades", not "Utility training".
        i18n::Localizer* localizer;
        std::string expected;
    };
    const Case cases[] = {
        // No localizer: the registered name, found ignoring case, else the key.
        {"nades", nullptr, "Nades"},
        {"SNIPERTRAINING", nullptr, "Sniper"},
        {"DevSceneEditor", nullptr, "DevSceneEditor"},
        // The four titles: the bundle's text, else the English fallback.
        {"Nades", &bundled, "Grenades"},
        {"Nades", &bare, "Utility training"},
        {"preaim", &bundled, "Peeks"},
        {"SprayControl", &bundled, "Recoil training"},  // the bundle's text is its key
        {"SniperTraining", &bundled, "Sniper training"},
        // Any other module: its registered name, else its key, untranslated.
        {"DevBotPool", &bundled, "Bot pool"},
        {"DevSceneEditor", &bundled, "DevSceneEditor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.localizer == &bundled ? " bundled" : ""));
        EXPECT_EQ(registry.DisplayName(c.key, "en", c.localizer), c.expected);
    }
}

TEST(TrainingMenuRegistryTest, RootPageFollowsTheActiveModuleAndMap) {
    TrainingMenuRegistry registry;
    RegisterHostMenuEntries(registry);
    struct Case {
        const char* why;
        // An empty module means that no training is active.
        std::string_view module;
        std::string_view map;
        bool bundled;
        std::string title;
        std::vector<ExpectedMenuItem> rows;
    };
    // The module decides the first row and whether "stop" appears. The switch row needs an active
    // module or a map, so only idle without a map lacks it. With "sniperTraining" and no map, the
    // pattern "Now {0}" takes the English title, as the bundle has none for Sniper, and gives "Now
    // Sniper training". Without a bundle the pattern's key has no {0} to fill, so module and map
    // vanish from the row.
    const std::vector<Case> cases = {
        {"active with a map",
         "Nades",
         "de_mirage",
         true,
         "Root",
         {{"current", "Now Grenades @ de_mirage", false},
          {"page:modules", "Switch", true},
          {"stop", "Halt", true}}},
        {"active without a map",
         "sniperTraining",
         "",
         true,
         "Root",
         {{"current", "Now Sniper training", false},
          {"page:modules", "Switch", true},
          {"stop", "Halt", true}}},
        {"idle on a map",
         "",
         "de_dust2",
         true,
         "Root",
         {{"no_active", "Idle", false}, {"page:modules", "Switch", true}}},
        {"idle without a map: nothing to switch to",
         "",
         "",
         true,
         "Root",
         {{"no_active", "Idle", false}}},
        {"no bundle shows the keys",
         "Nades",
         "de_mirage",
         false,
         "training.menu.root.title",
         {{"current", "training.menu.current.withMap", false},
          {"page:modules", "training.menu.switch.title", true},
          {"stop", "training.menu.stopCurrent", true}}},
        {"no bundle, idle without a map",
         "",
         "",
         false,
         "training.menu.root.title",
         {{"no_active", "training.menu.noActive", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new localizer for each case keeps the small bundle out of the cases that expect bare
        // keys.
        i18n::Localizer localizer;
        if (c.bundled) {
            StoreSmallMenuBundle(localizer);
        }
        // The old title, row, footer and error must all be gone after the build; a leftover row
        // would break the row count in ExpectMenuRows.
        ui::MenuPage page{"stale", {{"old", "old", true}}, "stale"};
        std::string error = "stale";
        EXPECT_TRUE(registry.BuildRootMenu(c.module, c.map, "en", localizer, page, error));
        EXPECT_EQ(error, "");
        EXPECT_EQ(page.title, c.title);
        ExpectMenuRows(page, c.rows);
    }
}

// Reports each event as sent and drops it, so publishing cannot be what makes the coordinator's
// start fail.
class MenuTestSender final : public TrainingEventSender {
  public:
    bool Send(std::string_view, std::string_view, bool, std::string&) override { return true; }
};

TEST(TrainingMenuRegistryTest, RootPageReadsTheCoordinatorsModuleAndMap) {
    TrainingMenuRegistry menus;
    RegisterHostMenuEntries(menus);
    i18n::Localizer localizer;
    StoreSmallMenuBundle(localizer);
    fixtures::NamedTrainingModule module("Nades");  // only its name matters to the menus
    TrainingModuleRegistry modules;
    ASSERT_TRUE(modules.Register(&module));
    MenuTestSender sender;
    TrainingEventPublisher publisher;
    publisher.Bind(&sender);
    // Declared after the module, registry, sender and publisher, and so destroyed before them; it
    // is handed pointers to the registry and publisher, which must outlive it.
    TrainingCoordinator coordinator;
    // Binds the coordinator to the test's own thread, the one that makes the calls below.
    coordinator.Bind(&modules, &publisher, os::CurrentThreadId());
    // The check ignores the module name and returns a default TrainingAvailability, which lets the
    // start below go through.
    coordinator.SetAvailabilityCheck([](std::string_view) { return TrainingAvailability{}; });
    ui::MenuPage page;
    std::string error;

    // Before a map is activated the coordinator has neither module nor map, so the page is the
    // idle row alone.
    ASSERT_TRUE(menus.BuildRootMenu(coordinator, "en", localizer, page, error));
    ExpectMenuRows(page, {{"no_active", "Idle", false}});

    // Activating a map is enough to bring in the switch row, even though no training runs yet.
    coordinator.OnMapActivated("de_mirage", 1);
    ASSERT_TRUE(menus.BuildRootMenu(coordinator, "en", localizer, page, error));
    ExpectMenuRows(page, {{"no_active", "Idle", false}, {"page:modules", "Switch", true}});

    StartTrainingPayload payload;
    payload.module = "Nades";
    // Names the map activated above, so the request and the coordinator's current map agree.
    payload.map = "de_mirage";
    ASSERT_TRUE(coordinator.Start(payload, error)) << error;
    ASSERT_TRUE(menus.BuildRootMenu(coordinator, "en", localizer, page, error));
    ExpectMenuRows(page, {{"current", "Now Grenades @ de_mirage", false},
                          {"page:modules", "Switch", true},
                          {"stop", "Halt", true}});
    // Training is still active here, so the coordinator is shut down while the module and the
    // sender still exist.
    coordinator.Shutdown();
}

TEST(TrainingMenuRegistryTest, SwitchPageMarksTheCurrentModuleAndOffersTheOthers) {
    TrainingMenuRegistry registry;
    RegisterHostMenuEntries(registry);
    // Expected whenever the current name matches no registered key: all modules in registration
    // order, all selectable, then the back item.
    const std::vector<ExpectedMenuItem> allFourBare = {
        {"module:PreAim", "Prefire training", true},
        {"module:Nades", "Utility training", true},
        {"module:SprayControl", "Recoil training", true},
        {"module:SniperTraining", "Sniper training", true},
        {"back", "Back [Ctrl]", true},
    };
    struct Case {
        const char* why;
        std::string_view current;
        bool bundled;
        std::vector<ExpectedMenuItem> rows;
    };
    // The current module keeps its place in the registration order, but its row gets the id
    // "current_module" and is disabled, so it carries no "module:" id to start from. The match is
    // on the key and ignores case: "NADES" marks the Nades row, while "Sniper", only a display
    // name, marks nothing. Without a bundle the marking pattern is missing, so its key replaces
    // the module's title.
    const std::vector<Case> cases = {
        {"Prefire current, no bundle",
         "PreAim",
         false,
         {{"current_module", "common.menu.currentSuffix", false},
          {"module:Nades", "Utility training", true},
          {"module:SprayControl", "Recoil training", true},
          {"module:SniperTraining", "Sniper training", true},
          {"back", "Back [Ctrl]", true}}},
        {"current in other case, bundled",
         "NADES",
         true,
         {{"module:PreAim", "Peeks", true},
          {"current_module", "> Grenades", false},
          {"module:SprayControl", "Recoil training", true},
          {"module:SniperTraining", "Sniper training", true},
          {"back", "Return", true}}},
        {"no current module", "", false, allFourBare},
        {"a display name is no current module", "Sniper", false, allFourBare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        i18n::Localizer localizer;
        if (c.bundled) {
            StoreSmallMenuBundle(localizer);
        }
        ui::MenuPage page{"stale", {{"old", "old", true}}, "stale"};
        std::string error = "stale";
        EXPECT_TRUE(registry.BuildModuleSwitchMenu(c.current, "en", localizer, page, error));
        EXPECT_EQ(error, "");
        // The page title has no English fallback, so without a bundle its key is shown, while the
        // module titles and the back label still read as English.
        EXPECT_EQ(page.title, c.bundled ? "Switch" : "training.menu.switch.title");
        ExpectMenuRows(page, c.rows);
    }
}

TEST(TrainingMenuRegistryTest, SwitchPageSaysSoWhenNothingElseIsOffered) {
    i18n::Localizer localizer;
    StoreSmallMenuBundle(localizer);
    // With a single entry that is also the current one, no selectable module is left, and the
    // disabled "switch:none" row says so.
    TrainingMenuRegistry onlyNades;
    ASSERT_TRUE(onlyNades.Register({"Nades", "Nades"}));
    TrainingMenuRegistry empty;
    ui::MenuPage page;
    std::string error;

    ASSERT_TRUE(onlyNades.BuildModuleSwitchMenu("Nades", "en", localizer, page, error));
    ExpectMenuRows(page, {{"current_module", "> Grenades", false},
                          {"switch:none", "Nothing else", false},
                          {"back", "Return", true}});
    // An empty registry has no entry to match "Nades", so there is no current row either. The page
    // still holds the three rows of the previous build, and the two expected now show that they
    // were replaced.
    ASSERT_TRUE(empty.BuildModuleSwitchMenu("Nades", "en", localizer, page, error));
    ExpectMenuRows(page, {{"switch:none", "Nothing else", false}, {"back", "Return", true}});
}

TEST(TrainingMenuRegistryTest, SwitchSelectionBecomesAStartRequestForTheRegisteredKey) {
    TrainingMenuRegistry registry;
    RegisterHostMenuEntries(registry);
    struct Case {
        std::string_view id;
        std::string_view locale;
        std::optional<std::string> module;  // empty: refused with `sentence`
        std::string sentence;
        // The locale the request must carry; an empty one from the caller becomes "en".
        std::string locale_sent;
    };
    const std::string prefix = "Training module switch selection has an invalid prefix.";
    const std::string unregistered = "Selected training module is not registered.";
    // The prefix is compared exactly, the key after it ignoring case. "module:preaim" leaves
    // "preaim", which finds the entry, and the request carries the registered spelling "PreAim".
    // "module:" passes the prefix check but leaves an empty key, so it is refused as unregistered,
    // whereas "modules:Nades" already fails at the "s" where the colon belongs. DevBotPool is a
    // known module name, but it is not registered here, and that is what counts.
    const Case cases[] = {
        {"module:preaim", "ru", "PreAim", "", "ru"},
        {"module:SniperTraining", "", "SniperTraining", "", "en"},
        {"module:", "en", std::nullopt, unregistered, ""},
        {"module:Sniper", "en", std::nullopt, unregistered, ""},
        {"module:DevBotPool", "en", std::nullopt, unregistered, ""},
        {"module:Nades ", "en", std::nullopt, unregistered, ""},
        {"Module:Nades", "en", std::nullopt, prefix, ""},
        {"modules:Nades", "en", std::nullopt, prefix, ""},
        {"module", "en", std::nullopt, prefix, ""},
        {"back", "en", std::nullopt, prefix, ""},
        {"", "en", std::nullopt, prefix, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        // Must be cleared when the selection is accepted and replaced by the matching sentence
        // when it is refused.
        std::string error = "stale";
        const std::optional<StartTrainingPayload> payload =
            registry.HandleModuleSwitchSelection(c.id, "de_nuke", c.locale, error);
        EXPECT_EQ(error, c.sentence);
        // Both optionals are read further down, so a mismatch has to end the test before either is
        // dereferenced while empty.
        ASSERT_EQ(payload.has_value(), c.module.has_value());
        if (!payload) {
            continue;
        }
        // Compared as a whole, so a field not set here must keep its default in the request too.
        // The map is the one passed in, unchanged, while "menu-switch" is filled in by the
        // registry.
        StartTrainingPayload expected;
        expected.module = *c.module;
        expected.map = "de_nuke";
        expected.locale = c.locale_sent;
        expected.source = "menu-switch";
        EXPECT_EQ(*payload, expected);
    }
}

}  // namespace
}  // namespace vorelix::training
